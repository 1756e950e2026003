/*
 * Drives the team chat view the way a user does, with clicks, keys and pushed socket messages, and
 * checks both what it shows and what it asks of a fake platform. Every test gets a fresh platform,
 * window and navigator from init(), opens the view as a page of that window, and reads the outcome
 * from the view's widgets or its TeamChatState. Replies arrive through the event loop, so results
 * are polled for. Where nothing should be sent, a later request is usually made and waited for
 * first, and only then are the requests counted.
 */
#include "services/coding_chats/team_chat.h"
#include "services/platform_client/project_sockets.h"
#include "ui/coding_chats/team_chat_bubbles.h"
#include "ui/coding_chats/team_chat_state.h"
#include "ui/coding_chats/team_chat_view.h"
#include "ui/common/app_style.h"
#include "ui/common/error_notice.h"
#include "ui/common/navigator.h"
#include "ui/projects/project_screen_state.h"

#include "../../services/agents/stored_settings.h"
#include "fake_platform.h"
#include "layout_check.h"
#include "screenshots.h"
#include "shown_widgets.h"
#include "queued_run.h"
#include "round_trip.h"
#include "test_env.h"
#include "ui_stall.h"
#include "url_catcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

// The id p1 is part of each path the fake platform answers below, so the two have to change
// together.
Project project()
{
    Project made;
    made.id = QStringLiteral("p1");
    made.name = QStringLiteral("Доставка");
    return made;
}

// The fields in more are laid over the defaults, replacing a key that is already there. For m3 the
// author is empty and more holds author_id "me", so the message ends up with the user's id while
// its author name is still built from the empty string.
Json message(const char *id, const char *author, const char *body, Json more = Json::object())
{
    Json made = {{"id", id}, {"author_id", author}, {"author", std::string("Автор ") + author}, {"body", body},
                 {"created_at", "2026-03-05T09:07:00Z"}};
    for (auto it = more.begin(); it != more.end(); ++it)
        made[it.key()] = it.value();
    return made;
}

// List replies of the platform carry their entries under an items key, and an empty channel is an
// empty list under it.
Json items(Json list) { return Json{{"items", std::move(list)}}; }

// Takes the last bar in child order without asking whether it is still on show. With no bar at all
// the string is empty, so a polled comparison simply goes on waiting.
QString lastSnack(QWidget *window)
{
    const QList<QLabel *> bars = window->findChildren<QLabel *>(QStringLiteral("snackBar"));
    return bars.isEmpty() ? QString() : bars.last()->text();
}

// The entries of the contacts column, top to bottom, as the user reads them ("*" marks the selected one).
QStringList contacts(QWidget *view)
{
    QStringList out;
    auto *column = view->findChild<QScrollArea *>(QStringLiteral("chat.contacts"))->widget();
    // Only direct children count as entries; the labels inside an entry would otherwise be listed
    // a second time. isVisibleTo(column) asks whether the entry itself is hidden, whatever the
    // state of the window around it.
    QList<QWidget *> shown;
    for (QWidget *widget : column->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (widget->isVisibleTo(column))
            shown << widget;
    // Children come in the order they were added, which need not be the order on screen, so the
    // vertical position decides.
    std::sort(shown.begin(), shown.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
    for (QWidget *widget : shown) {
        // A QPushButton is a QAbstractButton too, so it has to be tried first; after the other
        // cast the button for a new group would lose its brackets. Widgets of other kinds are left
        // out of the result.
        if (auto *label = qobject_cast<QLabel *>(widget))
            out << label->text();
        else if (auto *button = qobject_cast<QPushButton *>(widget))
            out << "[" + button->text() + "]";
        else if (auto *entry = qobject_cast<QAbstractButton *>(widget))
            out << entry->accessibleName();
    }
    return out;
}

// A contact entry on show; entries made by a rebuild show once the event loop has run.
QAbstractButton *contact(QWidget *view, const QString &name)
{
    QCoreApplication::processEvents();
    for (QAbstractButton *entry : view->findChildren<QAbstractButton *>(QStringLiteral("contact")))
        if (entry->accessibleName() == name && entry->isVisibleTo(view))
            return entry;
    // Null until such an entry shows, so a test has to see the column filled, by a QTRY_VERIFY,
    // before it clicks through the result.
    return nullptr;
}

// Unlike contact(), this runs no events, so a test can check the hints that a change of text
// brings at once.
QList<QAbstractButton *> hints(QWidget *view)
{
    QList<QAbstractButton *> shown;
    for (QAbstractButton *entry : view->findChildren<QAbstractButton *>(QStringLiteral("chat.hint")))
        if (entry->isVisibleTo(view))
            shown << entry;
    return shown;
}

} // namespace

// Holds the fixture that init() builds and cleanup() takes down around each test and each data
// row, so no messages, settings or request counts carry over from one to the next.
class TestTeamChatView : public QObject {
    Q_OBJECT

    std::unique_ptr<FakePlatform> _platform;
    // Declared after the platform and before the navigator, which keeps a plain pointer to it:
    // destruction in reverse order then matches the order cleanup() follows.
    std::unique_ptr<QStackedWidget> _window;
    std::unique_ptr<Navigator> _navigator;

    // The stacked widget becomes the view's parent and deletes it along with the window, so tests
    // don't free the view. The exception is a test that passes a screen of its own, which has to
    // delete the view before that screen goes.
    TeamChatView *openView(ProjectScreenState *screen = nullptr)
    {
        auto *view = new TeamChatView(project(), screen);
        _window->addWidget(view);
        _window->setCurrentWidget(view);
        return view;
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
    }
    void init()
    {
        _platform = std::make_unique<FakePlatform>();
        // Stored anew for each test, because the base URL belongs to the platform that was just
        // made.
        QVERIFY(storeOnly({{"server_url", _platform->baseUrl()}, {"token", "tok"}, {"user_id", "me"}}));
        // Each message stands for a case: m1 holds a link, m2 is the user's own, m3 is the agent's
        // under the user's id, m4 belongs to a question, and m5 has no text but a file whose name
        // climbs out of its folder.
        _platform->replyJson("GET", "/api/projects/p1/chat", 200,
                             items({message("m1", "u2", "Привет, посмотрите https://trelk.example/a"),
                                    message("m2", "me", "Смотрю"),
                                    message("m3", "", "Готово \\to проверка", {{"is_agent", true}, {"author_id", "me"}}),
                                    message("m4", "u3", "Нужна оплата картой?", {{"question_id", "q1"}}),
                                    message("m5", "u3", "", {{"file_name", "../черновики/заметки.md"}})}));
        // Of these four only u2 and u3 can be written to: the user and the client are left out of
        // the contacts. u3 has an empty full name, so the email is shown in its place.
        _platform->replyJson("GET", "/api/projects/p1/members", 200,
                             items({{{"id", "me"}, {"func", "developer"}, {"full_name", "Я сам"}},
                                    {{"id", "c1"}, {"func", "client"}, {"full_name", "Заказчик"}},
                                    {{"id", "u2"}, {"func", "developer"}, {"full_name", "Игорь Петров"}},
                                    {{"id", "u3"}, {"func", "ba"}, {"full_name", ""}, {"email", "maria@x.ru"}}}));
        // The direct channel d-u2 belongs to the member u2, which lets one test find an existing
        // channel. The channel of kind announce has no place in the contacts column and must not
        // appear there.
        _platform->replyJson("GET", "/api/projects/p1/chat/channels", 200,
                             items({{{"id", "d-u2"}, {"kind", "dm"}, {"members", Json::array({{{"id", "me"}}, {{"id", "u2"}}})}},
                                    {{"id", "g1"}, {"kind", "group"}, {"title", "Бэкенд"}, {"members", Json::array()}},
                                    {{"id", "x1"}, {"kind", "announce"}, {"title", "Чужой"}}}));
        _platform->replyJson("GET", "/api/projects/p1/chat/commands", 200,
                             items({{{"command", "/status"}, {"args", ""}, {"description", "что делает агент"}, {"aliases", {"/s"}}},
                                    {{"command", "/plan"}, {"args", "<эпик>"}, {"description", "план по эпику"}, {"aliases", Json::array()}}}));
        // The standing answer to a sent message; tests that need a slow or refused send put a
        // one-time reply in front of it.
        _platform->replyJson("POST", "/api/projects/p1/chat", 201, Json{{"ok", true}});
        _window = std::make_unique<QStackedWidget>();
        _navigator = std::make_unique<Navigator>(_window.get());
        setAppNavigator(_navigator.get());
        _window->resize(layoutcheck::windowSize);
        _window->show();
    }
    // The preview hook and the app navigator are reached statically and would outlive the test, so
    // they are let go first. The navigator goes before the window it points to, and the platform
    // last, after the window whose requests it answers.
    void cleanup()
    {
        TeamChatView::hooks().showFilePreview.remove();
        setAppNavigator(nullptr);
        _navigator.reset();
        _window.reset();
        _platform.reset();
    }

    void opensOnTheCommonChat()
    {
        TeamChatView *view = openView();
        TeamChatState *state = view->state();
        // Read before any event has run, so the title must be in place without waiting for a
        // reply.
        QCOMPARE(view->findChild<QLabel *>(QStringLiteral("chat.title"))->text(), QStringLiteral("Общий чат"));
        QTRY_COMPARE(state->messages().size(), 5);
        QCOMPARE(_platform->lastRequest("GET", "/api/projects/p1/chat").query().queryItemValue("channel"), QStringLiteral("general"));
        QCOMPARE(view->findChild<QListView *>(QStringLiteral("chat.messages"))->model()->rowCount(), 5);
        QVERIFY(!view->findChild<QLabel *>(QStringLiteral("chat.empty"))->isVisible());
        // Headings and entries come in one list. The entries under the direct heading are made
        // from the members and not from the channels, which is why u3 is there without having a
        // channel yet.
        QTRY_COMPARE(contacts(view), (QStringList{"Общий чат", "Внутренний", "Агент платформы", "Личные", "Игорь Петров", "maria@x.ru",
                                                  "Группы", "Бэкенд", "[Создать группу]"}));
        QCOMPARE(view->findChild<QPlainTextEdit *>(QStringLiteral("chat.input"))->placeholderText(), QStringLiteral("Сообщение"));
    }

    void selectingAChannelEmptiesTheListFirst()
    {
        TeamChatView *view = openView();
        TeamChatState *state = view->state();
        QTRY_COMPARE(state->messages().size(), 5);
        // Both replies are held back for 300 ms. That leaves time to see the emptied list and to
        // change the channel again while the first reply is still on its way.
        _platform->handle("GET", "/api/projects/p1/chat", [](const FakeRequest &request) {
            if (request.query().queryItemValue("channel") == QLatin1String("internal"))
                return FakeReply::json(200, items(Json::array())).withDelay(300);
            return FakeReply::json(200, items({message("m9", "u2", "снова")})).withDelay(300);
        });
        QTRY_VERIFY(contact(view, QStringLiteral("Внутренний")));
        contact(view, QStringLiteral("Внутренний"))->click();
        // Checked without polling: the click itself changes the channel, the title and the list,
        // long before the delayed reply.
        QCOMPARE(state->channel(), QStringLiteral("internal"));
        QVERIFY(state->messages().isEmpty());
        QCOMPARE(view->findChild<QLabel *>(QStringLiteral("chat.title"))->text(), QStringLiteral("Внутренний"));
        QVERIFY(view->findChild<QLabel *>(QStringLiteral("chat.empty"))->isVisible());
        // Left before its reply came: the internal channel's answer is dropped.
        QTRY_VERIFY(contact(view, QStringLiteral("Общий чат")));
        contact(view, QStringLiteral("Общий чат"))->click();
        QTRY_COMPARE(state->messages().size(), 1);
        // The internal channel's reply went out first, so it has come by the end of a request of its own.
        QVERIFY(testenv::roundTrip(*_platform));
        // Lets handlers that are already queued run, so a late reply would have had its chance to
        // change the list.
        QVERIFY(testenv::queuedRun());
        QCOMPARE(state->messages().size(), 1);
        // Had the internal channel's empty answer been applied last, there would be no message
        // here at all.
        QCOMPARE(state->messages().first().body, QStringLiteral("снова"));
    }

    void failedLoadShowsTheErrorAndKeepsTheMessages()
    {
        TeamChatView *view = openView();
        TeamChatState *state = view->state();
        QTRY_COMPARE(state->messages().size(), 5);
        // Answers one request only; the second load below gets the five messages from init()
        // again.
        _platform->replyOnce("GET", "/api/projects/p1/chat", FakeReply::json(503, Json{{"detail", "Сервис недоступен"}}));
        QVERIFY(testenv::awaitVoid(state->load()));
        QCOMPARE(state->error(), QStringLiteral("Сервис недоступен"));
        QCOMPARE(state->messages().size(), 5);
        QVERIFY(view->findChild<ErrorNotice *>()->isVisible());
        // A load that succeeds clears the error, and the notice goes with it.
        QVERIFY(testenv::awaitVoid(state->load()));
        QVERIFY(state->error().isEmpty());
        QVERIFY(!view->findChild<ErrorNotice *>()->isVisible());
    }

    void commandHintsOnTheAgentChannel()
    {
        TeamChatView *view = openView();
        TeamChatState *state = view->state();
        auto *input = view->findChild<QPlainTextEdit *>(QStringLiteral("chat.input"));
        QTRY_VERIFY(contact(view, QStringLiteral("Агент платформы")));
        // Typed while the common chat is open, where a slash brings no hints. The text stays in
        // the input, so the hints after the change of channel appear without another key press.
        input->setPlainText(QStringLiteral("/"));
        QVERIFY(hints(view).isEmpty());
        contact(view, QStringLiteral("Агент платформы"))->click();
        QTRY_COMPARE(state->commands().size(), 2);
        QCOMPARE(input->placeholderText(), QStringLiteral("Спросите агента или наберите «/» — подскажу команды"));
        QCOMPARE(hints(view).size(), 2);
        // Matches /status alone, while "/p" further down matches /plan alone. Once a space and an
        // argument follow the command, no hint is left.
        input->setPlainText(QStringLiteral("/s"));
        QCOMPARE(hints(view).size(), 1);
        input->setPlainText(QStringLiteral("/status x"));
        QVERIFY(hints(view).isEmpty());
        input->setPlainText(QStringLiteral("/p"));
        QCOMPARE(hints(view).size(), 1);
        LAYOUT_CHECK(_window.get(), layoutcheck::windowSize, QStringLiteral("team chat with command hints"));
        testshots::shoot(_window.get(), QStringLiteral("team-chat-hints"));
        hints(view).first()->click();
        QCOMPARE(input->toPlainText(), QStringLiteral("/plan "));
        // The command and the space after it make six characters, so the cursor stands where the
        // argument is to be typed.
        QCOMPARE(input->textCursor().position(), 6);
        QTRY_VERIFY(hints(view).isEmpty());
        // One request serves all the edits above: the hints are picked from the loaded list and
        // not asked for at each key.
        QCOMPARE(_platform->requestCount("GET", "/api/projects/p1/chat/commands"), 1);
    }

    void failedCommandsAreAskedForAgain()
    {
        // Only the first request fails; the next one gets the two commands from init().
        _platform->replyOnce("GET", "/api/projects/p1/chat/commands", FakeReply(500));
        TeamChatView *view = openView();
        TeamChatState *state = view->state();
        state->select(teamchat::devAgent, QStringLiteral("Агент платформы"));
        QVERIFY(_platform->waitForRequests("GET", "/api/projects/p1/chat/commands", 1));
        // The list is also empty before any reply, so the failure has to be received and handled
        // before the emptiness below means anything.
        QVERIFY(testenv::roundTrip(*_platform));
        QVERIFY(testenv::queuedRun());
        QVERIFY(state->commands().isEmpty());
        // Choosing the agent channel is what asks for commands, so the test leaves it and comes
        // back to cause another attempt.
        state->select(teamchat::general, QStringLiteral("Общий чат"));
        state->select(teamchat::devAgent, QStringLiteral("Агент платформы"));
        QTRY_COMPARE(state->commands().size(), 2);
        const int loads = _platform->requestCount("GET", "/api/projects/p1/chat");
        state->select(teamchat::general, QStringLiteral("Общий чат"));
        state->select(teamchat::devAgent, QStringLiteral("Агент платформы"));
        // The messages of a channel chosen after it: by their load, a commands request would have come.
        state->select(teamchat::general, QStringLiteral("Общий чат"));
        // Each of the three selections above loads messages once, hence three more than before.
        QVERIFY(_platform->waitForRequests("GET", "/api/projects/p1/chat", loads + 3));
        QVERIFY(testenv::roundTrip(*_platform));
        // The failed request and the good one after it. The later visit to the agent channel used
        // the list it already had.
        QCOMPARE(_platform->requestCount("GET", "/api/projects/p1/chat/commands"), 2);
    }

    void sendingClearsTheInputAndReloads()
    {
        TeamChatView *view = openView();
        TeamChatState *state = view->state();
        QTRY_COMPARE(state->messages().size(), 5);
        const int loads = _platform->requestCount("GET", "/api/projects/p1/chat");
        auto *input = view->findChild<QPlainTextEdit *>(QStringLiteral("chat.input"));
        auto *send = view->findChild<QPushButton *>(QStringLiteral("chat.send"));
        // The delay keeps the send under way long enough to check the disabled button and to press
        // Enter a second time.
        _platform->replyOnce("POST", "/api/projects/p1/chat", FakeReply::json(201, Json::object()).withDelay(300));
        input->setPlainText(QStringLiteral("  Привет команде  "));
        send->click();
        QVERIFY(state->sending());
        QVERIFY(!send->isEnabled());
        // A second press while the first runs sends nothing.
        QTest::keyClick(input, Qt::Key_Return);
        QTRY_VERIFY(!state->sending());
        QCOMPARE(_platform->requestCount("POST", "/api/projects/p1/chat"), 1);
        // Compared as text, so the order of the keys counts as well as their values. The blanks
        // around the typed message are gone from the body.
        QCOMPARE(json::dump(_platform->lastRequest("POST", "/api/projects/p1/chat").json()),
                 QByteArray(R"({"channel":"general","body":"Привет команде"})"));
        QCOMPARE(input->toPlainText(), QString());
        // Not polled: the reload must have reached the platform by the time sending() turns false.
        QCOMPARE(_platform->requestCount("GET", "/api/projects/p1/chat"), loads + 1);
        QVERIFY(send->isEnabled());

        // A refused send shows the platform's detail in a snack bar and leaves the text in the
        // input, so the user can try again without typing it anew.
        _platform->replyOnce("POST", "/api/projects/p1/chat", FakeReply::json(403, Json{{"detail", "Канал только для чтения"}}));
        input->setPlainText(QStringLiteral("ещё"));
        QTest::keyClick(input, Qt::Key_Return);
        QTRY_COMPARE(lastSnack(_window.get()), QStringLiteral("Канал только для чтения"));
        QTRY_VERIFY(!state->sending());
        QCOMPARE(input->toPlainText(), QStringLiteral("ещё"));
        // Shift+Enter breaks the line instead.
        input->moveCursor(QTextCursor::End);
        // setPlainText() leaves the cursor at the start; without the move to the end the break
        // would land in front of the text.
        QTest::keyClick(input, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(input->toPlainText(), QStringLiteral("ещё\n"));
        QCOMPARE(_platform->requestCount("POST", "/api/projects/p1/chat"), 2);
        // Blank text sends nothing.
        input->setPlainText(QStringLiteral("   "));
        // The blank text leaves the count at two, which are the accepted message and the refused
        // one.
        send->click();
        QCOMPARE(_platform->requestCount("POST", "/api/projects/p1/chat"), 2);
    }

    void directChannelIsMadeOnce()
    {
        _platform->replyJson("POST", "/api/projects/p1/chat/channels", 201, Json{{"id", "d-u3"}});
        TeamChatView *view = openView();
        TeamChatState *state = view->state();
        QTRY_VERIFY(contact(view, QStringLiteral("maria@x.ru")));
        // The member already has one: it is selected, nothing is created.
        contact(view, QStringLiteral("Игорь Петров"))->click();
        // An existing channel needs no answer from the platform, so the selection is complete when
        // the click returns.
        QCOMPARE(state->channel(), QStringLiteral("d-u2"));
        QCOMPARE(state->title(), QStringLiteral("Игорь Петров"));
        QCOMPARE(_platform->requestCount("POST", "/api/projects/p1/chat/channels"), 0);
        QTRY_VERIFY(contacts(view).contains(QStringLiteral("Игорь Петров")));

        // Put in place before the click, because the list is asked for again after the channel is
        // made, and that reload has to find d-u3 for the later click to reuse it.
        _platform->replyJson("GET", "/api/projects/p1/chat/channels", 200,
                             items({{{"id", "d-u2"}, {"kind", "dm"}, {"members", Json::array({{{"id", "u2"}}})}},
                                    {{"id", "d-u3"}, {"kind", "dm"}, {"members", Json::array({{{"id", "u3"}}})}}}));
        const int listed = _platform->requestCount("GET", "/api/projects/p1/chat/channels");
        contact(view, QStringLiteral("maria@x.ru"))->click();
        QTRY_COMPARE(state->channel(), QStringLiteral("d-u3"));
        QCOMPARE(state->title(), QStringLiteral("maria@x.ru"));
        QCOMPARE(json::dump(_platform->lastRequest("POST", "/api/projects/p1/chat/channels").json()),
                 QByteArray(R"({"kind":"dm","member_ids":["u3"],"title":""})"));
        // Making a channel reloads the list exactly once.
        QCOMPARE(_platform->requestCount("GET", "/api/projects/p1/chat/channels"), listed + 1);
        QTRY_VERIFY(contact(view, QStringLiteral("maria@x.ru")));
        contact(view, QStringLiteral("maria@x.ru"))->click();
        QCOMPARE(state->channel(), QStringLiteral("d-u3"));

        _platform->replyOnce("POST", "/api/projects/p1/chat/channels", FakeReply::json(409, Json{{"detail", "Уже есть"}}));
        // Both members have a channel by now. Calling openDm() directly still sends a request, so
        // the search for an existing channel happens on the way from the click and not in here.
        QVERIFY(testenv::awaitVoid(state->openDm(state->members().first())));
        QTRY_COMPARE(lastSnack(_window.get()), QStringLiteral("Уже есть"));
        // A refusal leaves the open channel as it was.
        QCOMPARE(state->channel(), QStringLiteral("d-u3"));
        // This one went out after the clicks on existing ones: by its reply, any they had sent has come.
        QCOMPARE(_platform->requestCount("POST", "/api/projects/p1/chat/channels"), 2);
    }

    void groupDialog_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("tick");
        QTest::addColumn<bool>("create");
        QTest::addColumn<QString>("body"); // empty: nothing is created
        // The dialog offers u2 first, but the ids go out in the order of ticking: u3, then u2. The
        // blanks around the name are trimmed.
        QTest::newRow("two members, ticking order") << "  Бэкенд  " << QStringList{"maria@x.ru", "Игорь Петров"} << true
                                                    << R"({"kind":"group","member_ids":["u3","u2"],"title":"Бэкенд"})";
        // The member u2 is clicked first and last, so the second click takes the tick away and
        // only u3 is sent.
        QTest::newRow("ticked and unticked") << "Фронт" << QStringList{"Игорь Петров", "maria@x.ru", "Игорь Петров"} << true
                                             << R"({"kind":"group","member_ids":["u3"],"title":"Фронт"})";
        // In this row and the two after it the dialog closes without a request: a blank name, no
        // member, or a cancel.
        QTest::newRow("empty name") << "   " << QStringList{"maria@x.ru"} << true << "";
        QTest::newRow("nobody ticked") << "Пусто" << QStringList{} << true << "";
        QTest::newRow("cancelled") << "Отмена" << QStringList{"maria@x.ru"} << false << "";
    }
    void groupDialog()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, tick);
        QFETCH(bool, create);
        QFETCH(QString, body);
        _platform->replyJson("POST", "/api/projects/p1/chat/channels", 201, Json{{"id", "g2"}});
        TeamChatView *view = openView();
        TeamChatState *state = view->state();
        // The dialog offers the members known when the test opens it, so they have to be loaded
        // first.
        QTRY_COMPARE(state->members().size(), 2);
        view->findChild<QPushButton *>(QStringLiteral("chat.group.new"))->click();
        QDialog *dialog = nullptr;
        // The dialog is looked up again at each try, and the assignment keeps the one that was
        // found.
        QTRY_VERIFY((dialog = testui::shownDialog(QStringLiteral("chat-group"))));
        QStringList offered;
        for (QCheckBox *box : dialog->findChildren<QCheckBox *>())
            offered << box->text();
        QCOMPARE(offered, (QStringList{"Игорь Петров", "maria@x.ru"}));
        // The dialog looks the same before input in every row, so checking its layout once is
        // enough.
        if (QTest::currentDataTag() == QLatin1String("two members, ticking order"))
            LAYOUT_CHECK(dialog, dialog->size(), QStringLiteral("new group dialog"));
        dialog->findChild<QLineEdit *>(QStringLiteral("chat-group.name"))->setText(name);
        // Clicks go in the order of the list, and a name that occurs twice toggles its box twice.
        for (const QString &who : tick)
            for (QCheckBox *box : dialog->findChildren<QCheckBox *>())
                if (box->text() == who)
                    box->click();
        if (create)
            dialog->findChild<QPushButton *>(QStringLiteral("chat-group.create"))->click();
        else
            dialog->reject();
        QTRY_VERIFY(!testui::shownDialog(QStringLiteral("chat-group")));
        if (body.isEmpty()) {
            QVERIFY(testenv::queuedRun());
            QCOMPARE(state->channel(), QStringLiteral("general"));
            // Messages asked for after the dialog closed: by their load, a group it created would have been sent.
            const int loads = _platform->requestCount("GET", "/api/projects/p1/chat");
            state->select(teamchat::general, QStringLiteral("Общий чат"));
            QVERIFY(_platform->waitForRequests("GET", "/api/projects/p1/chat", loads + 1));
            QVERIFY(testenv::roundTrip(*_platform));
            QCOMPARE(_platform->requestCount("POST", "/api/projects/p1/chat/channels"), 0);
            return;
        }
        // The id comes from the reply to the creation, and with it the new group is opened. That
        // reply has no title, so the one checked below is the trimmed name.
        QTRY_COMPARE(state->channel(), QStringLiteral("g2"));
        QCOMPARE(json::dump(_platform->lastRequest("POST", "/api/projects/p1/chat/channels").json()), body.toUtf8());
        QCOMPARE(state->title(), name.trimmed());
    }

    void attachmentGoesToATemporaryFile()
    {
        // Control bytes sit among the letters, so a conversion on the way to the disk would show
        // up in the comparison.
        const QByteArray bytes = QByteArray("# Заметки\n\x01\x02 бинарные байты\n", 30);
        _platform->reply("GET", "/api/projects/p1/chat/file/m5", 200, bytes);
        QStringList previews;
        // Stands in for the preview and notes its title and path. It holds a reference to the
        // local list, and cleanup() removes the hook after the test.
        TeamChatView::hooks().showFilePreview.install([&previews](QWidget *, QString title, QString file) -> QCoro::Task<void> {
            previews << title + QLatin1Char('|') + file;
            co_return;
        });
        TeamChatView *view = openView();
        TeamChatState *state = view->state();
        QTRY_COMPARE(state->messages().size(), 5);
        auto *list = view->findChild<QListView *>(QStringLiteral("chat.messages"));
        auto *bubbles = qobject_cast<TeamChatBubbleDelegate *>(list->itemDelegate());
        // Row 4 is m5, the message with a file.
        const QModelIndex last = list->model()->index(4, 0);
        list->scrollTo(last);
        QVERIFY(testenv::queuedRun());
        // The option is filled in as the list would do it for painting. Its rectangle is in
        // viewport coordinates, so the chip taken from the layout can be clicked on the viewport
        // directly.
        QStyleOptionViewItem option;
        option.initFrom(list);
        option.widget = list;
        option.rect = list->visualRect(last);
        const QRect chip = bubbles->layoutOf(option, last).chip;
        QVERIFY(!chip.isEmpty());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, chip.center());
        // Only the last part of the sent name is used for the file: "../черновики/заметки.md" is
        // stored as "заметки.md" in the temporary folder, while the preview's title keeps the full
        // name.
        const QString file = QDir::toNativeSeparators(QDir(QDir::tempPath()).filePath(QStringLiteral("заметки.md")));
        QTRY_COMPARE(previews, (QStringList{"../черновики/заметки.md|" + file}));
        QFile stored(file);
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), bytes);
        // Following the name as sent would have put the file beside the temporary folder instead
        // of inside it.
        QVERIFY(!QFile::exists(QDir::tempPath() + QStringLiteral("/../черновики/заметки.md")));

        // The reply has no body and so no detail, which leaves the HTTP status as the message to
        // show.
        _platform->reply("GET", "/api/projects/p1/chat/file/m5", 404);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, chip.center());
        QTRY_COMPARE(lastSnack(_window.get()), QStringLiteral("HTTP 404"));
        QCOMPARE(previews.size(), 1);
    }

    void bubblesSitOnTheirSenderSide()
    {
        TeamChatView *view = openView();
        QTRY_COMPARE(view->state()->messages().size(), 5);
        auto *list = view->findChild<QListView *>(QStringLiteral("chat.messages"));
        auto *bubbles = qobject_cast<TeamChatBubbleDelegate *>(list->itemDelegate());
        QVERIFY(testenv::queuedRun());
        // Reads the geometry a row has now; visualRect() is asked at each call because it depends
        // on the scroll position.
        const auto bubble = [&](int row) {
            QStyleOptionViewItem option;
            option.initFrom(list);
            option.widget = list;
            option.rect = list->visualRect(list->model()->index(row, 0));
            return bubbles->layoutOf(option, list->model()->index(row, 0));
        };
        // The side is judged by the left edge: a bubble of someone else starts left of the middle
        // of the viewport, an own one right of it.
        const int middle = list->viewport()->width() / 2;
        QVERIFY(bubble(0).bubble.right() < middle + TeamChatBubbleDelegate::maxBubbleWidth / 2);
        QVERIFY(bubble(0).bubble.left() < middle);
        QVERIFY(!bubble(0).sender.isEmpty());
        // Own: on the right, without a sender line.
        QVERIFY(bubble(1).bubble.left() > middle);
        QVERIFY(bubble(1).sender.isEmpty());
        // The agent's with the user's own id: on the left, as the agent's.
        QVERIFY(bubble(2).bubble.left() < middle);
        QVERIFY(!bubble(2).sender.isEmpty());
        for (int row = 0; row < 5; ++row)
            QVERIFY(bubble(row).bubble.width() <= TeamChatBubbleDelegate::maxBubbleWidth);
        LAYOUT_CHECK(_window.get(), layoutcheck::windowSize, QStringLiteral("team chat"));
        testshots::shoot(_window.get(), QStringLiteral("team-chat"));
    }

    // A long message never holds up the window: it is laid out off the thread while its beginning
    // stands in, once for the view's width, not again for every move of the mouse; the list stays at
    // its end when the message's height arrives.
    void longMessageNeverFreezesTheChat()
    {
        // Each line has 44 characters with its break, so 24,000 of them make a text of 1,056,000
        // characters.
        const std::string body = QStringLiteral("Отчёт о сборке: шаг готов, проверки прошли.\n").repeated(24000).toStdString();
        _platform->replyJson("GET", "/api/projects/p1/chat", 200,
                             items({message("m1", "u2", "Короткое"), message("m2", "u3", body.c_str())}));
        // Started before the view opens, so that a stall while the messages load and are first
        // laid out is measured too.
        UiStallMeter meter;
        TeamChatView *view = openView();
        auto *list = view->findChild<QListView *>(QStringLiteral("chat.messages"));
        auto *bubbles = qobject_cast<TeamChatBubbleDelegate *>(list->itemDelegate());
        QVERIFY(bubbles);
        // Watched before the first event runs: a quick layout must not slip past the spy.
        QSignalSpy laidOut(bubbles, &TeamChatBubbleDelegate::laidOut);
        QTRY_COMPARE(view->state()->messages().size(), 2);
        // Having no layout under way is also true before one has begun, so the signal must have
        // been seen as well.
        QTRY_VERIFY_WITH_TIMEOUT(!laidOut.isEmpty() && bubbles->shaping() == 0, 60000);
        QTRY_COMPARE(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
        // Five moves, from (40, 60) to (120, 120), each followed by a run of the event loop. A
        // layout repeated for a move would add to the longest stall.
        for (int move = 0; move < 5; ++move) {
            const QPointF at(40 + move * 20, 60 + move * 15);
            QMouseEvent event(QEvent::MouseMove, at, list->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(list->viewport(), &event);
            QCoreApplication::processEvents();
        }
        QVERIFY2(meter.longest() < stallBound(300), qPrintable(QStringLiteral("the UI thread stood still for %1 ms").arg(meter.longest())));
        QStyleOptionViewItem option;
        option.initFrom(list);
        option.widget = list;
        const QModelIndex index = list->model()->index(1, 0);
        option.rect = list->visualRect(index);
        // The laid-out beginning, not the stand-in's estimate of the whole.
        const TeamChatBubbleDelegate::Layout laid = bubbles->layoutOf(option, index);
        // A row ends before 32,767 px. Even at 2 px each the 24,000 lines would need 48,000 px, so
        // only the beginning can be in the bubble.
        QVERIFY(laid.body.height() > 2000 && laid.bubble.bottom() < 32767);
        // The link to the whole message takes up space only when the bubble shows a part of it.
        QVERIFY(!laid.whole.isEmpty());
    }

    // A message taller than a list row can be (32,767 px) shows its beginning in a bubble that fits a
    // row, and the link under it opens the whole message.
    void hugeMessageOpensWhole()
    {
        // The last line differs from the rest, so a copy that lost its end would not compare
        // equal.
        const QString body = QStringLiteral("Строка журнала сборки номер семь.\n").repeated(30000) + QStringLiteral("Конец журнала.");
        const std::string bytes = body.toStdString();
        _platform->replyJson("GET", "/api/projects/p1/chat", 200, items({message("m1", "u2", bytes.c_str())}));
        TeamChatView *view = openView();
        auto *list = view->findChild<QListView *>(QStringLiteral("chat.messages"));
        auto *bubbles = qobject_cast<TeamChatBubbleDelegate *>(list->itemDelegate());
        QVERIFY(bubbles);
        // Watched before the first event runs; no layout under way is not yet a layout done.
        QSignalSpy laidOut(bubbles, &TeamChatBubbleDelegate::laidOut);
        QTRY_COMPARE(view->state()->messages().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!laidOut.isEmpty() && bubbles->shaping() == 0, 60000);
        QCoreApplication::processEvents();
        const QModelIndex index = list->model()->index(0, 0);
        QStyleOptionViewItem option;
        option.initFrom(list);
        option.widget = list;
        option.rect = list->visualRect(index);
        const TeamChatBubbleDelegate::Layout layout = bubbles->layoutOf(option, index);
        QVERIFY2(layout.bubble.bottom() < 32767, qPrintable(QStringLiteral("a bubble of %1 px").arg(layout.bubble.height())));
        QVERIFY(!layout.whole.isEmpty());
        // The link has to lie inside the bubble: the row is only as tall as the bubble needs, and
        // a link outside could not be clicked.
        QVERIFY(layout.bubble.contains(layout.whole));
        list->scrollToBottom();
        QCoreApplication::processEvents();
        // Scrolling moved the row, so its rectangle and the link's place are read again. The link
        // sits at the foot of a very tall bubble and was out of the viewport before.
        option.rect = list->visualRect(index);
        const QRect link = bubbles->layoutOf(option, index).whole;
        QVERIFY(list->viewport()->rect().contains(link.center()));
        // Catches file URLs while it lives, so the click hands its URL to the test instead of
        // starting a desktop program.
        auto opened = std::make_unique<testui::UrlCatcher>(QStringList{"file"});
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, link.center());
        QVERIFY(QTest::qWaitFor([&] { return !opened->urls.isEmpty(); }, 10000));
        // Copied out before the reset, since the list of URLs is gone with the catcher.
        const QUrl cut = opened->urls.first();
        opened.reset();
        QFile file(cut.toLocalFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The opened file holds the complete text, including the part the bubble leaves out.
        QCOMPARE(QString::fromUtf8(file.readAll()), body);
        testshots::shoot(_window.get(), QStringLiteral("team-chat-cut-message"));
    }

    // A narrower window wraps every bubble again, and each row below moves down with it.
    void narrowingKeepsRowsApart()
    {
        const std::string text = "Проверил сборку на стенде: вход по коду работает, письма уходят, оплата картой проходит "
                                 "с первого раза, отчёт о тестах приложил к задаче и отметил, что осталось доделать.";
        Json list = Json::array();
        // Every third message, starting with the first, is the user's own: 10 of the 30 stand on
        // the right and 20 on the left.
        for (int i = 0; i < 30; ++i)
            list.push_back(message(std::to_string(i).c_str(), i % 3 ? "u2" : "me", text.c_str()));
        _platform->replyJson("GET", "/api/projects/p1/chat", 200, items(list));
        TeamChatView *view = openView();
        QTRY_COMPARE(view->state()->messages().size(), 30);
        LAYOUT_CHECK(_window.get(), layoutcheck::windowSize, QStringLiteral("team chat"));
        // Narrowed as a user narrows it, once while the chat is on show and once while another section
        // is, without a change of theme (which lays every list out again by itself).
        QWidget other;
        _window->addWidget(&other);
        // At 700 the chat is on show while the window narrows. At 680 the other page is, so the
        // chat gets its new width only when it comes back.
        for (const int width : {700, 680}) {
            if (width == 680)
                _window->setCurrentWidget(&other);
            _window->setFixedSize(width, 720);
            QCoreApplication::processEvents();
            _window->setCurrentWidget(view);
            // Rows are checked only once the view has really taken the new width; before that the
            // old layout would be judged.
            QVERIFY(QTest::qWaitFor([&] { return view->width() == width; }, 2000));
            QCoreApplication::processEvents();
            const QStringList found = layoutcheck::defects(_window.get());
            QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
        }
        // The other page is a local object: it is taken out here and destroyed at the return,
        // before cleanup() deletes the window and its children.
        _window->removeWidget(&other);
    }

    void emptyChannelAndErrorLayout()
    {
        // A standing reply, so each load fails and no messages ever arrive. The error notice and
        // the label of the empty chat then have to fit the window together.
        _platform->replyJson("GET", "/api/projects/p1/chat", 500, Json{{"detail", "Платформа перезапускается"}});
        TeamChatView *view = openView();
        QTRY_COMPARE(view->state()->error(), QStringLiteral("Платформа перезапускается"));
        QVERIFY(view->findChild<QLabel *>(QStringLiteral("chat.empty"))->isVisible());
        LAYOUT_CHECK(_window.get(), QSize(900, 560), QStringLiteral("team chat, failed load"));
        testshots::shoot(_window.get(), QStringLiteral("team-chat-error"));
    }

    void reloadsOnTheProjectSocket()
    {
        // Shortens the wait before another connection attempt, so that a socket which fails at
        // first is tried again well within the time the checks below allow.
        ProjectSockets::limits().reconnect = 200ms;
        ProjectScreenState screen(project(), QStringLiteral("me"));
        screen.start();
        TeamChatView *view = openView(&screen);
        QTRY_COMPARE(view->state()->messages().size(), 5);
        // A push reaches only clients already connected, so the first one has to wait for the
        // socket.
        QVERIFY(_platform->waitForWsClients(1));
        const int loads = _platform->requestCount("GET", "/api/projects/p1/chat");
        // Changed before the push, because the reload it causes may follow at once and must find
        // the new list.
        _platform->replyJson("GET", "/api/projects/p1/chat", 200, items({message("m9", "u2", "новое")}));
        // The message belongs to the internal channel while the common chat is open, and the open
        // chat is reloaded all the same.
        _platform->wsPushJson(Json{{"type", "chat.message"}, {"payload", {{"author_id", "u2"}, {"body", "новое"}, {"channel", "internal"}}}});
        QTRY_COMPARE(_platform->requestCount("GET", "/api/projects/p1/chat"), loads + 1);
        QTRY_COMPARE(view->state()->messages().size(), 1);
        _platform->wsPushJson(Json{{"type", "doc.updated"}, {"payload", Json::object()}});
        // A message after it on the same socket reloads: by then a reload of the first would have gone out.
        _platform->replyJson("GET", "/api/projects/p1/chat", 200, items({message("m9", "u2", "новое"), message("m10", "u2", "ещё")}));
        _platform->wsPushJson(Json{{"type", "chat.message"}, {"payload", {{"author_id", "u2"}, {"body", "ещё"}, {"channel", "internal"}}}});
        QTRY_COMPARE(view->state()->messages().size(), 2);
        // One reload for each of the two chat messages and none for doc.updated between them.
        QCOMPARE(_platform->requestCount("GET", "/api/projects/p1/chat"), loads + 2);
        // The screen is a local object and is destroyed when the test returns, before cleanup()
        // deletes the window, so the view that was given its address has to go first.
        delete view;
    }
};

TRELK_TEST_MAIN(TestTeamChatView)
#include "test_team_chat_view.moc"
