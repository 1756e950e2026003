// The build step's blocks over a build, agent team and chat engines whose state the test sets: the plan
// checklist and its workers, the now-line, the scope notice, the agent rows with their marks and
// buttons, the message to an agent (clarification or message), the retry through the journal row, the
// current turn with a check's output read from a real repository, the agent, mode and limit lines, the
// missing-agent box, the question card, the launch of a built version with its next hint, the jump to
// the design step, and every card under the layout check in both themes with long Russian texts.
#include "core/app_settings.h"
#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "express_tab_fixture.h"
#include "fake_express_run.h"
#include "fake_platform.h"
#include "git_repos.h"
#include "layout_check.h"
#include "services/agents/ai_routing.h"
#include "core/throttled_listenable.h"
#include "services/coding_chats/coding_service.h"
#include "services/local_run/version_runs.h"
#include "services/express/express_build.h"
#include "services/express/express_build_registry.h"
#include "services/platform_client/api_error.h"
#include "shown_widgets.h"
#include "queued_run.h"
#include "test_env.h"
#include "ui_stall.h"
#include "ui/common/app_style.h"
#include "ui/common/bounded_text_view.h"
#include "ui/common/navigator.h"
#include "ui/express/express_frame_blocks.h"
#include "ui/express/express_frame_facts.h"
#include "ui/express/express_screen.h"
#include "ui/express/express_screen_state.h"
#include "ui/express/express_step_card.h"
#include "ui/express/express_step_parts.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <memory>

using expressframe::AgentFacts;
using expressframe::BuildFacts;
using expressframe::LaneFacts;
using expressframe::QuestionFacts;
using expressframe::TeamFacts;

namespace {

// One path serves the first load and the later reloads of the state; a case that counts reloads
// counts the GET requests sent here.
const QString frameExpressPath = QStringLiteral("/api/projects/p1/express");

// A sentence long enough to wrap at the tested widths, used for titles, notes, questions and
// reports in the layout cases.
const QString frameLong = QStringLiteral(
    "Пациент выбирает клинику, специальность и врача, видит свободные окна на две недели вперёд и подтверждает запись кодом из SMS");

// Makes version 2 with revision "r-7". Keys from `extra` replace whole top-level values and are
// not merged: an extra "build" with lanes, as in remoteTeam(), drops the build with plan_md that
// was set first.
Json frameVersion(const char *state, const std::string &plan = {}, Json extra = Json::object())
{
    Json version{{"number", 2}, {"state", state}, {"revision", "r-7"}, {"build", {{"plan_md", plan}}}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        version[it.key()] = it.value();
    return version;
}

// Searches the whole subtree for widgets of type T. A null QString as the name matches every name,
// which frameButton() uses. A null root gives an empty list, so a block that was not built fails a
// comparison of texts and does not crash the test.
template<typename T>
QList<T *> frameAll(QWidget *root, const QString &name)
{
    return root ? root->findChildren<T *>(name) : QList<T *>();
}

QStringList frameTexts(QWidget *root, const QString &name)
{
    QStringList out;
    for (QLabel *label : frameAll<QLabel>(root, name))
        out << label->text();
    return out;
}

// A mark is a QLabel when it shows an icon and another kind of widget when it turns as a ring, so
// the search goes by the common base class and finds both in order.
QStringList frameTips(QWidget *root, const QString &name)
{
    QStringList out;
    for (QWidget *mark : frameAll<QWidget>(root, name))
        out << mark->toolTip();
    return out;
}

// Returns the first button with exactly this text or null. Null is a result of its own here:
// several cases use it to prove that an action is not offered.
QPushButton *frameButton(QWidget *root, const QString &text)
{
    for (QPushButton *button : frameAll<QPushButton>(root, QString()))
        if (button->text() == text)
            return button;
    return nullptr;
}

// Types text of any alphabet as key presses.
void frameType(QWidget *field, const QString &text)
{
    // The letters are Cyrillic and have no matching key code, so each press carries its text with
    // an unknown key; a line edit inserts the text of the event. The event is sent straight to the
    // given field, wherever the keyboard focus is.
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(field, &press);
    }
}

// The colour of a mark's icon: its most opaque pixel.
QColor frameInk(QWidget *mark)
{
    // A turning ring has no icon, so the result for it is an invalid colour.
    auto *label = qobject_cast<QLabel *>(mark);
    if (!label)
        return {};
    // This format holds colours that are not multiplied by alpha, so a half-transparent edge pixel
    // keeps the icon's real colour. Taking the most opaque pixel then skips the background and
    // most of the smoothing.
    const QImage image = label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    QColor best(0, 0, 0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QColor at = image.pixelColor(x, y); at.alpha() > best.alpha())
                best = at;
    // Callers compare the colour alone; the icon's strongest pixel may still be slightly
    // transparent.
    best.setAlpha(255);
    return best;
}

// An agent with a live session and nothing wrong, idle unless asked otherwise. Its default source
// "agent/main" is also the source of the journal row that limitCard() sets up for the retry.
AgentFacts frameAgent(bool busy = false, const QString &source = QStringLiteral("agent/main"))
{
    AgentFacts agent;
    agent.busy = busy;
    agent.source = source;
    agent.live = true;
    agent.activityLabel = QStringLiteral("Claude Code");
    return agent;
}

} // namespace

// The cases do not run a real agent. They fill _facts, the installed source hands those facts to
// the blocks, and every action a block takes is written to _calls. A typical case loads a state,
// draws one block with shown(), reads its texts and buttons by object name, clicks, and compares
// the log.
class TestExpressFrame : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    AppSettings *_settings = nullptr;
    std::unique_ptr<QStackedWidget> _window;
    std::unique_ptr<Navigator> _navigator;
    // Used by the cases that draw single blocks. The cases that open a whole ExpressScreen work
    // with that screen's own state and leave this empty.
    std::unique_ptr<ExpressScreenState> _state;
    // Read anew and copied whenever a block asks for facts. A case can therefore change it and
    // draw again, but widgets already drawn keep what they were built from.
    BuildFacts _facts;
    // One text per call in the order of the calls, such as "say d|text" or "resume 2", so that a
    // single comparison checks the action, its arguments, the order and the absence of other
    // calls.
    QStringList _calls;
    bool _sent = true;
    // Runs inside the answer callback after the call was recorded and is expected to throw; an
    // empty function lets the answer succeed.
    std::function<void()> _answerFailure;
    QList<Json> _journal;
    // The window of the block drawn last. It is replaced by the next call of shown(), and the
    // widgets of the former block die with it.
    std::unique_ptr<QWidget> _host;

    // Loads a state with the given version and the readiness step in `next`, and keeps it in
    // _state. Null means that no load came within ten seconds. The reply is registered before the
    // state is constructed, because the state begins to load on its own.
    ExpressScreenState *frameState(const Json &version, const char *next = "building")
    {
        _platform.replyJson("GET", frameExpressPath, 200,
                            Json{{"version", version}, {"versions", Json::array()}, {"readiness", {{"step", next}}}, {"branch", "express/v2"}});
        _state = std::make_unique<ExpressScreenState>(Project{.id = QStringLiteral("p1"), .name = QStringLiteral("Клиника"), .flow = QStringLiteral("express")});
        // Blocks open their dialogs and messages through this navigator. The state holds a plain
        // pointer to it, which is why cleanup() destroys the state first.
        _state->links().setNavigator(_navigator.get());
        if (!QTest::qWaitFor([this] { return _state->state().has_value(); }, 10000))
            return nullptr;
        return _state.get();
    }

    // The block in a column of a shown window 640 px wide.
    QWidget *shown(const std::function<QWidget *(QWidget *)> &block)
    {
        // Replacing the host deletes the previous block, so any pointer into it from an earlier
        // call is dead after this line. Cases that draw twice fetch their widgets again from the
        // new result.
        _host = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(_host.get());
        // The host is passed as the parent, so the block belongs to it. A block with nothing to
        // show returns null, and that null is handed on to the case.
        QWidget *made = block(_host.get());
        if (made)
            column->addWidget(made);
        column->addStretch(1);
        _host->resize(640, 720);
        _host->show();
        // Lets the layout and the show events run, so that visibility can be read as soon as the
        // call returns.
        QCoreApplication::processEvents();
        return made;
    }

    // Connects the blocks to this object's fields. The callbacks hold `this`, so cleanup()
    // replaces the source with an empty one after each case. Calls are logged before any failure
    // is raised, so a refused call is still seen in the log.
    void installSource()
    {
        expressframe::Source &source = expressframe::source();
        source.facts = [this](ExpressScreenState *) { return _facts; };
        // Writes the lane before the text; an empty lane is the main agent. The returned _sent
        // plays the build's answer, where false means that the message was not taken.
        source.say = [this](ExpressScreenState *, QString text, QString lane) -> QCoro::Task<bool> {
            _calls << QStringLiteral("say ") + lane + QLatin1Char('|') + text;
            co_return _sent;
        };
        source.clarify = [this](ExpressScreenState *, QString text) -> QCoro::Task<void> {
            _calls << QStringLiteral("clarify ") + text;
            co_return;
        };
        // A journal row whose detail is "refuse" stands for a turn the platform rejects: the call
        // is logged, then an error with status 409 is thrown, and its message has to reach the
        // state's error.
        source.retryTurn = [this](ExpressScreenState *, Json row) -> QCoro::Task<void> {
            _calls << QStringLiteral("retry ") + json::string(row, "source");
            if (json::string(row, "detail") == QLatin1String("refuse"))
                throw ApiError(409, QStringLiteral("Поручение уже выполнено на другой машине"));
            co_return;
        };
        source.answer = [this](ExpressScreenState *, QString question, QString answer) -> QCoro::Task<void> {
            _calls << QStringLiteral("answer ") + question + QLatin1Char('|') + answer;
            if (_answerFailure)
                _answerFailure();
            co_return;
        };
        source.retryReports = [this](ExpressScreenState *) -> QCoro::Task<void> {
            _calls << QStringLiteral("reports");
            co_return;
        };
        source.refreshQuestions = [this](ExpressScreenState *) -> QCoro::Task<void> {
            _calls << QStringLiteral("refresh");
            co_return;
        };
        source.resume = [this](ExpressScreenState *, int version) -> QCoro::Task<void> {
            _calls << QStringLiteral("resume ") + QString::number(version);
            co_return;
        };
        // Returns the list as it is at the time of the call, so rows added in the middle of a case
        // are seen by the next retry.
        source.journal = [this] { return _journal; };
    }

    // Types into the message dialog and sends it; false when no dialog came.
    bool sendInDialog(const std::optional<QString> &text)
    {
        // The dialog is opened by a coroutine and appears some time after the click that caused
        // it, so it has to be waited for.
        if (!QTest::qWaitFor([] { return testui::shownDialog(QStringLiteral("express-say")) != nullptr; }, 5000))
            return false;
        QDialog *dialog = testui::shownDialog(QStringLiteral("express-say"));
        auto *field = dialog->findChild<QPlainTextEdit *>(QStringLiteral("express-say.text"));
        // Without a text the field keeps what the dialog put there, which is how the prepared
        // "continue" message is tested.
        if (text)
            field->setPlainText(*text);
        dialog->findChild<QPushButton *>(QStringLiteral("express-say.send"))->click();
        return true;
    }

    // The express tab of a building version with one open question of the agent, its field shown.
    ExpressScreen *questionScreen(const Project &project)
    {
        _facts.questionScope = QStringLiteral("scope-1");
        // The two flags after the question say that its answer is being sent and that the platform
        // has registered it. With false and true the card can be answered, so the field is
        // present.
        _facts.questions = {QuestionFacts{Json{{"text", "Какой цвет кнопок?"}}, false, true}};
        _platform.replyJson("GET", frameExpressPath, 200,
                            Json{{"version", frameVersion("building")}, {"versions", Json::array()}, {"readiness", {{"step", "building"}}},
                                 {"branch", "express/v2"}});
        auto *screen = new ExpressScreen(project, _navigator.get());
        _navigator->push(screen);
        if (!QTest::qWaitFor([screen] { return bool(screen->state()->state()); }, 5000))
            return nullptr;
        // The agent's question is drawn inside step 4, so that step is opened explicitly before
        // the field is looked for.
        screen->state()->marks().toggleStep(4, true);
        if (!QTest::qWaitFor([screen] { return screen->findChild<QLineEdit *>(QStringLiteral("express.question.field")) != nullptr; }, 5000))
            return nullptr;
        return screen;
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
        // The user id "u-1" is the owner in the cases about the agreement of the plan; a version
        // owned by "u-2" belongs to someone else.
        QVERIFY(testenv::awaitVoid(_settings->setUserId(QStringLiteral("u-1"))));
    }

    // Gives each case a new window and navigator and puts the facts, the log and the failure
    // switches back to a calm state: an idle main agent, messages accepted, no journal rows.
    // Without that, a team or a question from one row would show up in the next.
    void init()
    {
        _platform.clearReplies();
        _platform.clearRequests();
        // Must follow the clearing above, which would otherwise remove these replies as well.
        expresstab::replySideCalls(_platform);
        _window = std::make_unique<QStackedWidget>();
        _window->resize(layoutcheck::windowSize);
        _window->show();
        _navigator = std::make_unique<Navigator>(_window.get());
        _facts = BuildFacts{};
        _facts.main = frameAgent();
        _calls.clear();
        _sent = true;
        _answerFailure = {};
        _journal.clear();
        installSource();
    }

    // Takes things down from the user of a pointer to its target: dialogs first, then the drawn
    // block that refers to the state, the state that refers to the navigator, the navigator built
    // on the window, and the window last. The global source, hooks, clock and folder setting are
    // reset afterwards, since they would outlive the case.
    void cleanup()
    {
        testui::rejectShownDialogs();
        _host.reset();
        _state.reset();
        _navigator.reset();
        _window.reset();
        expressframe::source() = {};
        ExpressScreenState::hooks() = {};
        // Removes the fixed clock that agentLine() installs; later cases would otherwise measure
        // time from it.
        CodingService::limits() = {};
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(QStringLiteral("p1"), QString())));
    }

    // Who works on which item: only a "todo" item of a building version shows a worker, a moving one a
    // ring, a halted one a pause; an item done in a lane waits for its merge.
    void planTile_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("tips");
        // Lists the workers from top to bottom of the plan. In the "team" row work is also named
        // for the done and the blocked item, but just the two open items appear here.
        QTest::addColumn<QStringList>("workers");
        QTest::addColumn<QString>("title");
        // The current item is taken from the status text "2. Напоминания". Item 10 stays "not
        // started" and no worker is named, because a single agent needs no name.
        QTest::newRow("one agent, the current item") << "solo"
                                                      << QStringList{"Готово — пункт отмечен выполненным", "В работе",
                                                                     "Заблокировано — причина указана в плане или в ходе сборки",
                                                                     "Не начат — ожидает своей очереди или выполнения зависимостей"}
                                                      << QStringList{} << "План версии 2: сделано 1 из 4 · заблокировано 1";
        QTest::newRow("team, working and halted lanes") << "team"
                                                        << QStringList{"Готово — пункт отмечен выполненным", "В работе",
                                                                       "Заблокировано — причина указана в плане или в ходе сборки",
                                                                       "Работа приостановлена — упёрся в лимит Claude"}
                                                        << QStringList{"делает: Дорожка A", "Дорожка B: упёрся в лимит Claude"}
                                                        << "План версии 2: сделано 1 из 4 · заблокировано 1";
        // Item 2 is ready in a lane but its box is still open, so the title goes on counting 1
        // done of 4.
        QTest::newRow("team, done in a lane, not merged") << "ready"
                                                          << QStringList{"Готово — пункт отмечен выполненным", "Сделано в дорожке — ожидает слияния",
                                                                         "Заблокировано — причина указана в плане или в ходе сборки",
                                                                         "Не начат — ожидает своей очереди или выполнения зависимостей"}
                                                          << QStringList{"сделал: Дорожка A · ждёт слияния"}
                                                          << "План версии 2: сделано 1 из 4 · заблокировано 1";
    }
    void planTile()
    {
        QFETCH(QString, mode);
        QFETCH(QStringList, tips);
        QFETCH(QStringList, workers);
        QFETCH(QString, title);
        // The numbers jump from 3 to 10 on purpose: workers are matched by the number written in
        // the plan, and a match by position would miss the last item.
        ExpressScreenState *state = frameState(frameVersion("building", "## Версия 2\n1. [x] Запись\n2. [ ] Напоминания\n3. [!] Оплата\n10. [ ] Отчёты\n"));
        QVERIFY(state);
        if (mode == QLatin1String("solo")) {
            _facts.status = Json{{"current", "2. Напоминания"}, {"state", "building"}};
        } else {
            TeamFacts team;
            team.main = frameAgent();
            if (mode == QLatin1String("team")) {
                // Work named for the done and blocked items must not show.
                team.active = {{"1", LaneWork{"Дорожка C", "working"}}, {"2", LaneWork{"Дорожка A", "working"}},
                               {"3", LaneWork{"Дорожка D", "working"}}, {"10", LaneWork{"Дорожка B", "limit"}}};
            } else {
                team.ready = {{"2", QStringLiteral("Дорожка A")}};
            }
            _facts.team = team;
        }
        QWidget *tile = shown([state](QWidget *parent) { return expresssteps::planTile(state, parent); });
        QVERIFY(tile);
        // The key ends with the version number. The items are listed in an opened section, so the
        // tile is drawn a second time after the mark is set; the first tile no longer exists by
        // then.
        state->marks().setSectionOpen(QStringLiteral("express-plan-2"), true);
        tile = shown([state](QWidget *parent) { return expresssteps::planTile(state, parent); });
        QCOMPARE(frameTexts(tile, "express.plan.title"), QStringList{title});
        QCOMPARE(frameTips(tile, "express.plan.mark"), tips);
        QCOMPARE(frameTexts(tile, "express.plan.worker"), workers);
        int rings = 0;
        // Adds 1 for every mark that is not a label, that is, for each ring. In the "team" row
        // item 2 works and turns, while item 10 is halted by a limit and shows a still icon, so
        // the sum is 1; in the "ready" row nothing turns.
        for (QWidget *mark : frameAll<QWidget>(tile, "express.plan.mark"))
            rings += !qobject_cast<QLabel *>(mark);
        QCOMPARE(rings, mode == QLatin1String("ready") ? 0 : 1);
    }

    // An empty plan shows only while the version is built and the agent plans or runs here.
    void emptyPlan_data()
    {
        QTest::addColumn<QString>("versionState");
        QTest::addColumn<QString>("statusState");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("line");
        // Either sign is enough while the version is built: a status of "planning", or a build
        // that runs on this machine. With neither, the tile is absent altogether and the function
        // returns null.
        QTest::newRow("building, planning") << "building" << "planning" << false << true;
        QTest::newRow("building, runs here") << "building" << "" << true << true;
        QTest::newRow("building, elsewhere") << "building" << "" << false << false;
        // Both signs are present here, and still nothing is shown, because the version is not in
        // the building state.
        QTest::newRow("interview, planning") << "interview" << "planning" << true << false;
    }
    void emptyPlan()
    {
        QFETCH(QString, versionState);
        QFETCH(QString, statusState);
        QFETCH(bool, running);
        QFETCH(bool, line);
        // The temporary byte array lives until the end of this statement, and frameVersion() has
        // copied the text into the JSON value by then.
        ExpressScreenState *state = frameState(frameVersion(versionState.toUtf8().constData()));
        QVERIFY(state);
        _facts.running = running;
        _facts.status = Json{{"state", statusState.toStdString()}};
        QWidget *tile = shown([state](QWidget *parent) { return expresssteps::planTile(state, parent); });
        QCOMPARE(tile != nullptr, line);
        if (line)
            QCOMPARE(qobject_cast<QLabel *>(tile)->text(), QStringLiteral("План версии 2 агент ещё пишет — появится здесь."));
    }

    // The now-line: the current item without a team, the numbers in work as integers with one.
    void nowLine_data()
    {
        // Each row carries its build as JSON text, which the case parses back before the call.
        QTest::addColumn<QByteArray>("build");
        QTest::addColumn<bool>("team");
        QTest::addColumn<QString>("line");
        QTest::newRow("solo") << json::dump(Json::object()) << false << " · сейчас: 3. Оплата";
        // The keys are given as 10 and 2. Sorted as text they would read "10, 2"; compared as
        // numbers they give "2, 10".
        QTest::newRow("team, 2 before 10") << json::dump(Json::object()) << true << " · в работе: 2, 10";
        // There is no local team here, so the numbers come from the platform's lanes. Their order
        // is 10, x, 4 and the line shows x, 4, 10: an item that is not a number goes before the
        // numbers.
        QTest::newRow("platform lanes") << json::dump(Json{{"lanes", {{{"item", "10"}, {"title", "A"}}, {{"item", "x"}, {"title", "B"}}, {{"item", "4"}}}}})
                                        << false << " · в работе: x, 4, 10";
        // Lanes exist but none names an item, so the line is empty; it does not fall back to the
        // current item "3. Оплата" from the status.
        QTest::newRow("platform lanes without items") << json::dump(Json{{"lanes", {{{"id", "a"}, {"title", "A"}}}}}) << false << "";
    }
    void nowLine()
    {
        QFETCH(QByteArray, build);
        QFETCH(bool, team);
        QFETCH(QString, line);
        if (team) {
            TeamFacts shown;
            // A lane that is merging counts as work in progress just like one that is working.
            shown.active = {{"10", LaneWork{"A", "working"}}, {"2", LaneWork{"B", "merging"}}};
            _facts.team = shown;
        }
        QCOMPARE(expressframe::nowLine(_facts, Json{{"current", "3. Оплата"}}, *json::parse(build)), line);
    }

    // The scope notice informs; it offers the agreement only to the owner on the building machine.
    void scopeNotice_data()
    {
        QTest::addColumn<bool>("owner");
        QTest::newRow("owner on this machine") << true;
        QTest::newRow("someone else") << false;
    }
    void scopeNotice()
    {
        QFETCH(bool, owner);
        // The device is this machine in both rows, so the owner is the one thing that differs and
        // alone decides about the button.
        Json extra{{"owner_id", owner ? "u-1" : "u-2"},
                   {"device_id", _settings->deviceId().toStdString()},
                   {"accepted_plan_md", "## Версия 2\n1. [ ] Запись\n2. [ ] Напоминания\n3. [ ] Оплата\n"}};
        // The accepted plan has items 1, 2 and 3, the working plan 1 and 4. The notice therefore
        // says three against two and names 2 and 3 as missing; the new item 4 is not listed.
        ExpressScreenState *state = frameState(frameVersion("building", "## Версия 2\n1. [x] Запись\n4. [ ] Отчёты\n", extra));
        QVERIFY(state);
        QWidget *notice = shown([state](QWidget *parent) { return expresssteps::scopeNotice(state, parent); });
        QVERIFY(notice);
        QCOMPARE(frameTexts(notice, "express.scope.text"),
                 QStringList{"Принятый план: 3 пункта. Рабочий план: 2. Отсутствуют принятые пункты: 2, 3."});
        QCOMPARE(frameButton(notice, "Согласовать изменение плана") != nullptr, owner);
    }

    // The agent rows: a ring while a turn runs unless the agent asks; the mark's tooltip; the buttons
    // by state, disabled while the agent's own engine is busy.
    void agentRows()
    {
        // Puts one agent in each interesting combination side by side: a busy main agent, a lane
        // at its limit whose engine is still busy, a busy lane that asks, an idle lane with open
        // questions, and a lane whose login has expired. The checks below address the rows by
        // index in this order, 0 for the main agent and 1 to 4 for the lanes.
        ExpressScreenState *state = frameState(frameVersion("building"));
        QVERIFY(state);
        TeamFacts team;
        team.state = QStringLiteral("working");
        team.mainLine = QStringLiteral("сводит дорожки");
        team.main = frameAgent(true);
        team.main.activity = QStringLiteral("Bash");
        // Busy and asking at once: the question wins over the running turn, so this lane shows a
        // still icon instead of a ring.
        AgentFacts asking = frameAgent(true, "agent/b");
        asking.asking = true;
        AgentFacts idleAsking = frameAgent(false, "agent/c");
        idleAsking.asking = true;
        team.lanes = {LaneFacts{"a", "Дорожка A", "пункт 2: Напоминания · сделано 1 из 3", "limit", frameAgent(true, "agent/a"), {}},
                      LaneFacts{"b", "Дорожка B", "работает", "working", asking, {}},
                      LaneFacts{"c", "Дорожка C", "ждёт поручения", "idle", idleAsking,
                                {Json{{"text", "Какой цвет кнопок?"}, {"default", "синий"}}, Json{{"text", "Нужен ли вход по SMS?"}}}},
                      LaneFacts{"d", "Дорожка D", "вход истёк", "login", frameAgent(false, "agent/d"), {}}};
        _facts.team = team;
        // The heading quotes this limit of helpers working at the same time. It is not the number
        // of rows, of which there are four lanes here.
        _facts.agents = 3;
        QWidget *panel = shown([state](QWidget *parent) { return expresssteps::teamWork(state, parent); });
        QVERIFY(panel);
        QCOMPARE(frameTexts(panel, "express.team.heading"), QStringList{"Команда агентов: главный и до 3 помощников одновременно"});
        QCOMPARE(frameTexts(panel, "express.team.title"), (QStringList{"Главный агент", "Дорожка A", "Дорожка B", "Дорожка C", "Дорожка D"}));
        // The mark tells the most urgent thing first: a pending question, then a running turn, and
        // only for an agent with neither the lane's own state. That is why lane A says it is
        // working although its state is "limit", and lane D names the expired login.
        QCOMPARE(frameTips(panel, "express.team.mark"), (QStringList{"Выполняет поручение", "Выполняет поручение", "Ожидает ответа или разрешения",
                                                                    "Ожидает ответа или разрешения", "вход в Claude Code истёк"}));
        QCOMPARE(frameTexts(panel, "express.team.line").first(), QStringLiteral("сводит дорожки · сейчас: Bash"));
        // A default, if the question has one, is added in brackets; the second question has none
        // and ends with its own text.
        QCOMPARE(frameTexts(panel, "express.team.question"),
                 (QStringList{"❓ Какой цвет кнопок? (по умолчанию: синий)", "❓ Нужен ли вход по SMS?"}));
        QList<QWidget *> rows;
        // The main agent's row and the lanes have different object names, so two searches would
        // lose their common order. One walk over all widgets keeps it.
        for (QWidget *row : frameAll<QWidget>(panel, QString()))
            if (row->objectName() == QLatin1String("express.team.main") || row->objectName() == QLatin1String("express.team.lane"))
                rows << row;
        QCOMPARE(rows.size(), 5);
        // Only the asking busy lane has a mark icon; the other busy ones turn.
        QVERIFY(!qobject_cast<QLabel *>(rows[0]->findChild<QWidget *>("express.team.mark")));
        QVERIFY(qobject_cast<QLabel *>(rows[2]->findChild<QWidget *>("express.team.mark")));
        // The colour follows the lane's state, not its pending request.
        const TrelkTokens tokens = TrelkTokens::of(panel->palette());
        // Lane C is idle and gets the muted colour in spite of its question; lane D needs a login
        // and gets the warning colour. Both are compared after legible(), which the marks go
        // through as well.
        QCOMPARE(frameInk(rows[3]->findChild<QWidget *>("express.team.mark")).rgb(), tokens.legible(tokens.muted()).rgb());
        QCOMPARE(frameInk(rows[4]->findChild<QWidget *>("express.team.mark")).rgb(), tokens.legible(TrelkTokens::warning()).rgb());
        // For a lane stopped by a limit the retry takes the place of the message button. It is
        // present but disabled, because the lane's agent is marked as busy.
        QPushButton *retry = frameButton(rows[1], "Повторить");
        QVERIFY(retry && !retry->isEnabled());
        QVERIFY(!frameButton(rows[1], "Написать…"));
        QPushButton *goOn = frameButton(rows[4], "Продолжить…");
        QVERIFY(goOn && goOn->isEnabled());
        // Both lanes ask something, but a message can be written just to the one whose engine is
        // idle.
        QVERIFY(!frameButton(rows[2], "Написать…")->isEnabled());
        QVERIFY(frameButton(rows[3], "Написать…")->isEnabled());
        QVERIFY(frameButton(rows[0], "Чат"));

        // The button opens the message dialog with its text already filled in. Sending it
        // unchanged must address lane "d" by its id and not by its title.
        goOn->click();
        QVERIFY(sendInDialog(std::nullopt));
        QTRY_COMPARE(_calls, QStringList{"say d|Продолжай работу с того места, где остановился."});
    }

    void teamWithoutLanes()
    {
        ExpressScreenState *state = frameState(frameVersion("building"));
        QVERIFY(state);
        // A team without lanes still lists the main agent, and a sentence explains when helpers
        // will appear.
        _facts.team = TeamFacts{};
        QWidget *panel = shown([state](QWidget *parent) { return expresssteps::teamWork(state, parent); });
        QCOMPARE(frameTexts(panel, "express.team.none"), QStringList{"Помощники появятся, когда главный агент напишет план дорожками."});
        QCOMPARE(frameTexts(panel, "express.team.title"), QStringList{"Главный агент"});
    }

    // The platform's team list: the main agent without an arrow, " · сделано" only with a total.
    void remoteTeam()
    {
        // The facts hold no local team in this case, so the rows come from the lanes in the
        // version's build. An empty id marks the main agent, and lane A has a total of 0, for
        // which no progress is written.
        Json lanes = Json::array({Json{{"id", ""}, {"title", "Главный агент"}, {"note", "сводит"}, {"done", 2}, {"total", 5}},
                                  Json{{"id", "a"}, {"title", "Дорожка A"}, {"note", "пишет"}, {"total", 0}},
                                  Json{{"id", "b"}, {"title", "Дорожка B"}, {"note", "ждёт"}, {"done", 1}, {"total", 2}}});
        ExpressScreenState *state = frameState(frameVersion("building", {}, Json{{"build", {{"lanes", lanes}}}}));
        QVERIFY(state);
        QWidget *team = shown([state](QWidget *parent) { return expresssteps::teamWork(state, parent); });
        QVERIFY(team);
        QCOMPARE(frameTexts(team, "express.remoteTeam.entry"),
                 (QStringList{"Главный агент — сводит · сделано 2 из 5", "↳ Дорожка A — пишет", "↳ Дорожка B — ждёт · сделано 1 из 2"}));
        const QList<QLabel *> entries = frameAll<QLabel>(team, "express.remoteTeam.entry");
        // The main agent starts at the edge and the helpers are indented by 22 pixels, in addition
        // to the arrow in their text.
        QCOMPARE(entries[0]->contentsMargins().left(), 0);
        QCOMPARE(entries[1]->contentsMargins().left(), 22);
    }

    // What goes to the agent and what becomes a clarification of the version.
    void sayTo_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("revision");
        QTest::addColumn<bool>("halted");
        QTest::addColumn<QString>("call");
        // The first four rows share one rule: a message that says nothing but "continue", "resume"
        // or "repeat" goes to the agent even while a revision is active. Letter case, surrounding
        // spaces and a closing full stop or exclamation mark do not matter. The text is sent
        // trimmed, but with its case and punctuation kept.
        QTest::newRow("continue with a full stop") << "Продолжай." << "r-7" << false << "say a|Продолжай.";
        QTest::newRow("resume") << "resume" << "r-7" << false << "say a|resume";
        QTest::newRow("capitals, work, exclamation") << "ПРОДОЛЖАЙ РАБОТУ!" << "r-7" << false << "say a|ПРОДОЛЖАЙ РАБОТУ!";
        QTest::newRow("repeat") << "  Повторить  " << "r-7" << false << "say a|Повторить";
        // A halted agent gets a prepared sentence. It counts as a message to go on, so it is not
        // recorded as a clarification although "r-7" is active.
        QTest::newRow("the halted prefill") << QString() << "r-7" << true << "say a|Продолжай работу с того места, где остановился.";
        QTest::newRow("a change while a revision is active") << "Добавь тёмную тему" << "r-7" << false << "clarify Добавь тёмную тему";
        // One addition is enough to make it a change of the agreed work, and it becomes a
        // clarification.
        QTest::newRow("continue and more") << "Продолжай, но без оплаты" << "r-7" << false << "clarify Продолжай, но без оплаты";
        // With no active revision there is nothing to clarify, so the same wish that was a
        // clarification above goes directly to the agent.
        QTest::newRow("no active revision") << "Добавь тёмную тему" << "" << false << "say a|Добавь тёмную тему";
    }
    void sayTo()
    {
        QFETCH(QString, text);
        QFETCH(QString, revision);
        QFETCH(bool, halted);
        QFETCH(QString, call);
        ExpressScreenState *state = frameState(frameVersion("building"));
        QVERIFY(state);
        _facts.activeRevision = revision;
        bool done = false;
        // The lambda has no captures on purpose. A coroutine keeps its parameters in its own
        // frame, while captures would live in the lambda object, which is gone after this
        // statement although the dialog is still being awaited. `finished` refers to a local that
        // lives until the case ends.
        auto saying = [](ExpressScreenState *s, bool stopped, bool &finished) -> QCoro::Task<void> {
            auto dialog = expressframe::sayTo(s, QStringLiteral("a"), QStringLiteral("Дорожка A"), stopped);
            co_await std::move(dialog);
            finished = true;
        }(state, halted, done);
        QVERIFY(sendInDialog(halted ? std::nullopt : std::optional<QString>(text)));
        QTRY_VERIFY(done);
        QCOMPARE(_calls, QStringList{call});
        // A clarification does not go to the agent at once, so the user is told where to find it;
        // a plain message leaves no such note to check.
        if (call.startsWith(QLatin1String("clarify")))
            QCOMPARE(state->operations().success(), QStringLiteral("Уточнение записано. Проверьте его в блоке «Требует действия» вверху Экспресса."));
    }

    // A message the build refuses shows the build's reason, or that the agent works.
    void sayRefused_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("shown");
        QTest::newRow("with a reason") << "План ждёт подтверждения" << "План ждёт подтверждения";
        // An empty reason from the build is replaced by the general text that the agent is
        // working.
        QTest::newRow("without") << "" << "Агент сейчас работает — дождитесь конца хода";
    }
    void sayRefused()
    {
        QFETCH(QString, status);
        QFETCH(QString, shown);
        ExpressScreenState *state = frameState(frameVersion("building"));
        QVERIFY(state);
        // The build now declines the message. The text for the user comes from the statusText
        // fact, not from the failed call.
        _sent = false;
        _facts.statusText = status;
        bool done = false;
        auto saying = [](ExpressScreenState *s, bool &finished) -> QCoro::Task<void> {
            auto dialog = expressframe::sayTo(s, QString(), QStringLiteral("Главный агент"), false);
            co_await std::move(dialog);
            finished = true;
        }(state, done);
        QVERIFY(sendInDialog(QStringLiteral("Проверь вход")));
        QTRY_VERIFY(done);
        QStringList bars;
        // The message appears in the navigator's window and not in a drawn block, so it is
        // searched for there. Comparing the whole list also proves that it was shown once.
        for (QLabel *bar : _window->findChildren<QLabel *>(QStringLiteral("snackBar")))
            bars << bar->text();
        QCOMPARE(bars, QStringList{shown});
    }

    // The retry goes through the agent's open journal row of this project, and shows a refusal.
    void retryAgent()
    {
        ExpressScreenState *state = frameState(frameVersion("building"));
        QVERIFY(state);
        // Each row matches in just one respect: the first has the right source in another project,
        // the second the right project with another source. Neither may be retried, so the log
        // stays empty.
        _journal = {Json{{"project", "p2"}, {"source", "agent/a"}}, Json{{"project", "p1"}, {"source", "agent/b"}}};
        QVERIFY(testenv::awaitVoid(expressframe::retryAgent(state, QStringLiteral("agent/a"))));
        QVERIFY(_calls.isEmpty());
        // Now both fields match. The callback logs the row and then throws because of "refuse",
        // and the message of that error has to end up in the state.
        _journal << Json{{"project", "p1"}, {"source", "agent/a"}, {"detail", "refuse"}};
        QVERIFY(testenv::awaitVoid(expressframe::retryAgent(state, QStringLiteral("agent/a"))));
        QCOMPARE(_calls, QStringList{"retry agent/a"});
        QCOMPARE(state->error(), QStringLiteral("Поручение уже выполнено на другой машине"));
    }

    // The phase text of the current turn, and the fallbacks of the last check.
    void currentTurn_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("lines");
        // Reports are pending in all rows, but a busy agent hides that line. As the build runs
        // here, the revision comes from the local fact "rev-local" and not from the version.
        QTest::newRow("busy without activity") << json::dump(Json::object()) << true << true << "Ожидаем ответ агента"
                                               << QStringList{"Редакция rev-local"};
        // The last check is the one that counts. Its evidence is empty and it has no command, so
        // both lines fall back to the status's own last_command and evidence. The current text "1.
        // Запись" leads to the plan item, which supplies the scenarios, the owner and the planned
        // check.
        QTest::newRow("blocked, checks in a value map")
            << json::dump(Json{{"state", "blocked"}, {"current", "1. Запись"},
                               {"checks", {{"value", {{{"command", "npm test"}, {"evidence", "docs/express/evidence/t1.log"}}, {{"evidence", ""}}}}}},
                               {"last_command", "make"}, {"evidence", "docs/express/evidence/e.log"}})
            << false << false << "Запись"
            << QStringList{"Требуется решение", "Редакция r-7", "Сценарии: запись к врачу", "Исполнитель: Дорожка A", "План проверки: npm test",
                           "Последняя команда: make", "Результат: docs/express/evidence/e.log"};
        // The status names no current item, so the plan's open item is taken. The last check has
        // its own evidence but no command: the path is used as it is, and the command comes from
        // last_command.
        QTest::newRow("a last check without command, the plan's item")
            << json::dump(Json{{"checks", {{{"evidence", "docs/express/evidence/x.txt"}}}}, {"last_command", "pytest"}}) << false << false << "Запись"
            << QStringList{"Редакция r-7", "Сценарии: запись к врачу", "Исполнитель: Дорожка A", "План проверки: npm test", "Последняя команда: pytest",
                           "Результат: docs/express/evidence/x.txt"};
        // The build runs here, the agent is idle and reports have not been delivered, so waiting
        // for them is shown. The current text matches no plan item and becomes the title
        // unchanged.
        QTest::newRow("reports wait") << json::dump(Json{{"current", "что-то своё"}}) << true << false << "что-то своё"
                                      << QStringList{"Отчёт ожидает синхронизации", "Редакция rev-local"};
    }
    void currentTurn()
    {
        QFETCH(QByteArray, status);
        QFETCH(bool, running);
        QFETCH(bool, busy);
        QFETCH(QString, title);
        QFETCH(QStringList, lines);
        // One open item with the three detail lines the block reads: scenarios, owner and planned
        // check.
        const std::string plan = "## Версия 2\n1. [ ] Запись\n   - сценарии: запись к врачу\n   - владелец: Дорожка A\n   - проверка: npm test\n";
        ExpressScreenState *state = frameState(frameVersion("building", plan));
        QVERIFY(state);
        _facts.running = running;
        _facts.main.busy = busy;
        _facts.activeRevision = QStringLiteral("rev-local");
        _facts.pendingReports = true;
        // The folder's plan is empty here, so a build that runs here has no item.
        const Json s = *json::parse(status);
        // The status and the platform's build are passed separately from the facts, so a row can
        // describe a build that runs elsewhere with nothing but what the platform reported.
        QWidget *row = shown([&](QWidget *parent) { return expressframe::currentTurn(state, _facts, s, json::object(state->_version(), "build"), parent); });
        QCOMPARE(frameTexts(row, "express.turn.title"), QStringList{title});
        QCOMPARE(frameTexts(row, "express.turn.line"), lines);
    }

    // Only a check output inside the evidence folder is offered; a revision is a full commit or HEAD.
    void evidenceRules_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("offered");
        // Two folders are accepted, docs/express/evidence and .trelk/express/evidence, with a .log
        // or .txt file directly named in them. A name may contain dots, dashes and underscores.
        QTest::newRow("docs, log") << "docs/express/evidence/check-1.log" << true;
        QTest::newRow(".trelk, txt") << ".trelk/express/evidence/a.b-c_d.txt" << true;
        QTest::newRow("other extension") << "docs/express/evidence/check.sh" << false;
        QTest::newRow("outside") << "docs/express/check.log" << false;
        // The beginning and the ending both look right, so a check of these alone would accept the
        // path; the steps upwards have to be refused as well.
        QTest::newRow("climbing up") << "docs/express/evidence/../../secret.txt" << false;
        // A value that begins with dashes could be read by git as an option and not as a file
        // name.
        QTest::newRow("an option") << "--output=/tmp/x.log" << false;
        QTest::newRow("absolute") << "/etc/express/evidence/x.log" << false;
    }
    void evidenceRules()
    {
        QFETCH(QString, path);
        QFETCH(bool, offered);
        QCOMPARE(expressframe::evidencePath(path), offered);
        // Full hashes are 40 characters for SHA-1 and 64 for SHA-256, in lower case. Capitals, a
        // length of 50 or an option such as --all are replaced by HEAD, so only a complete hash or
        // HEAD is used as a revision.
        QCOMPARE(expressframe::evidenceRevision(QString(40, QLatin1Char('a'))), QString(40, QLatin1Char('a')));
        QCOMPARE(expressframe::evidenceRevision(QString(64, QLatin1Char('b'))), QString(64, QLatin1Char('b')));
        QCOMPARE(expressframe::evidenceRevision(QString(40, QLatin1Char('A'))), QStringLiteral("HEAD"));
        QCOMPARE(expressframe::evidenceRevision(QStringLiteral("--all")), QStringLiteral("HEAD"));
        QCOMPARE(expressframe::evidenceRevision(QString(50, QLatin1Char('c'))), QStringLiteral("HEAD"));
    }

    // The check's output read from the project folder's repository at the commit, else at HEAD; a commit
    // that is not here asks to fetch it.
    void openEvidence_data()
    {
        QTest::addColumn<QString>("commit");
        QTest::addColumn<QString>("shown");
        // The word "first" is exchanged in the case for the real hash of the first commit, which
        // is not known when the table is built.
        QTest::newRow("the commit") << "first" << "первый прогон: 3 теста прошли\n";
        // A branch name is no full hash, so the revision becomes HEAD and the text of the second
        // commit is expected.
        QTest::newRow("not a commit: HEAD") << "main" << "второй прогон: 5 тестов прошли\n";
        // The value has the form of a full hash but no such commit exists in the repository. It
        // must not fall back to HEAD, because that would show the output of another run as if it
        // were this one.
        QTest::newRow("missing here") << QString(40, QLatin1Char('f'))
                                      << "Получите коммит " + QString(40, QLatin1Char('f')) + " на этой машине и проверьте снова.";
    }
    void openEvidence()
    {
        QFETCH(QString, commit);
        QFETCH(QString, shown);
        QTemporaryDir root;
        const QString folder = root.path() + QStringLiteral("/clinic");
        QDir().mkpath(folder);
        gitrepo::must(folder, {QStringLiteral("init"), QStringLiteral("-q")});
        gitrepo::commit(folder, {{QStringLiteral("docs/express/evidence/check-1.log"), QStringLiteral("первый прогон: 3 теста прошли\n")}}, "first");
        const QString first = gitrepo::must(folder, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}).trimmed();
        // The same file is committed again with another text, so the text in the dialog shows
        // which of the two commits was read.
        gitrepo::commit(folder, {{QStringLiteral("docs/express/evidence/check-1.log"), QStringLiteral("второй прогон: 5 тестов прошли\n")}}, "second");
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(QStringLiteral("p1"), folder)));
        ExpressScreenState *state = frameState(frameVersion("building"));
        QVERIFY(state);
        _facts.status = Json{{"evidence", "docs/express/evidence/check-1.log"}, {"commit_sha", (commit == "first" ? first : commit).toStdString()}};
        // The local variable `shown` hides the method of that name, hence the explicit `this`.
        QWidget *row = this->shown([&](QWidget *parent) {
            return expressframe::currentTurn(state, _facts, _facts.status, json::object(state->_version(), "build"), parent);
        });
        QPushButton *view = frameButton(row, QStringLiteral("Посмотреть вывод"));
        QVERIFY(view);
        view->click();
        // The dialog comes after git has read the file, so the wait is generous.
        QVERIFY(QTest::qWaitFor([] { return testui::shownDialog(QStringLiteral("express-evidence")) != nullptr; }, 10000));
        QDialog *dialog = testui::shownDialog(QStringLiteral("express-evidence"));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("docs/express/evidence/check-1.log"));
        QCOMPARE(dialog->findChild<BoundedTextView *>(QStringLiteral("express-evidence.text"))->text(), shown);
        dialog->findChild<QPushButton *>(QStringLiteral("express-evidence.close"))->click();
        QTRY_VERIFY(!testui::shownDialog(QStringLiteral("express-evidence")));
        // A path that leaves the evidence folder never reaches git.
        QVERIFY(testenv::awaitVoid(expressframe::openEvidence(state, folder, first, QStringLiteral("docs/express/evidence/../../.git/config"))));
        // The call above is awaited to its end, so a dialog would be open by now if the path had
        // been accepted.
        QVERIFY(!testui::shownDialog(QStringLiteral("express-evidence")));
    }

    // A check's output of 30 MB opens at once in the bounded view: its start shown, the rest on demand.
    void hugeEvidence()
    {
        // Measures the longest time the UI thread is blocked while a very large output is read and
        // shown. Creating the text and committing it happen before the meter starts, so they do
        // not count.
        QTemporaryDir root;
        const QString folder = root.path() + QStringLiteral("/clinic");
        QDir().mkpath(folder);
        gitrepo::must(folder, {QStringLiteral("init"), QStringLiteral("-q")});
        QString output;
        // Room for the text is reserved a little above the target, so the string does not have to
        // grow while it is filled. Sizes here count UTF-16 units; as most letters are Cyrillic,
        // the file in git has more bytes than that.
        output.reserve(31 * 1024 * 1024);
        for (int line = 0; output.size() < 30 * 1024 * 1024; ++line)
            output += QStringLiteral("тест ") + QString::number(line) + QStringLiteral(": запись к врачу — прошёл за 12 мс\n");
        gitrepo::commit(folder, {{QStringLiteral("docs/express/evidence/check-1.log"), output}}, "first");
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(QStringLiteral("p1"), folder)));
        ExpressScreenState *state = frameState(frameVersion("building"));
        QVERIFY(state);
        UiStallMeter meter;
        meter.restart();
        // Started without waiting for its end: the case has to go on to find the dialog, look into
        // it and close it while the call may still be waiting for the user.
        runDetached(expressframe::openEvidence(state, folder, QStringLiteral("HEAD"), QStringLiteral("docs/express/evidence/check-1.log")),
                    "test check output");
        QTRY_VERIFY_WITH_TIMEOUT(testui::shownDialog(QStringLiteral("express-evidence")), 60000);
        QDialog *dialog = testui::shownDialog(QStringLiteral("express-evidence"));
        // Forces the first painting to happen now, so that its cost falls within the measured
        // time.
        dialog->repaint();
        QVERIFY2(meter.longest() < stallBound(100), qPrintable(QString::number(meter.longest()) + " ms on the UI thread"));
        auto *view = dialog->findChild<BoundedTextView *>(QStringLiteral("express-evidence.text"));
        // The view holds the complete text but lays out no more than one piece of it; the button
        // for more is what tells the user about the rest.
        QCOMPARE(view->text().size(), output.size());
        QVERIFY(view->shownLength() <= BoundedTextView::pieceChars);
        QVERIFY(view->shownText().startsWith(QStringLiteral("тест 0: запись к врачу")));
        QVERIFY(view->moreButton()->isVisibleTo(dialog));
        // Closes the dialog, which lets the detached call finish before cleanup() takes the state
        // away.
        dialog->reject();
        QTRY_VERIFY(!testui::shownDialog(QStringLiteral("express-evidence")));
    }

    // Ticks of the build while the user types an answer: the tab is not drawn anew under the typing
    // (the field keeps the keyboard and every letter); once the field loses the keyboard it catches up.
    void typingSurvivesTicks()
    {
        const Project project{.id = QStringLiteral("p1"), .name = QStringLiteral("Клиника"), .flow = QStringLiteral("express")};
        ExpressScreen *screen = questionScreen(project);
        QVERIFY(screen);
        // The guarded pointer turns null when the widget is deleted, so it tells whether the field
        // was kept or replaced by a rebuilt one with the same name.
        QPointer<QLineEdit> typing = screen->findChild<QLineEdit *>(QStringLiteral("express.question.field"));
        // A field gets the real keyboard focus only in an active window, and the delayed redraw
        // depends on that focus.
        _window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(_window.get()));
        typing->setFocus();
        QTRY_VERIFY(typing->hasFocus());
        frameType(typing, QStringLiteral("зел"));
        for (const QString &more : {QStringLiteral("ё"), QStringLiteral("н"), QStringLiteral("ый")}) {
            // The spy exists before the build is told to notify, so a signal emitted at once
            // inside that call is caught too.
            QSignalSpy ticked(&screen->state()->merged(), &Notifier::changed);
            ExpressBuildRegistry::of(project).notifyListeners();
            QVERIFY(ticked.wait(5000));
            // Gives a redraw that the signal may have queued the chance to run; only after that
            // does a living field prove anything.
            QCoreApplication::processEvents();
            QVERIFY(typing);
            QVERIFY(typing->hasFocus());
            frameType(typing, more);
        }
        QCOMPARE(typing->text(), QStringLiteral("зелёный"));
        // Moving the focus away releases the redraw that was held back. The old field is deleted,
        // and the new one takes the typed text from the state's marks, so nothing is lost.
        screen->findChild<QPushButton *>(QStringLiteral("express.refresh"))->setFocus();
        QTRY_VERIFY(!typing);
        QCOMPARE(screen->findChild<QLineEdit *>(QStringLiteral("express.question.field"))->text(), QStringLiteral("зелёный"));
    }

    // The build's state changes four times a second while the user types an answer and then clicks
    // «Ответить»: every letter stays in the one field, and the button under the press is there for its
    // release, so the answer goes out.
    void typingAndAnsweringWhileTheBuildTicks()
    {
        const Project project{.id = QStringLiteral("p1"), .name = QStringLiteral("Клиника"), .flow = QStringLiteral("express")};
        ExpressScreen *screen = questionScreen(project);
        QVERIFY(screen);
        _window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(_window.get()));
        QTimer ticks;
        // A quarter of a second gives four ticks per second, as a working build produces them.
        ticks.setInterval(250);
        int ticked = 0;
        connect(&ticks, &QTimer::timeout, this, [&project, &ticked] {
            ExpressBuildRegistry::of(project).notifyListeners();
            ++ticked;
        });
        // Until `count` more ticks have come and what they queued has run.
        const auto ticksCome = [&ticked](int count) {
            // Counts from the current number, so ticks from before the call are not taken for new
            // ones. Waiting for the queued work afterwards makes sure that a redraw caused by the
            // last tick has already happened.
            const int until = ticked + count;
            return testenv::waitFor([&] { return ticked >= until; }, 10000) && testenv::queuedRun();
        };
        ticks.start();
        QPointer<QLineEdit> typing = screen->findChild<QLineEdit *>(QStringLiteral("express.question.field"));
        typing->setFocus();
        QTRY_VERIFY(typing->hasFocus());
        // Each letter is followed by at least one tick, so a redraw that dropped the field or its
        // focus would be noticed at the very letter where it happened.
        for (const QString &letter : {QStringLiteral("з"), QStringLiteral("е"), QStringLiteral("л"), QStringLiteral("ё"), QStringLiteral("н"),
                                      QStringLiteral("ы"), QStringLiteral("й")}) {
            frameType(typing, letter);
            QVERIFY(ticksCome(1));
            QVERIFY(typing);
            QVERIFY(typing->hasFocus());
        }
        QCOMPARE(typing->text(), QStringLiteral("зелёный"));

        QPointer<QPushButton> reply = screen->findChild<QPushButton *>(QStringLiteral("express.question.answer"));
        QVERIFY(reply && reply->isEnabled());
        // A click counts when press and release reach the same button. The press is held for three
        // ticks, about 750 ms; if a redraw replaced the button in that time, the release would
        // find another one and no answer would be sent.
        QTest::mousePress(reply, Qt::LeftButton);
        QVERIFY(ticksCome(3)); // a person's click takes this long; ticks come meanwhile
        QVERIFY(reply);
        QTest::mouseRelease(reply, Qt::LeftButton);
        QTRY_COMPARE(_calls, QStringList{"answer Какой цвет кнопок?|зелёный"});
        // No further ticks are wanted while the screen is taken down.
        ticks.stop();
    }

    // The agent line on a fixed clock.
    void agentLine_data()
    {
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<int>("secondsAgo");
        QTest::addColumn<qint64>("tokens");
        QTest::addColumn<int>("chats");
        QTest::addColumn<QString>("line");
        // The last action was 30 seconds ago, but without a live session neither the time nor the
        // context is mentioned.
        QTest::newRow("no session") << false << false << 30 << qint64(0) << 1 << "Агент не запущен — разбудите его";
        // Below one minute the time is not counted: 59 seconds reads as "just now". Zero tokens
        // leave out the part about the context.
        QTest::newRow("waiting, just now") << true << false << 59 << qint64(0) << 1 << "Агент ждёт следующего тика цикла · последнее действие только что";
        // 300 seconds are 5 minutes, and 123456 tokens are cut down to 123 thousand. The first
        // chat is not numbered.
        QTest::newRow("waiting, context, first chat")
            << true << false << 300 << qint64(123456) << 1 << "Агент ждёт следующего тика цикла · последнее действие 5 мин назад · контекст 123 тыс. из 250";
        // 61 seconds give 1 minute and 9999 tokens give 9 thousand, both rounded down. The session
        // number appears from the second chat on.
        QTest::newRow("busy, second chat") << true << true << 61 << qint64(9999) << 2
                                           << "Claude Code · работает: Edit · последнее действие 1 мин назад · контекст 9 тыс. из 250, сессия 2";
    }
    void agentLine()
    {
        QFETCH(bool, live);
        QFETCH(bool, busy);
        QFETCH(int, secondsAgo);
        QFETCH(qint64, tokens);
        QFETCH(int, chats);
        QFETCH(QString, line);
        const QDateTime now = QDateTime::fromString(QStringLiteral("2026-12-16T10:00:00Z"), Qt::ISODate);
        // The line's age is the difference between this clock and lastEvent. With both fixed, the
        // text does not depend on how long the test takes.
        CodingService::limits().clock = [now] { return now; };
        _facts.main.live = live;
        _facts.main.busy = busy;
        _facts.main.activity = busy ? QStringLiteral("Edit") : QString();
        _facts.main.lastEvent = now.addSecs(-secondsAgo);
        _facts.main.contextTokens = tokens;
        _facts.chats = chats;
        _facts.sessionNumber = chats;
        // The line is built from the facts alone, so no state has to be loaded for it.
        QCOMPARE(expressframe::agentLine(nullptr, _facts), line);
    }

    // The limit card: the quota before a known retry time; no retry while a continuation waits.
    void limitCard_data()
    {
        QTest::addColumn<int>("failure");
        QTest::addColumn<bool>("retryKnown");
        QTest::addColumn<bool>("waiting");
        QTest::addColumn<QString>("subtitle");
        const QDateTime at = QDateTime::fromString(QStringLiteral("2026-12-16T10:05:07.250Z"), Qt::ISODateWithMs);
        // A retry time is known here too, but waiting does not refill a quota, so the advice about
        // the account takes precedence over the time.
        QTest::newRow("quota with a time") << int(AgentFailure::quota) << true << false
                                           << "Проверьте доступную квоту аккаунта. После пополнения повторите поручение.";
        // The expected text is made from local time, as the card does it, so the row holds in any
        // time zone. Milliseconds are part of the text.
        QTest::newRow("a time") << int(AgentFailure::rateLimit) << true << false
                                << "Повтор доступен с " + at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        // A continuation is already waiting for the limit to end. Offering a retry beside it could
        // start the same work twice, so the button is absent.
        QTest::newRow("no time, continuation waits") << int(AgentFailure::rateLimit) << false << true << "Продолжить с сохранённой точки этого поручения.";
    }
    void limitCard()
    {
        QFETCH(int, failure);
        QFETCH(bool, retryKnown);
        QFETCH(bool, waiting);
        QFETCH(QString, subtitle);
        ExpressScreenState *state = frameState(frameVersion("building"));
        QVERIFY(state);
        _facts.main.limitAgent = QStringLiteral("Claude");
        _facts.main.limitText = QStringLiteral("лимит исчерпан");
        // The table stores the failure as a plain integer, which is turned back into the
        // enumeration here.
        _facts.main.failure = AgentFailure(failure);
        if (retryKnown)
            _facts.main.retryAfter = QDateTime::fromString(QStringLiteral("2026-12-16T10:05:07.250Z"), Qt::ISODateWithMs);
        _facts.waitingForLimit = waiting;
        // The retry button works through the journal row of the main agent; without a row for this
        // project and source the click would lead to no call.
        _journal = {Json{{"project", "p1"}, {"source", "agent/main"}}};
        QWidget *card = shown([&](QWidget *parent) { return expressframe::limitCard(state, _facts, parent); });
        QCOMPARE(frameTexts(card, "express.limit.title"), QStringList{"Claude: лимит исчерпан"});
        QCOMPARE(frameTexts(card, "express.limit.line"), QStringList{subtitle});
        QPushButton *retry = frameButton(card, QStringLiteral("Повторить"));
        QCOMPARE(retry != nullptr, !waiting);
        if (retry) {
            retry->click();
            QTRY_COMPARE(_calls, QStringList{"retry agent/main"});
        }
    }

    // The missing-agent box: nothing for Claude Code, a setup button only for Codex and Kimi.
    void agentMissing_data()
    {
        QTest::addColumn<QString>("agent");
        QTest::addColumn<bool>("box");
        QTest::addColumn<QString>("button");
        // For Claude Code the block still returns a widget, but a hidden one, so the case asks for
        // its visibility and not for null.
        QTest::newRow("claude") << "claude" << false << "";
        QTest::newRow("codex") << "codex" << true << "Подключить Codex";
        QTest::newRow("kimi") << "kimi" << true << "Подключить Kimi";
        // The explanation is shown, but there is no setup step to offer for a command line, so the
        // button is missing.
        QTest::newRow("a command line") << "cli" << true << "";
    }
    void agentMissing()
    {
        QFETCH(QString, agent);
        QFETCH(bool, box);
        QFETCH(QString, button);
        ExpressScreenState *state = frameState(frameVersion("building"));
        QVERIFY(state);
        QWidget *missing = shown([&](QWidget *parent) { return expressframe::agentMissing(state, {QStringLiteral("express_build")}, agent, parent); });
        QCOMPARE(missing->isVisible(), box);
        if (!box)
            return;
        QCOMPARE(frameTexts(missing, "express.agentMissing.text"), QStringList{AiRouting::missingText(agent) + QStringLiteral(".")});
        QPushButton *setup = missing->findChild<QPushButton *>(QStringLiteral("express.agentMissing.setup"));
        QCOMPARE(setup ? setup->text() : QString(), button);
    }

    // The stopped card resumes the version.
    void stoppedCard()
    {
        ExpressScreenState *state = frameState(frameVersion("building"));
        QVERIFY(state);
        QWidget *card = shown([&](QWidget *parent) { return expressframe::stoppedCard(state, parent); });
        // The version number in the logged call comes from the loaded version, which is 2 here.
        frameButton(card, QStringLiteral("Продолжить"))->click();
        QTRY_COMPARE(_calls, QStringList{"resume 2"});
    }
    // The answer field: "Ответить" follows the trimmed text, the default goes with its prefix, the
    // typed text survives a rebuild, and a card of an old scope sends nothing.
    void questionCard()
    {
        ExpressScreenState *state = frameState(frameVersion("building"));
        QVERIFY(state);
        // The scope is a part of the key under which typed text is kept and is also compared
        // before an answer is sent. Changing it later in the case makes the existing card
        // outdated.
        _facts.questionScope = QStringLiteral("scope-1");
        _facts.questions = {QuestionFacts{Json{{"text", "Какой цвет кнопок?"}, {"default", "синий"}}, false, true}};
        QWidget *cards = shown([state](QWidget *parent) { return expresssteps::agentQuestion(state, parent); });
        QVERIFY(cards);
        QCOMPARE(frameTexts(cards, "express.question.default"), QStringList{"Его умолчание: синий"});
        QPushButton *reply = frameButton(cards, QStringLiteral("Ответить"));
        QVERIFY(!reply->isEnabled());
        auto *field = cards->findChild<QLineEdit *>(QStringLiteral("express.question.field"));
        // Spaces alone do not count as an answer. They stay in the field, so after the next typing
        // it holds "   зелёный " with spaces on both sides.
        frameType(field, QStringLiteral("   "));
        QVERIFY(!reply->isEnabled());
        frameType(field, QStringLiteral("зелёный "));
        QVERIFY(reply->isEnabled());
        // The new card restores the text exactly as typed, spaces included; trimming happens when
        // the answer is sent, as the logged call shows.
        cards = shown([state](QWidget *parent) { return expresssteps::agentQuestion(state, parent); });
        QCOMPARE(cards->findChild<QLineEdit *>(QStringLiteral("express.question.field"))->text(), QStringLiteral("   зелёный "));
        frameButton(cards, QStringLiteral("Ответить"))->click();
        QTRY_COMPARE(_calls, QStringList{"answer Какой цвет кнопок?|зелёный"});
        _calls.clear();
        frameButton(cards, QStringLiteral("Принять умолчание"))->click();
        // The agent gets a fixed prefix before the default, so an accepted default differs from
        // the same word typed by the user.
        QTRY_COMPARE(_calls, QStringList{"answer Какой цвет кнопок?|принять умолчание: синий"});
        _calls.clear();

        // A new status tick: the old card's buttons send nothing, the new card starts empty.
        QPushButton *stale = frameButton(cards, QStringLiteral("Принять умолчание"));
        // The scope changes without a redraw, so the button still belongs to the old card. Its
        // click finds another scope than the one it was made for and gives up before anything is
        // logged.
        _facts.questionScope = QStringLiteral("scope-2");
        stale->click();
        QCoreApplication::processEvents();
        QVERIFY(_calls.isEmpty());
        cards = shown([state](QWidget *parent) { return expresssteps::agentQuestion(state, parent); });
        QCOMPARE(cards->findChild<QLineEdit *>(QStringLiteral("express.question.field"))->text(), QString());
        // Disposing of the state also forgets the typed answers; the text kept for the first scope
        // can no longer be read.
        state->dispose();
        QCOMPARE(state->marks().answerInput(QStringLiteral("p1/scope-1/Какой цвет кнопок?")), QString());
    }

    // While an answer is sent every card of that question says so and offers nothing.
    void questionSending()
    {
        ExpressScreenState *state = frameState(frameVersion("building"));
        QVERIFY(state);
        const Json asked{{"text", "Нужен ли вход по SMS?"}};
        // The same question appears twice, and both cards are marked as sending. Neither has a
        // field or a button, so the answer cannot go out a second time.
        _facts.questions = {QuestionFacts{asked, true, true}, QuestionFacts{asked, true, true}};
        QWidget *cards = shown([state](QWidget *parent) { return expresssteps::agentQuestion(state, parent); });
        QCOMPARE(frameTexts(cards, "express.question.sending"), (QStringList{"Отправляем ответ…", "Отправляем ответ…"}));
        QVERIFY(!frameButton(cards, QStringLiteral("Ответить")));
    }

    // A question the platform has not registered: the build's note or the default text, and the
    // synchronisation in its order.
    void questionSync_data()
    {
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("shown");
        QTest::newRow("the build's note") << "Сервер принимает ответы только после остановки агента на вопросе."
                                          << "Сервер принимает ответы только после остановки агента на вопросе.";
        QTest::newRow("none") << "" << "Сверяем вопрос с платформой. Когда он будет готов к ответу, кнопки появятся здесь.";
    }
    void questionSync()
    {
        QFETCH(QString, note);
        QFETCH(QString, shown);
        ExpressScreenState *state = frameState(frameVersion("building"));
        QVERIFY(state);
        _facts.questionNote = note;
        // The last flag is false: the platform does not know the question yet, so there is nothing
        // an answer could be attached to and the card offers the synchronisation instead.
        _facts.questions = {QuestionFacts{Json{{"text", "Какой цвет кнопок?"}}, false, false}};
        QWidget *cards = this->shown([state](QWidget *parent) { return expresssteps::agentQuestion(state, parent); });
        QCOMPARE(frameTexts(cards, "express.question.note"), QStringList{shown});
        QVERIFY(!frameButton(cards, QStringLiteral("Ответить")));
        // The count is taken before the click because the first load has already used this path.
        // The click must add one reload after the local reports were sent and the questions
        // refreshed.
        const int loads = int(_platform.requests("GET", frameExpressPath).size());
        frameButton(cards, QStringLiteral("Синхронизировать сейчас"))->click();
        // Reports go first, since the question has to reach the platform before asking it for its
        // questions can find it.
        QTRY_COMPARE(_calls, (QStringList{"reports", "refresh"}));
        QCOMPARE(int(_platform.requests("GET", frameExpressPath).size()), loads + 1);
    }

    // A refused answer leaves its notice under the question and refreshes the platform's records.
    void answerRefused_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("notice");
        // Only a missing right has advice of its own. For other failures it is unknown whether the
        // platform took the answer, so the text says that it is being checked and asks for a
        // repeat only if the question stays.
        QTest::newRow("403") << 403 << "Попросите владельца проекта дать право отвечать на вопросы.";
        QTest::newRow("500") << 500 << "Подтверждение ответа не получено. Сверяем с платформой. Если вопрос останется, повторите отправку.";
        // Status 0 is this table's sign for a connection that broke without any reply; the case
        // throws an ordinary runtime error for it.
        QTest::newRow("no reply") << 0 << "Подтверждение ответа не получено. Сверяем с платформой. Если вопрос останется, повторите отправку.";
    }
    void answerRefused()
    {
        QFETCH(int, status);
        QFETCH(QString, notice);
        ExpressScreenState *state = frameState(frameVersion("building"));
        QVERIFY(state);
        _facts.questionScope = QStringLiteral("s");
        _facts.questions = {QuestionFacts{Json{{"text", "Какой цвет кнопок?"}}, false, true}};
        _answerFailure = [status] {
            if (status == 0)
                throw std::runtime_error("connection reset");
            throw ApiError(status, QStringLiteral("нет"));
        };
        // The key joins project, scope and question text. The notice is stored under it, so it
        // shows up under this question and not under another one.
        const QString key = expressframe::questionKey(state, _facts, QStringLiteral("Какой цвет кнопок?"));
        QCOMPARE(key, QStringLiteral("p1/s/Какой цвет кнопок?"));
        QVERIFY(testenv::awaitVoid(expressframe::submitAnswer(state, key, QStringLiteral("Какой цвет кнопок?"), QStringLiteral("синий"))));
        // The refresh follows even a failed answer, because the platform may have accepted it
        // before the error came back.
        QCOMPARE(_calls, (QStringList{"answer Какой цвет кнопок?|синий", "refresh"}));
        QWidget *cards = shown([state](QWidget *parent) { return expresssteps::agentQuestion(state, parent); });
        QCOMPARE(frameTexts(cards, "express.question.notice"), QStringList{notice});
        // The next attempt for the same key clears it first.
        _answerFailure = {};
        QVERIFY(testenv::awaitVoid(expressframe::submitAnswer(state, key, QStringLiteral("Какой цвет кнопок?"), QStringLiteral("синий"))));
        // The second attempt succeeds, so an error still stored here could only be left over from
        // the first.
        QCOMPARE(state->marks().answerError(key), QString());
    }

    // Step 5: the sentence until the build is finished, then the launch panel and the report tile.
    void launchStep_data()
    {
        QTest::addColumn<QString>("versionState");
        QTest::addColumn<QString>("report");
        // A report is already there, but the version is still being built, so it is not offered
        // yet.
        QTest::newRow("building") << "building" << "# Отчёт";
        QTest::newRow("ready, a report") << "ready" << "# Отчёт\n\nАдреса: http://localhost:3000";
        QTest::newRow("fixed, no report") << "fixed" << "";
    }
    void launchStep()
    {
        QFETCH(QString, versionState);
        QFETCH(QString, report);
        ExpressScreenState *state = frameState(frameVersion(versionState.toUtf8().constData(), {}, Json{{"report_md", report.toStdString()}}), "show");
        QVERIFY(state);
        QWidget *step = shown([state](QWidget *parent) { return expresssteps::launchPanel(state, parent); });
        const bool built = versionState != QLatin1String("building");
        QCOMPARE(frameTexts(step, "express.launch.later").size(), built ? 0 : 1);
        QCOMPARE(step->findChild<QWidget *>(QStringLiteral("express.launch.panel")) != nullptr, built);
        QPushButton *toggle = step->findChild<QPushButton *>(QStringLiteral("express.report.toggle"));
        // The report tile needs both a finished build and a report that is not empty; the "fixed"
        // row has the first but not the second.
        QCOMPARE(toggle != nullptr, built && !report.isEmpty());
        if (toggle) {
            QCOMPARE(toggle->text(), QStringLiteral("Отчёт о сборке: адреса, демо-учётки, заглушки"));
            // The report starts folded. The click only records that it is open, and as the block
            // stands alone here, it has to be drawn again to show the text.
            QVERIFY(!step->findChild<QWidget *>(QStringLiteral("express.report")));
            toggle->click();
            step = shown([state](QWidget *parent) { return expresssteps::launchPanel(state, parent); });
            QVERIFY(step->findChild<QWidget *>(QStringLiteral("express.report")));
        }
    }

    // The hint names the running applications; compose services alone give a hint without names.
    void nextHint_data()
    {
        // Each entry packs three fields into one text; the case splits it at the colons.
        QTest::addColumn<QStringList>("components"); // name:kind:state
        QTest::addColumn<QString>("hint");
        const QString tail = QStringLiteral(". Покажите заказчику: адреса и демо-учётки — в отчёте ниже. Заказчика всё устраивает — нажмите «Зафиксировать v2» "
                                            "в шаге «Версии». Нужны правки — тоже зафиксируйте и начните новую итерацию: агент внесёт их поверх готового.");
        QTest::newRow("db in compose, web running") << QStringList{"db:compose:running", "web:node:running"} << "Запущено: web" + tail;
        // Services from compose or a Dockerfile are not named. When there are no applications at
        // all, one running service is enough for the hint.
        QTest::newRow("compose only, one running") << QStringList{"db:compose:running", "cache:dockerfile:stopped"} << "Запущено" + tail;
        QTest::newRow("compose only, none running") << QStringList{"db:compose:stopped"} << "";
        // Once the version has an application, the services no longer count: the running database
        // does not make up for the web part that failed.
        QTest::newRow("app stopped, compose running") << QStringList{"db:compose:running", "web:node:failed"} << "";
        // An application that is just starting is left out until it runs.
        QTest::newRow("two apps") << QStringList{"api:python:running", "web:node:running", "admin:flutter:starting"} << "Запущено: api, web" + tail;
    }
    void nextHint()
    {
        QFETCH(QStringList, components);
        QFETCH(QString, hint);
        ExpressScreenState *state = frameState(frameVersion("ready"), "show");
        QVERIFY(state);
        FakeExpressRun run(state->project(), QStringLiteral("v2"), QDir::tempPath());
        QList<ExpressComponent> list;
        for (const QString &entry : components)
            list << FakeExpressRun::component(entry.section(QLatin1Char(':'), 0, 0), entry.section(QLatin1Char(':'), 1, 1));
        // The components are set before their states, so that each state belongs to a component
        // the run already knows.
        run.setComponents(list);
        for (const QString &entry : components)
            run.status().setState(entry.section(QLatin1Char(':'), 0, 0), entry.section(QLatin1Char(':'), 2, 2));
        QWidget *shownHint = shown([&](QWidget *parent) { return expressframe::nextHint(state, &run, parent); });
        // A missing widget and an empty expectation both become an empty string, which covers the
        // rows without a hint.
        QCOMPARE(shownHint ? qobject_cast<QLabel *>(shownHint)->text() : QString(), hint);
    }

    // The port callback of a launch in the project folder answers at once without a run.
    void portWithoutRun()
    {
        // The version carries this machine's device id, which makes it a build that can be
        // launched here.
        ExpressScreenState *state = frameState(frameVersion("ready", {}, Json{{"device_id", _settings->deviceId().toStdString()}}), "show");
        QVERIFY(state);
        QWidget *step = shown([state](QWidget *parent) { return expresssteps::launchPanel(state, parent); });
        QVERIFY(step->findChild<QWidget *>(QStringLiteral("express.launch.panel")));
        // The session for "v2" exists but nothing was started in it. The callback has to answer
        // with a message in that case and must not wait for a run to appear.
        const auto move = expressframe::portMover(state->project(), VersionRuns::session(state->project(), QStringLiteral("v2")));
        QCOMPARE(testenv::await(move(QStringLiteral("web"))), std::optional<QString>(QStringLiteral("Запуск не найден")));
    }

    // The jump to the design step unfolds it also after the user folded it, and waits for the first load.
    void showDesignStep()
    {
        // The idea text is repeated thirty times, which makes the page long enough to scroll.
        Json reply{{"version", frameVersion("building")}, {"versions", Json::array()}, {"readiness", {{"step", "building"}}},
                   {"original_idea", QString(frameLong + QLatin1Char('\n')).repeated(30).toStdString()}};
        // The reply comes 300 ms late, so the jump is requested while there are no steps to scroll
        // to yet.
        _platform.reply("GET", frameExpressPath, FakeReply::json(200, reply).withDelay(300));
        auto *screen = new ExpressScreen(Project{.id = QStringLiteral("p1"), .name = QStringLiteral("Клиника"), .flow = QStringLiteral("express")},
                                         _navigator.get());
        _navigator->push(screen);
        _window->resize(979, 600);
        ExpressScreenState *state = screen->state();
        // Folding by hand comes first: the jump has to override the user's choice and not just the
        // default.
        state->marks().toggleStep(2, false);
        state->marks().showDesignStep();
        // The request is kept as pending until the steps are drawn. It must survive the events
        // processed before the load and be cleared once the jump is done, or later redraws would
        // scroll again.
        QVERIFY(state->marks().scrollToDesignPending());
        QCoreApplication::processEvents();
        QVERIFY(!state->state());
        QVERIFY(state->marks().scrollToDesignPending());
        QVERIFY(QTest::qWaitFor([state] { return !state->marks().scrollToDesignPending(); }, 10000));
        auto *card = screen->findChild<ExpressStepCard *>(QStringLiteral("express.step.2"));
        QVERIFY(card && card->isOpen());
        auto *scroll = screen->findChild<QScrollArea *>(QStringLiteral("express.stepsScroll"));
        // The card should end up 5 % of the visible height below the upper edge, within two
        // pixels. With 500 visible pixels that is 25, so 23 to 27 is accepted.
        QVERIFY(QTest::qWaitFor([&] {
            const int top = card->mapTo(scroll->viewport(), QPoint(0, 0)).y();
            return std::abs(top - int(scroll->viewport()->height() * 0.05)) <= 2;
        }, 5000));
        // A later tap folds it as usual.
        state->marks().toggleStep(2, false);
        // The card is looked up again on each try, because a redraw may have replaced the one
        // found above.
        QTRY_VERIFY(!screen->findChild<ExpressStepCard *>(QStringLiteral("express.step.2"))->isOpen());
        // After disposal a request for the jump is ignored, so it cannot stay pending with nobody
        // left to fulfil it.
        state->dispose();
        state->marks().showDesignStep();
        QVERIFY(!state->marks().scrollToDesignPending());
    }

    // The change signal follows the build, the coding activity and the prototype and design services:
    // a burst gives one rebuild at once and one at the end of the window.
    void mergedSources()
    {
        CodingActivity design;
        // The designs' signals come back after the case: the stand-in dies with it.
        const Hook<QList<const Notifier *>(const QString &)> installed = ExpressScreenState::hooks().moreSignals;
        const auto restore = qScopeGuard([installed] { ExpressScreenState::hooks().moreSignals = installed; });
        // Installed before the state is made, because the state collects its signals while it is
        // being set up.
        ExpressScreenState::hooks().moreSignals.install([&design](const QString &) { return QList<const Notifier *>{&design}; });
        ExpressScreenState *state = frameState(frameVersion("building"));
        QVERIFY(state);
        int rebuilds = 0;
        QObject::connect(&state->merged(), &Notifier::changed, state, [&rebuilds] { ++rebuilds; });
        // The first change after a quiet time is passed on at once, within this call, so the count
        // can be checked without waiting.
        design.bump();
        QCOMPARE(rebuilds, 1);
        // Three more changes from three different sources fall into the running window. None is
        // passed on directly, so the count stays at 1 until the window ends and one combined
        // change follows.
        design.bump();
        CodingService::activity().bump();
        state->_build().notifyListeners();
        QCOMPARE(rebuilds, 1);
        QVERIFY(QTest::qWaitFor([&rebuilds] { return rebuilds >= 2; }, 5000));
    }

    // Step 5 of a ready version with its report open, in both themes.
    void launchLayout()
    {
        const std::string report = "# Отчёт о сборке\n\n" + frameLong.toStdString() + "\n\n| Сервис | Адрес |\n|---|---|\n| web | http://localhost:3000 |\n";
        ExpressScreenState *state = frameState(frameVersion("ready", {}, Json{{"report_md", report}}), "show");
        QVERIFY(state);
        // The report is opened through the stored mark before drawing, so its table and long text
        // take part in the layout check.
        state->marks().setSectionOpen(QStringLiteral("express-report-2"), true);
        for (bool dark : {false, true}) {
            applyTrelkTheme(dark);
            // The page is built anew after the theme is applied, since widgets take colours from
            // the theme when they are made.
            auto window = std::make_unique<QScrollArea>();
            window->setWidgetResizable(true);
            window->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            auto *content = new QWidget;
            auto *column = new QVBoxLayout(content);
            column->addWidget(expresssteps::launchPanel(state, content));
            column->addStretch(1);
            window->setWidget(content);
            // Returns the problems it found as texts; an empty list means that the page fits, and
            // otherwise the texts are joined into the failure message.
            const QStringList found = layoutcheck::check(window.get(), QSize(560, 720), dark, dark ? "launch, dark" : "launch, light");
            QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
            if (const QString dir = qEnvironmentVariable("TRELK_SCREENSHOT_DIR"); !dir.isEmpty())
                window->grab().save(dir + (dark ? QStringLiteral("/express-launch-dark.png") : QStringLiteral("/express-launch-light.png")));
        }
        // The theme belongs to the whole application, so the light one is restored for the cases
        // that follow.
        applyTrelkTheme(false);
    }

    // Every block with long Russian texts at the step's widths, built in each theme; with
    // TRELK_SCREENSHOT_DIR set, pictures at real size.
    void layout_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("narrow column") << 560;
        QTest::newRow("wide column") << 900;
    }
    void layout()
    {
        QFETCH(int, width);
        // The plan has a done item, two open ones and a blocked one, and one of them has a long
        // check command, a kind of text that has few places to break.
        const std::string plan = "## Версия 2\n1. [x] " + frameLong.toStdString() + "\n2. [ ] Напоминания за сутки и за два часа до визита\n"
                                 "   - проверка: npm test -- --runInBand reminders.test.ts && pytest tests/test_reminders.py\n3. [!] Оплата картой\n"
                                 "4. [ ] Перенос смен перетаскиванием в расписании администратора клиники\n";
        Json lanes = Json::array({Json{{"id", ""}, {"title", "Главный агент"}, {"note", frameLong.toStdString()}, {"done", 2}, {"total", 5}}});
        // The accepted plan contains an item 5 that the working plan lacks, and the owner and
        // device are the current ones. So the notice about the changed scope appears with its
        // button and is checked too.
        ExpressScreenState *state = frameState(frameVersion("building", plan,
                                                            Json{{"owner_id", "u-1"},
                                                                 {"device_id", _settings->deviceId().toStdString()},
                                                                 {"agents", 3},
                                                                 {"accepted_plan_md", "## Версия 2\n1. [ ] Запись\n2. [ ] Напоминания\n3. [ ] Оплата\n5. [ ] Отчёты\n"}}));
        QVERIFY(state);
        _facts.running = true;
        _facts.agents = 3;
        _facts.status = Json{{"current", "2. Напоминания за сутки и за два часа до визита"}, {"state", "building"},
                             {"last_command", "npm test -- --runInBand reminders.test.ts"}, {"evidence", "docs/express/evidence/reminders-check.log"}};
        _facts.activeRevision = QStringLiteral("0f3c9a7d2b1e4c5a6f7089abcdeffedcba987654");
        _facts.plan = QString::fromStdString(plan);
        _facts.statusText = AiRouting::missingText(QStringLiteral("codex"));
        // The limit and the stop by hand are set together, along with a missing agent in the
        // status text, to bring as many cards as possible onto one page.
        _facts.main.limitAgent = QStringLiteral("Claude");
        _facts.main.limitText = QStringLiteral("Лимит Claude исчерпан, сброс в 04:05 03.11 — ") + frameLong;
        _facts.main.stoppedByHand = true;
        _facts.main.live = true;
        _facts.main.lastEvent = CodingService::now();
        _facts.main.contextTokens = 187000;
        _facts.chats = 2;
        _facts.sessionNumber = 2;
        TeamFacts team;
        team.state = QStringLiteral("working");
        team.mainLine = QStringLiteral("сводит дорожки A и B после проверки: ") + frameLong;
        team.main = frameAgent(true);
        team.main.activity = QStringLiteral("Bash: npm run build && npm test -- --runInBand --coverage --reporters=default");
        AgentFacts asking = frameAgent(false, "agent/b");
        asking.asking = true;
        // The lanes show a limit, a question and finished work, so that rows with different marks,
        // colours and buttons are laid out under each other.
        team.lanes = {LaneFacts{"a", "Дорожка A — напоминания", "пункт 2: " + frameLong + " · сделано 1 из 3", "limit", frameAgent(false, "agent/a"), {}},
                      LaneFacts{"b", "Дорожка B — оплата", "ждёт ответа", "asking", asking,
                                {Json{{"text", frameLong.toStdString() + "?"}, {"default", "оставить как есть, без предоплаты"}}}},
                      LaneFacts{"c", "Дорожка C", "своё сделал, всё влито", "done", frameAgent(false, "agent/c"), {}}};
        team.active = {{"2", LaneWork{"Дорожка A — напоминания", "limit"}}, {"4", LaneWork{"Дорожка C", "working"}}};
        team.ready = {{"4", QStringLiteral("Дорожка C")}};
        _facts.team = team;
        _facts.questionScope = QStringLiteral("s");
        // One question of each kind: open for an answer, not registered yet, and with its answer
        // on the way.
        _facts.questions = {QuestionFacts{Json{{"text", frameLong.toStdString() + "?"}, {"default", "оставить как есть"}}, false, true},
                            QuestionFacts{Json{{"text", "Нужен ли вход по SMS для администраторов клиники?"}}, false, false},
                            QuestionFacts{Json{{"text", "Какой цвет кнопок?"}}, true, true}};
        _facts.questionNote = QStringLiteral("Сервер платформы принимает ответы только после того, как агент остановился на вопросе.");
        state->marks().setSectionOpen(QStringLiteral("express-plan-2"), true);

        // Builds a complete page of the step's blocks and returns it without an owner; the caller
        // has to delete it. With `solo` the team is taken out of the facts while the blocks are
        // made, so the same facts also give the view of a single agent.
        const auto page = [&](bool solo) {
            auto *window = new QScrollArea;
            window->setWidgetResizable(true);
            window->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            auto *content = new QWidget;
            auto *column = new QVBoxLayout(content);
            column->setSpacing(10);
            // The blocks read the facts through the source while they are built, so the change has
            // to be made in the field itself. The copy puts the team back afterwards, and the next
            // page starts from the full facts.
            BuildFacts saved = _facts;
            if (solo)
                _facts.team.reset();
            // Some blocks have nothing to show in one of the two views and come back as null;
            // these are skipped.
            for (QWidget *block : {expresssteps::planTile(state, content), expresssteps::nowLine(state, content), expresssteps::teamWork(state, content),
                                   expresssteps::statusCards(state, content), expresssteps::agentQuestion(state, content)})
                if (block)
                    column->addWidget(block);
            _facts = saved;
            column->addStretch(1);
            window->setWidget(content);
            return window;
        };
        const QString dir = qEnvironmentVariable("TRELK_SCREENSHOT_DIR");
        for (bool solo : {false, true})
            for (bool dark : {false, true}) {
                // The theme is set before the page is made, so each of the four pages is drawn
                // with its own colours.
                applyTrelkTheme(dark);
                std::unique_ptr<QScrollArea> window(page(solo));
                const QString what = QStringLiteral("%1 %2 px, %3").arg(solo ? "one agent" : "team").arg(width).arg(dark ? "dark" : "light");
                const QStringList found = layoutcheck::check(window.get(), QSize(width, 720), dark, what);
                QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
                if (!dir.isEmpty()) {
                    // At its whole height over the theme's page, as the tab shows it.
                    QWidget shot;
                    shot.setAutoFillBackground(true);
                    auto *column = new QVBoxLayout(&shot);
                    // A second page is made for the picture, because the checked one sits in a
                    // scroll area and would show just its visible part. takeWidget() releases the
                    // content to its new place, so deleting the emptied scroll area leaves it
                    // alive.
                    QScrollArea *content = page(solo);
                    column->addWidget(content->takeWidget());
                    delete content;
                    // Wrapped text makes the height depend on the width. If the layout gives no
                    // height for this width, the ordinary size hint is used.
                    shot.resize(width, shot.heightForWidth(width) > 0 ? shot.heightForWidth(width) : shot.sizeHint().height());
                    shot.show();
                    QCoreApplication::processEvents();
                    shot.grab().save(dir + QStringLiteral("/express-frame-%1-%2-%3.png").arg(solo ? "solo" : "team").arg(width).arg(dark ? "dark" : "light"));
                }
            }
        applyTrelkTheme(false);
    }
};

// The test class is declared in this source file, so the moc output that implements its signals
// and slots has to be included below, after the declaration.
TRELK_TEST_MAIN(TestExpressFrame)
#include "test_express_frame.moc"
