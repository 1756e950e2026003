// The versions' own operations (dev deployment, next iteration, the main process with its audit chat),
// the changes dialog, a version's change lists and the brief's critic card, against the platform's
// /express and /critic routes.
#include "../../services/coding_chats/coding_fixture.h"
#include "queued_run.h"

#include "services/express/action_journal.h"
#include "layout_check.h"
#include "screenshots.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"
#include "ui/critic/critic_card.h"
#include "ui/express/express_changes_dialog.h"
#include "ui/meetings/dictation_button.h"
#include "ui/express/express_screen_state.h"
#include "ui/express/express_step_parts.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <ctime>
#include <memory>

namespace {

// Builds the smallest platform reply the screen loads from. The number defaults to 2, a later
// version, because the change blocks do not exist for version 1. The branch text stays
// "express/v2" whatever number is passed. Tests add "changes", "interview" or "critic" to the
// result before loading it.
Json opsState(const char *versionState, int number = 2)
{
    return Json{{"version", {{"number", number}, {"state", versionState}}}, {"readiness", {{"step", "iterate"}}}, {"branch", "express/v2"}};
}

// Gathers label texts from the whole subtree below the root, so captions of buttons are not in the
// result. A null root gives an empty list, which lets a caller pass a block that was not built.
QStringList opsTexts(QWidget *root)
{
    QStringList texts;
    if (!root)
        return texts;
    for (QLabel *label : root->findChildren<QLabel *>())
        texts << label->text();
    return texts;
}

// The blocks in a window as wide as the steps column: checked in both themes, and pictured as each
// theme builds them (the screen rebuilds on a change of theme).
void opsCheckAndShoot(const QString &name, const std::function<void(QVBoxLayout *, QWidget *)> &fill)
{
    // Builds a fresh window on each call, with the blocks made anew by `fill`. The column and what
    // `fill` parents to the window are destroyed with it, so nothing carries over between the
    // check and the pictures.
    const auto made = [&fill] {
        auto window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        column->setContentsMargins(20, 16, 20, 16);
        fill(column, window.get());
        column->addStretch(1);
        return window;
    };
    std::unique_ptr<QWidget> window = made();
    LAYOUT_CHECK(window.get(), QSize(700, 720), name);
    // The layout check above runs in any case; pictures are taken only when this variable names a
    // folder.
    const QString dir = qEnvironmentVariable("TRELK_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    window.reset();
    for (bool dark : {false, true}) {
        // The theme goes on before `made()`, so the blocks are built under it rather than restyled
        // afterwards.
        applyTrelkTheme(dark);
        std::unique_ptr<QWidget> themed = made();
        themed->resize(700, 720);
        themed->show();
        testenv::queuedRun();
        // With the name "critic-card" the two passes write express-critic-card-light.png and then
        // express-critic-card-dark.png.
        themed->grab().save(dir + "/express-" + name + (dark ? "-dark.png" : "-light.png"));
    }
    // The theme belongs to the whole application and initTestCase() sets it just once, so the
    // light one is put back here for the tests that follow.
    applyTrelkTheme(false);
}

} // namespace

// QtTest runs the private slots below as tests and pairs each with its `_data` slot, if there is
// one. The two helpers above them are outside the slots section, so they are not run as tests.
// Tests that load through opsLoaded() share project p1, so whatever they leave in process-wide
// objects can reach later tests.
class TestExpressVersionOps : public CodingTest {
    Q_OBJECT

    QString _path;

    Project opsProject()
    {
        // The counter gives a new id on each call (v1, then v2), so a data row that makes its own
        // project does not find the chats of the row before it.
        const Project made = shopProject(QStringLiteral("v%1").arg(++_projects));
        const QString folder = _tmp.filePath(made.id);
        // The folder has to exist on disk before it is set as the project's sync folder.
        QDir().mkpath(folder);
        (void)testenv::awaitVoid(_settings->setSyncDir(made.id, folder));
        return made;
    }

    // A state of project p1 loaded from `state`; its questions answer from the lists given.
    std::unique_ptr<ExpressScreenState> opsLoaded(const Json &state)
    {
        // The reply is registered before the state is constructed, because construction alone
        // starts the loading: nothing else is called here before the wait.
        _platform.replyJson("GET", _path, 200, state);
        auto made = std::make_unique<ExpressScreenState>(shopProject(QStringLiteral("p1")));
        // Waits up to ten seconds for the first loaded state. On a timeout the caller gets null,
        // which it has to check before using the result.
        if (!QTest::qWaitFor([&made] { return made->state().has_value(); }, 10000))
            return nullptr;
        return made;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(signIn());
        applyTrelkTheme(false);
        // opsLoaded() and most request paths are built from this value, so it is set before any
        // test runs. The brief reply below covers p1 alone, while the actions reply has a wildcard
        // and serves other projects too.
        _path = QStringLiteral("/api/projects/p1/express");
        _platform.replyJson("GET", "/api/projects/p1/design-briefs", 200, Json{{"items", Json::array()}});
        _platform.replyJson("POST", "/api/projects/*/express/actions", 200, Json::object());
    }

    // QtTest calls this before every test function and also before every data row, so request
    // counts start from zero in each of them. That is what makes the comparisons with 0 and 1
    // below meaningful.
    void init() { _platform.clearRequests(); }

    // The notice of a deployment names what the platform does, in order; a note adds only when it says something.
    void deployNotice_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("notice");
        // The empty note adds no third part and no trailing separator: the expected text ends
        // right after the merge sentence.
        QTest::newRow("infrastructure and merge") << QByteArray(R"({"provisioning": true, "merge_request": {"number": 12}, "note": ""})")
                                                  << "Выкладка: инфраструктура создаётся; слияние !12 local → dev одобрено, платформа сливает";
        // With nothing to report, only the prefix is left, its trailing space included, since the
        // comparison is exact.
        QTest::newRow("nothing") << QByteArray("{}") << "Выкладка: ";
        QTest::newRow("a note only") << QByteArray(R"({"provisioning": false, "note": "ждём кластер"})") << "Выкладка: ждём кластер";
    }
    void deployNotice()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, notice);
        // The parse result is dereferenced without a check, so the bytes in a row must be valid
        // JSON.
        QCOMPARE(ExpressVersionActions::deployNotice(*json::parse(reply)), notice);
    }

    // "Выложить в dev": declined, nothing goes out; confirmed, an empty body goes out and the reply's
    // notice stays through the reload; a refusal ends in the error banner and the journal row.
    void deploy()
    {
        std::unique_ptr<ExpressScreenState> state = opsLoaded(opsState("fixed"));
        QVERIFY(state);
        // Captured by reference, so the same dialog declines the first call and confirms the later
        // ones once the flag is turned.
        bool answer = false;
        QStringList asked;
        ExpressTabLinks::StepDialogs dialogs;
        // The third argument has no name here, so the dialog's body text is not checked, only its
        // name, title and confirming button.
        dialogs.confirm = [&answer, &asked](QString name, QString title, QString, QString yes) -> QCoro::Task<bool> {
            asked << name + QLatin1Char('|') + title + QLatin1Char('|') + yes;
            co_return answer;
        };
        state->links().setStepDialogs(dialogs);
        const QString deployPath = _path + QStringLiteral("/deploy");
        QVERIFY(testenv::awaitVoid(state->versions().deploy()));
        QCOMPARE(asked, QStringList{"deploy-dev|Выложить в dev?|Выложить"});
        // The question was asked, yet no request went out: the answer is awaited before anything
        // is sent.
        QCOMPARE(_platform.requestCount("POST", deployPath), 0);

        answer = true;
        // This reply has no "note" key at all, while the matching row of deployNotice_data() has
        // an empty one. Both must give the same notice.
        _platform.replyJson("POST", deployPath, 200, Json{{"provisioning", true}, {"merge_request", {{"number", 12}}}});
        QVERIFY(testenv::awaitVoid(state->versions().deploy()));
        // Comparing dumped JSON makes the body match exactly, so an extra key in the request would
        // fail the test.
        QCOMPARE(json::dump(_platform.lastRequest("POST", deployPath).json()), json::dump(Json::object()));
        QCOMPARE(state->operations().success(), QString("Выкладка: инфраструктура создаётся; слияние !12 local → dev одобрено, платформа сливает"));
        // The busy mark must be released by the time the operation ends, since other actions are
        // off while it is set.
        QVERIFY(state->operations().busy().isEmpty());

        // A new answer for the same path takes the place of the 200 above; the refusal's "detail"
        // is the text that must reach the error banner.
        _platform.replyJson("POST", deployPath, 409, Json{{"detail", "Ветка local отстаёт от dev"}});
        QVERIFY(testenv::awaitVoid(state->versions().deploy()));
        QVERIFY(state->error().contains("Ветка local отстаёт от dev"));
        QVERIFY(ActionJournal::instance().pending(QStringLiteral("p1"), QStringLiteral("stage/deploy")));
        // The journal is a single instance for the process and p1 is used by other tests, so the
        // entry left by the refusal is resolved here. Otherwise it would still be pending for
        // them.
        ActionJournal::instance().resolve(QStringLiteral("p1"), QStringLiteral("stage/deploy"));
    }

    // "Новая итерация" asks about the next version; a list or none starts it and opens the interview,
    // with the notice that fits; a cancelled dialog starts nothing.
    void newIteration_data()
    {
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<QString>("changes");
        QTest::addColumn<QString>("notice");
        QTest::newRow("cancelled") << true << QString() << QString();
        // An empty text is an answer, not a cancellation: the iteration starts without a list.
        QTest::newRow("without a list") << false << QString() << "Новая итерация: интервью по правкам заказчика";
        QTest::newRow("with a list") << false << "1. Экспорт в Excel\n2. Планшет"
                                     << "Новая итерация: список правок — в интервью и бриф, агент разбирает его";
    }
    void newIteration()
    {
        QFETCH(bool, cancelled);
        QFETCH(QString, changes);
        QFETCH(QString, notice);
        std::unique_ptr<ExpressScreenState> state = opsLoaded(opsState("fixed"));
        QVERIFY(state);
        QList<QPair<int, bool>> asked;
        ExpressTabLinks::StepDialogs dialogs;
        // Records what the operation asks for, then answers with nullopt for a cancelled dialog or
        // with the row's text, which may be empty. The two cases must stay apart, as only the
        // first one stops the iteration.
        dialogs.changes = [&](int number, bool required) -> QCoro::Task<std::optional<QString>> {
            asked << qMakePair(number, required);
            co_return cancelled ? std::nullopt : std::optional<QString>(changes);
        };
        state->links().setStepDialogs(dialogs);
        int interviews = 0;
        ExpressTabLinks::Navigation navigation;
        navigation.openInterview = [&interviews] { ++interviews; };
        state->links().setNavigation(navigation);
        const QString versionsPath = _path + QStringLiteral("/versions");
        _platform.replyJson("POST", versionsPath, 200, Json{{"number", 3}});
        QVERIFY(testenv::awaitVoid(state->versions().newIteration()));
        // The loaded version is 2, so the question is about version 3, and `false` means that a
        // list is optional.
        QCOMPARE(asked, (QList<QPair<int, bool>>{{3, false}}));
        if (cancelled) {
            QCOMPARE(_platform.requestCount("POST", versionsPath), 0);
            QCOMPARE(interviews, 0);
            return;
        }
        // The row without a list still sends the key, as {"changes": ""}, rather than an empty
        // body.
        QCOMPARE(json::dump(_platform.lastRequest("POST", versionsPath).json()), json::dump((Json{{"changes", changes.toStdString()}})));
        QCOMPARE(interviews, 1);
        QCOMPARE(state->operations().success(), notice);
    }

    // The main process: without the audit no task is fetched and no chat made; with it the audit task
    // goes to a new "audit" chat through the coding service, then the project moves and the flow switches.
    void toClassic_data()
    {
        QTest::addColumn<bool>("audit");
        QTest::addColumn<QString>("notice");
        QTest::newRow("without the audit") << false << "Проект в основном процессе";
        QTest::newRow("with the audit") << true << "Проект в основном процессе; аудит идёт в «Чатах» → «С ИИ»";
    }
    void toClassic()
    {
        QFETCH(bool, audit);
        QFETCH(QString, notice);
        // A project of its own for each row, since the chat store is looked up by project and the
        // first row expects it to be empty.
        const Project project = opsProject();
        // The brief reply from initTestCase() is for p1, so this project needs one too.
        _platform.replyJson("GET", "/api/projects/" + project.id + "/design-briefs", 200, Json{{"items", Json::array()}});
        const QString base = "/api/projects/" + project.id + "/express";
        _platform.replyJson("GET", base, 200, opsState("fixed"));
        // Registered in both rows, so the zero count in the row without the audit shows that the
        // task was not asked for, not that it was unavailable.
        _platform.replyJson("GET", base + "/audit-task", 200, Json{{"prompt", "Проверь приложение на уязвимости: OWASP Top 10, секреты в коде"}});
        _platform.replyJson("POST", base + "/to-classic", 200, Json::object());
        _maker.install();
        // Sessions made earlier may still be in the list, so the row without the audit compares
        // with this count instead of with zero.
        const int sessionsBefore = int(_maker.sessions.size());
        // Constructed directly because opsLoaded() is tied to p1.
        auto state = std::make_unique<ExpressScreenState>(project);
        QTRY_VERIFY(state->state().has_value());
        ExpressTabLinks::StepDialogs dialogs;
        dialogs.toClassic = [audit]() -> QCoro::Task<std::optional<bool>> { co_return audit; };
        state->links().setStepDialogs(dialogs);
        QStringList flows;
        ExpressTabLinks::Navigation navigation;
        navigation.setFlow = [&flows](QString flow) { flows << flow; };
        state->links().setNavigation(navigation);

        QVERIFY(testenv::awaitVoid(state->versions().toClassic(), 20000));
        QCOMPARE(state->error(), QString());
        // Exactly one switch is expected, and the list would also show a repeated or a different
        // one.
        QCOMPARE(flows, QStringList{"classic"});
        QCOMPARE(state->operations().success(), notice);
        QCOMPARE(_platform.requestCount("POST", base + "/to-classic"), 1);
        QCOMPARE(_platform.requestCount("GET", base + "/audit-task"), audit ? 1 : 0);
        const QList<ChatPtr> chats = CodingRegistry::of(project).store().chats();
        if (!audit) {
            QVERIFY(chats.isEmpty());
            QCOMPARE(int(_maker.sessions.size()), sessionsBefore);
            return;
        }
        QCOMPARE(chats.size(), 1);
        QCOMPARE(chats.first()->kind, QString("audit"));
        QCOMPARE(chats.first()->title, QString("Аудит безопасности"));
        // The session and its first message may arrive after toClassic() has finished, so this
        // polls. The null check comes first because there may be no session yet.
        QTRY_VERIFY(_maker.last() && !_maker.last()->sent.isEmpty());
        // A substring check, so the message may carry more text around the task's prompt.
        QVERIFY(_maker.last()->sent.first().contains("Проверь приложение на уязвимости: OWASP Top 10, секреты в коде"));
    }

    // A change list for the current version: cancelled or blank, nothing goes out; else the text goes
    // to the version's changes and the notice names the panel.
    void addChanges_data()
    {
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("sent");
        QTest::newRow("cancelled") << true << QString() << false;
        // The dialog's answer is present but holds only whitespace, so this row shows that the
        // operation itself refuses a blank list and does not rely on the dialog for it.
        QTest::newRow("blank") << false << " \n  \n" << false;
        QTest::newRow("a list") << false << "1. Тёмная тема\n2. Вход по коду" << true;
    }
    void addChanges()
    {
        QFETCH(bool, cancelled);
        QFETCH(QString, text);
        QFETCH(bool, sent);
        std::unique_ptr<ExpressScreenState> state = opsLoaded(opsState("interview"));
        QVERIFY(state);
        QList<QPair<int, bool>> asked;
        ExpressTabLinks::StepDialogs dialogs;
        dialogs.changes = [&](int number, bool required) -> QCoro::Task<std::optional<QString>> {
            asked << qMakePair(number, required);
            co_return cancelled ? std::nullopt : std::optional<QString>(text);
        };
        state->links().setStepDialogs(dialogs);
        const QString changesPath = _path + QStringLiteral("/versions/2/changes");
        _platform.replyJson("POST", changesPath, 200, Json::object());
        QVERIFY(testenv::awaitVoid(state->versions().addChanges()));
        // Unlike a new iteration, this asks about the current version, 2, and `true` makes the
        // list required.
        QCOMPARE(asked, (QList<QPair<int, bool>>{{2, true}}));
        QCOMPARE(_platform.requestCount("POST", changesPath), sent ? 1 : 0);
        if (sent) {
            // The text travels unchanged, line break included.
            QCOMPARE(json::dump(_platform.lastRequest("POST", changesPath).json()), json::dump((Json{{"changes", text.toStdString()}})));
            QCOMPARE(state->operations().success(), QString("Список правок принят — ход разбора виден в блоке «Правки к версии 2»"));
        }
    }

    // The dialog: its title names the version; the main button follows the trimmed input; only the
    // optional form can go on without a list; dictation adds below the trimmed text.
    void changesDialog()
    {
        // The outer spaces and the line break of the typed text go first, then the dictated text
        // is joined on a new line, so no empty line appears between the two items.
        QCOMPARE(ExpressChangesDialog::withDictated(QStringLiteral("  1. Экспорт  \n"), QStringLiteral("2. Планшет")),
                 QString("1. Экспорт\n2. Планшет"));
        // A field of whitespace counts as empty: the dictated text stands alone, with no line
        // break before it.
        QCOMPARE(ExpressChangesDialog::withDictated(QStringLiteral(" \n "), QStringLiteral("Планшет")), QString("Планшет"));
        ExpressChangesDialog required(2, true);
        QCOMPARE(required.windowTitle(), QString("Что меняем в версии 2?"));
        // The required form has no button for going on without a list.
        QVERIFY(!required.findChild<QPushButton *>(QStringLiteral("express-changes.skip")));
        QCOMPARE(required.sendButton()->text(), QString("Добавить"));
        // The speech subsystem's button, its start ready.
        auto *dictation = required.findChild<DictationButton *>(QStringLiteral("express-changes.dictate"));
        QVERIFY(dictation);
        QVERIFY(dictation->findChild<QPushButton *>(QStringLiteral("dictation.start"))->isEnabled());

        auto window = std::make_unique<QStackedWidget>();
        window->resize(layoutcheck::windowSize);
        window->show();
        Navigator navigator(window.get());
        // The task is kept, not awaited: the dialog stays open while the test types into it, and
        // the answer is collected at the end.
        auto opening = showChangesDialog(&navigator, 3, false);
        ExpressChangesDialog *dialog = nullptr;
        const auto opened = [&dialog] {
            // The dialog is not handed out by showChangesDialog(), so it is searched for among the
            // top-level windows. The visibility test matters: `required` above is a top-level
            // window of the same class, but it was never shown.
            for (QWidget *top : QApplication::topLevelWidgets())
                if (auto *found = qobject_cast<ExpressChangesDialog *>(top); found && found->isVisible())
                    dialog = found;
            return dialog != nullptr;
        };
        QTRY_VERIFY(opened());
        QCOMPARE(dialog->windowTitle(), QString("Что меняем в версии 3?"));
        QCOMPARE(dialog->sendButton()->text(), QString("Начать итерацию"));
        QVERIFY(!dialog->sendButton()->isEnabled());
        // Spaces, a line break and a tab must leave the main button off, because it follows the
        // trimmed text.
        dialog->input()->setPlainText(QStringLiteral("  \n\t "));
        QVERIFY(!dialog->sendButton()->isEnabled());
        dialog->input()->setPlainText(QStringLiteral("  1. Добавить экспорт задач в Excel\n2. Версия для планшета  "));
        QVERIFY(dialog->sendButton()->isEnabled());
        // Its content fits the dialog's fixed width: a wider row would push the dialog out or cut a button.
        QVERIFY2(dialog->layout()->minimumSize().width() <= dialog->maximumWidth(),
                 qPrintable(QStringLiteral("%1 px of content in a %2 px dialog").arg(dialog->layout()->minimumSize().width()).arg(dialog->maximumWidth())));
        LAYOUT_CHECK(dialog, dialog->size(), QStringLiteral("changes dialog"));
        testshots::shoot(dialog, QStringLiteral("express-changes-dialog"));
        dialog->sendButton()->click();
        const std::optional<std::optional<QString>> result = testenv::await(std::move(opening));
        // The outer optional tells whether the task finished, the inner one whether the dialog
        // gave a list or was cancelled. Both are checked before the double dereference below.
        QVERIFY(result && *result);
        // Only the ends are trimmed: the two leading and two trailing spaces are gone, the line
        // break between the items remains.
        QCOMPARE(**result, QString("1. Добавить экспорт задач в Excel\n2. Версия для планшета"));
    }

    // The panel and the sections of a later version's changes by what the platform reports.
    void changes_data()
    {
        QTest::addColumn<QByteArray>("changes");
        QTest::addColumn<QByteArray>("interview");
        QTest::addColumn<QString>("changesMd");
        QTest::addColumn<QStringList>("panel");
        QTest::addColumn<QStringList>("sections");
        QTest::addColumn<QStringList>("notShown");
        // Empty objects stand for a platform that reports nothing yet: the panel invites a list,
        // and the sections say the contents are still being settled.
        QTest::newRow("no lists") << QByteArray("{}") << QByteArray("{}") << QString()
                                  << QStringList{"Правки к версии 2", "Списка правок от заказчика ещё нет — добавьте его кнопкой ниже: "
                                                                      "текстом или надиктовав. Агент разберёт его по пунктам."}
                                  << QStringList{"Что агент сборки сделает в версии 2", "Состав ещё уточняется в интервью."}
                                  << QStringList{"Запрошенные изменения", "Правки версии соберутся вместе с брифом."};
        // Without "created_at" the time is empty, which is why the expected text reads "последний
        // в , 11 знаков". A single list is shown under the general heading, not under a numbered
        // one.
        QTest::newRow("one list, no time, agent thinking")
            << QByteArray(R"({"lists": [{"id": "l1", "content_md": "Тёмная тема", "chars": 11}]})")
            << QByteArray(R"({"agent": {"state": "thinking"}})") << QString()
            << QStringList{"Принято списков: 1 · последний в , 11 знаков.", "Агент разбирает список по пунктам",
                           "Правки версии соберутся вместе с брифом."}
            << QStringList{"Запрошенные изменения", "Тёмная тема"} << QStringList{"Список правок 1"};
        // The panel counts the lists received, 3, but the blank one gets no section. The numbering
        // closes the gap, so "Планшет" is list 2 and there is no list 3. The question count is the
        // length of "open_questions". The row leaves the time unchecked, as it depends on the
        // local zone.
        QTest::newRow("three lists, one blank, questions, brief stale")
            << QByteArray(R"({"brief_stale": true, "lists": [{"content_md": "Экспорт"}, {"content_md": "  \n"},
                              {"content_md": "Планшет", "chars": 7, "created_at": "2026-12-15T09:05:00Z"}]})")
            << QByteArray(R"({"agent": {"state": "idle"}, "open_questions": [{}, {}, {}]})") << "## Экспорт\n\n- CSV и Excel"
            << QStringList{"Принято списков: 3", "Агент разобрал список: вопросов к заказчику — 3. Ответьте в интервью или оставьте "
                                                 "умолчания — сборка пойдёт с ними.",
                           "Бриф справа и правки версии переписываются по списку…",
                           "Не обновились за несколько минут — нажмите «Пересобрать бриф»."}
            << QStringList{"Список правок 1", "Список правок 2", "Этот состав ещё не учитывает последний список правок."}
            << QStringList{"Правки версии соберутся вместе с брифом.", "Список правок 3", "Состав ещё уточняется в интервью."};
        // The failure text comes from the agent's "error" and replaces the message about a
        // finished reading. This is also the row in which the test presses on to the retry.
        QTest::newRow("agent failed")
            << QByteArray(R"({"lists": [{"content_md": "Экспорт", "chars": 7}]})")
            << QByteArray(R"({"agent": {"state": "failed", "error": "модель недоступна"}, "session_id": "s-9"})") << "Экспорт в CSV"
            << QStringList{"Агент интервью не разобрал список: модель недоступна"} << QStringList{"Запрошенные изменения"}
            << QStringList{"Агент разобрал список"};
    }
    void changes()
    {
        QFETCH(QByteArray, changes);
        QFETCH(QByteArray, interview);
        QFETCH(QString, changesMd);
        QFETCH(QStringList, panel);
        QFETCH(QStringList, sections);
        QFETCH(QStringList, notShown);
        Json state = opsState("interview");
        state["changes"] = *json::parse(changes);
        state["interview"] = *json::parse(interview);
        // This key sits under "version", while the lists and the agent's state have objects of
        // their own at the top level.
        state["version"]["changes_md"] = changesMd.toStdString();
        std::unique_ptr<ExpressScreenState> screen = opsLoaded(state);
        QVERIFY(screen);
        // Declared after `screen`, so it is destroyed first, and the blocks it owns go before the
        // state they were built from.
        QWidget host;
        auto *block = expresssteps::changesBlock(screen.get(), &host);
        auto *top = expresssteps::iterationChanges(screen.get(), &host);
        QVERIFY(block && top);
        // Texts of both blocks are joined, so the `panel` and `sections` columns are checked
        // against the same string. A text in `notShown` must be missing from both blocks.
        const QString shown = (opsTexts(block) + opsTexts(top)).join('\n');
        for (const QString &text : panel + sections)
            QVERIFY2(shown.contains(text), qPrintable(text + " not in:\n" + shown));
        for (const QString &text : notShown)
            QVERIFY2(!shown.contains(text), qPrintable(text));
        // The retry button is looked for only in the failed row. The operation is then called
        // directly rather than through a click, so that it can be awaited.
        if (QTest::currentDataTag() == QByteArray("agent failed")) {
            auto *retry = block->findChild<QPushButton *>(QStringLiteral("express.interview.retry"));
            QVERIFY(retry && retry->isEnabled());
            _platform.replyJson("POST", "/api/projects/p1/interview/step", 200, Json::object());
            QVERIFY(testenv::awaitVoid(screen->versions().retryInterview()));
            QVERIFY2(screen->error().isEmpty(), qPrintable(screen->error()));
            QCOMPARE(screen->operations().success(), QString("Агент снова разбирает список правок"));
        }
        // The row's tag becomes part of a file name: "one list, no time, agent thinking" turns
        // into "one-list-no-time-agent-thinking". The blocks are built again from the same state,
        // once for each window.
        opsCheckAndShoot(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-').remove(','), [&screen](QVBoxLayout *column, QWidget *parent) {
            column->addWidget(expresssteps::iterationChanges(screen.get(), parent));
            column->addWidget(expresssteps::changesBlock(screen.get(), parent));
        });
        // A first version has none of this.
        std::unique_ptr<ExpressScreenState> first = opsLoaded(opsState("interview", 1));
        QVERIFY(!expresssteps::changesBlock(first.get(), &host) && !expresssteps::iterationChanges(first.get(), &host));
    }

    // The last list's time is the local time of that moment.
    void lastListTime()
    {
        const QByteArray before = qgetenv("TZ");
        // In this notation the sign is reversed: "EET-3" is three hours ahead of UTC, so 09:05Z
        // becomes 12:05.
        qputenv("TZ", "EET-3");
        // The C library picks up the changed variable through this call, and the same holds after
        // the zone is put back below.
        tzset();
        Json state = opsState("interview");
        state["changes"] = {{"lists", Json::array({Json{{"created_at", "2026-12-15T09:05:00Z"}}})}};
        std::unique_ptr<ExpressScreenState> screen = opsLoaded(state);
        QVERIFY(screen);
        const QString shown = ExpressScreenState::_hhmm(screen->_lastChangesAt());
        // The zone is restored before the comparison, since a failing QCOMPARE returns from the
        // function at once.
        qputenv("TZ", before);
        tzset();
        QCOMPARE(shown, QString("12:05"));
        // No time gives an empty string, not a placeholder.
        QCOMPARE(ExpressScreenState::_hhmm(std::nullopt), QString());
    }

    // The next step of a summary: the platform's when it names one, else what the critic's state gives.
    void criticSummary_data()
    {
        QTest::addColumn<QByteArray>("summary");
        QTest::addColumn<QString>("next");
        // A step named by the platform wins even over a run under way, which alone would give
        // "wait". Here "running" is a plain true, in the next row an object, and further down
        // false, so parsing has to accept each form.
        QTest::newRow("the platform's") << QByteArray(R"({"document_id": "d", "running": true, "next": {"action": "check"}})") << "check";
        QTest::newRow("a run under way") << QByteArray(R"({"document_id": "d", "review": {"id": "r"}, "running": {"id": "run"}})") << "wait";
        QTest::newRow("a proposal") << QByteArray(R"({"document_id": "d", "review": {"id": "r"}, "proposal": {"id": "p", "state": "ready"}})") << "proposal";
        // Without a review there is nothing to decide on, so the step is to ask for one.
        QTest::newRow("no review yet") << QByteArray(R"({"document_id": "d", "running": false})") << "review";
        // The review exists in this row and the next, and the pending count decides: 0 gives
        // "none", 2 gives "decide".
        QTest::newRow("nothing open") << QByteArray(R"({"document_id": "d", "review": {"id": "r", "pending": 0}})") << "none";
        QTest::newRow("findings to decide") << QByteArray(R"({"document_id": "d", "review": {"id": "r", "pending": 2}})") << "decide";
    }
    void criticSummary()
    {
        QFETCH(QByteArray, summary);
        QFETCH(QString, next);
        const std::optional<CriticSummary> parsed = CriticSummary::parse(*json::parse(summary));
        QVERIFY(parsed);
        QCOMPARE(parsed->next().action, next);
        // A summary has to be an object; an array parses to no summary.
        QVERIFY(!CriticSummary::parse(Json::array()));
    }

    // The critic's card: none without a document; the next step "review" asks the critic, a failure
    // shows in the card and the buttons work again; "check" without a review does nothing; the full
    // review asks first; while another action runs the card's buttons are off.
    void criticCard()
    {
        Json state = opsState("interview");
        // An empty document id counts as no document, so no card is built.
        state["critic"] = {{"document_id", ""}};
        std::unique_ptr<ExpressScreenState> screen = opsLoaded(state);
        QVERIFY(screen);
        QWidget host;
        QVERIFY(!expresssteps::criticBlock(screen.get(), &host));

        state["critic"] = {{"document_id", "d1"}, {"review", {{"id", "r1"}}}, {"next", {{"action", "review"}}}, {"can_edit", true}};
        screen = opsLoaded(state);
        auto *card = qobject_cast<CriticCard *>(expresssteps::criticBlock(screen.get(), &host));
        QVERIFY(card && card->nextButton() && card->nextButton()->isEnabled());
        QCOMPARE(card->nextButton()->text(), QString("Проверить результат"));
        const QString reviewPath = "/api/projects/p1/critic/documents/d1/review";
        _platform.replyJson("POST", reviewPath, 503, Json{{"detail", "Критик перегружен"}});
        // The critic's data is passed in by the caller, not read by the operation from the screen,
        // which lets the steps below pass altered copies.
        QVERIFY(testenv::awaitVoid(screen->versions().criticNext(*screen->_critic(), QStringLiteral("review"))));
        QCOMPARE(json::dump(_platform.lastRequest("POST", reviewPath).json()), json::dump((Json{{"force", false}})));
        QVERIFY(screen->criticError().contains("Критик перегружен"));
        // The critic's failure stays with the card and must not raise the screen's own error
        // banner.
        QVERIFY(screen->error().isEmpty());
        QVERIFY(screen->operations().busy().isEmpty());
        // A card shows the state it was built from, so it is built again to see the error; the
        // earlier one stays a child of `host`.
        card = qobject_cast<CriticCard *>(expresssteps::criticBlock(screen.get(), &host));
        auto *error = card->findChild<QLabel *>(QStringLiteral("critic.card.error"));
        QVERIFY(error && error->text().contains("Критик перегружен"));
        QVERIFY(card->nextButton()->isEnabled());
        opsCheckAndShoot(QStringLiteral("critic-card"), [&screen](QVBoxLayout *column, QWidget *parent) {
            column->addWidget(expresssteps::criticBlock(screen.get(), parent));
        });

        // Taken as a baseline, so the next check proves that a missing review id sends no request.
        const int checks = _platform.requestCount("POST", "/api/projects/p1/critic/reviews/r1/check");
        Json noReview = *screen->_critic();
        noReview.erase("review");
        QVERIFY(testenv::awaitVoid(screen->versions().criticNext(noReview, QStringLiteral("check"))));
        QCOMPARE(_platform.requestCount("POST", "/api/projects/p1/critic/reviews/r1/check"), checks);
        _platform.replyJson("POST", "/api/projects/p1/critic/reviews/r1/check", 200, Json::object());
        Json withIds = *screen->_critic();
        // The ids named in "check_ids" go out under the key "findings", in the same order.
        withIds["next"] = {{"action", "check"}, {"check_ids", {"f1", "f2"}}};
        QVERIFY(testenv::awaitVoid(screen->versions().criticNext(withIds, QStringLiteral("check"))));
        QCOMPARE(json::dump(_platform.lastRequest("POST", "/api/projects/p1/critic/reviews/r1/check").json()), json::dump((Json{{"findings", {"f1", "f2"}}})));
        // The successful check clears the error left by the failed review.
        QVERIFY(screen->criticError().isEmpty());

        bool confirm = false;
        ExpressTabLinks::StepDialogs dialogs;
        dialogs.criticFullReview = [&confirm](QString name) -> QCoro::Task<bool> {
            // Confirms only when the flag is set and the dialog was given the name "бриф", so a
            // wrong name would show up below as a missing request.
            co_return confirm && name == QStringLiteral("бриф");
        };
        screen->links().setStepDialogs(dialogs);
        // The failed review above is already counted, so the declined full review is compared with
        // this number, not with zero.
        const int reviews = _platform.requestCount("POST", reviewPath);
        QVERIFY(testenv::awaitVoid(screen->versions().criticFullReview(*screen->_critic())));
        QCOMPARE(_platform.requestCount("POST", reviewPath), reviews);
        confirm = true;
        _platform.replyJson("POST", reviewPath, 200, Json::object());
        QVERIFY(testenv::awaitVoid(screen->versions().criticFullReview(*screen->_critic())));
        // The full review uses the same path as the ordinary one and differs in "force": true
        // here, false above.
        QCOMPARE(json::dump(_platform.lastRequest("POST", reviewPath).json()), json::dump((Json{{"force", true}})));

        bool release = false;
        // Keeps an operation busy for as long as the test needs: the loop gives control back to
        // the event loop at each pause until `release` is set.
        auto running = screen->operations().act(QStringLiteral("deploy"), [&release]() -> QCoro::Task<void> {
            while (!release)
                co_await testenv::pause(10);
        });
        // Built while the other operation runs, so both buttons must come up disabled.
        card = qobject_cast<CriticCard *>(expresssteps::criticBlock(screen.get(), &host));
        QVERIFY(!card->nextButton()->isEnabled());
        QVERIFY(card->fullReviewButton() && !card->fullReviewButton()->isEnabled());
        release = true;
        // The running operation refers to `release` and belongs to the screen's operations, so it
        // has to finish before these locals are destroyed.
        QVERIFY(testenv::awaitVoid(std::move(running)));
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its generated code has to be included
// here, after the class.
TRELK_TEST_MAIN(TestExpressVersionOps)
#include "test_express_version_ops.moc"
