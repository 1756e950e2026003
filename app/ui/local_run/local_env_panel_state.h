#pragma once

#include "services/local_run/local_env.h"
#include "core/hook.h"
#include "core/json.h"
#include "core/notifier.h"
#include "models.h"
#include "ui/local_run/local_env_panel_state_cards.h"
#include "ui/local_run/local_env_panel_state_docker.h"
#include "ui/local_run/process_console_state.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QWidget;

// The project's development environment on this computer, as the local environment panel shows and steers
// it: the platform's description, the compose project's containers, Docker's state, the workplace check,
// and one named action at a time with its error or success banner. Its parts keep their own state and
// are handed out whole: Docker and its watch (`docker()`) and the cards' actions (`cards()`).
class LocalEnvPanelState : public Notifier {
    Q_OBJECT
public:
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
    LocalEnvDocker &docker() { return _docker; }
    const LocalEnvDocker &docker() const { return _docker; }
    LocalEnvCards &cards() { return _cards; }
    const std::optional<QList<WorkplaceCheckItem>> &checks() const { return _checks; }
    bool checking() const { return _checking; }
    bool loaded() const { return _loaded; }
    const QString &busy() const { return _busy; }
    const QString &error() const { return _error; }
    const QString &note() const { return _note; }
    // What the environment's files say, as last read off the UI thread.
    const LocalEnvFiles &files() const { return _files; }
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
    void dispose();

    // One named action: marks the panel busy, clears both banners, reports the failure or the note.
    QCoro::Task<void> act(QString name, std::function<QCoro::Task<void>()> work, QString note = {});

private:
    friend class LocalEnvCards;
    friend class LocalEnvDocker;

    QCoro::Task<void> _compose(QStringList args) const;
    QCoro::Task<void> _listContainers();
    QCoro::Task<void> _readFiles();

    Project _project;
    Json _devEnv = Json::object();
    LocalEnvFiles _files;
    QList<LocalContainer> _containers;
    std::optional<QList<WorkplaceCheckItem>> _checks;
    bool _checking = false;
    bool _loaded = false;
    QString _busy;
    QString _error;
    QString _note;
    ConsoleShower _showConsole;
    LocalEnvDocker _docker{*this};
    LocalEnvCards _cards{*this};
};
