/*
 * Drives version launch sessions through connecting, starting, stopping, the final test and a
 * Docker restart, with a fake run in place of real components. Sessions come from VersionRuns,
 * which hands back the same one for the same project and version. A hook installed once gives
 * sessions that work in the project folder a single shared FakeRun. Its counters and flags carry
 * over from slot to slot, so the slots depend on their order and on leaving that run stopped.
 */
#include "core/app_settings.h"
#include "services/local_run/version_launch_session.h"
#include "services/local_run/version_runs.h"

#include "test_env.h"

#include <QFile>

#include <qcoro/qcorosignal.h>

namespace {

// The express run as a launch session sees it: its start waits until the test releases it.
class FakeRun : public VersionRun {
    Q_OBJECT
public:
    explicit FakeRun(QString dir) : _dir(std::move(dir)) {}
    QString version() const override { return {}; }
    QString dir() const override { return _dir; }
    bool hasComponents() const override { return loads > 0; }
    bool starting() const override { return isStarting; }
    bool waitsForDevice() const override { return false; }
    bool running() const override { return isRunning; }
    std::optional<DockerDesktopRecovery> recovery() const override { return offer; }
    QCoro::Task<void> load() override
    {
        ++loads;
        co_return;
    }
    // Mimics a start in two visible phases. With holdStart set it stays suspended in the
    // "starting" phase, which lets a test look at a busy session without relying on timing.
    QCoro::Task<void> startAll() override
    {
        isStarting = true;
        notifyChanged();
        if (holdStart) {
            auto released = qCoro(this, &FakeRun::release);
            co_await std::move(released);
        }
        // The flags change before the second notification, so a listener that asks for the state
        // then sees a finished start.
        isStarting = false;
        isRunning = true;
        ++starts;
        notifyChanged();
    }
    // Doesn't end a held start: after release() that start still finishes and marks the run as
    // running.
    QCoro::Task<void> stopAll() override
    {
        isRunning = false;
        ++stops;
        co_return;
    }

    int loads = 0;
    int starts = 0;
    int stops = 0;
    bool isStarting = false;
    bool isRunning = false;
    bool holdStart = false;
    // Returned by recovery(); empty means that the run offers no Docker restart.
    std::optional<DockerDesktopRecovery> offer;

Q_SIGNALS:
    void release();

private:
    QString _dir;
};

} // namespace

// Where a version runs and who holds the project folder, driven over a stand-in of the express run.
class TestVersionLaunchSession : public QObject {
    Q_OBJECT

    AppSettings *settings = nullptr;
    QTemporaryDir folder;
    Project shop;
    FakeRun *folderRun = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        settings = *testenv::await(AppSettings::init());
        shop.id = QStringLiteral("p-shop");
        // Sessions find the project folder through this setting, so it has to be stored before a
        // slot starts one.
        QVERIFY(testenv::awaitVoid(settings->setSyncDir(shop.id, folder.path())));
        folderRun = new FakeRun(folder.path());
        VersionLaunchSession::hooks().projectRun.install([this](Project) -> VersionRun * { return folderRun; });
    }

    void targets()
    {
        const QString here = settings->deviceId();
        // The device is this one, so the launch may use the project folder, and the sha "b1" takes
        // precedence over "s1". For another device below, the result is a copy at "s1".
        const VersionLaunchTarget built = VersionLaunchTarget::express(here, QStringLiteral("b1"), true, QStringLiteral("s1"), QStringLiteral("v3"));
        QVERIFY(built.workspace);
        QCOMPARE(built.sha, QStringLiteral("b1"));
        const VersionLaunchTarget elsewhere = VersionLaunchTarget::express(QStringLiteral("other#1"), {}, true, QStringLiteral("s1"), QStringLiteral("v3"));
        QVERIFY(!elsewhere.workspace);
        QCOMPARE(elsewhere.sha, QStringLiteral("s1"));
        // An empty device id is treated as this device.
        QVERIFY(VersionLaunchTarget::express({}, {}, true, {}, {}).workspace);
        const VersionLaunchTarget notReady = VersionLaunchTarget::express(here, QStringLiteral("b1"), false, {}, {});
        QVERIFY(!notReady.workspace);
        QVERIFY(!notReady.canStart());
    }

    void neverPreparedCopyHasNoRun()
    {
        VersionLaunchSession *session = VersionRuns::session(shop, QStringLiteral("v7"));
        QCOMPARE(VersionRuns::session(shop, QStringLiteral("v7")), session);
        // Connecting only looks for an existing copy and doesn't make one, so a version without a
        // copy ends up with no run.
        session->connectTo({QStringLiteral("v7"), {}, false});
        QVERIFY(!session->run());
    }

    // A copy that is already there is shown at once, and its run loads its components.
    void preparedCopyIsBound()
    {
        const QString copy = VersionRuns::dirOf(folder.path(), QStringLiteral("v8"));
        QVERIFY(QDir().mkpath(copy));
        // The .git entry marks a copy as prepared; an empty file is enough for that.
        QFile marker(copy + QStringLiteral("/.git"));
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.close();
        FakeRun copyRun(copy);
        QStringList asked;
        VersionLaunchSession::hooks().copyRun.install([&](Project, QString version, QString dir) -> VersionRun * {
            asked << version + QLatin1Char('|') + dir;
            return &copyRun;
        });
        VersionLaunchSession *session = VersionRuns::session(shop, QStringLiteral("v8"));
        session->connectTo({QStringLiteral("v8"), {}, false});
        // The hook captures locals of this slot by reference, so it must not stay installed after
        // they are gone.
        VersionLaunchSession::hooks().copyRun.remove();
        QCOMPARE(session->run(), &copyRun);
        QCOMPARE(asked, QStringList{QStringLiteral("v8|") + copy});
        // Loading isn't awaited by connectTo, so the counter is polled while the event loop runs.
        QTRY_COMPARE(copyRun.loads, 1);
        // The session outlives this slot while copyRun is on its stack, so the session has to let
        // go of the run first.
        session->detach();
        QDir(VersionRuns::root(folder.path())).removeRecursively();
    }

    void theProjectFolderHasOneOwner()
    {
        VersionLaunchSession *first = VersionRuns::session(shop, QStringLiteral("v1"));
        VersionLaunchSession *second = VersionRuns::session(shop, QStringLiteral("v2"));
        QVERIFY(testenv::awaitVoid(first->start({{}, {}, true})));
        QCOMPARE(first->run(), folderRun);
        QCOMPARE(folderRun->starts, 1);
        QCOMPARE(first->status(), QString());
        // A refused start still completes normally: the reason lands in error(), and the session
        // gets no run.
        QVERIFY(testenv::awaitVoid(second->start({{}, {}, true})));
        QCOMPARE(second->error(), QStringLiteral("В рабочей папке ещё запущена версия v1. Остановите её в «Артефактах» и повторите запуск."));
        QVERIFY(!second->run());
        QVERIFY(testenv::awaitVoid(first->stop()));
        QCOMPARE(folderRun->stops, 1);
        // An idle owner with a stopped run gives the folder up.
        QVERIFY(testenv::awaitVoid(second->start({{}, {}, true})));
        QCOMPARE(second->error(), QString());
        QCOMPARE(second->run(), folderRun);
        // Handing the folder over also unbinds the former owner, so two sessions don't control the
        // same run.
        QVERIFY(!first->run());
        QVERIFY(testenv::awaitVoid(second->stop()));
    }

    void busySessionsRefuse()
    {
        VersionLaunchSession *session = VersionRuns::session(shop, QStringLiteral("v4"));
        folderRun->holdStart = true;
        // The task is kept without waiting for it. It has already run up to the held start, which
        // is why the status can be checked on the next line.
        auto starting = session->start({{}, {}, true});
        QCOMPARE(session->status(), QStringLiteral("Проверяю среду и запускаю компоненты…"));
        QVERIFY(session->busy());
        // A stop while components start reaches the run, which ends its start; the final test is refused
        // without touching the status.
        QVERIFY(testenv::awaitVoid(session->stop()));
        // Two stops come from the ownership slot and one from the line above, so this number
        // changes if stops are added earlier.
        QCOMPARE(folderRun->stops, 3);
        // Unlike start(), the final test reports a refusal by throwing, so the caller has to catch
        // it.
        try {
            testenv::awaitVoid(session->runAcceptance([](std::function<void(QString)>) -> QCoro::Task<void> { co_return; }));
            QFAIL("the final test ran");
        } catch (const LaunchRefused &refused) {
            QCOMPARE(refused.text(), QStringLiteral("Дождитесь завершения текущего запуска и повторите финальный тест."));
        }
        QCOMPARE(session->status(), QStringLiteral("Проверяю среду и запускаю компоненты…"));
        Q_EMIT folderRun->release();
        QVERIFY(testenv::awaitVoid(std::move(starting)));
        folderRun->holdStart = false;
        QVERIFY(!session->busy());
        // The held start finished after the earlier stop and left the run marked as running, so a
        // second stop is needed before the final test.
        QVERIFY(testenv::awaitVoid(session->stop()));

        QStringList seen;
        // The lambda is a coroutine with captures, so its closure must live until it finishes;
        // waiting within the same expression ensures that. Its update callback replaces the status
        // text at once.
        QVERIFY(testenv::awaitVoid(session->runAcceptance([&seen, session](std::function<void(QString)> update) -> QCoro::Task<void> {
            seen << session->status();
            update(QStringLiteral("Шаг 1"));
            seen << session->status();
            co_return;
        })));
        QCOMPARE(seen, (QStringList{"Готовлю финальный тест…", "Шаг 1"}));
        QCOMPARE(session->status(), QString());
    }

    void failuresBecomeTheError()
    {
        // This project has no folder set. Launching from a copy and launching in the project
        // folder fail with different messages, so both are tried.
        Project loose;
        loose.id = QStringLiteral("no-folder");
        VersionLaunchSession *session = VersionRuns::session(loose, QStringLiteral("v1"));
        QVERIFY(testenv::awaitVoid(session->start({QStringLiteral("v1"), {}, false})));
        QCOMPARE(session->error(), QStringLiteral("Сначала выберите папку проекта во вкладке «Файлы»: версия берётся из её репозитория"));
        QCOMPARE(session->status(), QString());
        QVERIFY(testenv::awaitVoid(session->start({{}, {}, true})));
        QCOMPARE(session->error(), QStringLiteral("Выберите папку проекта во вкладке «Файлы» и повторите запуск."));
        // A restart of Docker Desktop whose engine connection changed is refused and says so.
        VersionLaunchSession *shopSession = VersionRuns::session(shop, QStringLiteral("v5"));
        // Binds the shared run to this session first, so the recovery offer set next belongs to
        // the run being restarted.
        QVERIFY(testenv::awaitVoid(shopSession->start({{}, {}, true})));
        folderRun->offer = DockerDesktopRecovery(QStringLiteral("/nonexistent/docker"), QStringLiteral("npipe:////./pipe/dockerDesktopLinuxEngine"));
        const int starts = folderRun->starts;
        QVERIFY(testenv::awaitVoid(shopSession->restartDockerAndRetry({{}, {}, true})));
        QCOMPARE(shopSession->error(), QStringLiteral("Подключение к Docker изменилось. Повторите запуск проекта, чтобы проверить новый контекст."));
        QCOMPARE(shopSession->status(), QString());
        // The refusal comes before any new start, so the count must not move.
        QCOMPARE(folderRun->starts, starts);
        folderRun->offer.reset();
    }
};

TRELK_TEST_MAIN(TestVersionLaunchSession)
#include "test_version_launch_session.moc"
