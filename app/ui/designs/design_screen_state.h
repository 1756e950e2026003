#pragma once

#include "ui/designs/design_screen_state_brief.h"
#include "core/json.h"
#include "core/notifier.h"
#include "models.h"
#include "ui/designs/design_screen_state_build.h"
#include "ui/designs/design_screen_state_variants.h"
#include "core/action_once.h"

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

// The designs tab of one project: its components with an interface and the selected one's load; a
// façade over the brief card, the build card and the batches of variants with their actions.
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

    // The view's names of the variants' rows.
    using Row = DesignScreenVariants::Row;
    using Pending = DesignScreenVariants::Pending;
    using Batch = DesignScreenVariants::Batch;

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

    // The cards and the batches.
    DesignScreenBrief &briefCard() { return _briefCard; }
    DesignScreenBuilds &buildCard() { return _buildCard; }
    DesignScreenVariants &variants() { return _variants; }

    const Project &project() const { return _project; }
    const QList<Json> &components() const { return _components; }
    const QString &componentId() const { return _componentId; }
    Json _componentInfo() const;
    bool loading() const { return _loading; }
    const QString &error() const { return _error; }
    // The first fetch of the component list failed: the tab offers "Повторить".
    bool listFailed() const { return _listFailed; }

Q_SIGNALS:
    void snackShown(const QString &text);

private:
    friend class DesignScreenBrief;
    friend class DesignScreenBuilds;
    friend class DesignScreenVariants;

    bool _mounted() const { return _started && !_disposed; }
    void _snack(const QString &text) { Q_EMIT snackShown(text); }
    DesignService &_service() const;

    Project _project;
    Ui _ui;
    Services _services;
    QList<Json> _components;
    QString _componentId;
    bool _loading = true;
    QString _error;
    bool _listFailed = false;
    bool _started = false;
    bool _disposed = false;
    // A reply, rows or error, lands only when no newer load's reply has.
    LoadTickets _lists;
    LoadTickets _loads;
    DesignScreenBrief _briefCard{*this};
    DesignScreenBuilds _buildCard{*this};
    DesignScreenVariants _variants{*this};
};
