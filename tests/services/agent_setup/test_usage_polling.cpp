/*
 * Checks how the usage windows of Claude Code, Codex and Kimi Code are parsed, polled and switched
 * on and off. Table cases hand answers straight to the parsers, while most others let the shared
 * pollers launch fake programs and then compare limits, error and update time. The pollers are
 * single instances that keep their last limits from case to case, so a case polls afresh or
 * compares with values it saved first. After each case the polling is stopped before the fakes and
 * time limits are reset.
 */
#include "../agent_sessions/real_agents.h"
#include "test_env.h"
#include "usage_fixture.h"

#include "core/app_settings.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/agents/agent_processes.h"
#include "services/shell/exit_guard.h"
#include "services/shell/start_up.h"
#include "services/agent_setup/usage_polling.h"
#include "services/agent_setup/usage_services.h"

#include <QTest>
#include <QTimeZone>

// Lets a list of limits travel through the QVariant-based columns of the data tables.
Q_DECLARE_METATYPE(QList<UsageLimit>)

namespace QTest {
// QCOMPARE prints lists through this when they differ. The specialization has to stand before its
// first use, and Qt releases the returned text with delete[], which is why it comes from qstrdup.
template<>
char *toString(const QList<UsageLimit> &limits)
{
    QStringList parts;
    for (const UsageLimit &limit : limits)
        parts << QStringLiteral("{%1, %2, %3, %4}").arg(limit.window, limit.label).arg(limit.used).arg(limit.resetAt);
    return qstrdup(parts.join(QStringLiteral(", ")).toUtf8().constData());
}
} // namespace QTest

namespace {

// Gives a braced list a type, which operator<< of a data row needs, and puts its commas inside
// call parentheses so that QCOMPARE does not split them into extra macro arguments.
QList<UsageLimit> windows(std::initializer_list<UsageLimit> list) { return QList<UsageLimit>(list); }

// The usage text sits in the "result" field of the JSON answer, and parseUsage gets only that
// text.
QByteArray claudeAnswer(const QString &text) { return json::dump(Json{{"type", "result"}, {"result", text.toStdString()}}); }

// The id 2 matches the rate limit request, the second numbered message of the exchange; the line
// end closes the message.
QByteArray codexAnswer(const Json &result) { return json::dump(Json{{"id", 2}, {"result", result}}) + "\n"; }

// Both the code 0 and the kind "ok" are needed for the windows to be read, as the last two rows of
// kimiAnswerParsed_data show.
QByteArray kimiAnswer(const Json &usages)
{
    return json::dump(Json{{"code", 0}, {"data", Json{{"kind", "ok"}, {"quota", Json{{"usages", usages}}}}}});
}

// Reads the file anew on each call, so it can be used inside the QTRY macros. A file that cannot
// be opened counts as empty and thus as holding no process.
QByteArray journalText()
{
    QFile file(*testenv::await(AgentProcesses::journalPath()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The fakes, the settings and the polling helpers used here come from the UsageTest base.
class TestUsagePolling : public UsageTest {
    Q_OBJECT

private Q_SLOTS:
    // When this check fails Qt Test runs none of the cases, so they can rely on the fakes being in
    // place.
    void initTestCase() { QVERIFY(installFakes()); }

    void cleanup()
    {
        // Stopping comes first, so that polling is off while the modes and records of the fakes
        // are reset.
        AgentUsagePolling::instance().stop();
        for (auto *fake : {_claude.get(), _codex.get(), _kimi.get()}) {
            fake->mode(QString());
            fake->clear();
        }
        // Takes back the clock that resetTimeFromFreshData replaces, which would otherwise date
        // the updates of later cases.
        UsagePoller::timeLimits() = {};
    }

    void claudeText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<UsageLimit>>("expected");
        // "(all models)" gives an empty label while "(Opus)" is kept as one, the time zone is cut
        // from the reset text, and 101% is capped at 100.
        QTest::newRow("session and two weeks") << "Current session: 12% used · resets 3pm (Europe/Moscow)\n"
                                                  "Current week (all models): 40% used · resets Jan 5, 10am (Europe/Moscow)\n"
                                                  "Current week (Opus): 101% used\n"
                                               << windows({{"session", "", 12, "3pm"}, {"week", "", 40, "Jan 5, 10am"}, {"week", "Opus", 100, ""}});
        QTest::newRow("any letter case") << "CURRENT SESSION:   7% USED"
                                         << windows({{"session", "", 7, ""}});
        // Text without a window is an empty list at this level; the poller is what turns it into
        // an error text.
        QTest::newRow("nothing to read") << "Usage is not available for API keys" << QList<UsageLimit>();
    }
    void claudeText()
    {
        QFETCH(QString, text);
        // QTEST compares with the "expected" column of the current row.
        QTEST(UsageService::parseUsage(text), "expected");
    }

    void codexResult_data()
    {
        QTest::addColumn<QByteArray>("result");
        QTest::addColumn<QList<UsageLimit>>("expected");
        // The length picks the name: 300 minutes is the session and 10080, seven days, the week.
        // Percentages are rounded and held within 0 to 100, so 100.4 gives 100 and -3 gives 0. The
        // reset is in Unix seconds and comes out as UTC text.
        QTest::newRow("session and week") << QByteArray(R"({"rateLimits":{"primary":{"usedPercent":100.4,"windowDurationMins":300,"resetsAt":1767607200},)"
                                                        R"("secondary":{"usedPercent":-3,"windowDurationMins":10080}}})")
                                          << windows({{"session", "", 100, "2026-01-05T10:00:00.000Z"}, {"week", "", 0, ""}});
        // A length with no name of its own is shown as its minutes, here "60". A secondary window
        // without a length counts as the week, and 12.5 rounds up to 13.
        QTest::newRow("other length, defaults") << QByteArray(R"({"rateLimits":{"primary":{"usedPercent":12.5,"windowDurationMins":60},)"
                                                              R"("secondary":{"usedPercent":7}}})")
                                                << windows({{"60", "", 13, ""}, {"week", "", 7, ""}});
        // The codex entry of the map wins over the general rateLimits, whose 1% does not appear at
        // all.
        QTest::newRow("codex entry first") << QByteArray(R"({"rateLimitsByLimitId":{"codex":{"secondary":{"usedPercent":50}}},)"
                                                         R"("rateLimits":{"primary":{"usedPercent":1}}})")
                                           << windows({{"week", "", 50, ""}});
        // A percentage given as a string is not converted, and a window that is no object is
        // skipped; neither spoils the parse.
        QTest::newRow("no number, no object") << QByteArray(R"({"rateLimits":{"primary":{"usedPercent":"9"},"secondary":3}})")
                                              << QList<UsageLimit>();
        QTest::newRow("no limits") << QByteArray(R"({"rateLimits":null})") << QList<UsageLimit>();
    }
    void codexResult()
    {
        QFETCH(QByteArray, result);
        QTEST(CodexUsageService::parseUsage(*json::parse(result)), "expected");
    }

    void kimiAnswerParsed_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QList<UsageLimit>>("expected");
        // The result has a fixed order, whatever the order of the keys. Ratios become rounded
        // percentages capped at 100: 0.125 gives 13, 0.995 gives 100 and 1.2 gives 100. A reset
        // given as text passes unchanged, and a numeric one becomes its digits, unlike the Codex
        // parser, which turns it into a date.
        QTest::newRow("four windows") << kimiAnswer(Json{{"monthCode", {{"usedRatio", 1.2}, {"resetAt", 1767607200}}},
                                                         {"limit5h", {{"usedRatio", 0.125}, {"resetAt", "2026-01-05T10:00:00Z"}}},
                                                         {"limit7d", {{"usedRatio", 0.5}}},
                                                         {"monthTotal", {{"usedRatio", 0.995}}}})
                                      << windows({{"session", "", 13, "2026-01-05T10:00:00Z"},
                                                  {"week", "", 50, ""},
                                                  {"monthTotal", "", 100, ""},
                                                  {"monthCode", "", 100, "1767607200"}});
        // A ratio of 0 is still a window and must be told apart from a missing one.
        QTest::newRow("no week") << kimiAnswer(Json{{"limit5h", {{"usedRatio", 0}}}}) << windows({{"session", "", 0, ""}});
        QTest::newRow("not ok") << QByteArray(R"({"code":0,"data":{"kind":"unauthorized"}})") << QList<UsageLimit>();
        // The windows here are well formed, so only the code 401 can be what empties the list.
        QTest::newRow("error code") << QByteArray(R"({"code":401,"data":{"kind":"ok","quota":{"usages":{"limit5h":{"usedRatio":1}}}}})")
                                    << QList<UsageLimit>();
    }
    void kimiAnswerParsed()
    {
        QFETCH(QByteArray, answer);
        QTEST(KimiUsageService::parseUsage(*json::parse(answer)), "expected");
    }

    void kimiTokenPath()
    {
        // KIMI_CODE_HOME names the data directory itself, so nothing is inserted before the token
        // file. HOME and USERPROFILE are user directories and get .kimi-code added, with HOME
        // taking precedence.
        QCOMPARE(KimiUsageService::tokenPath({{"KIMI_CODE_HOME", "/k"}, {"HOME", "/h"}}), QStringLiteral("/k/server.token"));
        QCOMPARE(KimiUsageService::tokenPath({{"HOME", "/h"}, {"USERPROFILE", "/u"}}), QStringLiteral("/h/.kimi-code/server.token"));
        QCOMPARE(KimiUsageService::tokenPath({{"USERPROFILE", "/u"}}), QStringLiteral("/u/.kimi-code/server.token"));
    }

    // Claude Code through its print mode: windows, then an error that keeps them, then the empty answer.
    void claudeRefreshes()
    {
        UsagePoller &poller = UsageService::instance();
        _claude->answer(claudeAnswer(QStringLiteral("Current session: 91% used · resets 5pm (UTC)")));
        QVERIFY(pollOnce(poller));
        // The whole record is compared, so a second launch during the one poll would fail as well.
        QCOMPARE(_claude->read("calls.txt"), QStringLiteral("-p /usage --output-format json\n"));
        const QList<UsageLimit> first = windows({{"session", "", 91, "5pm"}});
        QCOMPARE(poller.limits(), first);
        QVERIFY(poller.error().isEmpty());
        QVERIFY(poller.updated());
        // A copy taken now, to show below that a failed poll does not move the time of the last
        // good answer.
        const QDateTime updated = *poller.updated();

        _claude->answer("this is no JSON");
        QVERIFY(pollOnce(poller));
        // An unreadable answer is reported as failedText, while a run in the fake's "fail" mode
        // and a readable answer without windows both give emptyText.
        QCOMPARE(poller.error(), UsagePoller::failedText);
        QCOMPARE(poller.limits(), first);
        QCOMPARE(*poller.updated(), updated);

        _claude->mode(QStringLiteral("fail"));
        QVERIFY(pollOnce(poller));
        QCOMPARE(poller.error(), UsagePoller::emptyText);
        QCOMPARE(poller.limits(), first);

        _claude->mode(QString());
        _claude->answer(claudeAnswer(QStringLiteral("No limits for this plan")));
        QVERIFY(pollOnce(poller));
        QCOMPARE(poller.error(), UsagePoller::emptyText);
    }

    // Codex's application server: the exact greeting, notifications skipped, the server killed afterwards.
    void codexExchange()
    {
        UsagePoller &poller = CodexUsageService::instance();
        _codex->answer(codexAnswer(Json{{"rateLimits", {{"primary", {{"usedPercent", 42}, {"windowDurationMins", 300}}}}}}));
        QVERIFY(pollOnce(poller));
        QCOMPARE(poller.limits(), windows({{"session", "", 42, ""}}));
        QCOMPARE(_codex->read("calls.txt"), QStringLiteral("app-server\n"));
        // Compared byte for byte, key order included. "initialized" is a notification and carries
        // no id, so the read that follows is number 2.
        QCOMPARE(_codex->read("received.txt"),
                 QStringLiteral("{\"id\":1,\"method\":\"initialize\",\"params\":{\"clientInfo\":{\"name\":\"trelk-helper\",\"version\":\"1\"}}}\n"
                                "{\"method\":\"initialized\"}\n"
                                "{\"id\":2,\"method\":\"account/rateLimits/read\"}\n"));
        // The poll can be over before its process has gone, hence the wait instead of a single
        // check.
        QTRY_VERIFY_WITH_TIMEOUT(!_codex->running(), 5000);

        // A well-formed refusal of request 2 counts as an empty answer, not as a failed one, and
        // the 42% from before stays.
        _codex->answer(R"({"id":2,"error":{"message":"not signed in"}})"
                       "\n");
        QVERIFY(pollOnce(poller));
        QCOMPARE(poller.error(), UsagePoller::emptyText);
        QCOMPARE(poller.limits(), windows({{"session", "", 42, ""}}));

        _codex->answer("garbage\n");
        QVERIFY(pollOnce(poller));
        QCOMPARE(poller.error(), UsagePoller::failedText);
    }

    // One poll starts a local web server, asks for its health until it is up, reads the usage with
    // the bearer token and then asks the server to shut down.
    void kimiWebServer()
    {
        if (!UsageFakeProgram::kimiRunnable())
            QSKIP("the Kimi Code stand-in needs /usr/bin/python3");
        UsagePoller &poller = KimiUsageService::instance();
        _kimi->answer(kimiAnswer(Json{{"limit5h", {{"usedRatio", 0.25}}}, {"limit7d", {{"usedRatio", 0.9}}}}));
        QVERIFY(pollOnce(poller));
        QCOMPARE(poller.error(), QString());
        QCOMPARE(poller.limits(), windows({{"session", "", 25, ""}, {"week", "", 90, ""}}));
        const QString call = _kimi->read("calls.txt");
        // Only the start is compared, because the port at the end is not fixed.
        QVERIFY2(call.startsWith(QStringLiteral("web --no-open --host 127.0.0.1 --port ")), qPrintable(call));
        const QStringList requests = _kimi->read("requests.txt").split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The health check may be repeated while the server starts, so the number of requests is
        // open. The first and the last two are fixed.
        QVERIFY(requests.size() >= 3);
        QVERIFY(requests.first().startsWith(QStringLiteral("GET /api/v1/healthz")));
        QCOMPARE(requests.at(requests.size() - 2), QStringLiteral("GET /api/v1/oauth/usage Bearer tok123"));
        QCOMPARE(requests.last(), QStringLiteral("POST /api/v1/shutdown Bearer tok123"));
        QTRY_VERIFY_WITH_TIMEOUT(!_kimi->running(), 5000);

        for (const char *mode : {"500", "exit"}) {
            _kimi->mode(QString::fromLatin1(mode));
            QVERIFY(pollOnce(poller));
            QCOMPARE(poller.error(), UsagePoller::failedText);
            // Both windows of the good poll above must outlive each failure.
            QCOMPARE(poller.limits().size(), 2);
            QTRY_VERIFY_WITH_TIMEOUT(!_kimi->running(), 5000);
        }
    }

    void missingProgramFails()
    {
        QVERIFY(testenv::awaitVoid(_settings->setAgentPath(QStringLiteral("/nowhere/claude"))));
        // The runner can still find a program elsewhere when the configured path leads nowhere;
        // the case then proves nothing and is skipped. The path is put back first, because QSKIP
        // leaves the function.
        if (!AgentRunner::instance().binaryPath().isEmpty()) {
            QVERIFY(testenv::awaitVoid(_settings->setAgentPath(_claude->path())));
            QSKIP("a Claude Code on this machine's PATH would answer");
        }
        // An agent not installed is a state the rail shows, not a failure for the log.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("usage refresh")));
        UsagePoller &poller = UsageService::instance();
        // The outcome is stored and checked only after the path is restored: a failing QVERIFY
        // returns at once and would leave the wrong path to the cases that follow.
        const bool done = pollOnce(poller);
        QVERIFY(testenv::awaitVoid(_settings->setAgentPath(_claude->path())));
        QVERIFY(done);
        QCOMPARE(poller.error(), UsagePoller::failedText);
        QCOMPARE(_claude->calls(), 0);
    }

    // Switching off while the agent hangs: the request is dropped, its process killed, nothing changes.
    void switchOffCancels()
    {
        UsagePoller &poller = UsageService::instance();
        // A good poll first gives known limits, an update time and an empty error to compare with
        // after the cancelled one.
        _claude->answer(claudeAnswer(QStringLiteral("Current session: 5% used")));
        QVERIFY(pollOnce(poller));
        const QList<UsageLimit> before = poller.limits();
        const QDateTime updated = *poller.updated();
        _claude->mode(QStringLiteral("hang"));
        // Drops the record of that first poll, so the count of 1 further down covers the hanging
        // request alone.
        _claude->clear();
        // Switching on sends a request by itself, with no call to refresh().
        poller.setEnabled(true);
        QTRY_VERIFY_WITH_TIMEOUT(_claude->running(), 5000);
        QVERIFY(poller.busy());
        // The process journal must name the fake's process while it runs and lose the entry once
        // it has been killed.
        const QByteArray entry = "\"pid\":" + QByteArray::number(_claude->pid());
        QTRY_VERIFY(journalText().contains(entry));
        // A second refresh while one runs starts nothing.
        QVERIFY(testenv::awaitVoid(poller.refresh()));
        // Created after the second refresh, so that it counts only the signals of switching off,
        // of which there must be exactly one.
        QSignalSpy changes(&poller, &Notifier::changed);
        poller.setEnabled(false);
        // The poller is idle as soon as setEnabled(false) returns; the end of the process and its
        // journal entry may follow later and are waited for.
        QVERIFY(!poller.busy());
        QCOMPARE(changes.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!_claude->running(), 5000);
        QTRY_VERIFY(!journalText().contains(entry));
        QCOMPARE(_claude->calls(), 1);
        QCOMPARE(poller.limits(), before);
        QCOMPARE(*poller.updated(), updated);
        // A request dropped on purpose leaves no error behind.
        QVERIFY(poller.error().isEmpty());
        // Off, a refresh does nothing.
        QVERIFY(testenv::awaitVoid(poller.refresh()));
        QCOMPARE(_claude->calls(), 1);
    }

    // The settings decide which agents are polled; stopping switches every poller off.
    void settingsSwitchPolling()
    {
        // All three are switched off in the settings beforehand, so that start() has nothing to
        // enable.
        for (const char *agent : {"claude", "codex", "kimi"})
            QVERIFY(testenv::awaitVoid(_settings->setShowAgentUsage(QString::fromLatin1(agent), false)));
        AgentUsagePolling::instance().start(_settings);
        for (UsagePoller *poller : usageServices())
            QVERIFY(!poller->enabled());
        // Polling follows the settings while it runs: each change reaches its poller without
        // another start().
        QVERIFY(testenv::awaitVoid(_settings->setShowAgentUsage(QStringLiteral("codex"), true)));
        QVERIFY(CodexUsageService::instance().enabled());
        QVERIFY(!UsageService::instance().enabled());
        QVERIFY(settled(CodexUsageService::instance()));
        QVERIFY(testenv::awaitVoid(_settings->setShowAgentUsage(QStringLiteral("codex"), false)));
        QVERIFY(!CodexUsageService::instance().enabled());
        QVERIFY(testenv::awaitVoid(_settings->setShowAgentUsage(QStringLiteral("claude"), true)));
        QVERIFY(testenv::awaitVoid(_settings->setShowAgentUsage(QStringLiteral("codex"), true)));
        QVERIFY(testenv::awaitVoid(_settings->setShowAgentUsage(QStringLiteral("kimi"), true)));
        for (UsagePoller *poller : usageServices())
            QVERIFY(poller->enabled());
        AgentUsagePolling::instance().stop();
        for (UsagePoller *poller : usageServices()) {
            // The settings still ask for all three here, so it is stop() that overrules them.
            QVERIFY(!poller->enabled());
            QVERIFY(!poller->busy());
        }
    }

    // The real command lines, signed out: Claude Code's usage names no window, Codex refuses the read;
    // neither shows windows and neither keeps running.
    void realAgentsSignedOut_data()
    {
        QTest::addColumn<QString>("agent");
        QTest::newRow("claude") << "claude";
        QTest::newRow("codex") << "codex";
    }
    void realAgentsSignedOut()
    {
        QFETCH(QString, agent);
        REAL_AGENT_BIN(bin);
        const bool claude = agent == QStringLiteral("claude");
        // The two services are different classes, so one side is cast to the base to give the
        // conditional a common type.
        UsagePoller &poller = claude ? static_cast<UsagePoller &>(UsageService::instance()) : CodexUsageService::instance();
        const QList<UsageLimit> before = poller.limits();
        QVERIFY(testenv::awaitVoid(claude ? _settings->setAgentPath(bin + QStringLiteral("/claude"))
                                          : _settings->setCodexPath(bin + QStringLiteral("/codex"))));
        poller.setEnabled(true);
        // The result is only kept for now. The poller is switched off and the fake's path restored
        // before it is checked, so a timeout does not leave the real program configured.
        const bool done = QTest::qWaitFor([&] { return !poller.busy(); }, 70000);
        poller.setEnabled(false);
        QVERIFY(testenv::awaitVoid(claude ? _settings->setAgentPath(_claude->path()) : _settings->setCodexPath(_codex->path())));
        QVERIFY(done);
        QCOMPARE(poller.error(), UsagePoller::emptyText);
        // Signed out is an empty answer, so limits from earlier cases stay as they were.
        QCOMPARE(poller.limits(), before);
        // Looks for any pid at all, so a helper process left running by the agent's request would
        // show too.
        QTRY_VERIFY_WITH_TIMEOUT(!journalText().contains("\"pid\""), 5000);
    }

    // Start-up starts the polling; the exit guard's stop sequence ends it with every request.
    void startUpAndExit()
    {
        QVERIFY(StartUp::program().steps().contains(StartUpStep::UsagePolling));
        // A hanging agent makes sure a request is under way when the stop sequence begins. The
        // case changes no usage setting, so it relies on Claude being polled under the settings as
        // they stand.
        _claude->mode(QStringLiteral("hang"));
        AgentUsagePolling::instance().start(_settings);
        QTRY_VERIFY_WITH_TIMEOUT(_claude->running(), 5000);
        QVERIFY(testenv::awaitVoid(ExitGuard::stopAll()));
        for (UsagePoller *poller : usageServices()) {
            QVERIFY(!poller->enabled());
            QVERIFY(!poller->busy());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!_claude->running(), 5000);
    }

    // The continuation's fall-back: the latest exhausted window's reset, only from fresh data.
    void resetTimeFromFreshData_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("age");
        QTest::addColumn<QString>("expected");
        // Two windows are used up and the later reset wins, since work can go on only when both
        // are free. The Opus window resets later still but stands at 99%, so it does not count.
        QTest::newRow("latest exhausted window") << "Current session: 100% used · resets 2026-03-10T15:00:00Z\n"
                                                    "Current week: 100% used · resets 2026-03-12T09:30:00.000Z\n"
                                                    "Current week (Opus): 99% used · resets 2026-03-20T09:30:00Z"
                                                 << 60 << "2026-03-12T09:30:00.000Z";
        // A bare clock time is placed on a day relative to now: at 12:00 on 10 March, 5pm is still
        // ahead on the same day.
        QTest::newRow("a clock time") << "Current session: 100% used · resets 5pm (UTC)" << 0 << "2026-03-10T17:00:00.000Z";
        QTest::newRow("719 s old") << "Current session: 100% used · resets 2026-03-10T15:00:00Z" << 719 << "2026-03-10T15:00:00.000Z";
        // The age limit is exclusive: data 719 s old is still used, and at 720 s it is refused.
        QTest::newRow("720 s old") << "Current session: 100% used · resets 2026-03-10T15:00:00Z" << 720 << "";
        QTest::newRow("nothing exhausted") << "Current session: 99% used · resets 2026-03-10T15:00:00Z" << 0 << "";
        // The reset at 11:00 lies before the 12:00 of now, so there is nothing left to wait for.
        QTest::newRow("reset passed") << "Current session: 100% used · resets 2026-03-10T11:00:00Z" << 0 << "";
    }
    void resetTimeFromFreshData()
    {
        QFETCH(QString, text);
        QFETCH(int, age);
        QFETCH(QString, expected);
        const QDateTime now(QDate(2026, 3, 10), QTime(12, 0), QTimeZone::utc());
        // The poller stamps its update with this clock, set back by the age, while resetTime() is
        // given the real now. With an age of 719 the stamp reads 11:48:01 against 12:00:00.
        UsagePoller::timeLimits().clock = [now, age] { return now.addSecs(-age); };
        _claude->answer(claudeAnswer(text));
        QVERIFY(pollOnce(UsageService::instance()));
        QVERIFY(UsageService::instance().error().isEmpty());
        const std::optional<QDateTime> at = AgentUsagePolling::instance().resetTime(QStringLiteral("claude"), now);
        // An empty string stands for no time in the table; converting to UTC keeps the comparison
        // free of the machine's time zone.
        QCOMPARE(at ? at->toUTC().toString(Qt::ISODateWithMs) : QString(), expected);
        // A name that is none of the polled agents gives no time, even with fresh data at hand.
        QVERIFY(!AgentUsagePolling::instance().resetTime(QStringLiteral("cli"), now));
    }
};

TRELK_TEST_MAIN(TestUsagePolling)
#include "test_usage_polling.moc"
