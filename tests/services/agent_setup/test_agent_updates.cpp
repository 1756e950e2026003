/*
 * Drives the agent update checker from end to end. In all but one test a shell script plays the
 * installed program, and a fake HTTP server plays the package registry. A test sets what the
 * script prints and what the registry replies, runs a check or an update through the AgentUpdates
 * singleton, waits for it and reads the outcome from state(). Singleton, script and registry
 * outlive a single test, so init() brings them back to a known state first. The script's call log
 * shows which commands ran, in which order and how often.
 */
#include "../agent_sessions/real_agents.h"
#include "dripping_server.h"
#include "fake_platform.h"
#include "layout_check.h"
#include "test_env.h"

#include "core/app_settings.h"
#include "services/agent_setup/agent_updates.h"
#include "ui/agent_setup/agent_update_row.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <optional>

namespace {

// An agent program whose "--version" prints "version.txt" and exits with "version.code"; any other
// command (an update) fails when "update.fail" exists, else makes "next.txt" the installed version.
// Every call is recorded in "calls.txt".
class VersionedProgram {
public:
    VersionedProgram()
    {
        _path = _root.filePath(QStringLiteral("agent"));
        // The folder is written into the script, so it finds its files from whatever working
        // directory it is started in. The call is logged before any branch, so failing calls count
        // too, and echo joins the arguments with spaces into one line per call.
        write("agent", QStringLiteral("#!/bin/sh\nd='%1'\necho \"$@\" >> \"$d/calls.txt\"\n"
                                      "if [ \"$1\" = --version ]; then /bin/cat \"$d/version.txt\"; exit $(/bin/cat \"$d/version.code\"); fi\n"
                                      "if [ -f \"$d/update.fail\" ]; then echo 'нет сети' >&2; exit 2; fi\n"
                                      "/bin/cat \"$d/next.txt\" > \"$d/version.txt\"; echo updated\n")
                           .arg(_root.path())
                           .toUtf8());
        // A newly written file has no execute bit; without it the script could not be started as a
        // program.
        QFile::setPermissions(_path, QFile::permissions(_path) | QFileDevice::ExeOwner);
        version("1.0.0");
    }
    const QString &path() const { return _path; }
    // The text is printed byte for byte, so a line end appears only if the caller passes one. The
    // exit code is stored as decimal digits because the script hands it to exit.
    void version(const QByteArray &text, int code = 0)
    {
        write("version.txt", text);
        write("version.code", QByteArray::number(code));
    }
    // Needed before an update that is to succeed: without "next.txt" the script's redirection
    // would still empty "version.txt", and the command would end with 0.
    void next(const QByteArray &text) { write("next.txt", text); }
    void updateFails(bool fails)
    {
        if (fails)
            write("update.fail", "1");
        else
            QFile::remove(_root.filePath(QStringLiteral("update.fail")));
    }
    // No log file means no calls, which gives an empty list. Skipping empty parts drops the piece
    // after the last line end, but a call without arguments would vanish the same way.
    QStringList calls() const
    {
        QFile file(_root.filePath(QStringLiteral("calls.txt")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts) : QStringList();
    }
    void clearCalls() { QFile::remove(_root.filePath(QStringLiteral("calls.txt"))); }

private:
    void write(const char *name, const QByteArray &text)
    {
        QFile file(_root.filePath(QString::fromLatin1(name)));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(text);
    }

    // Removes the folder with the script and its files on destruction, so path() is of use only
    // while this object lives.
    QTemporaryDir _root;
    QString _path;
};

// The "next" tag is higher than the versions that most rows offer, so a check that read the wrong
// tag would report 9.9.9 and fail.
Json latestIs(const char *version) { return Json{{"name", "pkg"}, {"dist-tags", {{"latest", version}, {"next", "9.9.9"}}}}; }

} // namespace

class TestAgentUpdates : public QObject {
    Q_OBJECT

    AppSettings *_settings = nullptr;
    FakePlatform _registry;
    VersionedProgram _program;

    // Passing true forces a new check even when a recent result could be reused. A wait that runs
    // out is not reported here; it shows as a wrong or empty result in the caller's comparisons.
    AgentVersionInfo checked(const QString &agent)
    {
        (void)testenv::awaitVoid(AgentUpdates::instance().check(agent, true), 30000);
        return AgentUpdates::instance().state(agent).value_or(AgentVersionInfo{});
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        _settings = *testenv::await(AppSettings::init());
        // All three agents point at the same script, so their calls land in one log and they share
        // one installed version.
        QVERIFY(testenv::awaitVoid(_settings->setAgentPath(_program.path())));
        QVERIFY(testenv::awaitVoid(_settings->setCodexPath(_program.path())));
        QVERIFY(testenv::awaitVoid(_settings->setKimiPath(_program.path())));
    }

    // Qt Test calls this before each data row as well, so a row can't inherit a reply, a logged
    // call or a cached check from the row before it.
    void init()
    {
        AgentUpdates::instance().reset();
        AgentUpdates::instance().setRegistry(_registry.baseUrl() + QLatin1Char('/'));
        _registry.clearReplies();
        _registry.clearRequests();
        // Also sets the exit code back to 0, which undoes the row where the version command fails.
        // Tests for the other agents rely on this 2.0.9 too.
        _program.version("2.0.9 (Claude Code)");
        _program.updateFails(false);
        _program.clearCalls();
    }

    void versionComparison_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("sign");
        // The pre-release suffix does not take part in the comparison, so neither side is newer.
        QTest::newRow("pre-release equals release") << "2.1.0" << "2.1.0-rc.1" << 0;
        QTest::newRow("lower patch and minor") << "2.0.9" << "2.1.0" << -1;
        // As text "1.10" would sort before "1.9"; compared as numbers, 10 is greater than 9.
        QTest::newRow("numbers, not text") << "1.10.0" << "1.9.12" << 1;
        QTest::newRow("inside other words") << "codex-cli 0.58.0" << "v0.58.0" << 0;
        QTest::newRow("no version is lowest") << "unknown" << "0.0.1" << -1;
    }
    void versionComparison()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, sign);
        const int result = compareAgentVersions(a, b);
        // Reduces the result to -1, 0 or 1, since only its sign matters: a result of 5 gives 1 - 0
        // = 1.
        QCOMPARE((result > 0) - (result < 0), sign);
    }

    void versionText()
    {
        QCOMPARE(agentVersionText(QStringLiteral("codex-cli 0.58.0")), QStringLiteral("0.58.0"));
        // The suffix stays in the shown text although the comparison ignores it.
        QCOMPARE(agentVersionText(QStringLiteral("2.1.0-rc.1 (Claude Code)")), QStringLiteral("2.1.0-rc.1"));
        // Two numbers are not enough for a version; three are needed, so "1.2" gives an empty
        // text.
        QCOMPARE(agentVersionText(QStringLiteral("kimi, version 1.2")), QString());
    }

    // One check of Claude Code against the registry stand-in.
    void check_data()
    {
        QTest::addColumn<QByteArray>("installed");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("error");
        QTest::newRow("newer") << QByteArray("2.0.9 (Claude Code)\n") << 0 << 200 << json::dump(latestIs("2.1.0")) << "2.0.9" << "2.1.0"
                               << true << "";
        QTest::newRow("same") << QByteArray("2.1.0\n") << 0 << 200 << json::dump(latestIs("2.1.0")) << "2.1.0" << "2.1.0" << false << "";
        // The two texts differ, yet no update is offered, because the comparison sees 2.1.0 on
        // both sides.
        QTest::newRow("release against its candidate") << QByteArray("2.1.0\n") << 0 << 200 << json::dump(latestIs("2.1.0-rc.1")) << "2.1.0"
                                                       << "2.1.0-rc.1" << false << "";
        // A registry failure leaves the installed version known: only the latest one stays empty,
        // and the error says why.
        QTest::newRow("no dist-tags") << QByteArray("2.0.9\n") << 0 << 200 << QByteArray(R"({"name":"x"})") << "2.0.9" << "" << false
                                      << "последняя версия не найдена";
        QTest::newRow("not JSON") << QByteArray("2.0.9\n") << 0 << 200 << QByteArray("<html>") << "2.0.9" << "" << false
                                  << "каталог обновлений ответил не JSON";
        QTest::newRow("not found") << QByteArray("2.0.9\n") << 0 << 404 << QByteArray("{}") << "2.0.9" << "" << false
                                   << "каталог обновлений ответил 404";
        // The registry would answer well here, but without a readable installed version there is
        // nothing to compare, so the latest one stays empty too.
        QTest::newRow("version unreadable") << QByteArray("Claude Code\n") << 0 << 200 << json::dump(latestIs("2.1.0")) << "" << ""
                                            << false << "версия не распознана";
        // With a non-zero exit code the program's own output becomes the error.
        QTest::newRow("version command fails") << QByteArray("try again\n") << 3 << 200 << json::dump(latestIs("2.1.0")) << "" << ""
                                               << false << "try again";
    }
    void check()
    {
        QFETCH(QByteArray, installed);
        QFETCH(int, exitCode);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        _program.version(installed, exitCode);
        _registry.reply("GET", "/*", status, body);
        const AgentVersionInfo info = checked(QStringLiteral("claude"));
        QTEST(info.current, "current");
        QTEST(info.latest, "latest");
        QTEST(info.available(), "available");
        QTEST(info.error, "error");
        QVERIFY(!info.checking);
        QCOMPARE(_program.calls().first(), QStringLiteral("--version"));
        // The rows without a readable installed version make no claim about a request. In the
        // others the "@" and the slash of the scoped package name must arrive escaped, as a single
        // path segment.
        if (!info.current.isEmpty())
            QCOMPARE(_registry.lastRequest().path, QStringLiteral("/%40anthropic-ai%2Fclaude-code"));
    }

    // A registry out of reach is told in the user's words, with what to do, and the next opening asks again.
    void unreachableRegistry_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("error");
        const QString offline = "Не удалось связаться с каталогом обновлений, поэтому неизвестно, есть ли новая версия. "
                                "Проверьте подключение к интернету и откройте это окно ещё раз.";
        QTest::newRow("refused") << "refused" << offline;
        QTest::newRow("dropped") << "dropped" << offline;
        const QString late = "Каталог обновлений не ответил вовремя, поэтому неизвестно, есть ли новая версия. "
                             "Проверьте подключение к интернету и откройте это окно ещё раз.";
        QTest::newRow("time-out") << "slow" << late;
        QTest::newRow("reply that never ends") << "dripping" << late;
    }
    void unreachableRegistry()
    {
        QFETCH(QString, how);
        // Exists only in the dripping row, and lives to the end of the function so that its
        // connection counters can still be read after the check.
        std::optional<DrippingServer> dripping;
        if (how == "dripping") {
            dripping.emplace();
            AgentUpdates::instance().setRegistry(dripping->baseUrl() + QLatin1Char('/'));
        } else if (how == "refused")
            AgentUpdates::instance().setRegistry(QStringLiteral("http://127.0.0.1:1/"));
        else if (how == "dropped")
            _registry.reply("GET", "/*", FakeReply(200).droppedBeforeHeaders());
        else
            _registry.reply("GET", "/*", FakeReply::json(200, latestIs("2.1.0")).withDelay(3000));
        // Far below the 3000 ms delay of the slow reply, so that row must end at the limit and not
        // with an answer.
        AgentUpdates::instance().limits().registry = std::chrono::milliseconds(300);
        const AgentVersionInfo info = checked(QStringLiteral("codex"));
        // Put back before the first comparison, because a failing QCOMPARE leaves the function and
        // later tests would run with 300 ms.
        AgentUpdates::instance().limits() = {};
        QCOMPARE(info.current, QStringLiteral("2.0.9"));
        QVERIFY(info.latest.isEmpty());
        QTEST(info.error, "error");
        // The request given up at its limit is ended with it, not left open behind the row.
        if (dripping) {
            // Without this the count of open connections could be 0 simply because none was ever
            // made.
            QVERIFY(dripping->accepted() > 0);
            QTRY_COMPARE_WITH_TIMEOUT(dripping->open(), 0, 5000);
        }
        _registry.replyJson("GET", "/*", 200, latestIs("2.1.0"));
        AgentUpdates::instance().setRegistry(_registry.baseUrl() + QLatin1Char('/'));
        // This check is not forced, so it also proves that a failed check is not kept for reuse as
        // a good one is.
        QVERIFY(testenv::awaitVoid(AgentUpdates::instance().checkAll(), 30000));
        QCOMPARE(AgentUpdates::instance().state(QStringLiteral("codex"))->latest, QStringLiteral("2.1.0"));
    }

    // The real programs name their versions in their own words.
    void realVersions()
    {
        REAL_AGENT_BIN(bin);
        QVERIFY(testenv::awaitVoid(_settings->setAgentPath(bin + QStringLiteral("/claude"))));
        QVERIFY(testenv::awaitVoid(_settings->setCodexPath(bin + QStringLiteral("/codex"))));
        // High enough that whatever version is installed must get an offer.
        _registry.replyJson("GET", "/*", 200, latestIs("999.0.0"));
        const AgentVersionInfo claude = checked(QStringLiteral("claude"));
        const AgentVersionInfo codex = checked(QStringLiteral("codex"));
        // The script's paths return before the results are judged, since a failed check in the
        // loop would leave the later tests running the real programs.
        QVERIFY(testenv::awaitVoid(_settings->setAgentPath(_program.path())));
        QVERIFY(testenv::awaitVoid(_settings->setCodexPath(_program.path())));
        for (const AgentVersionInfo &info : {claude, codex}) {
            QVERIFY2(info.error.isEmpty(), qPrintable(info.error));
            QVERIFY(QRegularExpression(QStringLiteral(R"(^\d+\.\d+\.\d+)")).match(info.current).hasMatch());
            QVERIFY(info.available());
        }
    }

    // Opening the window twice within 6 hours asks each program and the registry once.
    void checksAreReused()
    {
        _registry.replyJson("GET", "/*", 200, latestIs("2.1.0"));
        QVERIFY(testenv::awaitVoid(AgentUpdates::instance().checkAll(), 30000));
        QVERIFY(testenv::awaitVoid(AgentUpdates::instance().checkAll(), 30000));
        // Two rounds over three agents would give six calls without reuse; three means the second
        // round ran nothing.
        QCOMPARE(_program.calls(), QStringList({"--version", "--version", "--version"}));
        QStringList paths;
        for (const FakeRequest &request : _registry.requests())
            paths << request.path;
        QCOMPARE(paths, QStringList({"/%40anthropic-ai%2Fclaude-code", "/%40openai%2Fcodex", "/%40moonshot-ai%2Fkimi-code"}));
        (void)checked(QStringLiteral("claude"));
        // A forced check passes over the fresh result, so the count goes from 3 to 4.
        QCOMPARE(_program.calls().size(), 4);
        // An unknown agent finishes quietly and runs no program, even when forced.
        QVERIFY(testenv::awaitVoid(AgentUpdates::instance().check(QStringLiteral("other"), true)));
        QCOMPARE(_program.calls().size(), 4);
    }

    // The agent's own update command, then the new version at once; a failed update keeps the offer.
    void update_data()
    {
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QString>("command");
        QTest::newRow("claude") << "claude" << "update";
        QTest::newRow("kimi") << "kimi" << "upgrade --yes";
    }
    void update()
    {
        QFETCH(QString, agent);
        QFETCH(QString, command);
        _registry.replyJson("GET", "/*", 200, latestIs("2.1.0"));
        // The offer has to exist first, because update() does nothing without one, as the end of
        // this test shows.
        QVERIFY(checked(agent).available());

        _program.updateFails(true);
        // The wait succeeds although the command fails: the failure is told through the state's
        // error, with the program's stderr after a fixed prefix.
        QVERIFY(testenv::awaitVoid(AgentUpdates::instance().update(agent), 30000));
        AgentVersionInfo info = *AgentUpdates::instance().state(agent);
        QCOMPARE(info.error, QStringLiteral("Обновление не прошло: нет сети"));
        QVERIFY(info.available());
        QVERIFY(!info.updating);

        _program.updateFails(false);
        _program.next("2.1.0\n");
        // Drops the calls of the first check and of the failed update, so the list below holds
        // this update alone.
        _program.clearCalls();
        QVERIFY(testenv::awaitVoid(AgentUpdates::instance().update(agent), 30000));
        info = *AgentUpdates::instance().state(agent);
        // The new version comes from asking the program again after the command, not from assuming
        // that the offered one was installed.
        QCOMPARE(_program.calls(), QStringList({command, "--version"}));
        QCOMPARE(info.current, QStringLiteral("2.1.0"));
        QVERIFY(!info.available());
        QVERIFY(info.error.isEmpty());

        // Nothing newer: the update command does not run.
        _program.clearCalls();
        QVERIFY(testenv::awaitVoid(AgentUpdates::instance().update(agent)));
        QVERIFY(_program.calls().isEmpty());
    }

    // The row through its states: checking, an offer, updating, the version with an error.
    void row()
    {
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *row = new AgentUpdateRow(QStringLiteral("codex"), &window);
        column->addWidget(row);
        column->addStretch(1);
        // Labels come before buttons whatever their place on screen, and hidden children are found
        // as well, so the exact lists below require that outdated texts are gone and not merely
        // hidden. Buttons without text are left out.
        const auto text = [row] {
            QStringList texts;
            for (const QLabel *label : row->findChildren<QLabel *>())
                texts << label->text();
            for (const QPushButton *button : row->findChildren<QPushButton *>())
                if (!button->text().isEmpty())
                    texts << button->text();
            return texts;
        };
        QCOMPARE(text(), QStringList({"Проверяю версию…"}));
        LAYOUT_CHECK(&window, QSize(360, 120), QStringLiteral("update row, checking"));

        _registry.replyJson("GET", "/*", 200, latestIs("2.1.0"));
        (void)checked(QStringLiteral("codex"));
        // Polled, because the row may redraw only when the event loop runs after the check.
        QTRY_COMPARE(text(), QStringList({"у вас 2.0.9", "Обновить до 2.1.0"}));
        LAYOUT_CHECK(&window, QSize(360, 120), QStringLiteral("update row, offer"));

        _program.updateFails(true);
        auto *button = row->findChild<QPushButton *>(QStringLiteral("updateButton"));
        QVERIFY(button);
        button->click();
        QTRY_VERIFY(text().contains(QStringLiteral("Обновляю…")));
        QTRY_VERIFY_WITH_TIMEOUT(text().contains(QStringLiteral("Обновление не прошло: нет сети")), 15000);
        QVERIFY(text().contains(QStringLiteral("Обновить до 2.1.0")));
        LAYOUT_CHECK(&window, QSize(360, 120), QStringLiteral("update row, failed update"));
        if (const QByteArray shots = qgetenv("TRELK_SHOTS"); !shots.isEmpty())
            window.grab().save(QString::fromUtf8(shots) + QStringLiteral("/update_row.png"));

        // The failed update left 2.0.9 installed, so a registry that also names 2.0.9 takes away
        // both the offer and the error.
        _registry.replyJson("GET", "/*", 200, latestIs("2.0.9"));
        (void)checked(QStringLiteral("codex"));
        QTRY_COMPARE(text(), QStringList({"Версия 2.0.9"}));
    }
};

TRELK_TEST_MAIN(TestAgentUpdates)
#include "test_agent_updates.moc"
