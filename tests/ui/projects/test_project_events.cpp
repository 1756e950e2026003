/*
 * Feeds project events to a project screen's event handler and checks what comes out: reload
 * signals, the wizard revision, notices, HTTP requests and tab changes. Most tests call onEvent
 * directly, while the last sends frames through the fake platform's socket. Section widgets
 * listening to the screen's signals write them as strings into one shared log, which tests clear
 * before the step they measure. Notices sit in a process-wide history, so they are filtered by
 * project id and tests use differing ids. The setup slot must run first, because it signs in and
 * installs the HTTP replies the screens rely on.
 */
#include "core/app_settings.h"
#include "services/platform_client/project_sockets.h"
#include "services/projects/wizard_busy.h"
#include "services/shell/notices.h"
#include "ui/projects/project_screen_state.h"

#include "fake_platform.h"
#include "test_env.h"

#include <QTest>
#include <QWidget>

using namespace std::chrono_literals;

namespace {

// Stands in for every section and records what the screen asks of them.
class RecordingSection : public QWidget {
public:
    // Every connection uses this widget as its context, so it ends with whichever goes first,
    // widget or screen. The log is held by reference and must outlive the widget.
    RecordingSection(ProjectScreenState *screen, QStringList &log) : _log(log)
    {
        using S = ProjectScreenEvents;
        S *events = &screen->events();
        // The entry starts with the tab's key, so one signal yields "express.reload",
        // "tasks.reload" and so on, depending on the tab asked for.
        connect(events, &S::reloadRequested, this, [this](ProjectTab tab) { record(projectTabKey(tab) + QStringLiteral(".reload")); });
        // Handles signals without arguments only. The entry pointer is kept in the inner lambda
        // and read at each emission, so it has to be a string literal or something equally
        // long-lived.
        const auto plain = [this, events](void (S::*signal)(), const char *entry) {
            connect(events, signal, this, [this, entry] { record(QString::fromLatin1(entry)); });
        };
        plain(&S::chatReloadRequested, "chats.chatReload");
        plain(&S::conferenceReloadRequested, "chats.conferenceReload");
        plain(&S::materialsReloadRequested, "files.materialsReload");
        plain(&S::docsRefreshRequested, "files.docsRefresh");
        plain(&S::criticReloadRequested, "wizard.criticReload");
        plain(&S::infraErrorsReloadRequested, "infra.errorsReload");
        // The payload is dropped, so the log proves that progress arrived but says nothing about
        // its content.
        connect(events, &S::prepProgress, this, [this](const Json &) { record(QStringLiteral("wizard.prepProgress")); });
        // Designs and mockups entries carry the event type as a suffix, which lets a row check
        // that the type was passed on unchanged.
        connect(events, &S::designsEvent, this, [this](const QString &type) { record(QStringLiteral("designs.event:") + type); });
        connect(events, &S::mockupsEvent, this,
                [this](const QString &type, const Json &) { record(QStringLiteral("mockups.event:") + type); });
    }

private:
    void record(const QString &entry) { _log << entry; }

    QStringList &_log;
};

// The id doubles as the slug. The default function "manager" matters: question.asked gives such a
// user no notice, while "ba" gets one.
Project makeProject(const QString &id, const QString &func = QStringLiteral("manager"),
                    const QString &role = QStringLiteral("member"), const QString &flow = QStringLiteral("classic"))
{
    Project p;
    p.id = id;
    p.slug = id;
    p.name = QStringLiteral("Проект ") + id;
    p.func = func;
    p.wgRole = role;
    p.flow = flow;
    return p;
}

// Flattens each notice of one project into a single string: title, then " / " and the text if
// there is any, then " !" for an error. A title "Новые ошибки приложения" with text "новых: 3" and
// the error flag becomes "Новые ошибки приложения / новых: 3 !".
QStringList titlesOf(const QString &projectId)
{
    QStringList titles;
    for (const NoticeEntry &entry : Notices::instance().history())
        if (entry.project == projectId)
            titles << entry.title + (entry.text.isEmpty() ? QString() : QStringLiteral(" / ") + entry.text)
                          + (entry.error ? QStringLiteral(" !") : QString());
    return titles;
}

} // namespace

class TestProjectEvents : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    QStringList _log;
    // Sections are kept until the test object goes, outliving their screens. Being declared after
    // _log, they are destroyed before the list they refer to.
    std::vector<std::unique_ptr<RecordingSection>> _sections;
    // Numbers the data rows so that each gets a project id of its own.
    int _count = 0;

    // Attaches the recorder before the caller can send any event. The user is "me", so a chat
    // message with author_id "me" counts as the user's own.
    std::unique_ptr<ProjectScreenState> screenWithSections(const Project &project)
    {
        auto state = std::make_unique<ProjectScreenState>(project, QStringLiteral("me"));
        _sections.push_back(std::make_unique<RecordingSection>(state.get(), _log));
        return state;
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        AppSettings *settings = testenv::signedInTo(_platform);
        QVERIFY(settings);
        // The same id is given to every screen, keeping the settings and the screens in agreement
        // about who the user is.
        QVERIFY(testenv::awaitVoid(settings->setUserId(QStringLiteral("me"))));
        // The replies are empty but valid, enough for loads that events start in the background.
        // The tests look at which requests are made, not at their results.
        _platform.replyJson("GET", "/api/projects/*/busy", 200, Json{{"items", Json::array()}});
        _platform.replyJson("GET", "/api/projects/*", 200, Json{{"name", "x"}});
        _platform.replyJson("GET", "/api/projects/*/changes", 200, Json{{"items", Json::array()}});
        _platform.replyJson("GET", "/api/projects/*/interview/questions/count", 200, Json{{"open", 0}});
        _platform.replyJson("POST", "/api/projects/*/app-events", 200, Json::object());
    }

    // Each row gives an event type, its payload as JSON text, the exact log entries in order, the
    // wizard revision expected on a fresh screen, and the notices in the format of titlesOf.
    void eventsReachTheirSections_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<int>("revision");
        QTest::addColumn<QStringList>("notices");

        QTest::newRow("artifacts.updated") << "artifacts.updated" << "{}"
                                           << QStringList{"artifacts.reload", "promo.reload"} << 0 << QStringList{};
        // The author becomes the title and the body is trimmed: "  привет " is shown as "привет".
        QTest::newRow("chat.message by another") << "chat.message" << R"({"author_id":"u2","author":"Ольга","body":"  привет "})"
                                                 << QStringList{"chats.chatReload"} << 0 << QStringList{"Ольга / привет"};
        // One's own message still reloads the chat but raises no notice.
        QTest::newRow("chat.message by me") << "chat.message" << R"({"author_id":"me","body":"x"})"
                                            << QStringList{"chats.chatReload"} << 0 << QStringList{};
        // A body that is blank after trimming is announced as an attachment, and a missing author
        // falls back to "Сообщение".
        QTest::newRow("chat.message attachment") << "chat.message" << R"({"author_id":"u2","body":" "})"
                                                 << QStringList{"chats.chatReload"} << 0 << QStringList{"Сообщение / вложение"};
        QTest::newRow("code_review.updated") << "code_review.updated" << "{}" << QStringList{"express.reload"} << 0
                                             << QStringList{};
        QTest::newRow("components.changed") << "components.changed" << "{}"
                                            << QStringList{"express.reload", "wizard.reload", "tasks.reload"} << 1
                                            << QStringList{};
        QTest::newRow("conf.changed") << "conf.changed" << "{}" << QStringList{"chats.conferenceReload"} << 0 << QStringList{};
        // The revision rises here although no wizard.reload is sent, so the two must not be
        // assumed to go together.
        QTest::newRow("critic.updated") << "critic.updated" << "{}" << QStringList{"wizard.criticReload"} << 1 << QStringList{};
        QTest::newRow("deploy.changed") << "deploy.changed" << "{}" << QStringList{} << 0
                                        << QStringList{"Инфраструктура обновлена"};
        QTest::newRow("design.updated") << "design.updated" << "{}"
                                        << QStringList{"express.reload", "designs.event:design.updated"} << 0
                                        << QStringList{};
        // The delayed files.docsRefresh is absent because the log is compared right after the
        // event; burstOfDocumentEventsRefreshesOnce covers it.
        QTest::newRow("doc.updated") << "doc.updated" << "{}"
                                     << QStringList{"express.reload", "files.reload", "wizard.reload", "tasks.reload"}
                                     << 1 << QStringList{};
        QTest::newRow("epic.reviewed") << "epic.reviewed" << R"({"epic":"Оплата","verdict":"accepted"})"
                                       << QStringList{"wizard.reload", "tasks.reload"} << 1 << QStringList{"Оплата: принят"};
        // With an empty payload the name falls back to "Эпик", and a verdict that is not
        // "accepted" reads as sent back for rework.
        QTest::newRow("epic.reviewed rework") << "epic.reviewed" << "{}" << QStringList{"wizard.reload", "tasks.reload"}
                                              << 1 << QStringList{"Эпик: на доработку"};
        QTest::newRow("errors.changed") << "errors.changed" << R"({"new":3})" << QStringList{"infra.errorsReload"} << 0
                                        << QStringList{"Новые ошибки приложения / новых: 3 !"};
        QTest::newRow("express.updated") << "express.updated" << "{}"
                                         << QStringList{"express.reload", "artifacts.reload", "promo.reload"}
                                         << 0 << QStringList{};
        // A failed job gives an error notice with the environment as its text. The next rows show
        // the other outcomes: running stays silent, success is announced without the error mark.
        QTest::newRow("job.changed failed") << "job.changed" << R"({"status":"failed","name":"backup","env":"prod"})"
                                            << QStringList{} << 0 << QStringList{"Задача «backup» упала / prod !"};
        QTest::newRow("job.changed running") << "job.changed" << R"({"status":"running"})" << QStringList{} << 0
                                             << QStringList{};
        // The payload has no status at all, which is announced as stopped rather than ignored.
        QTest::newRow("job.changed empty status") << "job.changed" << R"({"name":"migrate"})" << QStringList{} << 0
                                                  << QStringList{"Задача «migrate»: остановлена"};
        // A job without a name is called "задача" in the notice.
        QTest::newRow("job.changed succeeded") << "job.changed" << R"({"status":"succeeded"})" << QStringList{} << 0
                                               << QStringList{"Задача «задача»: выполнена"};
        QTest::newRow("materials.updated") << "materials.updated" << "{}" << QStringList{"files.materialsReload"} << 0
                                           << QStringList{};
        QTest::newRow("mockup.pin") << "mockup.pin" << "{}"
                                    << QStringList{"designs.event:mockup.pin", "mockups.event:mockup.pin"}
                                    << 0 << QStringList{};
        QTest::newRow("mockup.updated") << "mockup.updated" << "{}"
                                        << QStringList{"express.reload", "designs.event:mockup.updated",
                                                       "mockups.event:mockup.updated", "wizard.reload"}
                                        << 1 << QStringList{};
        // Pointer events reach the mockups only, unlike pins, which go to designs as well, and
        // updates, which also reload the express and wizard tabs.
        QTest::newRow("mockup.pointer") << "mockup.pointer" << "{}" << QStringList{"mockups.event:mockup.pointer"}
                                        << 0 << QStringList{};
        QTest::newRow("prep.progress") << "prep.progress" << R"({"run_id":"r"})" << QStringList{"wizard.prepProgress"} << 0
                                       << QStringList{};
        QTest::newRow("project.updated") << "project.updated" << "{}"
                                         << QStringList{"express.reload", "wizard.reload", "tasks.reload"} << 1
                                         << QStringList{};
        // Nothing is logged or announced for a manager, but the event does start a request for the
        // question count, checked in eventsStartTheirLoads.
        QTest::newRow("question.asked not analyst") << "question.asked" << R"({"text":"?"})" << QStringList{} << 0
                                                    << QStringList{};
        QTest::newRow("release.updated") << "release.updated" << "{}"
                                         << QStringList{"artifacts.reload", "promo.reload", "wizard.reload",
                                                        "tasks.reload"}
                                         << 1 << QStringList{"Версия продукта обновлена"};
        QTest::newRow("review.completed concerns") << "review.completed" << R"({"verdict":"concerns"})"
                                                   << QStringList{"wizard.reload", "tasks.reload"} << 1
                                                   << QStringList{"Ревью пуша: расхождение со спецификацией !"};
        // Only the verdict differs from the row above: the reloads and the revision stay the same,
        // and the notice disappears.
        QTest::newRow("review.completed ok") << "review.completed" << R"({"verdict":"ok"})"
                                             << QStringList{"wizard.reload", "tasks.reload"} << 1 << QStringList{};
        QTest::newRow("change.updated proposed")
            << "change.updated" << R"({"state":"proposed"})" << QStringList{"wizard.reload", "tasks.reload"} << 1
            << QStringList{"Правка заказчика разобрана / нужно ваше решение: «ИИ-мастер» → «Правки заказчика»"};
        // An unknown type must pass without any visible effect.
        QTest::newRow("unknown type") << "something.else" << "{}" << QStringList{} << 0 << QStringList{};
    }

    void eventsReachTheirSections()
    {
        QFETCH(QString, type);
        QFETCH(QString, payload);
        QFETCH(QStringList, requests);
        QFETCH(int, revision);
        QFETCH(QStringList, notices);

        // Ids run "e1", "e2" and so on. Without a fresh one, titlesOf would also return notices
        // left by earlier rows.
        const QString id = QStringLiteral("e%1").arg(++_count);
        auto state = screenWithSections(makeProject(id));
        _log.clear();
        // The parse result is dereferenced unchecked, so every payload in the table must be valid
        // JSON.
        state->events().onEvent(type, *json::parse(payload.toUtf8()));
        // There is no wait before this comparison, so signals have to be emitted within onEvent
        // itself, and a change in their order fails the row.
        QCOMPARE(_log, requests);
        QCOMPARE(state->events().wizardRevision(), revision);
        QCOMPARE(titlesOf(id), notices);
    }

    void eventsStartTheirLoads()
    {
        auto state = screenWithSections(makeProject(QStringLiteral("loads")));
        WizardBusy::instance().watch(QStringLiteral("loads"), QStringLiteral("x"));
        // Watching sends a busy request of its own. It has to arrive before the list is cleared,
        // or it could satisfy the later wait for the one that change.updated causes.
        QVERIFY(_platform.waitForRequests("GET", "/api/projects/loads/busy", 1));
        _platform.clearRequests();
        state->events().onEvent(QStringLiteral("change.updated"), Json::object());
        QVERIFY(_platform.waitForRequests("GET", "/api/projects/loads/changes", 1));
        QVERIFY(_platform.waitForRequests("GET", "/api/projects/loads/busy", 1));
        state->events().onEvent(QStringLiteral("question.asked"), Json::object());
        QVERIFY(_platform.waitForRequests("GET", "/api/projects/loads/interview/questions/count", 1));
        state->events().onEvent(QStringLiteral("project.stage"), Json::object());
        QVERIFY(_platform.waitForRequests("GET", "/api/projects/loads", 1));
        // WizardBusy is shared by the whole process, so the project is taken off its watch list
        // before the next test.
        WizardBusy::instance().unwatch(QStringLiteral("loads"));
    }

    // Three document events, each arriving while the refresh is pending, must lead to one refresh
    // after the last of them.
    void burstOfDocumentEventsRefreshesOnce()
    {
        auto state = screenWithSections(makeProject(QStringLiteral("docs")));
        _log.clear();
        state->events().onEvent(QStringLiteral("doc.updated"), Json::object());
        QVERIFY(state->events().docsRefreshRemainingMs() > 1500);
        // Each event of the burst comes once the wait is well under way, and starts it again.
        for (const char *type : {"docs.changed", "doc.updated"}) {
            // The lower bound excludes -1, which means that no refresh is pending.
            QVERIFY(QTest::qWaitFor([&] { return state->events().docsRefreshRemainingMs() >= 0 && state->events().docsRefreshRemainingMs() < 1500; }, 5000));
            QVERIFY(!_log.contains(QStringLiteral("files.docsRefresh")));
            state->events().onEvent(QString::fromLatin1(type), Json::object());
            // The remaining time was below 1500 ms just before the event, so a value above it
            // proves that the wait was restarted.
            QVERIFY(state->events().docsRefreshRemainingMs() > 1500);
        }
        QVERIFY(QTest::qWaitFor([&] { return _log.contains(QStringLiteral("files.docsRefresh")); }, 10000));
        QCOMPARE(_log.count(QStringLiteral("files.docsRefresh")), 1);
        QCOMPARE(state->events().docsRefreshRemainingMs(), -1); // nothing else is due
    }

    void analystHearsCustomerQuestions()
    {
        auto state = screenWithSections(makeProject(QStringLiteral("ba"), QStringLiteral("ba")));
        state->events().onEvent(QStringLiteral("question.asked"), Json{{"text", "Сроки?"}});
        QCOMPARE(titlesOf(QStringLiteral("ba")), QStringList{"Вопрос заказчику от разработки / Сроки?"});
    }

    // The project starts as "classic". Switching to "express" puts that tab first but must leave
    // the user on the chats tab already chosen.
    void flowChangeComesFirst()
    {
        auto state = screenWithSections(makeProject(QStringLiteral("flow")));
        state->selection().selectTab(ProjectTab::chats);
        state->events().onEvent(QStringLiteral("project.updated"), Json{{"flow", "express"}});
        QCOMPARE(state->selection().tabs().first(), ProjectTab::express);
        QCOMPARE(state->selection().selectedTab(), ProjectTab::chats);
        // A flow that is not a string is ignored and the earlier value stays.
        state->events().onEvent(QStringLiteral("project.updated"), Json{{"flow", 3}});
        QCOMPARE(state->selection().flow(), QStringLiteral("express"));
    }

    void framesThroughTheProjectSocket()
    {
        QString signalType;
        // The hook is global and writes to a local variable by reference, so it must be removed
        // before this function returns.
        ProjectScreenState::hooks().conferenceSignal.install([&](const QString &type, const Json &) { signalType = type; });
        auto state = screenWithSections(makeProject(QStringLiteral("ws")));
        _log.clear();
        state->start();
        QVERIFY(_platform.waitForWsClients(1));
        QVERIFY(_platform.waitForRequests("POST", "/api/projects/ws/app-events", 1));
        QVERIFY(_platform.lastRequest("POST", "/api/projects/ws/app-events").json() == (Json{{"action", "app.open"}, {"title", ""}}));
        // The conference frame goes first and the chat frame second. Since a socket keeps order,
        // the chat entry in the log shows that the conference frame was already handled, and
        // signalType can be checked without another wait.
        _platform.wsPushJson(Json{{"type", "conf.peers"}, {"payload", Json::object()}});
        _platform.wsPushJson(Json{{"type", "chat.message"}, {"payload", Json{{"author_id", "me"}}}});
        QVERIFY(QTest::qWaitFor([&] { return _log.contains(QStringLiteral("chats.chatReload")); }, 5000));
        QCOMPARE(signalType, QStringLiteral("conf.peers"));
        // Disposing of the screen must close its socket, even while the object itself still
        // exists.
        state->dispose();
        QVERIFY(QTest::qWaitFor([&] { return _platform.connectedWsClients() == 0; }, 5000));
        ProjectScreenState::hooks().conferenceSignal.remove();
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so the generated moc code has to be included
// at the end, after the declaration.
TRELK_TEST_MAIN(TestProjectEvents)
#include "test_project_events.moc"
