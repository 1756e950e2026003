/*
 * Drives the launch of one version of a project, either in the project folder or in a local copy.
 * Sessions live in a process-wide table keyed by project and version, and a second table records
 * which session owns each project folder, so two versions do not run there together. start and
 * runAcceptance claim the folder or prepare a copy, bind a VersionRun, and report progress through
 * the status text. A non-empty status also means busy, so it is set before the first suspension
 * and cleared at the end. Coroutines hold a QPointer to the session and check it after each wait
 * before touching members.
 */
#include "services/local_run/version_launch_session.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/detached.h"
#include "services/local_run/version_runs.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QHash>
#include <QPair>

namespace {

// Holds plain pointers: of() adds entries and nothing here removes them, so a pointer handed out
// stays valid.
QHash<QPair<QString, QString>, VersionLaunchSession *> &sessions()
{
    static QHash<QPair<QString, QString>, VersionLaunchSession *> all;
    return all;
}

// Project id -> the session that uses the project folder itself.
QHash<QString, QPointer<VersionLaunchSession>> &workspaceOwners()
{
    static QHash<QString, QPointer<VersionLaunchSession>> owners;
    return owners;
}

} // namespace

VersionLaunchTarget VersionLaunchTarget::express(const QString &deviceId, const QString &buildSha, bool ready,
                                                 const QString &sha, const QString &tag)
{
    // An unfinished build has no commit to rely on, so only the record's own tag and sha are
    // passed and the project folder is not chosen.
    if (!ready)
        return {tag, sha, false};
    const QString commit = buildSha.isEmpty() ? sha : buildSha;
    const AppSettings *settings = AppSettings::instance();
    const bool here = !deviceId.isEmpty() && settings && deviceId == const_cast<AppSettings *>(settings)->deviceId();
    // The project folder is chosen when the build's device is this one, or when there is neither
    // commit nor tag to check out. For example, a build from another device with a commit gives a
    // copy target.
    return {tag, commit, here || (commit.isEmpty() && tag.isEmpty())};
}

VersionLaunchSession::Hooks &VersionLaunchSession::hooks()
{
    static Hooks all;
    return all;
}

VersionLaunchSession::VersionLaunchSession(Project project, QString version)
    : _project(std::move(project)), _version(std::move(version))
{
}

VersionLaunchSession *VersionLaunchSession::of(const Project &project, const QString &version)
{
    // The reference points into the table, so the assignment below fills the slot that this lookup
    // has just created as null.
    VersionLaunchSession *&session = sessions()[{project.id, version}];
    if (!session)
        session = new VersionLaunchSession(project, version);
    return session;
}

VersionLaunchSession *VersionLaunchSession::find(const QString &projectId, const QString &version)
{
    return sessions().value({projectId, version});
}

void VersionLaunchSession::_bind(VersionRun *run)
{
    if (_run == run)
        return;
    // The old run is disconnected first; otherwise its later changes would still be announced as
    // this session's.
    disconnect(_listening);
    _run = run;
    if (run)
        _listening = connect(run, &VersionRun::changed, this, [this] { notifyChanged(); });
    notifyChanged();
}

// Makes this session the owner of the project folder and binds the folder's run. An owner that is
// busy, or whose run is running, starting or waiting for a device, keeps the folder and the result
// is false. An idle owner is unbound and replaced. Nothing is awaited between the check and the
// takeover.
bool VersionLaunchSession::_claimWorkspace()
{
    const QPointer<VersionLaunchSession> owner = workspaceOwners().value(_project.id);
    if (owner && owner != this) {
        VersionRun *run = owner->_run;
        if (owner->busy() || (run && (run->running() || run->starting() || run->waitsForDevice())))
            return false;
        owner->_bind(nullptr);
    }
    workspaceOwners()[_project.id] = this;
    _bind(hooks().projectRun(_project));
    return true;
}

void VersionLaunchSession::_setStatus(const QString &status)
{
    _status = status;
    notifyChanged();
}

void VersionLaunchSession::connectTo(const VersionLaunchTarget &target)
{
    if (_run || busy())
        return;
    // Connecting claims the folder only while nobody owns it, so merely showing a version never
    // takes the folder from another session, even an idle one.
    if (target.workspace && !workspaceOwners().value(_project.id))
        _claimWorkspace();
    if (!target.workspace && VersionRuns::prepared(_project, _version))
        _bind(VersionRuns::run(_project, _version));
    // The components are read in the background, since connectTo is not a coroutine and cannot
    // wait for them.
    if (_run && !_run->hasComponents() && !_run->dir().isEmpty())
        runDetached(_run->load(), "version run components");
}

QCoro::Task<void> VersionLaunchSession::start(VersionLaunchTarget target)
{
    if (busy() || (_run && _run->starting()) || !target.canStart())
        co_return;
    QPointer<VersionLaunchSession> self(this);
    _error.clear();
    // This makes the session busy before anything is awaited, so a second start returns at the
    // check above.
    _setStatus(target.workspace ? QStringLiteral("Проверяю папку проекта…") : QStringLiteral("Подготавливаю локальную копию…"));
    try {
        if (target.workspace) {
            const QString dir = VersionRuns::projectDir(_project);
            if (dir.isEmpty() || !QFileInfo(dir).isDir())
                throw AppError(QStringLiteral("Выберите папку проекта во вкладке «Файлы» и повторите запуск."));
            if (!_claimWorkspace()) {
                const QPointer<VersionLaunchSession> owner = workspaceOwners().value(_project.id);
                throw AppError(QStringLiteral("В рабочей папке ещё запущена версия ") + (owner ? owner->_version : QString())
                               + QStringLiteral(". Остановите её в «Артефактах» и повторите запуск."));
            }
        } else {
            // When this session already has a live run in the project folder, a request for a copy
            // continues with that run. Preparing a copy would bind another run and leave the live
            // one without a session.
            const bool keepsFolderRun = _run && workspaceOwners().value(_project.id) == this
                                        && (_run->running() || _run->waitsForDevice());
            if (!keepsFolderRun) {
                auto preparing = VersionRuns::prepare(_project, _version, target.sha, target.tag);
                const QString failure = co_await std::move(preparing);
                if (!self)
                    co_return;
                // prepare reports expected failures as text; throwing it sends them through the
                // same handler as exceptions.
                if (!failure.isEmpty())
                    throw AppError(failure);
                // The session moves to its copy, so it gives the folder up for other versions to
                // claim.
                if (workspaceOwners().value(_project.id) == this)
                    workspaceOwners().remove(_project.id);
                _bind(VersionRuns::run(_project, _version));
            }
        }
        _setStatus(QStringLiteral("Проверяю среду и запускаю компоненты…"));
        if (VersionRun *run = _run) {
            _startingRun = true;
            // The guard resets the flag on success and on an exception alike. While it is set,
            // stop() may act although the session is busy.
            const auto started = qScopeGuard([self] {
                if (self)
                    self->_startingRun = false;
            });
            auto starting = run->startAll();
            co_await std::move(starting);
        }
    } catch (const std::exception &) {
        if (self)
            _error = failureText();
    }
    if (self)
        _setStatus(QString());
}

QCoro::Task<void> VersionLaunchSession::stop()
{
    if (!_run)
        co_return;
    if (_startingRun) {
        // A stop during the run's start ends that start, whose own end clears the status.
        QPointer<VersionLaunchSession> self(this);
        try {
            auto ending = _run->stopAll();
            co_await std::move(ending);
        } catch (const std::exception &) {
            if (self)
                _error = QStringLiteral("Не удалось остановить запуск. ") + failureText();
        }
        co_return;
    }
    // Any other work of the session holds the stop off.
    if (busy())
        co_return;
    QPointer<VersionLaunchSession> self(this);
    _error.clear();
    _setStatus(QStringLiteral("Останавливаю компоненты…"));
    try {
        auto stopping = _run->stopAll();
        co_await std::move(stopping);
    } catch (const std::exception &) {
        if (self)
            _error = QStringLiteral("Не удалось остановить запуск. ") + failureText();
    }
    if (self)
        _setStatus(QString());
}

QCoro::Task<void> VersionLaunchSession::restartDockerAndRetry(VersionLaunchTarget target)
{
    // The recovery is taken by value, so it stays usable across the waits below even if the run
    // changes or goes away.
    const std::optional<DockerDesktopRecovery> recovery = _run ? _run->recovery() : std::nullopt;
    if (!recovery || busy() || !target.canStart())
        co_return;
    QPointer<VersionLaunchSession> self(this);
    _error.clear();
    _setStatus(QStringLiteral("Перезапускаю Docker Desktop…"));
    bool restarted = false;
    try {
        auto restarting = recovery->restart([self](QString text) {
            if (self)
                self->_setStatus(text);
        });
        co_await std::move(restarting);
        restarted = true;
        hooks().dockerRestarted();
    } catch (const std::exception &) {
        if (self)
            _error = failureText();
    }
    if (!self)
        co_return;
    // The status must be cleared before start() is called, because start() returns at once while
    // the session is busy. After a failed restart the error stays and no start follows.
    _setStatus(QString());
    if (restarted) {
        auto starting = start(target);
        co_await std::move(starting);
    }
}

QCoro::Task<void> VersionLaunchSession::runAcceptance(std::function<QCoro::Task<void>(std::function<void(QString)>)> body)
{
    // Unlike start(), which returns quietly or records an error, this one throws, so the caller
    // learns that the test did not begin.
    if (busy() || (_run && _run->starting()))
        throw LaunchRefused(QStringLiteral("Дождитесь завершения текущего запуска и повторите финальный тест."));
    if (!_claimWorkspace())
        throw LaunchRefused(QStringLiteral("В рабочей папке запущена другая версия. Остановите её в Артефактах и повторите финальный тест."));
    QPointer<VersionLaunchSession> self(this);
    _error.clear();
    _setStatus(QStringLiteral("Готовлю финальный тест…"));
    // The failure is kept rather than thrown on directly, so the status is cleared first and the
    // session does not stay busy. It goes to the caller and is not stored in _error.
    std::exception_ptr failure;
    try {
        auto running = body([self](QString text) {
            if (self)
                self->_setStatus(text);
        });
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        _setStatus(QString());
    if (failure)
        std::rethrow_exception(failure);
}
