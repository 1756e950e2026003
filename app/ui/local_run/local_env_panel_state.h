#pragma once

#include "core/hook.h"
#include "core/json.h"
#include "core/notifier.h"
#include "models.h"
#include "services/local_run/local_env.h"
#include "ui/local_run/process_console_state.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class Poller;
class QWidget;

// The project's development environment on this computer, as the local environment panel shows and steers
// it: the platform's description, the compose project's containers, Docker's state, the workplace check,
// and one named action at a time with its error or success banner.
class LocalEnvPanelState : public Notifier {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds dockerWatchInterval{5};
    static constexpr int dockerWatchTicks = 120;
    // The watch's interval; tests shorten it and put it back with `limits() = {}`.
    struct Limits {
        std::chrono::milliseconds dockerWatch = dockerWatchInterval;
    };
    static Limits &limits();

    // One result of the workplace check: whether it is required and passed, and its row for the card.
    struct WorkplaceCheckItem {
        bool required = false;
        bool ok = false;
        std::function<QWidget *()> row;
    };
    using ConsoleShower = std::function<QCoro::Task<void>(QString title, ProcessStarter starter, QString hint)>;

    // Calls into subsystems built later; they install them from their own start-up code.
    struct Hooks {
        Hook<QCoro::Task<QList<WorkplaceCheckItem>>(Project, QString)> checkWorkplace;
        Hook<void(QString)> openTerminal;
    };
    static Hooks &hooks();

    explicit LocalEnvPanelState(Project project, QObject *parent = nullptr);
    ~LocalEnvPanelState() override;

    // Shows a process console and waits until it closes; the view sets the real one.
    void setConsole(ConsoleShower shower) { _showConsole = std::move(shower); }

    const Project &project() const { return _project; }
    const Json &devEnv() const { return _devEnv; }
    const QList<LocalContainer> &containers() const { return _containers; }
    const QString &docker() const { return _docker; }
    const QString &dockerDetail() const { return _dockerDetail; }
    const std::optional<QList<WorkplaceCheckItem>> &checks() const { return _checks; }
    bool checking() const { return _checking; }
    bool loaded() const { return _loaded; }
    const QString &busy() const { return _busy; }
    const QString &error() const { return _error; }
    const QString &note() const { return _note; }
    // What the environment's files say, as last read off the UI thread.
    const LocalEnvFiles &files() const { return _files; }
    bool watching() const;
    int missingChecks() const;

    QString projectDir() const;
    bool hasDir() const;
    bool canRun() const;
    LocalEnv env() const;
    bool prepared() const;
    std::optional<LocalContainer> container(const QString &name) const;
    std::optional<int> hostPort(const QString &name, int port) const;
    QList<Json> list(const char *key) const;

    QCoro::Task<void> reload();
    QCoro::Task<void> check();
    QCoro::Task<void> up();
    QCoro::Task<void> prepareFiles();
    QCoro::Task<void> downAll();
    QCoro::Task<void> console(QString title, ProcessStarter starter, QString hint = {});
    // The actions of the component, database and volume cards.
    QCoro::Task<void> restart(QString name);
    QCoro::Task<void> stop(QString name);
    QCoro::Task<void> createStarter(Json component);
    QCoro::Task<void> dump(Json service);
    QCoro::Task<void> reset(QString name);
    QCoro::Task<void> copyFiles(QString name);
    // The connection string of a service whose port is published, or "".
    QString connectionUrl(const Json &service) const;
    // The same with the password shown as "••••••".
    static QString maskedUrl(const QString &url);
    void noteCopied();
    void dispose();

    // One named action: marks the panel busy, clears both banners, reports the failure or the note.
    QCoro::Task<void> act(QString name, std::function<QCoro::Task<void>()> work, QString note = {});

private:
    QCoro::Task<void> _compose(QStringList args) const;
    QCoro::Task<void> _probeDocker();
    QCoro::Task<void> _listContainers();
    QCoro::Task<void> _readFiles();
    void _watchDocker();
    QCoro::Task<void> _tick();

    Project _project;
    Json _devEnv = Json::object();
    LocalEnvFiles _files;
    QList<LocalContainer> _containers;
    QString _docker;
    QString _dockerDetail;
    Poller *_dockerWatch = nullptr;
    int _ticks = 0;
    std::optional<QList<WorkplaceCheckItem>> _checks;
    bool _checking = false;
    bool _loaded = false;
    QString _busy;
    QString _error;
    QString _note;
    ConsoleShower _showConsole;
};
