/*
 * Drives the coding screens as a user would, against a fake platform and scripted agent sessions,
 * and checks widgets, screen state and service state together. A test seeds a project of its own,
 * registers the platform replies it needs, builds a screen, then plays agent events through fold()
 * or sends mouse and key input. Signed-in settings, the fake platform and the session maker are
 * shared by the whole run, while service and screen hooks are reset after each test. Most effects
 * arrive through the event loop, so checks either wait for a condition or first let queued work
 * run.
 */
#include "../../services/coding_chats/coding_fixture.h"
#include "queued_run.h"

#include "core/detached.h"
#include "layout_check.h"
#include "screenshots.h"

#include "services/shell/notices.h"
#include "shown_widgets.h"
#include "ui/coding_chats/coding_flow_bar.h"
#include "ui/coding_chats/coding_input_field.h"
#include "ui/coding_chats/coding_message_view.h"
#include "ui/coding_chats/coding_screen.h"
#include "ui/coding_chats/coding_screen_input_bar.h"
#include "ui/coding_chats/coding_screen_messages.h"
#include "ui/coding_chats/comms_screen.h"
#include "ui/common/app_style.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVariantAnimation>
#include <QToolButton>

namespace {

// Builds the request an agent sends before it uses a tool. With rules set it carries one suggested
// rule, and that is what makes the "always" button appear: in prompts(), p1 comes without rules
// and hides the button, p2 comes with one and shows it. An empty description is allowed, and the
// banner text then ends at the tool name.
AgentPermissionRequest permissionFor(const QString &id, const QString &tool, const QString &description, bool rules)
{
    AgentPermissionRequest made;
    made.requestId = id;
    made.toolName = tool;
    made.description = description;
    if (rules)
        made.suggestions << PermissionRule{QStringLiteral("Bash"), QStringLiteral("npm test")};
    return made;
}

// Builds a request of the AskUserQuestion tool, whose questions travel in the input JSON rather
// than in the description. Numbering starts at 1, so askFor("q2", 3) asks "Вопрос 1?" to "Вопрос
// 3?", and the banner quotes the first and adds "(и ещё 2)".
AgentPermissionRequest askFor(const QString &id, int count)
{
    AgentPermissionRequest made;
    made.requestId = id;
    made.toolName = QStringLiteral("AskUserQuestion");
    Json items = Json::array();
    for (int i = 0; i < count; ++i)
        items.push_back(Json{{"question", QStringLiteral("Вопрос %1?").arg(i + 1).toStdString()},
                             {"options", Json::array({Json{{"label", "Да"}}, Json{{"label", "Нет"}}})}});
    made.input = Json{{"questions", items}};
    return made;
}

// Fills the current chat without running an agent. Even indexes become assistant messages and odd
// ones user messages, with the index as part of the text. A current chat must exist before the
// call.
void addMessages(CodingService &service, int count, const QString &prefix = QStringLiteral("Ответ"))
{
    for (int i = 0; i < count; ++i)
        service.store().current()->messages.append(CodingMsg(i % 2 ? QStringLiteral("user") : QStringLiteral("assistant"),
                                                     prefix + QStringLiteral(" %1: **готово**, проверка прошла.").arg(i),
                                                     {}, {}, QDateTime::currentDateTime()));
    // The messages were appended directly to the stored chat, so the change has to be announced by
    // hand. One bump covers the whole batch, which means a screen sees three new messages arrive
    // together.
    CodingService::activity().bump();
}

// Finds the first label whose whole text equals the given one, or returns nullptr.
// isVisibleTo(root) asks whether the label would be shown along with root, so a label inside a
// hidden banner is passed over even though findChildren lists it.
QLabel *visibleLabel(QWidget *root, const QString &text)
{
    for (QLabel *label : root->findChildren<QLabel *>())
        if (label->isVisibleTo(root) && label->text() == text)
            return label;
    return nullptr;
}

} // namespace

// One object runs all the tests, so its members outlive the single test. Tests stay apart because
// seed() gives each one a new project id, and the services, folders and project-specific replies
// are keyed by that id.
class TestCodingScreen : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    // Holds the project folders, each named after its project id, and is deleted with its contents
    // when the test object goes.
    QTemporaryDir _tmp;
    // Set once in initTestCase(); seed() and errorBlock() use it to tie a folder to a project.
    AppSettings *_settings = nullptr;
    // Stands in for the real agent sessions. last() is the session started most recently, so it
    // has to be read right after the send that started it. Its prepare callback can change a
    // session before it starts, and it stays set until it is cleared.
    SessionMaker _maker;
    // Raised before use, so the ids run s1, s2 and so on, and a test that seeds twice gets two
    // separate projects.
    int _projects = 0;

    // What a test needs to drive one service. The QPointers turn null if the service or session is
    // destroyed. The session is also null when the project was seeded without a folder, because no
    // turn was run.
    struct Seeded {
        Project project;
        QPointer<CodingService> service;
        QPointer<ScriptedSession> session;
    };

    // A project with a folder whose main service ran one turn and keeps its session.
    Seeded seed(bool withFolder = true)
    {
        Seeded made;
        made.project = shopProject(QStringLiteral("s%1").arg(++_projects));
        // Without a folder the project has a loaded service but no session, so fold() on it
        // returns false. Tests that only look at banners, the flow bar or the chat list use that
        // cheaper form.
        if (withFolder) {
            const QString folder = _tmp.filePath(made.project.id);
            // The directory is created first, so the path given to the settings already exists.
            QDir().mkpath(folder);
            (void)testenv::awaitVoid(_settings->setSyncDir(made.project.id, folder));
        }
        made.service = &CodingRegistry::of(made.project);
        (void)testenv::awaitVoid(made.service->load());
        // The result of the send is ignored here; whether a session really came up is judged by
        // the pointer taken from the maker.
        if (withFolder) {
            (void)testenv::await(made.service->chatSession().send(QStringLiteral("Сделай вход по коду")));
            made.session = _maker.last();
            // Only a warning, since QVERIFY returns from a void function and this one returns a
            // value. The test itself fails at its first fold(), which refuses a null session.
            if (!made.session)
                qWarning("no session started: %s", qPrintable(made.service->status()));
        }
        return made;
    }

    // Plays events into the session and waits until the service has taken them in. A status with a
    // unique marker is added after the given events, so once the service reports that marker, the
    // events before it have been handled as well. Returns false without a session or when the
    // marker does not show up within 5 seconds, which is why calls sit inside QVERIFY.
    static bool fold(const Seeded &run, QList<AgentEvent> events)
    {
        if (!run.session)
            return false;
        // Static, so the number goes on growing across tests. With a repeated marker, the status
        // left by an earlier call would end the wait before the new events were handled.
        static int marks = 0;
        const QString marker = QStringLiteral("метка %1").arg(++marks);
        events << AgentStatus{marker};
        run.session->play(events);
        return QTest::qWaitFor([&] { return run.service->chatSession().lastStatus() == marker; }, 5000);
    }

    // Shows the screen at the standard window size and returns once it is exposed and queued work
    // has run. Visibility and mouse checks after it depend on this, because isVisible() is false
    // for children of a window that was not shown.
    static bool settle(CodingScreen &screen)
    {
        screen.resize(layoutcheck::windowSize);
        screen.show();
        if (!QTest::qWaitForWindowExposed(&screen))
            return false;
        return testenv::queuedRun();
    }

private Q_SLOTS:
    // Runs once before all tests. The user folders are redirected before the settings are opened,
    // so the run does not touch the real ones.
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false); // as at start-up, before any screen is made
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
        QVERIFY(testenv::awaitVoid(_settings->setUserId(QStringLiteral("me"))));
        // Default replies for any project: empty lists and objects, so a screen can load with
        // nothing to show. A test that needs content registers the same path with its own project
        // id in place of the star, which leaves the default in force for the others.
        _platform.replyJson("GET", "/api/projects/*/designs", 200, Json{{"items", Json::array()}});
        _platform.reply("GET", "/api/ui-kit/skill", 200, "# UI kit");
        _platform.replyJson("POST", "/api/projects/*/app-events", 200, Json::object());
        _platform.replyJson("GET", "/api/projects/*/merge-requests", 200, Json::object());
        _platform.replyJson("GET", "/api/projects/*/prep/questions", 200, Json{{"items", Json::array()}});
        _platform.replyJson("GET", "/api/projects/*/docs/impact", 200, Json{{"tasks", Json::array()}});
        _platform.replyJson("GET", "/api/projects/*/coding/flow", 200, Json{{"epics", Json::array()}});
        _platform.replyJson("GET", "/api/projects/*/skip-coding", 200, Json{{"available", false}});
        // From here on the services get scripted sessions, so this has to come before the first
        // seed() with a folder.
        _maker.install();
    }

    // Qt Test calls this after each test function and each data row, also after a failed one.
    // Several hooks capture local variables of a test by reference, so they must not stay
    // installed once that test has returned.
    void cleanup()
    {
        CodingService::hooks() = {};
        CodingScreenState::hooks() = {};
    }

    // Lane chats of a build stand indented under the first main chat of that build; a lane that hit a
    // usage limit names the agent, even while it also asks.
    void chatListNestsBuildChats()
    {
        // Seeded without a folder, so the list holds only the chats created below.
        Seeded run = seed(false);
        CodingService &main = *run.service;
        QVERIFY(testenv::await(main.newChat({}, {}, QStringLiteral("Свой чат"))).has_value());
        // The agent name given here is what yields the subtitle "главный агент". "Свой чат" is
        // created without one, and its subtitle is expected to be empty.
        QVERIFY(testenv::await(main.newChat({}, QStringLiteral("express"), QStringLiteral("Сборка v3"))).has_value());
        QVERIFY(testenv::await(main.newChat({}, QStringLiteral("express"), QStringLiteral("Сборка v3 · 2"))).has_value());
        CodingService &front = CodingRegistry::forLane(run.project, QStringLiteral("front"));
        CodingService &api = CodingRegistry::forLane(run.project, QStringLiteral("api"));
        // The front lane gets a folder because a turn is run in it further down. The api lane only
        // lends a chat title and needs none.
        const QString laneFolder = _tmp.filePath(run.project.id + QStringLiteral("-front"));
        QDir().mkpath(laneFolder);
        QVERIFY(testenv::awaitVoid(front.setLane(QStringLiteral("Фронтенд"), laneFolder)));
        QVERIFY(testenv::await(front.newChat({}, {}, QStringLiteral("Заметки"))).has_value());
        QVERIFY(testenv::await(front.newChat({}, {}, QStringLiteral("Сборка v3 · Фронтенд"))).has_value());
        QVERIFY(testenv::await(api.newChat({}, {}, QStringLiteral("Сборка v4 · API"))).has_value());

        // The state is built without a widget, as the order, nesting and texts of the list are
        // decided there.
        CodingScreenState state(CodingScreenHost{run.project});
        // Writes each tile as one line, with two leading spaces for a nested one, so a single
        // comparison covers order, nesting, title and subtitle.
        const auto rows = [&state] {
            QStringList out;
            for (const CodingChatTile &tile : state.chats().tiles())
                out << (tile.nested ? QStringLiteral("  ") : QString()) + tile.title() + QStringLiteral(" | ") + tile.subtitle();
            return out;
        };
        // The main chats come newest first. Version 3 has two of them, and the front lane's chat
        // stands only under the upper one, with its title cut down to the lane name. The api chat
        // belongs to version 4, which has no main chat, so it goes to the end and is still
        // indented. "Заметки" is a lane chat without a build title and is left out of the list.
        QCOMPARE(rows(), (QStringList{"Сборка v3 · 2 | главный агент", "  Фронтенд | помощник", "Сборка v3 | главный агент",
                                      "Свой чат | ", "  API | помощник"}));

        // The lane asks, then hits its limit: the limit wins and names the agent.
        QVERIFY(testenv::await(front.chatSession().send(QStringLiteral("Собери экран входа"))).value_or(false));
        // Put together by hand so that fold() plays into the lane's session and waits on the
        // lane's service, not the main one.
        Seeded lane{run.project, &front, _maker.last()};
        QVERIFY(lane.session);
        QVERIFY(fold(lane, {permissionFor(QStringLiteral("p1"), QStringLiteral("Bash"), {}, false)}));
        QCOMPARE(state.chats().tiles()[1].subtitle(), QStringLiteral("помощник · спрашивает"));
        // The limit arrives as ordinary agent text and is recognised by its wording. The request
        // p1 is still unanswered at this point, so the tile has both reasons to choose from.
        QVERIFY(fold(lane, {AgentText{QStringLiteral("You've hit your limit · resets 5pm (Europe/Moscow)")}}));
        QVERIFY(!front.usageLimits().limitNote().isEmpty());
        QCOMPARE(state.chats().tiles()[1].subtitle(), QStringLiteral("помощник · лимит Claude Code"));

        // A tap on the lane's tile shows that service on the right; "Новый чат" goes back to the main one.
        QVERIFY(testenv::awaitVoid(state.chats().openTile(QStringLiteral("front"), state.chats().tiles()[1].chat->id)));
        // Compares addresses: the screen must hold the lane's own service object, not merely one
        // with equal content.
        QCOMPARE(&state.svc(), &front);
        QVERIFY(testenv::awaitVoid(state.chats().newChat()));
        QCOMPARE(&state.svc(), &main);
        // Only the first four characters are compared, so the number the new chat gets does not
        // matter.
        QCOMPARE(main.store().current()->title.left(4), QStringLiteral("Чат "));
    }

    // The version is the run of digits straight after "Сборка v" at the very start of a title.
    // Thus "Сборка v12 · API" gives 12, while the same words later in a title, or no digits after
    // the v, give nothing.
    void buildVersion_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("version");
        QTest::newRow("build") << "Сборка v3" << "3";
        QTest::newRow("build with lane") << "Сборка v12 · API" << "12";
        QTest::newRow("no digits") << "Сборка v · API" << "";
        QTest::newRow("other") << "Чат 1" << "";
        QTest::newRow("not at the start") << "Про Сборка v3" << "";
    }
    void buildVersion()
    {
        QFETCH(QString, title);
        QFETCH(QString, version);
        // A missing version is turned into an empty string, so the rows can write "" for "no
        // version".
        QCOMPARE(CodingScreenChats::buildVersion(title).value_or(QString()), version);
    }

    // The current moment is fixed at 10 March 2026, 15:04, so the labels do not depend on the day
    // the test runs.
    void timeLabel_data()
    {
        QTest::addColumn<QDateTime>("at");
        QTest::addColumn<QString>("label");
        const QDateTime now(QDate(2026, 3, 10), QTime(15, 4));
        QTest::newRow("today") << QDateTime(QDate(2026, 3, 10), QTime(9, 5)) << "09:05";
        // Only about fifteen hours lie between this time and the current moment, yet the date is
        // shown: the rule goes by calendar day, not by 24 hours passed.
        QTest::newRow("yesterday") << QDateTime(QDate(2026, 3, 9), QTime(23, 59)) << "09.03 23:59";
        // Day and month match the current ones, so this row fails if the year is left out of the
        // comparison. The label itself shows no year.
        QTest::newRow("same day last year") << QDateTime(QDate(2025, 3, 10), QTime(9, 5)) << "10.03 09:05";
    }
    void timeLabel()
    {
        QFETCH(QDateTime, at);
        QFETCH(QString, label);
        QCOMPARE(CodingScreenState::timeLabel(at, QDateTime(QDate(2026, 3, 10), QTime(15, 4))), label);
    }

    // Enter sends, Shift+Enter breaks the line, the field shows one to six lines.
    void inputField_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("shown");
        QTest::newRow("one") << QStringList{"Build"} << 1;
        QTest::newRow("two") << QStringList{"Build", "login"} << 2;
        QTest::newRow("six") << QStringList{"1", "2", "3", "4", "5", "6"} << 6;
        QTest::newRow("nine stay six") << QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9"} << 6;
    }
    void inputField()
    {
        QFETCH(QStringList, lines);
        QFETCH(int, shown);
        CodingInputField field;
        // The typed lines are a few characters long, so at this width none of them wraps and each
        // typed line counts as one shown line.
        field.resize(500, field.sizeHint().height());
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        // Measured while the field is empty, as the base against which growth is judged.
        const int oneLine = field.height();
        int submitted = 0;
        connect(&field, &CodingInputField::submitted, &field, [&submitted] { ++submitted; });
        for (int i = 0; i < lines.size(); ++i) {
            // The break is typed before each line but the first, so nine lines take eight breaks
            // and the text has no trailing newline.
            if (i > 0)
                QTest::keyClick(&field, Qt::Key_Return, Qt::ShiftModifier);
            QTest::keyClicks(&field, lines[i]);
        }
        // No Shift+Enter may have counted as a submit, whatever the number of lines.
        QCOMPARE(submitted, 0);
        QCOMPARE(field.toPlainText(), lines.join(QLatin1Char('\n')));
        QCOMPARE(field.shownLines(), shown);
        // Compares two truth values, so the single-line row also checks that the field has not
        // grown at all.
        QCOMPARE(field.height() > oneLine, shown > 1);
        QTest::keyClick(&field, Qt::Key_Return);
        QCOMPARE(submitted, 1);
        // The field reports the submit and leaves its text alone. Clearing is up to the screen,
        // which first has to learn whether the service accepted the message.
        QCOMPARE(field.toPlainText(), lines.join(QLatin1Char('\n')));
    }

    // The field is cleared only when the service took the text; a refusal keeps it and says why.
    void sendKeepsRefusedText()
    {
        Seeded run = seed();
        CodingScreen screen(CodingScreenHost{run.project});
        QVERIFY(settle(screen));
        // Whether or not the seeded turn settles by itself, the fold below ends it.
        (void)QTest::qWaitFor([&] { return !run.service->chatSession().busy(); }, 5000);
        // The turn must be over, because a running turn would have the service refuse the message
        // for a different reason than the pause tested below.
        QVERIFY(fold(run, {AgentTurnDone{}}));

        // Blanks: nothing happens, the blanks stay.
        QTest::keyClicks(screen.inputBar().field(), QStringLiteral("   "));
        QTest::keyClick(screen.inputBar().field(), Qt::Key_Return);
        QCOMPARE(screen.inputBar().field()->toPlainText(), QStringLiteral("   "));
        screen.inputBar().field()->clear();

        // Answers "paused" for any project, so the service refuses the send without the platform
        // being asked.
        CodingService::hooks().developmentPaused.install([](const QString &) { return true; });
        screen.inputBar().field()->insertPlainText(QStringLiteral("Добавь тесты"));
        QTest::keyClick(screen.inputBar().field(), Qt::Key_Return);
        // Sending is asynchronous; once sending() is false again the outcome is known and the
        // field may be checked.
        QVERIFY(QTest::qWaitFor([&] { return !screen.state()->input().sending(); }, 5000));
        QCOMPARE(screen.inputBar().field()->toPlainText(), QStringLiteral("Добавь тесты"));
        QCOMPARE(run.service->status(), QStringLiteral("Разработка на паузе. Снимите паузу, чтобы отправить поручение."));
        QVERIFY(visibleLabel(&screen, QStringLiteral("Разработка на паузе. Снимите паузу, чтобы отправить поручение.")));
        // There are two texts: the service's status gives the reason, and the note at the field
        // points up to it.
        QCOMPARE(screen.state()->input().inputNote(), QStringLiteral("Сообщение не отправлено — причина выше."));

        // With the pause lifted, Enter alone is pressed. The kept text goes out as it stands,
        // which shows that a refused message can be repeated without typing it again.
        CodingService::hooks().developmentPaused.remove();
        QTest::keyClick(screen.inputBar().field(), Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return screen.inputBar().field()->toPlainText().isEmpty(); }, 5000));
        QCOMPARE(run.service->store().current()->messages.last().text, QStringLiteral("Добавь тесты"));
        QVERIFY(screen.state()->input().inputNote().isEmpty());

        // The same chat's turn runs: the service drops the text without a status line; it stays.
        QVERIFY(run.service->chatSession().busy());
        screen.inputBar().field()->insertPlainText(QStringLiteral("И ещё"));
        QTest::keyClick(screen.inputBar().field(), Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return !screen.state()->input().sending(); }, 5000));
        QCOMPARE(screen.inputBar().field()->toPlainText(), QStringLiteral("И ещё"));
        // As the service sets no status in this case, the note has to name the cause itself.
        QVERIFY(screen.state()->input().inputNote().contains(QStringLiteral("агент ещё отвечает")));
    }

    // Messages arriving while the user reads further up are counted; the button takes the list to its
    // end; scrolling back by hand zeroes the count.
    void followEndAndNewCount()
    {
        Seeded run = seed();
        // Ends the seeded turn, so only the messages added by hand change the list from here on.
        QVERIFY(fold(run, {AgentTurnDone{}}));
        addMessages(*run.service, 120);
        CodingScreen screen(CodingScreenHost{run.project});
        QVERIFY(settle(screen));
        CodingMessageView *list = screen.messageArea().view();
        // An offset equal to the largest one is also true of a list not yet laid out, where both
        // are 0. Asking for largest() above 0 rules that out.
        QVERIFY(QTest::qWaitFor([&] { return list->largest() > 0 && list->offset() == list->largest(); }, 3000));
        QVERIFY(screen.state()->follow().atBottom());

        // At the end, a new message is followed.
        addMessages(*run.service, 1, QStringLiteral("Следом"));
        QVERIFY(QTest::qWaitFor([&] { return list->offset() == list->largest(); }, 3000));
        QCOMPARE(screen.state()->follow().unseen(), 0);

        // 500 px above the end counts as having scrolled away, while the 40 px used at the end of
        // this test still counts as being at the bottom.
        list->verticalScrollBar()->setValue(int(list->largest()) - 500);
        QVERIFY(!screen.state()->follow().atBottom());
        // Rows laid out while idle may still refine heights above the view; the place is kept once all are exact.
        // Measuring all 121 rows is long work in a sanitized build.
        QVERIFY(QTest::qWaitFor([&] { return list->painter()->nextEstimated() < 0; }, 20000));
        // Taken only after the row heights are exact, since a later correction above the view
        // would shift the offset and look like a jump caused by the new messages.
        const int kept = int(list->offset());
        addMessages(*run.service, 3, QStringLiteral("Новое"));
        // Lets a queued layout run first; otherwise the offset could be compared before the list
        // had reacted to the new rows.
        QCoreApplication::processEvents();
        QCOMPARE(screen.state()->follow().unseen(), 3);
        QCOMPARE(int(list->offset()), kept);
        auto *button = screen.findChild<QPushButton *>(QStringLiteral("coding.to-bottom"));
        QVERIFY(button && button->isVisible());
        QCOMPARE(button->text(), QStringLiteral("3 новых"));

        // Streaming into the last message adds nothing to the count.
        run.service->store().current()->messages.last().text += QStringLiteral(" И ещё строка.");
        // The last message became longer but the number of messages is the same, so this bump has
        // to leave the count at 3.
        CodingService::activity().bump();
        QCOMPARE(screen.state()->follow().unseen(), 3);

        QTest::mouseClick(button, Qt::LeftButton);
        // The slide to the end is over (a scroll of the test while it runs would be overtaken by it).
        QVERIFY(QTest::qWaitFor([&] {
            // A null pointer is accepted as well as a stopped animation, so the wait does not
            // depend on whether the slide object outlives its run.
            const auto *slide = list->findChild<QVariantAnimation *>();
            return (!slide || slide->state() == QAbstractAnimation::Stopped) && list->offset() == list->largest();
        }, 3000));
        QVERIFY(screen.state()->follow().atBottom());
        QCOMPARE(screen.state()->follow().unseen(), 0);
        QVERIFY(!button->isVisible());

        list->verticalScrollBar()->setValue(int(list->largest()) - 500);
        addMessages(*run.service, 2);
        QCOMPARE(screen.state()->follow().unseen(), 2);
        // Stops 40 px short of the end on purpose: reaching the area near the bottom is enough to
        // count the messages as seen.
        list->verticalScrollBar()->setValue(int(list->largest()) - 40);
        QVERIFY(screen.state()->follow().atBottom());
        QCOMPARE(screen.state()->follow().unseen(), 0);
    }

    // The prompts read as the user should see them, and their buttons answer the agent.
    void prompts()
    {
        Seeded run = seed();
        // Read now, because the new chat made below becomes the current one and its title would be
        // read instead.
        const QString running = run.service->store().current()->title;
        CodingScreen screen(CodingScreenHost{run.project});
        QVERIFY(settle(screen));
        // findChild() also returns hidden widgets, so the pointer is taken once and only its
        // visibility is checked as requests come and go.
        auto *banner = screen.findChild<QWidget *>(QStringLiteral("coding.permission"));
        QVERIFY(!banner->isVisible());

        QVERIFY(fold(run, {permissionFor(QStringLiteral("p1"), QStringLiteral("Bash"), QStringLiteral("npm test"), false)}));
        QVERIFY(banner->isVisible());
        QCOMPARE(screen.state()->prompts().permissionText(), QStringLiteral("Агент просит: Bash — npm test"));
        QVERIFY(!screen.findChild<QPushButton *>(QStringLiteral("coding.permission.always"))->isVisible());
        // While the agent waits for the user it is not shown as working. The row is checked again
        // after p2 is allowed, when it has to be there.
        QVERIFY(!screen.state()->workingRow());

        // Seen from another chat of the same service, the request names the running chat.
        QVERIFY(testenv::await(run.service->newChat()).has_value());
        // The request is still the same p1. Only the chat on screen differs, and with it the text,
        // which is worked out from the current chat and the session's chat.
        QCOMPARE(screen.state()->prompts().permissionText(), QStringLiteral("Агент в чате «") + running + QStringLiteral("» просит: Bash — npm test"));
        // An empty lane name stands for the main service. sessionChat() is the chat the running
        // session belongs to, not the one on screen, so this goes back to where the request was
        // made.
        QVERIFY(testenv::awaitVoid(screen.state()->chats().openTile(QString(), run.service->chatSession().sessionChat()->id)));

        QTest::mouseClick(screen.findChild<QPushButton *>(QStringLiteral("coding.permission.deny")), Qt::LeftButton);
        // The scripted session records the answers it is given, so this proves that the click
        // reached the agent under the right request id.
        QCOMPARE(run.session->responses.last().requestId, QStringLiteral("p1"));
        QVERIFY(!run.session->responses.last().allow);
        QVERIFY(!banner->isVisible());

        // Here the description is empty and a rule is suggested: the text must end after "Edit"
        // without a dash, and the "always" button must appear.
        QVERIFY(fold(run, {permissionFor(QStringLiteral("p2"), QStringLiteral("Edit"), {}, true)}));
        QCOMPARE(screen.state()->prompts().permissionText(), QStringLiteral("Агент просит: Edit"));
        QVERIFY(screen.findChild<QPushButton *>(QStringLiteral("coding.permission.always"))->isVisible());
        QTest::mouseClick(screen.findChild<QPushButton *>(QStringLiteral("coding.permission.allow")), Qt::LeftButton);
        QVERIFY(run.session->responses.last().allow);
        QVERIFY(screen.state()->workingRow());

        auto *questions = screen.findChild<QWidget *>(QStringLiteral("coding.questions.banner"));
        QVERIFY(fold(run, {askFor(QStringLiteral("q1"), 1)}));
        QVERIFY(questions->isVisible());
        QCOMPARE(screen.state()->prompts().questionText(), QStringLiteral("Агент спрашивает: Вопрос 1?"));
        QTest::mouseClick(screen.findChild<QPushButton *>(QStringLiteral("coding.questions.decline")), Qt::LeftButton);
        QVERIFY(!questions->isVisible());
        // Three questions in one request give one banner: the first is quoted and the other two
        // are only counted.
        QVERIFY(fold(run, {askFor(QStringLiteral("q2"), 3)}));
        QCOMPARE(screen.state()->prompts().questionText(), QStringLiteral("Агент спрашивает: Вопрос 1? (и ещё 2)"));
    }

    // Each row gives the questions as the platform sends them, the notice text and the button
    // text. The button counts all open questions in both rows, critical or not.
    void questionsNotice_data()
    {
        QTest::addColumn<Json>("questions");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("button");
        // Makes an open question from the development agent, so that only the critical flag
        // differs within a row.
        const auto question = [](int i, bool critical) {
            return Json{{"id", QStringLiteral("q%1").arg(i).toStdString()}, {"state", "open"}, {"critical", critical}, {"origin", "dev_agent"}};
        };
        QTest::newRow("none critical") << Json::array({question(1, false), question(2, false)}) << "У агента есть вопросы: 2"
                                       << "Посмотреть вопросы (2)";
        // Questions 1 and 3 are critical. The notice gives the total of five, critical ones
        // included, and then the two that hold up the work.
        QTest::newRow("two of five critical")
            << Json::array({question(1, true), question(2, false), question(3, true), question(4, false), question(5, false)})
            << "Агент ждёт ответа: вопросов 5, из них держат работу — 2" << "Посмотреть вопросы (5)";
    }
    void questionsNotice()
    {
        QFETCH(Json, questions);
        QFETCH(QString, text);
        QFETCH(QString, button);
        Seeded run = seed(false);
        // Both replies are registered before the screen is built, so its first load already gets
        // them.
        _platform.replyJson("GET", QStringLiteral("/api/projects/%1/prep/questions").arg(run.project.id), 200, Json{{"items", questions}});
        _platform.replyJson("GET", QStringLiteral("/api/projects/%1/coding/flow").arg(run.project.id), 200,
                            Json{{"current", "EPIC-1"}, {"epics", Json::array({Json{{"id", "EPIC-1"}, {"title", "Вход"}}})}});
        CodingScreen screen(CodingScreenHost{run.project});
        QVERIFY(settle(screen));
        // The replies are asynchronous, so the label is looked up again and again until it appears
        // or 5 seconds pass.
        QTRY_VERIFY_WITH_TIMEOUT(visibleLabel(&screen, text), 5000);
        QVERIFY(screen.findChild<QWidget *>(QStringLiteral("coding.questions.notice"))->isVisible());
        QCOMPARE(screen.state()->prompts().questionsButtonText(), button);
    }

    // Each case of the flow bar as the platform's reply gives it.
    void flowBar_data()
    {
        // A row holds the HTTP status, the body, and texts that must all be on the bar. Other
        // texts may stand beside them.
        QTest::addColumn<int>("status");
        QTest::addColumn<Json>("flow");
        QTest::addColumn<QStringList>("texts");
        // This review is what gives "на доработке · раунд 2" in the row for the current epic: the
        // verdict supplies the words and the round the number.
        const Json review{{"verdict", "rework"}, {"round", 2}, {"findings", Json::array({Json{{"title", "Нет проверки срока"}, {"task_id", "T-1"}}})}};
        // Three epics in different states, shared by several rows: accepted, sent back for rework,
        // and blocked. When EPIC-2 is current they are drawn as "1. ✓ 1", "2. ▶ 2" and "3. ⏸ X-3":
        // the EPIC- prefix is dropped from the label, any other id is kept whole.
        const Json epics = Json::array({Json{{"id", "EPIC-1"}, {"title", "Каталог"}, {"review", Json{{"verdict", "accepted"}, {"source", "full"}}}},
                                        Json{{"id", "EPIC-2"}, {"title", "Вход по коду"}, {"tasks_done", 2}, {"tasks_total", 5}, {"review", review}},
                                        Json{{"id", "X-3"}, {"title", "Курьер"}, {"blocked", true}}});
        QTest::newRow("failed") << 500 << Json::object() << QStringList{"Повторить"};
        QTest::newRow("no epics") << 200 << Json{{"epics", Json::array()}}
                                  << QStringList{"Эпиков пока нет — их собирает подготовка к разработке в ИИ-мастере. Тогда здесь появятся команды: начать проект, ревью эпика, доработка и следующий эпик."};
        // The 2 in "Эпик 2 из 3" is the place of the current id in the list, and "задачи 2/5"
        // comes from that epic's tasks_done and tasks_total.
        QTest::newRow("current epic") << 200 << Json{{"current", "EPIC-2"}, {"accepted", 1}, {"epics", epics}}
                                      << QStringList{"Эпик 2 из 3", "задачи 2/5", "на доработке · раунд 2", "1. ✓ 1", "2. ▶ 2", "3. ⏸ X-3",
                                                     "Продолжить разработку"};
        // No epic is current and the stalled list has an entry, so the bar explains the
        // standstill, lists the entry as id and summary, and offers to lift the blocks.
        QTest::newRow("stalled") << 200
                                 << Json{{"epics", epics}, {"stalled", Json::array({Json{{"id", "S-1"}, {"epics", Json::array({"EPIC-2"})}, {"summary", "ждёт решения по оплате"}}})}}
                                 << QStringList{"Кодинг стоит: эпики заблокированы, но вопросов без ответа нет — блокировки снимет подготовка.",
                                                "S-1: ждёт решения по оплате", "Снять блокировки"};
        // With neither a current epic nor a stalled list in the reply, the bar goes to its closing
        // state. The 3 in its text is the length of the epics list.
        QTest::newRow("all accepted") << 200 << Json{{"epics", epics}}
                                      << QStringList{"✓ Все эпики приняты: 3. Дальше — сверка: что запланировано и что сделано; пробелы станут эпиками следующего круга.",
                                                     "Сверить и закончить круг"};
    }
    void flowBar()
    {
        QFETCH(int, status);
        QFETCH(Json, flow);
        QFETCH(QStringList, texts);
        Seeded run = seed(false);
        _platform.replyJson("GET", QStringLiteral("/api/projects/%1/coding/flow").arg(run.project.id), status, flow);
        CodingScreen screen(CodingScreenHost{run.project});
        QVERIFY(settle(screen));
        auto *bar = screen.findChild<CodingFlowBar *>();
        // Each expected text must equal the whole text of some shown label or button; a part of a
        // longer text does not count. The widgets are read afresh on each call, so the wait sees
        // the bar as it changes.
        const auto showsAll = [&] {
            const QStringList shown = testui::shownTexts<QLabel, QAbstractButton>(bar);
            return std::all_of(texts.cbegin(), texts.cend(), [&shown](const QString &text) { return shown.contains(text); });
        };
        QVERIFY2(QTest::qWaitFor(showsAll, 5000), qPrintable((testui::shownTexts<QLabel, QAbstractButton>(bar)).join(QStringLiteral(" | "))));
        const QStringList shown = testui::shownTexts<QLabel, QAbstractButton>(bar);
        // Only the beginning is fixed, as the rest of the line tells the cause. Joining the texts
        // and testing the start also checks that this line comes first on the bar.
        if (status != 200)
            QVERIFY(shown.join(QString()).startsWith(QStringLiteral("Эпики не загрузились: ")));
    }

    // The banner of tasks done under the previous edition of the documents counts them in Russian.
    void impactBannerCounts_data()
    {
        // Russian has three plural forms, and 1, 2 and 5 call for one each: "1 задача", "2
        // задачи", "5 задач". The verb changes too, with "сделана" only for the single task.
        QTest::addColumn<int>("tasks");
        QTest::addColumn<QString>("heading");
        QTest::newRow("1") << 1 << "📑 Документы изменились: 1 задача сделана по прежней редакции";
        QTest::newRow("2") << 2 << "📑 Документы изменились: 2 задачи сделаны по прежней редакции";
        QTest::newRow("5") << 5 << "📑 Документы изменились: 5 задач сделаны по прежней редакции";
    }
    void impactBannerCounts()
    {
        QFETCH(int, tasks);
        QFETCH(QString, heading);
        Seeded run = seed(false);
        Json items = Json::array();
        // The banner needs only the number of entries, so each carries nothing but an id.
        for (int i = 0; i < tasks; ++i)
            items.push_back(Json{{"id", QStringLiteral("t%1").arg(i).toStdString()}});
        _platform.replyJson("GET", QStringLiteral("/api/projects/%1/docs/impact").arg(run.project.id), 200, Json{{"tasks", items}});
        CodingScreen screen(CodingScreenHost{run.project});
        QVERIFY(settle(screen));
        auto *bar = screen.findChild<CodingFlowBar *>();
        QVERIFY2(QTest::qWaitFor([&] { return (testui::shownTexts<QLabel, QAbstractButton>(bar)).contains(heading); }, 5000),
                 qPrintable((testui::shownTexts<QLabel, QAbstractButton>(bar)).join(QStringLiteral(" | "))));
    }

    // Continuous development from the bar: its line while it runs, the stop, and the note it leaves
    // until hidden.
    void autoFromTheBar()
    {
        Seeded run = seed();
        const QString api = QStringLiteral("/api/projects/%1").arg(run.project.id);
        // The only epic is already accepted and none is current, so the start button is looked for
        // on a bar that has no epic in work.
        const Json epics = Json::array({Json{{"id", "E1"}, {"title", "Каталог"}, {"review", Json{{"verdict", "accepted"}}}}});
        _platform.replyJson("GET", api + "/coding/flow", 200, Json{{"epics", epics}, {"decisions_pending", 1}});
        _platform.replyJson("POST", api + "/prep/runs", 200, Json::object());
        // The run is reported as still running however often it is asked for, so the mode is not
        // ended by a finished run before the test presses stop.
        _platform.replyJson("GET", api + "/prep/runs", 200, Json{{"items", Json::array({Json{{"state", "running"}}})}});
        QVERIFY(fold(run, {AgentTurnDone{}}));
        // The wait makes sure that the chat is idle before the bar is built, since the start
        // button is expected to be enabled.
        QTRY_VERIFY(!run.service->chatSession().busy());
        CodingScreen screen(CodingScreenHost{run.project});
        QVERIFY(settle(screen));
        auto *bar = screen.findChild<CodingFlowBar *>();
        // shownChild() is asked again on each try, because the bar gets its buttons only after the
        // flow reply has come in.
        QTRY_VERIFY(testui::shownChild<QPushButton>(bar, "coding.auto.start"));
        QVERIFY(testui::shownChild<QPushButton>(bar, "coding.auto.start")->isEnabled());

        // Started without awaiting it: the test has to go on to the stop button while the work is
        // still under way.
        runDetached(run.service->autoDev().startAuto(), "test start");
        QTRY_VERIFY(testui::shownChild<QPushButton>(bar, "coding.auto.stop"));
        QTRY_VERIFY((testui::shownTexts<QLabel, QAbstractButton>(bar)).join(QStringLiteral("|")).contains(QStringLiteral("Непрерывная разработка: ")));
        testui::shownChild<QPushButton>(bar, "coding.auto.stop")->click();
        // Checked without a wait, as the mode must be off as soon as the click returns; only the
        // bar's text may follow later.
        QVERIFY(!run.service->autoDev().autoMode());
        QTRY_VERIFY((testui::shownTexts<QLabel, QAbstractButton>(bar)).contains(QStringLiteral("Остановлено — продолжить можно той же кнопкой")));
        QToolButton *hide = testui::shownChild<QToolButton>(bar, "coding.auto.hide-note");
        QVERIFY(hide && hide->isEnabled());
        hide->click();
        // Hiding clears the line in the service, not just on the bar, so another screen on the
        // same service would not show it either.
        QVERIFY(run.service->autoDev().autoLine().isEmpty());
        QTRY_VERIFY(!(testui::shownTexts<QLabel, QAbstractButton>(bar)).contains(QStringLiteral("Остановлено — продолжить можно той же кнопкой")));
    }

    // Without a folder the no-folder banner explains it and its button goes to the files; the start
    // hint stands in an empty chat; an express project shows no flow bar but the pause toggle.
    void banners()
    {
        Seeded run = seed(false);
        int opened = 0;
        CodingScreenHost host{run.project};
        // The screen does not open the files itself; it calls back to its host, and the counter
        // shows that one click gives exactly one call.
        host.onOpenFiles = [&opened] { ++opened; };
        CodingScreen screen(host);
        QVERIFY(settle(screen));
        QVERIFY(screen.findChild<QWidget *>(QStringLiteral("coding.banner.no-folder"))->isVisible());
        QTest::mouseClick(screen.findChild<QPushButton *>(QStringLiteral("coding.pick-folder")), Qt::LeftButton);
        QCOMPARE(opened, 1);
        QVERIFY(screen.findChild<QLabel *>(QStringLiteral("coding.hint"))->isVisible());
        QVERIFY(!screen.findChild<QWidget *>(QStringLiteral("coding.error"))->isVisible());
        QVERIFY(screen.findChild<CodingFlowBar *>());
        auto *pause = screen.findChild<QToolButton *>(QStringLiteral("coding.pause"));
        QCOMPARE(pause->text(), QStringLiteral("Пауза"));

        // The pause goes through the express build; paused, the line shows.
        bool paused = false;
        // The two hooks share one local flag: the screen's button writes it and the service's
        // check reads it. The pause thus makes a full round trip without the platform.
        CodingService::hooks().developmentPaused.install([&paused](const QString &) { return paused; });
        CodingScreenState::hooks().setPaused.install([&paused](QString, bool on) -> QCoro::Task<void> {
            paused = on;
            co_return;
        });
        // The hooks were put in after the screen had been built, so it is refreshed to work from
        // them before the button is pressed.
        screen.refresh();
        QTest::mouseClick(pause, Qt::LeftButton);
        // The button names the action it offers, so its text changes to lifting the pause once the
        // pause is on.
        QVERIFY(QTest::qWaitFor([&] { return pause->text() == QStringLiteral("Снять паузу"); }, 3000));
        QVERIFY(screen.findChild<QLabel *>(QStringLiteral("coding.paused"))->isVisible());

        CodingScreenHost express{run.project};
        express.express = true;
        CodingScreen expressScreen(express);
        QVERIFY(settle(expressScreen));
        // No bar may exist at all in an express project; a hidden one would still be found here.
        QVERIFY(!expressScreen.findChild<CodingFlowBar *>());
        QVERIFY(expressScreen.findChild<QToolButton *>(QStringLiteral("coding.pause"))->isVisible());
    }

    // A failed start shows the service's status with the install guide; a refusal shows only its text.
    void errorBlock()
    {
        // Makes each session created from now on fail at its start. It is set before the send that
        // creates the session, as a session already started would not be affected.
        _maker.prepare = [](ScriptedSession &session, CodingSession &) { session.failStart = true; };
        Seeded run = seed(false);
        // The folder is tied by hand, since seed() with a folder would run the failing turn before
        // there is a screen to show it.
        const QString folder = _tmp.filePath(run.project.id);
        QDir().mkpath(folder);
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(run.project.id, folder)));
        CodingScreen screen(CodingScreenHost{run.project});
        QVERIFY(settle(screen));
        // Only checks that the send came to an end; the failure itself is read from the status
        // below.
        QVERIFY(testenv::await(run.service->chatSession().send(QStringLiteral("Сделай вход"))).has_value());
        // The session maker is shared with the tests that follow, and cleanup() resets only the
        // hooks, so the callback has to be taken out here.
        _maker.prepare = nullptr;
        QCoreApplication::processEvents();
        const QString status = run.service->status();
        QVERIFY(status.startsWith(QStringLiteral("Программа агента не найдена")));
        QVERIFY(screen.findChild<QWidget *>(QStringLiteral("coding.error"))->isVisible());
        QCOMPARE(screen.findChild<QLabel *>(QStringLiteral("coding.error.text"))->text(), status);
        QVERIFY(screen.findChild<QPushButton *>(QStringLiteral("coding.claude-install"))->isVisible());
        QVERIFY(!screen.findChild<QPushButton *>(QStringLiteral("coding.agent-setup"))->isVisible());

        CodingService::hooks().developmentPaused.install([](const QString &) { return true; });
        // Passes only when the send ended and returned false. A wait that ran out gives no value,
        // and value_or(true) turns that into a failure.
        QVERIFY(!testenv::await(run.service->chatSession().send(QStringLiteral("Ещё"))).value_or(true));
        QCoreApplication::processEvents();
        // The refusal replaces the earlier status in the same block, and the install button has to
        // go with it.
        QCOMPARE(screen.findChild<QLabel *>(QStringLiteral("coding.error.text"))->text(),
                 QStringLiteral("Разработка на паузе. Снимите паузу, чтобы отправить поручение."));
        QVERIFY(!screen.findChild<QPushButton *>(QStringLiteral("coding.claude-install"))->isVisible());
    }

    // The communications tab: the section to open, switching, the team chat built once, the badges.
    void commsTab()
    {
        Seeded run = seed(false);
        int teamBuilt = 0;
        // Collects the sections reported to the outside, in order, so that both missing and
        // surplus calls show up.
        QList<ChatsSection> told;
        int aiBuilt = 0;
        // The label gets the given parent, which then owns and deletes it. The counter shows how
        // often the tab asks for a team chat.
        const auto buildTeam = [&teamBuilt](QWidget *parent) -> QWidget * {
            ++teamBuilt;
            return new QLabel(QStringLiteral("Командный чат"), parent);
        };
        // No section is asked for, so the tab opens on the AI chat. That side is built at once,
        // the team side only on its first visit.
        CommsScreen tab(run.project, [&aiBuilt](QWidget *parent) -> QWidget * {
            ++aiBuilt;
            return new QLabel(QStringLiteral("ИИ"), parent);
        }, buildTeam, std::nullopt, [&told](ChatsSection section) { told << section; });
        tab.resize(layoutcheck::windowSize);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        QCOMPARE(tab.state()->section(), ChatsSection::ai);
        QCOMPARE(aiBuilt, 1);
        QCOMPARE(teamBuilt, 0);

        // The AI section is already open, so asking for it again must not be reported.
        tab.state()->openSection(ChatsSection::ai);
        QVERIFY(told.isEmpty());
        tab.state()->openSection(ChatsSection::team);
        QCOMPARE(told, QList<ChatsSection>{ChatsSection::team});
        QCOMPARE(teamBuilt, 1);
        // The AI side is dropped when the tab leaves it, while the team chat is kept. Hence the
        // counts below: AI is built at the start and again on the return, which makes 2, and the
        // team stays at 1.
        QVERIFY(!tab.ai());
        tab.state()->go(ChatsSection::ai);
        tab.state()->go(ChatsSection::team);
        QCOMPARE(teamBuilt, 1);
        QCOMPARE(aiBuilt, 2);

        // Unread counts: none on the current pill; the AI pill adds the coding service's count.
        Notices::instance().post(run.project.id, run.project.name, NoticeKind::coding, QStringLiteral("Агент закончил"));
        // The team section is current at this moment, so the AI pill is the one that may show a
        // count.
        const int ai = tab.unreadOf(ChatsSection::ai);
        QCOMPARE(ai, Notices::instance().unreadOnSection(run.project.id, ChatsSection::ai) + CodingRegistry::unreadFor(run.project.id));
        QCOMPARE(tab.unreadOf(ChatsSection::team), 0);

        // Only the exact label "С командой" selects the team. An empty string and the similar
        // "Команда" both fall back to the AI section.
        QCOMPARE(CommsScreenState::pick(QStringLiteral("С командой")), ChatsSection::team);
        QCOMPARE(CommsScreenState::pick(QString()), ChatsSection::ai);
        QCOMPARE(CommsScreenState::pick(QStringLiteral("Команда")), ChatsSection::ai);
    }

    // Pictures to look at, light and dark, when a folder is named in TRELK_SHOTS (run under Xvfb):
    // a streamed answer with a permission request, the questions, and each banner.
    void screenshots()
    {
        const QString folder = qEnvironmentVariable("TRELK_SHOTS");
        if (folder.isEmpty())
            QSKIP("set TRELK_SHOTS to a folder to take the screenshots");
        QDir().mkpath(folder);
        Seeded run = seed();
        // The last delta stops in the middle of a sentence and the turn is not ended, so the
        // picture shows an answer still being written.
        QVERIFY(fold(run, {AgentText{QStringLiteral("Смотрю проект: **AGENTS.md**, `docs/` и экран входа.")},
                           AgentToolUse{QStringLiteral("Bash"), Json{{"command", "npm test -- login"}}},
                           AgentTextDelta{QStringLiteral("Нашёл место проверки кода:\n\n```ts\nexport const lifetimeMs = 10 * 60 * 1000;\n```\n\nДобавляю проверку ")}}));
        QVERIFY(testenv::queuedRun());
        _platform.replyJson("GET", QStringLiteral("/api/projects/%1/prep/questions").arg(run.project.id), 200,
                            Json{{"items", Json::array({Json{{"id", "q1"}, {"state", "open"}, {"critical", true}, {"origin", "dev_agent"}}})}});
        _platform.replyJson("GET", QStringLiteral("/api/projects/%1/coding/flow").arg(run.project.id), 200,
                            Json{{"current", "EPIC-2"}, {"accepted", 1},
                                 {"epics", Json::array({Json{{"id", "EPIC-1"}, {"title", "Каталог"}, {"review", Json{{"verdict", "accepted"}}}},
                                                        Json{{"id", "EPIC-2"}, {"title", "Вход по одноразовому коду"}, {"tasks_done", 2}, {"tasks_total", 5},
                                                             {"review", Json{{"verdict", "rework"}, {"round", 1}}}},
                                                        Json{{"id", "EPIC-3"}, {"title", "Кабинет курьера"}, {"blocked", true}}})}});
        // Takes each picture twice, light and then dark. The layout check is called to bring the
        // widget to the size and theme, and its findings are ignored here. A failing QVERIFY
        // leaves only this lambda, so the test goes on, though it is marked as failed.
        const auto shoot = [&folder](QWidget *widget, const QString &name) {
            for (const bool dark : {false, true}) {
                (void)layoutcheck::check(widget, layoutcheck::windowSize, dark, name);
                QVERIFY(testenv::queuedRun());
                const QString path = QDir(folder).filePath(name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")));
                QVERIFY(widget->grab().save(path));
            }
        };
        {
            CodingScreen screen(CodingScreenHost{run.project});
            QVERIFY(settle(screen));
            // Flow and questions come in through separate requests; without waiting for both, the
            // first picture could lack the bar or the notice.
            QVERIFY(QTest::qWaitFor([&] { return run.service->codingFlow().flow().has_value() && !run.service->codingFlow().openQuestions().isEmpty(); }, 5000));
            shoot(&screen, QStringLiteral("coding-streaming"));
            QVERIFY(fold(run, {permissionFor(QStringLiteral("p1"), QStringLiteral("Bash"), QStringLiteral("npm run build"), true)}));
            shoot(&screen, QStringLiteral("coding-permission"));
            QVERIFY(fold(run, {askFor(QStringLiteral("q1"), 2)}));
            shoot(&screen, QStringLiteral("coding-questions"));
        }
        // A second project without a folder, so the no-folder banner and the pause line can be
        // taken in one picture.
        Seeded bare = seed(false);
        bool paused = true;
        CodingService::hooks().developmentPaused.install([&paused](const QString &) { return paused; });
        {
            CodingScreen screen(CodingScreenHost{bare.project});
            QVERIFY(settle(screen));
            // The refused send is made for its effect: it leaves a status on the service, which
            // the error block then shows beside the banners.
            QVERIFY(!testenv::await(bare.service->chatSession().send(QStringLiteral("Сделай вход"))).value_or(true));
            QCoreApplication::processEvents();
            shoot(&screen, QStringLiteral("coding-banners"));
        }
    }

    // The screen with a chat, a permission request, the epics' flow with a review's rework and open
    // questions, light and dark, at the window's size, at 700 px (the AI log beside it), at 567 px (what a
    // 700 px window leaves beside the project's rail) and at 480 px. It opens on the team chat and is
    // switched to "С ИИ", which never widens the window.
    void layoutAtWindowSize_data()
    {
        QTest::addColumn<int>("width");
        // Two widths lie above the 640 px at which the chat list folds away and two lie below, so
        // both arrangements are covered.
        for (int width : {1280, 700, 567, 480})
            QTest::addRow("%d", width) << width;
    }
    void layoutAtWindowSize()
    {
        QFETCH(int, width);
        Seeded run = seed();
        _platform.replyJson("GET", QStringLiteral("/api/projects/%1/prep/questions").arg(run.project.id), 200,
                            Json{{"items", Json::array({Json{{"id", "q1"}, {"state", "open"}, {"origin", "dev_agent"}},
                                                        Json{{"id", "q2"}, {"state", "open"}, {"origin", "dev_agent"}}})}});
        _platform.replyJson("GET", QStringLiteral("/api/projects/%1/coding/flow").arg(run.project.id), 200,
                            Json{{"current", "EPIC-2"}, {"accepted", 1},
                                 {"epics", Json::array({Json{{"id", "EPIC-1"}, {"title", "Каталог"}, {"review", Json{{"verdict", "accepted"}}}},
                                                        Json{{"id", "EPIC-2"}, {"title", "Вход по одноразовому коду"}, {"tasks_done", 2}, {"tasks_total", 5},
                                                             {"review", Json{{"verdict", "rework"}, {"round", 1}}}},
                                                        Json{{"id", "EPIC-3"}, {"title", "Кабинет курьера"}}})}});
        QVERIFY(fold(run, {AgentTextDelta{QStringLiteral("Смотрю проект, ")}, AgentToolUse{QStringLiteral("Bash"), Json{{"command", "npm test"}}}}));
        // The request carries a suggested rule, so the banner has all its buttons and needs the
        // most room.
        QVERIFY(fold(run, {permissionFor(QStringLiteral("p9"), QStringLiteral("Bash"), QStringLiteral("npm run build"), true)}));
        // The AI side is a real coding screen and the team side a plain label. Opening on the team
        // means that the coding screen is built only after the window has its width, which is when
        // a too wide minimum size would push the window wider.
        CommsScreen tab(run.project, [&run](QWidget *parent) -> QWidget * { return new CodingScreen(CodingScreenHost{run.project}, parent); },
                        [](QWidget *parent) -> QWidget * { return new QLabel(QStringLiteral("Командный чат"), parent); },
                        ChatsSection::team, {});
        tab.resize(width, 720);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        tab.state()->go(ChatsSection::ai);
        // Both replies must have been taken in before measuring, since the bar and the notice add
        // to the width and height the screen needs.
        QVERIFY(QTest::qWaitFor([&] { return run.service->codingFlow().flow().has_value() && run.service->codingFlow().openQuestions().size() == 2; }, 5000));
        // Laying out one widget can ask its parent for a new layout in turn, so a single pass may
        // leave nested layouts half done. Repeating it lets the requests work their way up before
        // the size is read.
        for (int round = 0; round < 6; ++round) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
        // A top-level widget is enlarged when its layout needs more than it has, so an unchanged
        // width shows that the coding screen fits.
        QVERIFY2(tab.width() == width, qPrintable(QStringLiteral("switched to «С ИИ», the window grew from %1 to %2 px").arg(width).arg(tab.width())));
        testshots::shoot(&tab, QStringLiteral("coding-%1").arg(width));
        LAYOUT_CHECK(&tab, QSize(width, 720), QStringLiteral("coding screen"));
        // Narrow, the chat list opens over the chat from its button and closes once a chat is chosen.
        auto *chats = tab.findChild<QToolButton *>(QStringLiteral("coding.chats"));
        QVERIFY(chats);
        // The button for the list exists at any width and is shown only below 640 px, so it
        // appears at 567 and 480 and not at 700 or 1280.
        QCOMPARE(chats->isVisible(), width < 640);
        auto *create = tab.findChild<QPushButton *>(QStringLiteral("coding.chat.new"));
        QVERIFY(create);
        if (width < 640) {
            QVERIFY(!create->isVisible());
            QTest::mouseClick(chats, Qt::LeftButton);
            QVERIFY(create->isVisible());
            // The position is mapped into the tab's coordinates, and the whole rectangle must lie
            // inside, so a button cut off at the edge fails as well.
            QVERIFY(tab.rect().contains(QRect(create->mapTo(&tab, QPoint()), create->size())));
            testshots::shoot(&tab, QStringLiteral("coding-%1-chats").arg(width));
            // Its button stays in reach and closes it; choosing a chat closes it as well.
            QVERIFY(tab.childAt(chats->mapTo(&tab, chats->rect().center())) == chats);
            // A real click at the button's place is possible only because the open list does not
            // cover it, as the childAt() check has just shown.
            QTest::mouseClick(chats, Qt::LeftButton);
            QVERIFY(!create->isVisible());
            QTest::mouseClick(chats, Qt::LeftButton);
            QVERIFY(create->isVisible());
            // Creating a chat also selects it, so this click stands for choosing a chat, and the
            // list must close.
            QTest::mouseClick(create, Qt::LeftButton);
            QVERIFY(!create->isVisible());
        } else {
            // In a wide window the list is part of the screen, so its button for a new chat is in
            // view without opening anything.
            QVERIFY(create->isVisible());
        }
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output is included at the end,
// after the full class definition it refers to.
TRELK_TEST_MAIN(TestCodingScreen)
#include "test_coding_screen.moc"
