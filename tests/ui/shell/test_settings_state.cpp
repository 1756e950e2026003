/*
 * Runs the settings flows without a screen: makeState() replaces the question, message and login
 * hooks with lambdas that write to a shared record, and the cases compare that record with the
 * settings, the AI log, the notices and the panel. The record is cleared and the panel opened
 * before each case, while the settings and the AI log are global and carry over. Cases that depend
 * on an account therefore sign in first. A flow gets its yes or no from the record, so the answer
 * must be set before the flow is awaited.
 */
#include "core/app_settings.h"
#include "core/backend.h"
#include "services/agents/ai_log.h"
#include "services/shell/notices.h"
#include "services/shell/side_panels.h"
#include "ui/shell/settings_state.h"

#include "test_env.h"

#include <QSignalSpy>

// The settings screen's flows through its state, with the dialogs and messages answered by the test.
class TestSettingsState : public QObject {
    Q_OBJECT

    struct Seen {
        QStringList questions; // dialog names in order
        QStringList snacks;
        int logins = 0;
        // True again after each reset, so a case that wants a refusal has to set it in its own
        // body.
        bool answer = true;
    };
    Seen seen_;

    // The hooks reach the record through the test object when they are called, so changing the
    // answer or clearing the lists in mid-case also affects a state made earlier.
    SettingsState *makeState(SettingsState::Services services = SettingsState::Services::global())
    {
        SettingsState::Ui ui;
        ui.confirm = [this](QString name, QString, QString, QString) -> QCoro::Task<bool> {
            seen_.questions << name;
            co_return seen_.answer;
        };
        ui.snack = [this](QString text) { seen_.snacks << text; };
        ui.showLogin = [this] { ++seen_.logins; };
        return new SettingsState(std::move(ui), services, this);
    }

    AppSettings &settings() { return *AppSettings::instance(); }

    // A recording AI log with one entry.
    static void fillAiLog()
    {
        // The count of one below holds only if the log was empty on entry, so a case that calls
        // this should end in a flow that resets the log.
        AiLog::instance().setEnabled(true);
        AiLog::instance().add(QStringLiteral("Codex"), AiLogKind::request, QStringLiteral("Задача"), QStringLiteral("текст"));
        QCOMPARE(AiLog::instance().entries().size(), 1);
    }

    static bool aiLogWasReset() { return !AiLog::instance().enabled() && AiLog::instance().entries().isEmpty(); }

    // By default a failed check in here returns from this helper only: the case is marked as
    // failed but carries on with a half-filled account.
    void signIn(const QString &server)
    {
        QVERIFY(testenv::awaitVoid(settings().setServerUrl(server)));
        QVERIFY(testenv::awaitVoid(settings().setToken("secret-token")));
        QVERIFY(testenv::awaitVoid(settings().setUserEmail("anna@example.org")));
        QVERIFY(testenv::awaitVoid(settings().setUserName(QString::fromUtf8("Анна"))));
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        // settings() dereferences the global instance without a check, so a null result has to
        // stop the run here.
        QVERIFY(*testenv::await(AppSettings::init()));
    }

    void init()
    {
        seen_ = {};
        // The panel is opened for each case because the sign-out flows are expected to close it;
        // without this their isOpen() checks would prove nothing.
        SettingsPanel::instance().open();
    }

    void accountLines()
    {
        signIn(backends::platformSite());
        SettingsState *state = makeState();
        QCOMPARE(state->accountLine(), QString::fromUtf8("Анна · anna@example.org"));
        QCOMPARE(state->logoutLabel(), QString::fromUtf8("Выйти (Анна)"));
        QCOMPARE(state->currentBackendId(), QString("prod"));
        // With no name the e-mail stands alone, without the separator, and also takes the name's
        // place in the logout label.
        QVERIFY(testenv::awaitVoid(settings().setUserName("")));
        QCOMPARE(state->accountLine(), QString("anna@example.org"));
        QCOMPARE(state->logoutLabel(), QString::fromUtf8("Выйти (anna@example.org)"));
    }

    void logoutAsksThenLeaves()
    {
        signIn(backends::platformSite());
        SettingsState *state = makeState();
        fillAiLog();
        // A refusal must leave everything as it was: the log still recording, the token kept and
        // no login screen shown.
        seen_.answer = false;
        QVERIFY(testenv::awaitVoid(state->logout()));
        QVERIFY(AiLog::instance().enabled());
        QCOMPARE(seen_.questions, QStringList{"logout"});
        QCOMPARE(settings().token(), QString("secret-token"));
        QCOMPARE(seen_.logins, 0);

        // The same state object is used again, so a refused logout must not leave it unable to run
        // a second one.
        seen_.answer = true;
        QVERIFY(testenv::awaitVoid(state->logout()));
        QCOMPARE(settings().token(), QString());
        QVERIFY(aiLogWasReset());
        QVERIFY(!SettingsPanel::instance().isOpen());
        QCOMPARE(seen_.logins, 1);
    }

    void switchingTheServer()
    {
        signIn(backends::platformSite());
        SettingsState *state = makeState();
        const Backend prod = backendFor(backends::platformSite());
        const Backend bench = backendFor(backends::benchAddress());

        // The segment already in use does nothing.
        QVERIFY(testenv::awaitVoid(state->switchBackend(prod)));
        QVERIFY(seen_.questions.isEmpty());

        // Cancelled: token, server and panel stay.
        seen_.answer = false;
        QVERIFY(testenv::awaitVoid(state->switchBackend(bench)));
        QCOMPARE(seen_.questions, QStringList{"backend-switch"});
        QCOMPARE(settings().serverUrl(), backends::platformSite());
        QCOMPARE(settings().token(), QString("secret-token"));
        QVERIFY(SettingsPanel::instance().isOpen());

        // Confirmed: signed out, moved to the saved bench address, only the login screen left.
        QVERIFY(testenv::awaitVoid(settings().setBenchUrl("http://10.0.0.5:8080")));
        fillAiLog();
        seen_.answer = true;
        // The bench value was built from the fixed address before another one was saved, yet the
        // server ends up at the saved one, so the target has to come from the settings during the
        // switch.
        QVERIFY(testenv::awaitVoid(state->switchBackend(bench)));
        QVERIFY(aiLogWasReset());
        QCOMPARE(settings().serverUrl(), QString("http://10.0.0.5:8080"));
        QCOMPARE(settings().token(), QString());
        QCOMPARE(seen_.logins, 1);
        QVERIFY(!SettingsPanel::instance().isOpen());

        // Without a token no question is asked.
        SettingsPanel::instance().open();
        // The list still holds the questions of the two earlier switches. The login count is not
        // cleared, so it goes from 1 to 2 below.
        seen_.questions.clear();
        QVERIFY(testenv::awaitVoid(state->switchBackend(prod)));
        QVERIFY(seen_.questions.isEmpty());
        QCOMPARE(settings().serverUrl(), backends::platformSite());
        QCOMPARE(seen_.logins, 2);
    }

    void benchAddress_data()
    {
        QTest::addColumn<QString>("typed");
        // An empty value here marks an address that must be refused: the case then expects the
        // earlier address to stay and the typed text to come back unchanged.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("snack");
        // Both the outer blanks and all three trailing slashes go, while the port stays.
        QTest::newRow("trimmed") << "  http://192.168.1.7:9000/// " << "http://192.168.1.7:9000"
                                 << QString::fromUtf8("Адрес сохранён — сегмент «Тестовый стенд» будет вести на него");
        QTest::newRow("other scheme") << "ftp://host" << QString() << QString::fromUtf8("Адрес должен начинаться с http:// или https://");
        // Blanks alone count as empty, which resets to the fixed address and is reported as an
        // ordinary save, not as a wrong scheme.
        QTest::newRow("empty is the fixed bench") << "   " << backends::benchAddress()
                                                  << QString::fromUtf8("Адрес сохранён — сегмент «Тестовый стенд» будет вести на него");
    }
    void benchAddress()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(QString, snack);
        signIn(backends::platformSite());
        // No row stores this value, so a kept address can be told from an overwritten one.
        QVERIFY(testenv::awaitVoid(settings().setBenchUrl("http://before:1")));
        SettingsState *state = makeState();
        // The result is the text the field should show afterwards: the cleaned address on success,
        // the user's own text on refusal, so that it can be corrected.
        const QString shown = *testenv::await(state->applyBenchUrl(typed));
        QCOMPARE(seen_.snacks, QStringList{snack});
        QCOMPARE(settings().benchUrl(), stored.isEmpty() ? QString("http://before:1") : stored);
        QCOMPARE(shown, stored.isEmpty() ? typed : stored);
        // The session is on the platform server, so a new bench address does not touch it and
        // needs no question.
        QVERIFY(seen_.questions.isEmpty());
        QCOMPARE(settings().token(), QString("secret-token"));
    }

    void benchAddressWhileOnTheBench()
    {
        // Only the server in use is set here; the saved bench address is whatever earlier cases
        // left.
        signIn("http://10.0.0.5:8080");
        SettingsState *state = makeState();
        // The address in use: stored, nothing said or asked.
        testenv::await(state->applyBenchUrl("http://10.0.0.5:8080/"));
        QVERIFY(seen_.snacks.isEmpty());
        QVERIFY(seen_.questions.isEmpty());

        seen_.answer = false;
        // The question is about moving the session, not about saving: after a no the new address
        // is stored, but the server and the saved bench address now differ.
        testenv::await(state->applyBenchUrl("http://10.0.0.6:8080"));
        QCOMPARE(seen_.questions, QStringList{"bench-url"});
        QCOMPARE(settings().benchUrl(), QString("http://10.0.0.6:8080"));
        QCOMPARE(settings().serverUrl(), QString("http://10.0.0.5:8080"));

        seen_.answer = true;
        // This address is already the saved one, and the flow still moves the session. What counts
        // is the difference from the server in use, not from the stored value.
        testenv::await(state->applyBenchUrl("http://10.0.0.6:8080"));
        QCOMPARE(settings().serverUrl(), QString("http://10.0.0.6:8080"));
        QCOMPARE(settings().token(), QString());
        QCOMPARE(seen_.logins, 1);
    }

    void notificationsAndCounters()
    {
        // The screen's own notices, not the program's: the counts are the test's alone.
        Notices notices(nullptr);
        SettingsState::Services services = SettingsState::Services::global();
        // Only the notices are swapped; the other services stay the global ones.
        services.notices = &notices;
        SettingsState *state = makeState(services);
        // This setting is stored and outlives a case, so it gets a known value before anything is
        // posted.
        QVERIFY(testenv::awaitVoid(state->setNotificationsOff(false)));
        // The starting total is read and not assumed to be zero; the post is checked as a
        // difference of one.
        const int earlier = notices.total();
        notices.post("p1", QString::fromUtf8("Проект"), NoticeKind::chat, "t", {"x"});
        const int before = notices.total();
        QCOMPARE(before, earlier + 1);
        QCOMPARE(state->unreadLine(), QString::fromUtf8("непрочитанных: ") + QString::number(before));
        seen_.answer = false;
        QVERIFY(testenv::awaitVoid(state->resetCounters()));
        QCOMPARE(seen_.questions, QStringList{"notices-reset"});
        QCOMPARE(notices.total(), before);

        // Unticking clears nothing; ticking also clears every counter but keeps the history.
        const int history = notices.history().size();
        QVERIFY(testenv::awaitVoid(state->setNotificationsOff(true)));
        QVERIFY(settings().notificationsOff());
        QCOMPARE(notices.total(), 0);
        QCOMPARE(notices.history().size(), history);
        // The bell still counts the kept history's unread entries, and so does the line.
        QVERIFY(notices.unreadHistory() > 0);
        // total() is 0 at this point, so a line built from it alone would show the wrong number.
        QCOMPARE(state->unreadLine(), QString::fromUtf8("непрочитанных: ") + QString::number(notices.unreadHistory()));
        QVERIFY(testenv::awaitVoid(state->setNotificationsOff(false)));
        QVERIFY(!settings().notificationsOff());
    }

    void autoSyncIsWritten()
    {
        SettingsState *state = makeState();
        QSignalSpy changed(state, &Notifier::changed);
        QVERIFY(testenv::awaitVoid(state->setAutoSync(false)));
        QVERIFY(!settings().autoSync());
        QVERIFY(testenv::awaitVoid(state->setAutoSync(true)));
        QVERIFY(settings().autoSync());
        // A lower bound, as one write may notify more than once.
        QVERIFY(changed.count() >= 2);
    }

    void versionLineWithoutAVersion()
    {
        SettingsState *state = makeState();
        // Nothing in this class sets a version; the line must then say so in words and not end in
        // an empty number.
        QCOMPARE(state->versionLine(), QString::fromUtf8("Версия приложения неизвестна"));
    }
};

TRELK_TEST_MAIN(TestSettingsState)
#include "test_settings_state.moc"
