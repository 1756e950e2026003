#pragma once

#include "core/json.h"
#include "core/notifier.h"
#include "models.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class QTimer;

// The artifacts section of a project: its versions with their files, links and document snapshots, the
// development stand's version, and every action on them, run one at a time under one busy key.
class ArtifactsScreenState : public Notifier {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds reloadDelay{600};

    // The questions the actions ask; the screen installs the real dialogs, tests their doubles.
    struct Dialogs {
        std::function<QCoro::Task<bool>(QString title, QString text, QString yes)> confirm;
        std::function<QCoro::Task<std::optional<QString>>()> versionLabel;
        std::function<QCoro::Task<bool>(QString title)> confirmDelete;
        std::function<QCoro::Task<std::optional<QString>>()> fileKind;
        std::function<QCoro::Task<std::optional<QStringList>>(Json comparison, QString label)> restoreChoice;
        std::function<QCoro::Task<std::optional<QString>>(QString label)> pathName;
        // Shows the customer links of a file until the user closes them.
        std::function<QCoro::Task<void>(Json artifact)> links;
        // Shows one document of a version; `reading` is already under way.
        std::function<void(QString title, QCoro::Task<Json> reading)> readDoc;
        // Opens a web address in the system browser.
        std::function<void(QString url)> open;
    };

    explicit ArtifactsScreenState(Project project, QObject *parent = nullptr);

    void setDialogs(Dialogs dialogs) { _dialogs = std::move(dialogs); }

    const Project &project() const { return _project; }
    const QList<Json> &versions() const { return _versions; }
    const QString &storage() const { return _storage; }
    const Json &devVersion() const { return _devVersion; }
    const QString &error() const { return _error; }
    const QString &notice() const { return _notice; }
    const QString &busy() const { return _busy; }
    bool loading() const { return _loading; }
    bool idle() const { return _busy.isEmpty(); }

    // Reads the artifacts reply; a failure goes to the error banner. A reply older than the one shown is dropped.
    QCoro::Task<void> load();
    // One load 600 ms after the last of several calls.
    void scheduleLoad();
    // The one runner of the screen's actions: busy key, banners, the operation, the success text, a reload.
    QCoro::Task<void> act(QString key, std::function<QCoro::Task<void>()> operation, QString done = {});

    // The open state of a card's collapsible section, kept while the screen lives.
    bool sectionOpen(const QString &key) const { return _open.value(key, false); }
    void setSectionOpen(const QString &key, bool open);

    // Screen actions.
    QCoro::Task<void> newVersion();
    QCoro::Task<void> resetDev();
    // Version actions.
    QCoro::Task<void> tag(Json version);
    QCoro::Task<void> build(Json version);
    QCoro::Task<void> toDev(Json version);
    QCoro::Task<void> previewUp(Json version);
    QCoro::Task<void> previewDown(Json version);
    QCoro::Task<void> removeLocal(Json version);
    void openPreview(const QString &url);
    QCoro::Task<void> upload(Json version);
    QCoro::Task<void> versionDocs(Json version);
    void readVersionDoc(const QString &versionId, const Json &entry);
    QCoro::Task<void> startPath(Json version);
    // File actions.
    QCoro::Task<void> toggleAccept(Json artifact);
    QCoro::Task<void> download(Json artifact);
    QCoro::Task<void> remove(Json artifact);
    QCoro::Task<void> share(Json artifact);

private:
    void _set(QString &field, const QString &value);

    Project _project;
    Dialogs _dialogs;
    QList<Json> _versions;
    QString _storage;
    Json _devVersion = Json::object();
    QString _error;
    QString _notice;
    QString _busy;
    bool _loading = true;
    quint64 _loads = 0;
    quint64 _shownLoad = 0;
    QTimer *_reloadTimer;
    QHash<QString, bool> _open;
};
