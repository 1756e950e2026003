#pragma once

#include "core/json.h"
#include "core/notifier.h"
#include "models.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

class DesignService;
class MockupService;
struct DesignBuild;

// The designs tab of one project: its components with an interface, the selected one's brief, designs
// and "blocks" prototypes, the build controls' choices, the batches of variants and their actions.
class DesignScreenState : public Notifier {
    Q_OBJECT
public:
    // A yes/no question; the confirming button's action is the dialog's name followed by ".confirm".
    struct Confirm {
        QString dialog;
        QString title;
        QString text;
        QString yes;
    };
    // The notes dialog of a revision.
    struct ReviseAsk {
        QString title;
        QString text;
        QStringList notes; // at most 8
        bool canRebuild = false;
    };
    // The dialogs the state asks the view for.
    struct Ui {
        // The brief wizard: true when saved.
        std::function<QCoro::Task<bool>(QString componentId, QString name, QList<Json> others, Project project)> editBrief;
        std::function<QCoro::Task<bool>(Confirm ask)> confirm;
        // Whether to update the prototype first; none when cancelled.
        std::function<QCoro::Task<std::optional<bool>>(ReviseAsk ask)> revise;
        // The words of a custom variant; none when cancelled.
        std::function<QCoro::Task<std::optional<QString>>(QString letter)> custom;
        // "Бриф отправлен на утверждение" with the link; ends when it closes.
        std::function<QCoro::Task<void>(QString url)> briefSent;
        // The setup wizard of an agent ("claude", "codex", "kimi"), or the AI settings at the section of an engine.
        std::function<QCoro::Task<void>(QString agent)> agentSetup;
        std::function<QCoro::Task<void>(QString engine)> aiSettings;
    };
    // What the state uses besides the platform; the view passes `global()`.
    struct Services {
        std::function<MockupService &(const QString &projectId)> mockups;
        std::function<DesignService &(const QString &projectId)> designs;
        std::function<bool()> engineReady;
        // Tells when the agents change, and with them `engineReady`.
        Notifier *engines = nullptr;
        // The project the design viewer serves now, "" when none.
        std::function<QString()> viewerProject;
        std::function<void()> viewerNotesChanged;
        std::function<QCoro::Task<QString>(QString projectId, QString current, QString title, QList<Json> variants)> openViewer;
        std::function<void(const QUrl &url)> openUrl;
        std::function<void(const QString &text)> copy;
        std::function<QCoro::Task<std::optional<QString>>(QString name, QString title, QStringList extensions)> saveFile;
        // A new prototype version by the notes of `basedOn`: its id, "" when none was made, and the
        // build's problem text.
        std::function<QCoro::Task<std::pair<QString, QString>>(Project project, QString componentId, QString basedOn)> updatePrototype;
        // Writes bytes to a file, replacing it (off the UI thread).
        std::function<QCoro::Task<void>(QString path, QByteArray bytes)> write;
        static Services global();
    };

    // One variant row of a batch.
    struct Row {
        Json design;
        QString id;
        QString letter;
        bool chosen = false;
        int revision = 1;
        int rounds = 1;
        bool building = false;
        QString headline;  // "  правка N · по прототипу vM"
        QString note;
        QString earlier;   // the green line of an older accepted revision, "" when none
        QString status;    // the muted line
        QStringList problems;
        QString chooseText; // "Выбрать" or "Принять эту правку"; "" for the chosen design
    };
    // A variant of the batch still being built.
    struct Pending {
        QString letter;
        QString line;
        QString note;
    };
    struct Batch {
        QString id;
        QString title;
        Json head;
        QList<Row> rows;
        QList<Pending> pending;
        QStringList taken;
    };

    DesignScreenState(Project project, Ui ui, Services services, QObject *parent = nullptr);
    ~DesignScreenState() override;

    // Listens to the services and runs the first load; `dispose` ends both.
    QCoro::Task<void> start();
    void dispose();

    // The project screen's entry points.
    QCoro::Task<void> selectComponent(QString id);
    QCoro::Task<void> makeFromPrototype(QString componentId, QString mockupId);
    QCoro::Task<void> onProjectEvent(QString type);

    QCoro::Task<void> reload();
    QCoro::Task<void> _loadComponent();
    QCoro::Task<void> _act(std::function<QCoro::Task<void>()> action, QString doneText);
    static QString _date(const QString &text);
    bool _engineReady() const;
    QCoro::Task<void> _connect(QString engine);

    // Brief and build cards.
    QCoro::Task<void> _editBrief();
    QCoro::Task<void> _sendBrief();
    QCoro::Task<void> approveBrief();
    QCoro::Task<void> _build();
    QCoro::Task<void> stopBuilds();
    void setMockupId(const QString &id);
    void setVariantCount(int count);
    bool hasBrief() const;
    bool briefReady() const;
    QString briefMark() const;
    bool canSendBrief() const;
    QStringList swatches() const; // at most 8 colour texts
    QList<const DesignBuild *> builds() const;
    QList<const DesignBuild *> runningBuilds() const;
    static QString mockupLabel(const Mockup &mockup);

    // Batches and rows.
    QList<Batch> _batches() const;
    QCoro::Task<void> _open(QList<Json> rows, Json design);
    QCoro::Task<void> _choose(Json design);
    QCoro::Task<void> _revise(Json design);
    QCoro::Task<void> _custom(QString mockupId, QString batch = {}, QStringList taken = {});
    QCoro::Task<void> _delete(Json design);
    QCoro::Task<void> _download(Json design);
    QCoro::Task<void> _downloadHtml(Json design);

    const Project &project() const { return _project; }
    const QList<Json> &components() const { return _components; }
    const QString &componentId() const { return _componentId; }
    Json _componentInfo() const;
    const Json &brief() const { return _brief; }
    const QList<Json> &designs() const { return _designs; }
    const QList<Mockup> &mockups() const { return _mockups; }
    const QString &mockupId() const { return _mockupId; }
    int variantCount() const { return _variantCount; }
    bool loading() const { return _loading; }
    const QString &error() const { return _error; }
    bool buildingComponent(const QString &componentId) const;
    // The first fetch of the component list failed: the tab offers "Повторить".
    bool listFailed() const { return _listFailed; }

Q_SIGNALS:
    void snackShown(const QString &text);

private:
    bool _mounted() const { return _started && !_disposed; }
    void _snack(const QString &text) { Q_EMIT snackShown(text); }
    DesignService &_service() const;
    QString _buildError(const QString &letter) const;
    QCoro::Task<void> _save(Json design, bool html);
    Row _variantRow(const QList<Json> &records, const Json &design) const;

    Project _project;
    Ui _ui;
    Services _services;
    QList<Json> _components;
    QString _componentId;
    Json _brief = Json::object();
    QList<Json> _designs;
    QList<Mockup> _mockups;
    QString _mockupId;
    int _variantCount = 3;
    bool _loading = true;
    QString _error;
    bool _listFailed = false;
    bool _started = false;
    bool _disposed = false;
    int _loads = 0;
    int _loadShown = 0;
};
