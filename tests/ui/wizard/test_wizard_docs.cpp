// The wizard's documents, interview, preparation, components and prototypes blocks on the fake platform:
// each document row as the entry and the critic make it, the critic's next step, the version history,
// the preparation's run lines and answers, the note dialog, the composition and its infrastructure
// message, the component dialog, and the tab with all the blocks at its sizes in both themes.
#include "core/app_settings.h"
#include "fake_platform.h"
#include "layout_check.h"
#include "queued_run.h"
#include "round_trip.h"
#include "screenshots.h"
#include "test_env.h"
#include "test_files.h"
#include "ui_stall.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"
#include "ui/projects/wizard_memory.h"
#include "ui/wizard/component_dialog.h"
#include "ui/wizard/version_history.h"
#include "ui/wizard/wizard_screen.h"
#include "ui/wizard/wizard_screen_state.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Both the first load and any reload of the wizard go to this path, so counting its GETs tells how
// often the screen asked again.
const QString docsWizardPath = QStringLiteral("/api/projects/p1/wizard");
const QString docsCriticPath = QStringLiteral("/api/projects/p1/critic");

// Expected and sent bodies both go through the same parse and dump, so spacing cannot make them
// differ. The parse result is dereferenced unchecked: the body has to be valid JSON.
QString docsBody(const QByteArray &body) { return QString::fromUtf8(json::dump(*json::parse(body))); }

// Makes the one phase a test shows. `blocks` names the blocks the tab draws, `documents` holds the
// entries for the document rows. Its key "s3" has to stay equal to `current_phase` in
// docsSnapshot.
Json docsStage(Json blocks, Json documents = Json::array())
{
    return Json{{"key", "s3"}, {"stage", 3}, {"title", "Требования"}, {"state", "current"}, {"blocks", std::move(blocks)}, {"documents", std::move(documents)}};
}

// Wraps a stage in a whole wizard reply with the documents, interview and prep actions allowed.
// Data for other blocks, such as "components" or "board", comes in through `extra`.
Json docsSnapshot(Json stage, Json extra = Json::object())
{
    Json snapshot{{"team", true},
                  {"phases", Json::array({std::move(stage)})},
                  {"current_phase", "s3"},
                  {"stage", 3},
                  {"stage_name", "Требования"},
                  {"actions", Json{{"documents", true}, {"interview", true}, {"prep", true}}}};
    // `extra` is laid over the defaults last and only at the top level: a key it shares with them
    // replaces the whole value, with no merging inside.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        snapshot[it.key()] = it.value();
    return snapshot;
}

// What a widget shows, in creation order: visible labels and buttons with their state.
QStringList docsShownIn(QWidget *root)
{
    QStringList texts;
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        // Visibility is asked relative to the root, so a widget scrolled out of view still counts,
        // while one under a hidden parent inside the root does not.
        if (!widget->isVisibleTo(root))
            continue;
        // Buttons are written in brackets, with " off" when disabled: a disabled button "ИИ" gives
        // "[ИИ off]". One string thus checks presence, wording and state together.
        if (auto *button = qobject_cast<QPushButton *>(widget)) {
            if (!button->text().isEmpty())
                texts << QStringLiteral("[%1%2]").arg(button->text(), button->isEnabled() ? QString() : QStringLiteral(" off"));
        } else if (auto *label = qobject_cast<QLabel *>(widget)) {
            // A label sitting directly in a push button is left out, as it is part of that button
            // and not a text of the row.
            if (!label->text().isEmpty() && !qobject_cast<QPushButton *>(label->parentWidget()))
                texts << label->text();
        } else if (widget->objectName() == QLatin1String("wizard.document.generating")) {
            // The spinner has no text of its own, so it is known by its object name and gets a
            // fixed word in the list.
            texts << QStringLiteral("(spinner)");
        }
    }
    return texts;
}

// Finds widgets by object name, keeping those not hidden within the root. With no match the list
// is empty and `.value(0)` gives null, which is why tests check that pointer or count on the
// widget being there.
template<typename W>
QList<W *> docsShownAll(QWidget *root, const QString &name)
{
    QList<W *> found;
    for (W *child : root->findChildren<W *>(name))
        if (child->isVisibleTo(root))
            found << child;
    return found;
}

} // namespace

// Each test registers its replies on `_platform`, opens a screen through shownScreen() and then
// reads widgets by object name or calls the state's methods directly. The platform and the
// settings last for the whole run; the window, the navigator and the recorded answers are renewed
// by init() for each test and each data row.
class TestWizardDocs : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    AppSettings *_settings = nullptr;
    // Every screen gets a pointer to this one object, so it must outlive them, and init() drops
    // its snapshot to keep one test's wizard from showing up in the next.
    WizardMemory _memory;
    // Declared before the navigator, which is built on its raw pointer: members are destroyed in
    // reverse order, so the navigator goes first here too.
    std::unique_ptr<QStackedWidget> _window;
    std::unique_ptr<Navigator> _navigator;
    // Messages in the order the screen's state sent them out, collected by the connection made in
    // shownScreen().
    QStringList _snacks;
    // The answer of the stubbed confirmation. It is read when the question is asked, so a test may
    // change it after the screen is open.
    bool _yes = true;
    // What the stubbed component dialog returns. Empty after init(), so a test has to set it to
    // get fields back.
    std::optional<Json> _componentFields;

    // Opens the wizard on the given snapshot with its dialogs stubbed and waits until it has
    // loaded. Returns null if that takes over 10 seconds, so callers check the result first.
    // Replies for the critic, the prep runs and the questions must be registered before the call,
    // since the screen may ask for them while it loads.
    WizardScreen *shownScreen(const Json &snapshot)
    {
        // The reply is in place before the screen exists, so the first load cannot run ahead of
        // it.
        _platform.replyJson("GET", docsWizardPath, 200, snapshot);
        auto *screen = new WizardScreen(Project{.id = QStringLiteral("p1"), .name = QStringLiteral("Демо"), .func = QStringLiteral("ba")}, 0, &_memory, {},
                                        _navigator.get());
        WizardLinks::Dialogs dialogs;
        // The stub finishes at once, so no window waits for a click. It reads `_yes` through the
        // captured `this`, which holds because the test object outlives each screen.
        dialogs.confirm = [this](QString, QString, QString) -> QCoro::Task<bool> { co_return _yes; };
        screen->state()->links().setDialogs(std::move(dialogs));
        // The current set is taken, one entry is changed and the set is put back, so the other
        // document dialogs keep what they had. Tests that replace a further dialog do it the same
        // way.
        WizardLinks::DocDialogs docs = screen->state()->links().docDialogs();
        docs.component = [this](std::optional<Json>) -> QCoro::Task<std::optional<Json>> { co_return _componentFields; };
        screen->state()->links().setDocDialogs(std::move(docs));
        // Connected before the push, so a message sent during loading is recorded as well.
        connect(screen->state(), &WizardScreenState::snackShown, this, [this](const QString &text) { _snacks << text; });
        _navigator->push(screen);
        // Both conditions are needed: a snapshot may be there while a load is still running, and a
        // test that began then could see the blocks change under it.
        if (!testenv::waitFor([screen] { return screen->state()->wizard() && !screen->state()->loading(); }, 10000))
            return nullptr;
        // Lets UI work that is already queued run, so the caller finds the widgets drawn from the
        // loaded snapshot.
        QCoreApplication::processEvents();
        return screen;
    }

    // Rows share one object name and are told apart by the `documentType` property. Gives the
    // first visible row of that type, or null when there is none.
    QWidget *documentRow(QWidget *screen, const QString &type)
    {
        for (QWidget *row : docsShownAll<QWidget>(screen, QStringLiteral("wizard.document")))
            if (row->property("documentType").toString() == type)
                return row;
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The user folders are isolated before the signed-in settings are made, so the test run
        // keeps away from the real user's ones.
        testenv::isolateUserFolders();
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
    }

    // Qt Test runs this before each test function and again before each data row, so rows of one
    // table do not see each other's replies, requests or messages.
    void init()
    {
        // Leftover replies would answer requests a later row expects to go unanswered, and
        // leftover requests would spoil its counts.
        _platform.clearReplies();
        _platform.clearRequests();
        _memory.snapshot.reset();
        _snacks.clear();
        _yes = true;
        _componentFields.reset();
        _window = std::make_unique<QStackedWidget>();
        _navigator = std::make_unique<Navigator>(_window.get());
        _window->resize(layoutcheck::windowSize);
        // The window is really shown because several tests wait for a dialog's `isVisible()`,
        // which stays false under a hidden parent that it is embedded in.
        _window->show();
    }

    void cleanup()
    {
        // The navigator holds a raw pointer to the window, so it is destroyed while the window
        // still exists.
        _navigator.reset();
        _window.reset();
    }

    // `entry` is the document as the wizard sends it. `critic` is the critic's overview, where an
    // empty value means no reply is registered. `busy` is the running job's key, and `shown` lists
    // the row's texts in the order docsShownIn() gives them.
    void documentRows_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QByteArray>("critic");
        QTest::addColumn<QString>("busy");
        QTest::addColumn<QStringList>("shown");
        // A draft made by the AI, shared by the rows that vary only the critic's overview or the
        // busy key.
        const QByteArray plain = R"({"id":"d1","type":"brd","label":"BRD","exists":true,"status":"draft","version":2,"source":"ai","how":["generate","upload"]})";
        // While a document is generated the spinner and its text take the place of status and
        // version, and the AI button stays but is disabled. The history button is there because
        // the document already exists.
        QTest::newRow("exists and generating") << QByteArray(R"({"id":"d1","type":"brd","label":"BRD","exists":true,"generating":true,"how":["generate"]})")
                                               << QByteArray() << ""
                                               << QStringList{"BRD", "(spinner)", "ИИ собирает документ…", "[🤖 ИИ off]", "[📎 Файл]", "[История версий]"};
        // The busy key is "gen-" plus the document's type. Here it alone puts the row in the
        // generating look, though the entry has no `generating` flag; with `exists` false there is
        // no history button.
        QTest::newRow("busy before generating") << QByteArray(R"({"id":"d1","type":"frs","label":"ФТ","exists":false,"how":["generate"]})") << QByteArray()
                                                << "gen-frs" << QStringList{"ФТ", "(spinner)", "ИИ собирает документ…", "[🤖 ИИ off]", "[📎 Файл]"};
        // Signing outweighs `how`: the entry lists "generate", yet neither the AI button nor the
        // file button is offered, only the history.
        QTest::newRow("signed") << QByteArray(R"({"id":"d1","type":"x","label":"Договор","exists":true,"status":"signed","version":3,"source":"upload","how":["generate"]})")
                                << QByteArray() << "" << QStringList{"Договор", "подписан · v3", "📎", "[История версий]"};
        // The AI button depends on "generate" being in `how`. A gate with `blocking` false adds
        // the words that the document is optional.
        QTest::newRow("no generate") << QByteArray(R"({"id":"d1","type":"x","label":"Смета","exists":false,"how":["upload"],"gate":{"blocking":false}})")
                                     << QByteArray() << "" << QStringList{"Смета", "ещё нет", "по желанию", "[📎 Файл]"};
        // The two counters are shown apart: 2 contradictions to resolve and 1 already being asked
        // about. The entry has no `how`, which removes the AI button but leaves the file button.
        QTest::newRow("two contradictions") << QByteArray(R"({"id":"d1","type":"x","label":"ТЗ","exists":true,"status":"approved","version":1,"source":"edit",
                                                "contradictions":2,"contradictions_asked":1,"audit_state":"pending"})")
                                            << QByteArray() << ""
                                            << QStringList{"ТЗ", "утверждён · v1", "✏️", "[противоречит ответам заказчика: 2 — разобрать]",
                                                           "[уточняется у заказчика: 1]", "идёт аудит", "[📎 Файл]", "[История версий]"};
        // A zero count gives no button at all, not one that says 0. Without a `source` there is no
        // icon either.
        QTest::newRow("contradictions 0") << QByteArray(R"({"id":"d1","type":"x","label":"ТЗ","exists":true,"status":"rejected","version":1,"contradictions":0})")
                                          << QByteArray() << "" << QStringList{"ТЗ", "отклонён · v1", "[📎 Файл]", "[История версий]"};
        // With no overview the critic's chip is absent; the next row differs only in having an
        // overview with no items, and that is enough for the chip to appear.
        QTest::newRow("no critic overview") << plain << QByteArray() << ""
                                            << QStringList{"BRD", "черновик · v2", "🤖", "[🤖 ИИ]", "[📎 Файл]", "[История версий]"};
        QTest::newRow("overview without it") << plain << QByteArray(R"({"items":[]})") << ""
                                             << QStringList{"BRD", "черновик · v2", "🤖", "[Критик не смотрел off]", "[🤖 ИИ]", "[📎 Файл]", "[История версий]"};
        // The step adds a button beside the chip, and its hint comes as a separate text at the end
        // of the row.
        QTest::newRow("next review") << plain << QByteArray(R"({"items":[{"document_id":"d1","next":{"action":"review","hint":"Пора проверить"}}]})") << ""
                                     << QStringList{"BRD", "черновик · v2", "🤖", "[Критик не смотрел off]", "[Проверить результат]", "[🤖 ИИ]",
                                                    "[📎 Файл]", "[История версий]", "Пора проверить"};
        // `can_edit` false takes away the step's button but keeps the hint, so a reader still
        // learns what the document waits for.
        QTest::newRow("review without the right") << plain << QByteArray(R"({"can_edit":false,"items":[{"document_id":"d1","next":{"action":"review","hint":"Пора"}}]})")
                                                  << "" << QStringList{"BRD", "черновик · v2", "🤖", "[Критик не смотрел off]", "[🤖 ИИ]", "[📎 Файл]",
                                                                       "[История версий]", "Пора"};
        // A "wait" step has nothing to press: the hint is shown without a button.
        QTest::newRow("next wait") << plain << QByteArray(R"({"items":[{"document_id":"d1","next":{"action":"wait","hint":"Критик работает"}}]})") << ""
                                   << QStringList{"BRD", "черновик · v2", "🤖", "[Критик не смотрел off]", "[🤖 ИИ]", "[📎 Файл]", "[История версий]",
                                                  "Критик работает"};
        QTest::newRow("next none") << plain << QByteArray(R"({"items":[{"document_id":"d1","next":{"action":"none"}}]})") << ""
                                   << QStringList{"BRD", "черновик · v2", "🤖", "[Критик не смотрел off]", "[🤖 ИИ]", "[📎 Файл]", "[История версий]"};
        // During generation the chip and the step's button go away, while the hint stays under the
        // row.
        QTest::newRow("hint under generation") << plain << QByteArray(R"({"items":[{"document_id":"d1","next":{"action":"review","hint":"Пора"}}]})") << "gen-brd"
                                               << QStringList{"BRD", "(spinner)", "ИИ собирает документ…", "[🤖 ИИ off]", "[📎 Файл]", "[История версий]", "Пора"};
    }
    // Loads a one-document wizard, brings the critic's overview and the busy key into play where
    // the data row has them, then compares the row's full text list, so an extra widget fails it
    // as surely as an absent one.
    void documentRows()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QByteArray, critic);
        QFETCH(QString, busy);
        QFETCH(QStringList, shown);
        if (!critic.isEmpty())
            _platform.replyJson("GET", docsCriticPath, 200, *json::parse(critic));
        WizardScreen *screen = shownScreen(docsSnapshot(docsStage(Json::array({"documents"}), Json::array({*json::parse(entry)}))));
        QVERIFY(screen);
        // The overview has its own request, and shownScreen() waits only for the wizard, so its
        // arrival is awaited here before the row is read.
        if (!critic.isEmpty())
            QTRY_VERIFY(screen->state()->documents().critic().has_value());
        // Set after loading, straight on the state, so the row is seen in the busy look without a
        // real job running.
        if (!busy.isEmpty())
            screen->state()->_setBusy(busy);
        QCoreApplication::processEvents();
        const QString type = json::asText(json::field(*json::parse(entry), "type"));
        QWidget *row = documentRow(screen, type);
        QVERIFY(row);
        QStringList texts = docsShownIn(row);
        // The chip's own words are the critic's: only whether it is there matters here.
        for (QString &text : texts)
            if (text.startsWith(QStringLiteral("[")) && row->findChild<QPushButton *>(QStringLiteral("critic.chip"))
                && text.contains(row->findChild<QPushButton *>(QStringLiteral("critic.chip"))->text()))
                text = QStringLiteral("[Критик не смотрел off]");
        QCOMPARE(texts, shown);
    }

    // `summary` is one item of the critic's overview, `sent` the path its next step must post to,
    // and `body` what is posted. An empty `sent` means nothing may be posted.
    void criticSteps_data()
    {
        QTest::addColumn<QByteArray>("summary");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("review") << QByteArray(R"({"document_id":"d1","next":{"action":"review"}})") << "/api/projects/p1/critic/documents/d1/review"
                                << QByteArray(R"({"force":false})");
        // The path is built from the summary's own id "r9" and not from the document's, and
        // `check_ids` travel under the name `findings`.
        QTest::newRow("check") << QByteArray(R"({"document_id":"d1","review":{"id":"r9"},"next":{"action":"check","check_ids":["f1","f2"]}})")
                               << "/api/projects/p1/critic/reviews/r9/check" << QByteArray(R"({"findings":["f1","f2"]})");
        // Without an id there is no path to post to, so nothing is sent even though `check_ids`
        // are present.
        QTest::newRow("check without a review") << QByteArray(R"({"document_id":"d1","next":{"action":"check","check_ids":["f1"]}})") << "" << QByteArray();
    }
    // Runs the critic's next step directly on the state and checks three things: what was posted,
    // that the overview is asked for again, and that the busy mark is gone afterwards.
    void criticSteps()
    {
        QFETCH(QByteArray, summary);
        QFETCH(QString, sent);
        QFETCH(QByteArray, body);
        _platform.replyJson("GET", docsCriticPath, 200, Json{{"items", Json::array({*json::parse(summary)})}});
        if (!sent.isEmpty())
            _platform.replyJson("POST", sent, 200, Json::object());
        WizardScreen *screen = shownScreen(docsSnapshot(docsStage(Json::array({"documents"}), Json::array({Json{{"id", "d1"}, {"type", "brd"}, {"label", "BRD"},
                                                                                                          {"exists", true}, {"status", "draft"}}}))));
        QVERIFY(screen);
        QTRY_VERIFY(screen->state()->documents().critic().has_value());
        // Counted after the first overview has come, so the later difference belongs to the step
        // alone.
        const int overviews = _platform.requestCount("GET", docsCriticPath);
        // The summary is found by matching the document's id with `document_id`, the way a row
        // gets it.
        const std::optional<CriticSummary> found = screen->state()->documents()._criticOf(Json{{"id", "d1"}, {"type", "brd"}, {"exists", true}});
        QVERIFY(found);
        QVERIFY(testenv::awaitVoid(screen->state()->documents()._criticNext(Json{{"id", "d1"}}, *found)));
        // Exactly one more request for the overview, also when the step had nothing to post.
        QCOMPARE(_platform.requestCount("GET", docsCriticPath), overviews + 1);
        QVERIFY(screen->state()->busy().isEmpty());
        int posts = 0;
        // POSTs to any path are counted, so one sent to the wrong address is caught even in the
        // row that expects none.
        for (const FakeRequest &request : _platform.requests())
            posts += request.method == "POST" ? 1 : 0;
        QCOMPARE(posts, sent.isEmpty() ? 0 : 1);
        if (!sent.isEmpty())
            QCOMPARE(docsBody(_platform.lastRequest("POST", sent).body), docsBody(body));
    }

    // Two buttons can start the same document. The one in the document row is off while the entry
    // says `generating`; the one in the interview block ignores that flag and goes off only when
    // the screen itself is busy.
    void brdButtonWhileItGenerates()
    {
        const Json documents = Json::array({Json{{"id", "d1"}, {"type", "brd"}, {"label", "BRD"}, {"exists", true}, {"generating", true}, {"how", {"generate"}}}});
        WizardScreen *screen = shownScreen(docsSnapshot(docsStage(Json::array({"interview", "documents"}), documents),
                                                        Json{{"interview", Json{{"started", true}, {"uncovered", {"Сроки", "Бюджет"}}}}}));
        QVERIFY(screen);
        QPushButton *brd = docsShownAll<QPushButton>(screen, QStringLiteral("wizard.brd.generate")).value(0);
        QVERIFY(brd);
        QVERIFY(brd->isEnabled());
        QVERIFY(!docsShownAll<QPushButton>(screen, QStringLiteral("wizard.document.generate")).value(0)->isEnabled());
        // The uncovered topics are joined with a middle dot in the order they came, and `started`
        // true turns the button's words into continuing the interview.
        QCOMPARE(docsShownAll<QLabel>(screen, QStringLiteral("wizard.interview.uncovered")).value(0)->text(), QStringLiteral("Не покрыто: Сроки · Бюджет"));
        QCOMPARE(docsShownAll<QPushButton>(screen, QStringLiteral("wizard.to-interview")).value(0)->text(), QStringLiteral("Продолжить интервью"));
        // The key of an unrelated job is used on purpose to show that any busy state, not just the
        // BRD's own, turns the button off.
        screen->state()->_setBusy(QStringLiteral("prep"));
        QCoreApplication::processEvents();
        // The button is looked up again and not read through `brd`, since a redraw after the busy
        // change may have replaced it.
        QVERIFY(!docsShownAll<QPushButton>(screen, QStringLiteral("wizard.brd.generate")).value(0)->isEnabled());
    }

    // `versions` go from newest to oldest, `subtitles` are expected in that same order, and
    // `resolvable` is the number of visible resolve buttons once all tiles are open.
    void history_data()
    {
        QTest::addColumn<QByteArray>("versions");
        QTest::addColumn<QStringList>("subtitles");
        QTest::addColumn<int>("resolvable");
        QTest::newRow("empty") << QByteArray("[]") << QStringList() << 0;
        // Both versions carry contradictions, yet one button is expected, on the newest. The first
        // time, 10:20:30.123Z, is shown as 10:20:30, cut at the dot; the second has no fraction
        // and keeps its Z.
        QTest::newRow("only the newest resolves")
            << QByteArray(R"([{"version":3,"source_label":"ИИ","author":"Анна","created_at":"2024-05-01T10:20:30.123Z","audit":{"questions_contradicted":["Срок — май"]}},
                             {"version":2,"source_label":"Файл","file_name":"a.docx","created_at":"2024-04-01T09:00:00Z","audit":{"questions_contradicted":["Б"]}}])")
            << QStringList{"Анна · 2024-05-01 10:20:30", " · 2024-04-01 09:00:00Z"} << 1;
        // An older version's contradictions do not move the button to it: with none in the newest,
        // there is no button. The newest audit is pending, which adds a third part to its
        // subtitle.
        QTest::newRow("newest without contradictions")
            << QByteArray(R"([{"version":2,"source_label":"ИИ","created_at":"2024-05-01T10:20:30Z","audit":{"state":"pending"}},
                             {"version":1,"source_label":"ИИ","created_at":"2024-04-01T09:00:00Z","audit":{"questions_contradicted":["Б"]}}])")
            << QStringList{" · 2024-05-01 10:20:30Z · идёт аудит", " · 2024-04-01 09:00:00Z"} << 0;
    }
    // Opens the real dialog instead of the stub, checks its tiles and closes it with the button
    // that fits the row, to see what each one returns.
    void history()
    {
        QFETCH(QByteArray, versions);
        QFETCH(QStringList, subtitles);
        QFETCH(int, resolvable);
        QList<Json> list;
        // Kept in a named variable because the loop below refers into it; a value dereferenced
        // from a temporary inside the `for` header could be gone before the first pass.
        const Json parsed = *json::parse(versions);
        for (const Json &version : parsed)
            list << version;
        // As in the program, the theme is in place before the dialog is sized.
        applyTrelkTheme(false);
        // The returned task is kept and awaited only at the end: the dialog has to stay open while
        // it is examined.
        auto showing = showVersionHistory(_navigator.get(), QStringLiteral("BRD"), list);
        QDialog *dialog = nullptr;
        // The search is repeated on each try and assigned within the condition, so `dialog` holds
        // the found window when the macro passes.
        QTRY_VERIFY((dialog = _window->findChild<QDialog *>(QStringLiteral("doc-history"))) && dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Версии: BRD"));
        QStringList shown;
        for (QLabel *label : dialog->findChildren<QLabel *>(QStringLiteral("doc-history.subtitle")))
            shown << label->text();
        QCOMPARE(shown, subtitles);
        // The resolve buttons sit in the tiles' bodies and docsShownAll() counts just what is
        // visible, so all the tiles are opened first.
        for (QWidget *tile : dialog->findChildren<QWidget *>(QStringLiteral("doc-history.version")))
            dynamic_cast<VersionTile *>(tile)->setExpanded(true);
        QCOMPARE(docsShownAll<QPushButton>(dialog, QStringLiteral("doc-history.resolve")).size(), resolvable);
        LAYOUT_CHECK(dialog, dialog->size(), QStringLiteral("version history"));
        testshots::shoot(dialog, QStringLiteral("doc-history-") + QString::number(list.size()));
        // Resolving closes the dialog with true, the close button with false. The caller uses that
        // to decide whether to open the contradictions next. The optional around the value comes
        // from `await`.
        if (resolvable) {
            docsShownAll<QPushButton>(dialog, QStringLiteral("doc-history.resolve")).first()->click();
            QCOMPARE(testenv::await(std::move(showing)), std::optional<bool>(true));
        } else {
            dialog->findChild<QPushButton *>(QStringLiteral("doc-history.close"))->click();
            QCOMPARE(testenv::await(std::move(showing)), std::optional<bool>(false));
        }
    }

    // 400 versions: tiles are made as they come near the screen, only those within the dialog's first
    // 480 px are measured open, the rest keep their audits unbuilt until opened, and one opened late
    // shows its audit whole.
    void aLongHistoryBuildsOnlyWhatItShows()
    {
        QList<Json> list;
        // Counted down so that the newest, 400, comes first, as the dialog gets it. The tile at
        // index 399 is therefore version 1.
        for (int i = 400; i >= 1; --i) {
            Json changes = Json::array();
            // Eight changes in each audit make an open body tall, and give a number to check when
            // the last tile is opened late.
            for (int c = 0; c < 8; ++c)
                changes.push_back(Json{{"kind", "changed"}, {"section", "Раздел " + std::to_string(c)}, {"what", "правка"}});
            list << Json{{"version", i}, {"source_label", "ИИ"}, {"created_at", "2024-05-01T10:20:30Z"},
                         {"audit", Json{{"summary", "Итог аудита"}, {"changes", changes}}}};
        }
        applyTrelkTheme(false);
        auto showing = showVersionHistory(_navigator.get(), QStringLiteral("BRD"), list);
        QDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = _window->findChild<QDialog *>(QStringLiteral("doc-history"))) && dialog->isVisible());
        // Work queued by showing the dialog has to finish before tiles are counted, or a low count
        // might only mean it had not started.
        QVERIFY(testenv::queuedRun());
        // Searched anew at each call because tiles keep being added while the list is scrolled.
        const auto tiles = [&dialog] { return dialog->findChildren<QWidget *>(QStringLiteral("doc-history.version")); };
        QVERIFY2(tiles().size() < 200, qPrintable(QString::number(tiles().size())));
        // A body exists only for a tile that was built open. At least one proves the first
        // screenful is there, and fewer than ten proves the other audits were left alone.
        const qsizetype built = dialog->findChildren<QWidget *>(QStringLiteral("doc-history.body")).size();
        QVERIFY2(built >= 1 && built < 10, qPrintable(QString::number(built)));
        auto *scroll = dialog->findChild<QScrollArea *>(QStringLiteral("doc-history.list"));
        QCOMPARE(scroll->minimumHeight(), 480);
        // The comma expression jumps to the end on each try: every batch of new tiles moves the
        // maximum further down, so a single jump would not reach version 1. It ends when all 400
        // tiles exist.
        QTRY_VERIFY_WITH_TIMEOUT((scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum()), tiles().size() == 400), 30000);
        // Taken by its place in the layout, which is the order on screen; the order of
        // findChildren() need not be.
        auto *last = dynamic_cast<VersionTile *>(scroll->widget()->layout()->itemAt(399)->widget());
        QVERIFY(last);
        QCOMPARE(last->findChild<QLabel *>(QStringLiteral("doc-history.subtitle"))->text(), QStringLiteral(" · 2024-05-01 10:20:30Z"));
        QVERIFY(!last->expanded());
        last->setExpanded(true);
        QCOMPARE(last->findChildren<QLabel *>(QStringLiteral("doc-history.change")).size(), 8);
        // Compared with the count from before the scrolling: making 400 tiles added no bodies, and
        // opening one added exactly its own.
        QCOMPARE(dialog->findChildren<QWidget *>(QStringLiteral("doc-history.body")).size(), built + 1);
        dialog->findChild<QPushButton *>(QStringLiteral("doc-history.close"))->click();
        QCOMPARE(testenv::await(std::move(showing)), std::optional<bool>(false));
    }

    // The platform accepted the upload; its reply naming no document is no refusal, so the wizard reloads.
    void anAcceptedUploadReloads_data()
    {
        // `acceptable` is the platform's verdict on the uploaded text, `acceptReply` its answer to
        // the acceptance, and `reloads` how many times the wizard must be asked for again.
        QTest::addColumn<QByteArray>("acceptReply");
        QTest::addColumn<bool>("acceptable");
        QTest::addColumn<int>("reloads");
        QTest::newRow("with its id") << QByteArray(R"({"document_id":"d9"})") << true << 1;
        QTest::newRow("without an id") << QByteArray("{}") << true << 1;
        // The same empty reply as above with `acceptable` false: the verdict decides about the
        // reload, not the contents of the accept reply.
        QTest::newRow("no text: refused") << QByteArray("{}") << false << 0;
    }
    // Drives the whole upload with a real temporary file and a stubbed file picker, then counts
    // the wizard's reloads.
    void anAcceptedUploadReloads()
    {
        QFETCH(QByteArray, acceptReply);
        QFETCH(bool, acceptable);
        QFETCH(int, reloads);
        // The folder and the file in it are deleted when this goes out of scope, so it has to live
        // until the upload has been awaited.
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("brd.docx"));
        testfiles::writeFile(path, "текст");
        _platform.replyJson("POST", QStringLiteral("/api/projects/p1/documents/uploads"), 200,
                            Json{{"upload_id", "u1"}, {"acceptable", acceptable}});
        // Replies for accepting and for rejecting are both registered in every row, so whichever
        // way the upload goes it gets an answer.
        _platform.replyJson("POST", QStringLiteral("/api/projects/p1/documents/uploads/u1/accept"), 200, *json::parse(acceptReply));
        _platform.replyJson("POST", QStringLiteral("/api/projects/p1/documents/uploads/u1/reject"), 200, Json::object());
        WizardScreen *screen = shownScreen(docsSnapshot(docsStage(Json::array({"documents"}))));
        QVERIFY(screen);
        WizardLinks::DocDialogs docs = screen->state()->links().docDialogs();
        // The path is captured by value, so the stub stays usable as long as the screen keeps it.
        docs.pickFile = [path]() -> QCoro::Task<std::optional<QString>> { co_return path; };
        screen->state()->links().setDocDialogs(std::move(docs));
        const int before = _platform.requestCount("GET", docsWizardPath);
        QVERIFY(testenv::awaitVoid(screen->state()->documents()._upload(Json{{"type", "brd"}, {"label", "BRD"}})));
        // When zero reloads are expected there is nothing to wait for. A full round trip to the
        // platform gives a reload that was wrongly sent the time to be counted.
        QVERIFY(testenv::roundTrip(_platform));
        QCOMPARE(_platform.requestCount("GET", docsWizardPath) - before, reloads);
    }

    // Both dialogs are stubs that note when they are called. The history answers true, as the
    // resolve button does, and the contradictions must open after it, for the same document.
    void resolveClosesTheHistoryFirst()
    {
        _platform.replyJson("GET", QStringLiteral("/api/projects/p1/documents/d1/versions"), 200, Json{{"items", Json::array({Json{{"version", 1}}})}});
        WizardScreen *screen = shownScreen(docsSnapshot(docsStage(Json::array({"documents"}))));
        QVERIFY(screen);
        QStringList order;
        WizardLinks::DocDialogs docs = screen->state()->links().docDialogs();
        // `order` is captured by reference, which holds because _history() is awaited before this
        // function returns. The number of versions is noted as well, to show that the loaded list
        // reached the dialog.
        docs.history = [&order](Json, QList<Json> versions) -> QCoro::Task<bool> {
            order << QStringLiteral("history %1").arg(versions.size());
            co_return true;
        };
        docs.contradictions = [&order](Json document) -> QCoro::Task<bool> {
            order << QStringLiteral("contradictions ") + json::asText(json::field(document, "id"));
            co_return false;
        };
        screen->state()->links().setDocDialogs(std::move(docs));
        QVERIFY(testenv::awaitVoid(screen->state()->documents()._history(Json{{"id", "d1"}, {"label", "BRD"}})));
        QCOMPARE(order, (QStringList{"history 1", "contradictions d1"}));
    }

    // Each `run` is one entry of the preparation's runs, and `line` is the single sentence made of
    // its state and its summary.
    void runLines_data()
    {
        QTest::addColumn<QByteArray>("run");
        QTest::addColumn<QString>("line");
        // The counters follow the state's words in a set order: requirements, epics, tasks.
        QTest::newRow("ok") << QByteArray(R"({"state":"ok","summary":{"requirements":12,"epics":3,"tasks":20}})")
                            << "готово · требований 12 · эпиков 3 · задач 20";
        // With `from_memory` above zero the line tells how many came from memory and how many from
        // the model; the model's number is not given here and reads as 0.
        QTest::newRow("from memory") << QByteArray(R"({"state":"completed_with_blockers","summary":{"from_memory":2}})")
                                     << "готово, есть замечания · из памяти 2, модели 0";
        // Zero from memory drops that part of the line entirely.
        QTest::newRow("memory 0") << QByteArray(R"({"state":"waiting_for_user","summary":{"from_memory":0}})") << "ждёт ответа на вопросы";
        // A failure shows its error and leaves the counters out: the 3 epics do not appear.
        QTest::newRow("failed with counters") << QByteArray(R"({"state":"failed","summary":{"error":"нет документов","epics":3}})")
                                              << "не прошла: нет документов";
        QTest::newRow("failed bare") << QByteArray(R"({"state":"failed"})") << "не прошла";
        QTest::newRow("noop") << QByteArray(R"({"state":"noop"})") << "документы не менялись — подготовка не нужна";
        // A state without words of its own is shown as it came, and the counters are still added.
        QTest::newRow("unknown") << QByteArray(R"({"state":"queued","summary":{"tasks":1}})") << "queued · задач 1";
    }
    void runLines()
    {
        QFETCH(QByteArray, run);
        QFETCH(QString, line);
        // The line is made by a static function from the run alone, so no screen is opened.
        QCOMPARE(WizardPrep::_runLine(*json::parse(run)), line);
    }

    // Follows one open question from the loaded card to the sent answer and past the reload after
    // it, while a preparation run is going on.
    void prepBlockAndAnswers()
    {
        // The options cover three shapes: one with a consequence that is also the recommended one,
        // one with a label only, and a plain string, which is not an object and must not become a
        // button.
        const Json question{{"id", "q1"},
                            {"summary", "Какая база?"},
                            {"state", "open"},
                            {"blocking_scope", "global"},
                            {"recommendation", "PostgreSQL"},
                            {"options", Json::array({Json{{"label", "PostgreSQL"}, {"consequence", "надёжно"}}, Json{{"label", "SQLite"}}, "не вариант"})}};
        _platform.replyJson("GET", QStringLiteral("/api/projects/p1/prep/runs"), 200, Json{{"items", Json::array({Json{{"state", "running"}}})}});
        _platform.replyJson("GET", QStringLiteral("/api/projects/p1/prep/questions"), 200, Json{{"items", Json::array({question})}});
        _platform.replyJson("POST", QStringLiteral("/api/projects/p1/prep/questions/q1/answer"), 200, Json::object());
        WizardScreen *screen = shownScreen(docsSnapshot(docsStage(Json::array({"prep"})),
                                                        Json{{"board", Json{{"epics", 3}, {"done", 4}, {"tasks", 9}}}, {"decisions_pending", 5}}));
        QVERIFY(screen);
        // Questions are fetched apart from the wizard snapshot, so the card may come later than
        // the screen.
        QTRY_COMPARE(docsShownAll<QWidget>(screen, QStringLiteral("wizard.prep-question")).size(), 1);
        // Running: the start waits, the last run and the pending answers are hidden, the board stays.
        QVERIFY(!docsShownAll<QPushButton>(screen, QStringLiteral("wizard.prep.start")).value(0)->isEnabled());
        QVERIFY(docsShownAll<QLabel>(screen, QStringLiteral("wizard.prep.last")).isEmpty());
        QVERIFY(docsShownAll<QLabel>(screen, QStringLiteral("wizard.prep.pending")).isEmpty());
        QCOMPARE(docsShownAll<QLabel>(screen, QStringLiteral("wizard.prep.board")).value(0)->text(), QStringLiteral("Эпиков: 3 · задач закрыто 4 из 9"));
        QWidget *card = docsShownAll<QWidget>(screen, QStringLiteral("wizard.prep-question")).first();
        // The whole card in order: the global scope gives the blocking note, the recommended
        // option is followed by its consequence and its mark, and the third option left no trace.
        QCOMPARE(docsShownIn(card), (QStringList{"блокирует подготовку", "Какая база?", "[PostgreSQL]", "надёжно", "рекомендуем", "[SQLite]", "[Ответить]"}));
        // Blanks send nothing; a text goes trimmed with an empty option.
        auto *field = card->findChild<QLineEdit *>(QStringLiteral("wizard.prep-question.field"));
        field->setText(QStringLiteral("   "));
        card->findChild<QPushButton *>(QStringLiteral("wizard.prep-question.answer"))->click();
        // The same field and card serve both clicks. That works because the blank answer starts
        // nothing that could redraw the card.
        field->setText(QStringLiteral("  MySQL  "));
        card->findChild<QPushButton *>(QStringLiteral("wizard.prep-question.answer"))->click();
        QTRY_COMPARE(_platform.requestCount("POST", QStringLiteral("/api/projects/p1/prep/questions/q1/answer")), 1);
        // A typed answer goes without an option and without the spaces around it, and it does not
        // ask for another run.
        QCOMPARE(docsBody(_platform.lastRequest("POST", QStringLiteral("/api/projects/p1/prep/questions/q1/answer")).body),
                 docsBody(R"({"option":"","answer":"MySQL","rationale":"","rerun":false})"));
        // Busy lasts until the work after the answer is over, so the checks below see the screen
        // in its final state.
        QTRY_VERIFY(screen->state()->busy().isEmpty());
        // The typed answer went out after the blank one: by its reply, one the blank had sent has come.
        QVERIFY(testenv::roundTrip(_platform));
        QCOMPARE(_platform.requestCount("POST", QStringLiteral("/api/projects/p1/prep/questions/q1/answer")), 1);
        // The reload brought the same question: the typed answer is still there.
        QCOMPARE(docsShownAll<QLineEdit>(screen, QStringLiteral("wizard.prep-question.field")).value(0)->text(), QStringLiteral("  MySQL  "));
        QVERIFY(_snacks.contains(QStringLiteral("Ответ принят — подготовка продолжит с ним")));
    }

    // The limit is three characters after trimming. The first note is five characters long but
    // trims to two; the second has exactly three.
    void noteDialog_data()
    {
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("two and blanks") << "ок   " << false;
        QTest::newRow("three") << "да!" << true;
    }
    // Checks the note dialog's confirm button before and after typing, then leaves by the way the
    // row allows: confirming, or rejecting when the button is off.
    void noteDialog()
    {
        QFETCH(QString, note);
        QFETCH(bool, enabled);
        auto asking = askWizardNote(_navigator.get(), QStringLiteral("Закрыть ревью"), QStringLiteral("Почему?"), QStringLiteral("Закрыть"), true);
        QDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = _window->findChild<QDialog *>(QStringLiteral("wizard-note"))) && dialog->isVisible());
        auto *ok = dialog->findChild<QPushButton *>(QStringLiteral("wizard-note.ok"));
        // With the field still empty the button must already be off, before any change of text
        // could have switched it.
        QVERIFY(!ok->isEnabled());
        dialog->findChild<QPlainTextEdit *>()->setPlainText(note);
        QCOMPARE(ok->isEnabled(), enabled);
        LAYOUT_CHECK(dialog, dialog->size(), QStringLiteral("wizard note"));
        testshots::shoot(dialog, QStringLiteral("wizard-note"));
        if (enabled) {
            ok->click();
            // There are two levels of optional: the outer one is from `await`, the inner one is
            // the dialog's answer. Confirming gives the trimmed note.
            QCOMPARE(testenv::await(std::move(asking)), std::optional<std::optional<QString>>(note.trimmed()));
        } else {
            dialog->reject();
            // Rejecting ends the dialog with an empty inner optional, which differs from an empty
            // outer one: the call did finish, just without a note.
            QCOMPARE(testenv::await(std::move(asking)), std::optional<std::optional<QString>>(std::optional<QString>()));
        }
    }

    // A kind the list does not know is displayed as "другое", but saving without touching it must
    // return the original "quantum" and not overwrite the component's kind with a general one.
    void componentDialogKeepsAnUnknownKind()
    {
        auto showing = showComponentDialog(_navigator.get(), Json{{"name", "Бот"}, {"kind", "quantum"}}, WizardComponents::componentKinds(),
                                           QStringLiteral("component"));
        QDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = _window->findChild<QDialog *>(QStringLiteral("componentDialog"))) && dialog->isVisible());
        QCOMPARE(dialog->width(), 480);
        auto *kind = dialog->findChild<QComboBox *>(QStringLiteral("component.kind"));
        QCOMPARE(kind->currentText(), QStringLiteral("другое"));
        QCOMPARE(kind->count(), 7);
        QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("component.path"))->placeholderText(), QStringLiteral("mobile/"));
        testshots::shoot(dialog, QStringLiteral("component-dialog"));
        // The text is split at commas, trimmed, and the empty parts dropped: " a ", " ", "b" and
        // "" leave "a" and "b".
        dialog->findChild<QLineEdit *>(QStringLiteral("component.platforms"))->setText(QStringLiteral(" a , ,b,"));
        dialog->findChild<QPushButton *>(QStringLiteral("component.save"))->click();
        const std::optional<std::optional<Json>> fields = testenv::await(std::move(showing));
        // Checks both levels, that the dialog finished and that it returned fields, before the
        // next lines dereference them.
        QVERIFY(fields && *fields);
        QCOMPARE(json::string(**fields, "kind"), QStringLiteral("quantum"));
        QCOMPARE(json::stringList(**fields, "platforms"), (QStringList{"a", "b"}));
    }

    // `buttons` lists the block's three general buttons that must be visible, `leadNote` whether
    // others are told to wait for the lead, and `empty` whether the note about an empty
    // composition is shown.
    void components_data()
    {
        QTest::addColumn<QByteArray>("components");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<bool>("leadNote");
        QTest::addColumn<bool>("empty");
        // A ready item that rows paste into their JSON text, so it has to stay a complete object
        // without a trailing comma.
        const QByteArray approved = R"({"id":"c1","name":"API","kind":"backend","state":"approved"})";
        QTest::newRow("not lead, all approved") << QByteArray("{\"items\":[" + approved + "]}") << QStringList() << false << false;
        // The second component has no `state`, and that counts as pending. Someone who cannot lead
        // then sees the note in place of buttons.
        QTest::newRow("not lead, one pending") << QByteArray("{\"items\":[" + approved + R"(,{"id":"c2","name":"Бот","kind":"worker"}]})") << QStringList() << true
                                               << false;
        QTest::newRow("lead, nothing yet") << QByteArray(R"({"can_lead":true,"items":[]})") << QStringList{"[Предложить ИИ]", "[Добавить]"} << false << true;
        // While a proposal is being made the propose button is off, adding by hand stays possible,
        // and the empty note gives way to the proposing sign although there are no items.
        QTest::newRow("lead, proposing") << QByteArray(R"({"can_lead":true,"proposing":true,"items":[]})") << QStringList{"[Предложить ИИ off]", "[Добавить]"}
                                         << false << false;
        // Existing items change the first button to proposing anew. The number in the approve
        // button counts just what is not approved: three items less two approved gives 1.
        QTest::newRow("lead, one of three pending")
            << QByteArray("{\"can_lead\":true,\"items\":[" + approved + "," + approved + R"(,{"id":"c3","name":"Сайт","kind":"web"}]})")
            << QStringList{"[Предложить заново]", "[Утвердить состав (1)]", "[Добавить]"} << false << false;
    }
    void components()
    {
        QFETCH(QByteArray, components);
        QFETCH(QStringList, buttons);
        QFETCH(bool, leadNote);
        QFETCH(bool, empty);
        WizardScreen *screen = shownScreen(docsSnapshot(docsStage(Json::array({"components"})), Json{{"components", *json::parse(components)}}));
        QVERIFY(screen);
        QStringList shown;
        // The buttons are collected by name in this fixed sequence, so the expected list does not
        // depend on the order in which the block creates them.
        for (const QString &name : {QStringLiteral("wizard.components.propose"), QStringLiteral("wizard.components.approve-all"), QStringLiteral("wizard.components.add")})
            for (QPushButton *button : docsShownAll<QPushButton>(screen, name))
                shown << QStringLiteral("[%1%2]").arg(button->text(), button->isEnabled() ? QString() : QStringLiteral(" off"));
        QCOMPARE(shown, buttons);
        QCOMPARE(docsShownAll<QLabel>(screen, QStringLiteral("wizard.components.lead-note")).size(), leadNote ? 1 : 0);
        QCOMPARE(docsShownAll<QLabel>(screen, QStringLiteral("wizard.components.empty")).size(), empty ? 1 : 0);
        // The expected value is read from the row's own JSON, where an absent `proposing` means
        // there must be no sign.
        QCOMPARE(docsShownAll<QWidget>(screen, QStringLiteral("wizard.components.proposing")).size(), json::boolean(*json::parse(components), "proposing") ? 1 : 0);
    }

    // The facts under a component's name are its kind in words, its path and its platforms, joined
    // with a middle dot.
    void factsLine()
    {
        WizardScreen *screen = shownScreen(docsSnapshot(docsStage(Json::array({"components"})),
                                                        Json{{"components", Json{{"items", Json::array({Json{{"id", "c1"}, {"name", "Бот"}, {"kind", "worker"},
                                                                                                                {"path", "bot/"}, {"platforms", {"linux"}}}})}}}}));
        QVERIFY(screen);
        QCOMPARE(docsShownAll<QLabel>(screen, QStringLiteral("wizard.component.facts")).value(0)->text(), QStringLiteral("воркер · bot/ · linux"));
    }

    void infraMessage_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("snacks");
        // An added client with targets is described as a build for them, a service by its kind
        // alone, and the entries are joined with a semicolon into one message.
        QTest::newRow("a build and a service")
            << QByteArray(R"({"infra":{"added":[{"infra":"mobile-app","kind":"client","targets":["android","ios"]},{"infra":"api","kind":"service"}]}})")
            << QStringList{"В «Инфраструктуре»: mobile-app — сборка android, ios; api — сервис"};
        // When the reply tells of no infrastructure there is no message at all, not even one about
        // the approval.
        QTest::newRow("no infra") << QByteArray("{}") << QStringList();
    }
    // Approving everything and approving one component use different requests, but the same reply
    // has to lead to the same message in both.
    void infraMessage()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, snacks);
        _platform.replyJson("POST", QStringLiteral("/api/projects/p1/dev-components/approve-all"), 200, *json::parse(reply));
        _platform.replyJson("PATCH", QStringLiteral("/api/projects/p1/dev-components/c1"), 200, *json::parse(reply));
        WizardScreen *screen = shownScreen(docsSnapshot(docsStage(Json::array({"components"})),
                                                        Json{{"components", Json{{"can_lead", true}, {"items", Json::array({Json{{"id", "c1"}, {"name", "API"}}})}}}}));
        QVERIFY(screen);
        QVERIFY(testenv::awaitVoid(screen->state()->components()._approveAllComponents()));
        QCOMPARE(_snacks, snacks);
        // Cleared between the two approvals, otherwise the second comparison would see the first
        // one's message as well.
        _snacks.clear();
        QVERIFY(testenv::awaitVoid(screen->state()->components()._approveComponent(Json{{"id", "c1"}})));
        QCOMPARE(_snacks, snacks);
        // Approving a single component sends nothing but the new state, so its other fields are
        // not touched by this request.
        QCOMPARE(docsBody(_platform.lastRequest("PATCH", QStringLiteral("/api/projects/p1/dev-components/c1")).body), docsBody(R"({"state":"approved"})"));
    }

    // `components` is the whole block's data, as the mockups are part of it. `shown` joins the
    // texts of all mockup rows, followed by the empty note if there is one.
    void mockups_data()
    {
        QTest::addColumn<QByteArray>("components");
        QTest::addColumn<QStringList>("shown");
        // Two reasons for an empty list are told apart: nothing here needs a prototype, or, with
        // `not_ready` set, the composition has to be approved first.
        QTest::newRow("none needed") << QByteArray(R"({"mockups":[]})") << QStringList{"Компонентов с интерфейсом нет — прототип не нужен."};
        QTest::newRow("not ready") << QByteArray(R"({"mockups":[],"not_ready":"components"})") << QStringList{"Прототипы — после утверждения состава компонентов."};
        // An approved version wins over a later one: version 2 is shown though 3 is already
        // shared. A latest version without a status reads as a draft, and with neither the row
        // offers to build one. The kind "odd" has no words and is shown as it is.
        QTest::newRow("approved first")
            << QByteArray(R"({"mockups":[{"component":{"id":"c1","name":"Сайт","kind":"web"},"approved":{"version":2},"latest":{"status":"shared","version":3}},
                            {"component":{"id":"c2","name":"App","kind":"mobile"},"latest":{"version":1}},{"component":{"id":"c3","name":"X","kind":"odd"}}]})")
            << QStringList{"Сайт · веб", "✓ утверждён, версия 2", "[Открыть «Прототип и дизайн» →]", "App · мобильное приложение",
                           "◐ черновик, версия 1 — покажите заказчику", "[Открыть «Прототип и дизайн» →]", "X · odd", "○ прототипа ещё нет", "[Собрать прототип →]"};
    }
    void mockups()
    {
        QFETCH(QByteArray, components);
        QFETCH(QStringList, shown);
        WizardScreen *screen = shownScreen(docsSnapshot(docsStage(Json::array({"mockups"})), Json{{"components", *json::parse(components)}}));
        QVERIFY(screen);
        QStringList texts;
        for (QWidget *row : docsShownAll<QWidget>(screen, QStringLiteral("wizard.mockup")))
            texts << docsShownIn(row);
        // The note exists only when there are no rows to show; otherwise value(0) gives null and
        // nothing is added.
        if (QLabel *empty = docsShownAll<QLabel>(screen, QStringLiteral("wizard.mockups.empty")).value(0))
            texts << empty->text();
        QCOMPARE(texts, shown);
    }

    // Two window widths one pixel apart; each gets the full layout check.
    void allBlocksOnScreen_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("1100") << 1100;
        QTest::newRow("1101") << 1101;
    }
    // Puts four blocks and 200 components on one tab, then measures how long it takes to appear,
    // whether it fits, and how long the window is held up when work starts.
    void allBlocksOnScreen()
    {
        QFETCH(int, width);
        Json documents = Json::array();
        // The label is 300 letters without a space, so there is no word boundary to wrap at, and
        // the row must still fit the window.
        documents.push_back(Json{{"id", "d1"}, {"type", "brd"}, {"label", std::string(300, 'A')}, {"exists", true}, {"status", "draft"}, {"version", 1},
                                 {"contradictions", 2}, {"how", {"generate"}}});
        documents.push_back(Json{{"id", "d2"}, {"type", "frs"}, {"label", "Функциональные требования к системе учёта"}, {"exists", false}, {"how", {"generate"}}});
        Json items = Json::array();
        // Odd numbers are approved and even ones proposed, 100 of each, so both looks of a row are
        // on screen.
        for (int i = 0; i < 200; ++i)
            items.push_back(Json{{"id", "c" + std::to_string(i)}, {"name", "Компонент " + std::to_string(i)}, {"kind", "backend"}, {"path", "svc/"},
                                 {"purpose", "Принимает заявки и считает сроки"}, {"state", i % 2 ? "approved" : "proposed"}});
        _platform.replyJson("GET", QStringLiteral("/api/projects/p1/prep/runs"), 200, Json{{"items", Json::array({Json{{"state", "ok"}}})}});
        _platform.replyJson("GET", QStringLiteral("/api/projects/p1/prep/questions"), 200,
                            Json{{"items", Json::array({Json{{"id", "q1"}, {"summary", "Вопрос?"}, {"state", "open"}, {"options", Json::array({Json{{"label", "Да"}}})}}})}});
        // The size is set before the screen is pushed, so the blocks are laid out at this width
        // from the start and not at the one from init().
        _window->resize(width, 720);
        // The clock covers the whole way from building the screen to all rows being there, the
        // fake platform's replies included.
        const auto started = std::chrono::steady_clock::now();
        WizardScreen *screen = shownScreen(docsSnapshot(docsStage(Json::array({"components", "mockups", "documents", "prep"}), documents),
                                                        Json{{"components", Json{{"can_lead", true}, {"items", items}, {"mockups", Json::array()}}}}));
        QVERIFY(screen);
        // The question is part of what is timed: its card comes by a separate request, and the
        // layout is not complete without it.
        QTRY_COMPARE(docsShownAll<QWidget>(screen, QStringLiteral("wizard.prep-question")).size(), 1);
        QCOMPARE(docsShownAll<QWidget>(screen, QStringLiteral("wizard.component")).size(), 200);
        const qint64 took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
        QVERIFY2(took < stallBound(3000), qPrintable(QStringLiteral("the blocks took %1 ms to lay out").arg(took)));
        LAYOUT_CHECK(_window.get(), QSize(width, 720), QStringLiteral("wizard blocks"));
        // Work starting under 200 rows changes which controls are enabled, not the rows.
        UiStallMeter meter;
        // The meter is already running here, so it sees both this call and the queued work it
        // causes.
        screen->state()->_setBusy(QStringLiteral("comp"));
        // Queued updates are run before the reading is taken; without that, the cost of refreshing
        // the rows could fall after the measurement.
        testenv::queuedRun();
        const qint64 stall = meter.longest();
        QVERIFY2(stall < stallBound(250), qPrintable(QStringLiteral("a busy change held the window for %1 ms").arg(stall)));
        // Proves that the change did reach the rows: a short stall would mean little if the
        // controls had not been switched off.
        QVERIFY(!docsShownAll<QPushButton>(screen, QStringLiteral("wizard.component.edit")).first()->isEnabled());
    }
};

// The class with Q_OBJECT is declared in a .cpp, so its moc code has to be included by hand at the
// end, after the full declaration.
TRELK_TEST_MAIN(TestWizardDocs)
#include "test_wizard_docs.moc"
