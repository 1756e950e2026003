// The stage information dialog: what a gates reply shows (the current and next stage, what is
// missing or skipped, the last stage), the move to the next stage and its failure, a failed load,
// replies after closing, and the dialog under the layout check.
#include "core/app_settings.h"
#include "fake_platform.h"
#include "layout_check.h"
#include "round_trip.h"
#include "screenshots.h"
#include "shown_widgets.h"
#include "test_env.h"
#include "ui/admin/stage_info_dialog.h"
#include "ui/admin/stage_info_dialog_state.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"
#include "ui/projects/project_screen_state.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <memory>

namespace {

// The dialog's load asks for this path, so the p1 in it has to match the id that stageProject()
// sets.
const QString gatesPath = QStringLiteral("/api/projects/p1/gates");

// Carries the values the title falls back on: stage 2 when the reply names no stage, and the phase
// label when no gate describes the current stage. A reply with stage 2 and a gate for stage 3
// alone therefore gives «Этап 2 · Прототип».
Project stageProject()
{
    Project project;
    project.id = QStringLiteral("p1");
    project.stage = 2;
    project.phaseLabel = QStringLiteral("Прототип");
    return project;
}

// Flattens the missing list into one string that fits a data column. A note brings its own leading
// dash, so label and note are joined bare, and an empty list gives an empty string.
QString missingText(const StageInfoDialogState &state)
{
    QStringList lines;
    for (const StageInfoDialogState::Requirement &requirement : state.missing())
        lines << requirement.label + requirement.note;
    return lines.join(QLatin1Char('|'));
}

} // namespace

class TestStageInfo : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    AppSettings *_settings = nullptr;
    // The window and the navigator are made anew by init() for each test row, so no dialog or
    // snack of one row can be found by the next.
    std::unique_ptr<QStackedWidget> _window;
    std::unique_ptr<Navigator> _navigator;

    // Takes raw bytes and not a Json value, so that a row can send a number such as 2.0 exactly as
    // written. QVERIFY returns without a value and cannot be used here; a load that does not end
    // gives a warning, and the caller's check of data() has to catch it.
    std::unique_ptr<StageInfoDialogState> loadedWith(const QByteArray &reply)
    {
        _platform.reply("GET", gatesPath, 200, reply, {{"Content-Type", "application/json"}});
        auto state = std::make_unique<StageInfoDialogState>(stageProject());
        if (!testenv::awaitVoid(state->_load()))
            qWarning("the gates load did not end");
        return state;
    }

    // Opens the dialog over the test window and waits until it shows its loaded content.
    QDialog *opened(std::optional<QCoro::Task<void>> &showing)
    {
        // The task goes into the caller's optional because it runs until the dialog closes, long
        // after this helper returns. The caller closes the dialog and then awaits the task.
        showing.emplace(showStageInfo(_window.get(), stageProject(), _navigator.get()));
        if (!QTest::qWaitFor([] { return testui::shownDialog(QStringLiteral("stage-info")); }, 10000))
            return nullptr;
        QDialog *dialog = testui::shownDialog(QStringLiteral("stage-info"));
        // The end of the load is seen by the loading widget being gone, not merely hidden. A
        // failed load ends the wait as well, so the caller still has to check which content came.
        const bool content = QTest::qWaitFor([dialog] { return !dialog->findChild<QWidget *>(QStringLiteral("stage-info.loading")); }, 10000);
        // The new rows show, and the dialog takes their height, on the next turns.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return content ? dialog : nullptr;
    }

private Q_SLOTS:
    // A failed check here makes Qt Test skip all the test functions, so none of them runs without
    // a signed-in session.
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
    }

    // Request counts start from zero for each row, which the waits for a first and a second
    // request rely on.
    void init()
    {
        _platform.clearReplies();
        _platform.clearRequests();
        _window = std::make_unique<QStackedWidget>();
        _window->resize(layoutcheck::windowSize);
        _window->show();
        _navigator = std::make_unique<Navigator>(_window.get());
    }

    void cleanup()
    {
        // The navigator was given a pointer to the window, so it goes first.
        _navigator.reset();
        _window.reset();
    }

    // In these rows the dialog is ready when there is a next gate and none of its missing entries
    // is an object. Skipped documents are listed once nothing is missing.
    void gatesReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("hasNext");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<QString>("missing");
        QTest::addColumn<QString>("skipped");
        QTest::newRow("no stage: the project's")
            << QByteArray(R"({"gates":[{"stage":2,"name":"Макет"},{"stage":3,"name":"Разработка"}]})")
            << "Этап 2 · Макет" << true << true << "" << "";
        // The next gate is the one numbered exactly one higher. After stage 3 that would be 4, so
        // the gate for 5 does not count, and without a next gate the dialog is not ready.
        QTest::newRow("no next entry") << QByteArray(R"({"stage":3,"gates":[{"stage":3,"name":"Разработка"},{"stage":5,"name":"Выпуск"}]})")
                                       << "Этап 3 · Разработка" << false << false << "" << "";
        // Entries of the wrong type are passed over, both the 7 among the gates and the three
        // values in missing. What remains is an empty missing list, hence ready. The stage 2.0
        // reads as 2.
        QTest::newRow("missing holds no objects")
            << QByteArray(R"({"stage":2.0,"gates":[7,{"stage":3,"name":"Разработка","missing":["x",1,null]}]})")
            << "Этап 2 · Прототип" << true << true << "" << "";
        // The required status of an invoice is not turned into a note, and an entry without a type
        // has no note either.
        QTest::newRow("invoice and no type: label alone")
            << QByteArray(R"({"stage":2,"gates":[{"stage":3,"missing":[{"label":"Счёт","artifact_type":"invoice","required_status":"signed"},{"label":"Смета"}]}]})")
            << "Этап 2 · Прототип" << true << false << "Счёт|Смета" << "";
        QTest::newRow("no current status")
            << QByteArray(R"({"stage":2,"gates":[{"stage":3,"missing":[{"label":"Бриф","artifact_type":"brief","required_status":"approved"}]}]})")
            << "Этап 2 · Прототип" << true << false << "Бриф — нужен статус «утверждён», документа ещё нет" << "";
        // Without a label the artifact type takes its place. A status with no translation is shown
        // as it came.
        QTest::newRow("current status and an unknown one")
            << QByteArray(R"({"stage":2,"gates":[{"stage":3,"missing":[{"artifact_type":"roadmap","required_status":"archived","current_status":"pending_review"}]}]})")
            << "Этап 2 · Прототип" << true << false << "roadmap — нужен статус «archived», сейчас «на проверке»" << "";
        QTest::newRow("skipped while missing")
            << QByteArray(R"({"stage":2,"gates":[{"stage":3,"missing":[{"label":"Бриф"}],"skipped":[{"label":"ТЗ"}]}]})")
            << "Этап 2 · Прототип" << true << false << "Бриф" << "";
        // The label falls back on the type here too, and the string among the objects is left out.
        QTest::newRow("skipped when nothing is missing")
            << QByteArray(R"({"stage":2,"gates":[{"stage":3,"missing":[],"skipped":[{"label":"ТЗ"},{"artifact_type":"estimate"},"x"]}]})")
            << "Этап 2 · Прототип" << true << true << "" << "ТЗ|estimate";
    }
    void gatesReplies()
    {
        QFETCH(QByteArray, reply);
        auto state = loadedWith(reply);
        // Comes before the comparisons because a failed or unfinished load has no data to compare.
        QVERIFY(state->data());
        QTEST(state->title(), "title");
        QTEST(state->_next().has_value(), "hasNext");
        QTEST(state->ready(), "ready");
        QTEST(missingText(*state), "missing");
        QTEST(state->skipped().join(QLatin1Char('|')), "skipped");
    }

    void theTitleWithoutAnyName()
    {
        // The stage of the reply wins over the project's 2. With neither a gate name nor a phase
        // label the title ends after the number, without a dangling separator.
        _platform.replyJson("GET", gatesPath, 200, Json{{"stage", 4}, {"gates", Json::array({Json{{"stage", 4}}})}});
        Project project = stageProject();
        project.phaseLabel.clear();
        StageInfoDialogState state(project);
        QVERIFY(testenv::awaitVoid(state._load()));
        QCOMPARE(state.title(), QStringLiteral("Этап 4"));
    }

    void aFailedLoadShowsItsTextAlone()
    {
        _platform.replyJson("GET", gatesPath, 500, Json{{"detail", "Ворота недоступны"}});
        std::optional<QCoro::Task<void>> showing;
        QDialog *dialog = opened(showing);
        QVERIFY(dialog);
        QTRY_VERIFY(testui::shownChild<QLabel>(dialog, QStringLiteral("stage-info.error")));
        QCOMPARE(testui::shownChild<QLabel>(dialog, QStringLiteral("stage-info.error"))->text(), QStringLiteral("Ворота недоступны"));
        // A failed load knows of no next stage, just like the last stage does. It must not be
        // mistaken for that one, nor offer a move.
        QVERIFY(!testui::shownChild<QPushButton>(dialog, QStringLiteral("stage-info.advance")));
        QVERIFY(!testui::shownChild<QLabel>(dialog, QStringLiteral("stage-info.last")));
        dialog->findChild<QPushButton *>(QStringLiteral("stage-info.close"))->click();
        // The task has to end before cleanup() deletes the window and the navigator it was given.
        QVERIFY(testenv::awaitVoid(std::move(*showing)));
    }

    void advancingMovesAndAFailureKeepsTheData()
    {
        _platform.replyJson("GET", gatesPath, 200,
                            Json{{"stage", 2}, {"gates", Json::array({Json{{"stage", 2}, {"name", "Макет"}}, Json{{"stage", 3}, {"name", "Разработка"}}})}});
        // The single reply is used up by the first PATCH; the second one gets the standing 200
        // from the line below.
        _platform.replyOnce("PATCH", QStringLiteral("/api/projects/p1"), FakeReply::json(409, Json{{"detail", "Этап уже сменился"}}));
        _platform.replyJson("PATCH", QStringLiteral("/api/projects/p1"), 200, Json::object());
        std::optional<QCoro::Task<void>> showing;
        QDialog *dialog = opened(showing);
        QVERIFY(dialog);
        QTRY_VERIFY(testui::shownChild<QLabel>(dialog, QStringLiteral("stage-info.ready")));
        auto *advance = dialog->findChild<QPushButton *>(QStringLiteral("stage-info.advance"));
        QVERIFY(advance->isVisible() && advance->isEnabled());
        advance->click();
        QTRY_VERIFY(testui::shownChild<QLabel>(dialog, QStringLiteral("stage-info.error")));
        QCOMPARE(testui::shownChild<QLabel>(dialog, QStringLiteral("stage-info.error"))->text(), QStringLiteral("Этап уже сменился"));
        // The refusal is added to the loaded content and does not replace it, so the user can try
        // again without a new load.
        QVERIFY(testui::shownChild<QLabel>(dialog, QStringLiteral("stage-info.ready")));
        // The button comes back once the request is over, with its usual text restored.
        QTRY_VERIFY(advance->isEnabled());
        QCOMPARE(advance->text(), QStringLiteral("Перейти к следующему этапу"));
        advance->click();
        // Nothing here closes the dialog: a successful move does so by itself and lets the task
        // end.
        QVERIFY(testenv::awaitVoid(std::move(*showing)));
        // The body holds the target stage alone, 2 + 1 = 3.
        QCOMPARE(json::dump(_platform.lastRequest("PATCH", QStringLiteral("/api/projects/p1")).json()), json::dump(Json{{"stage", 3}}));
        QVERIFY(!testui::shownDialog(QStringLiteral("stage-info")));
        // The snack is searched for in the window, since the dialog is gone by now.
        const QLabel *snack = nullptr;
        for (QLabel *label : _window->findChildren<QLabel *>())
            if (label->text().startsWith(QStringLiteral("Проект перешёл")))
                snack = label;
        QVERIFY(snack);
        QCOMPARE(snack->text(), QStringLiteral("Проект перешёл на этап «Разработка». Список проектов обновится при следующем открытии."));
    }

    void aReplyAfterClosingIsDropped()
    {
        // The delay leaves time to dispose of the state between the request and its answer. The
        // reply is a standing one, so it also serves the dialog's load further down.
        _platform.reply("GET", gatesPath, FakeReply::json(200, Json{{"stage", 2}})).withDelay(300);
        auto state = std::make_unique<StageInfoDialogState>(stageProject());
        int changes = 0;
        connect(state.get(), &Notifier::changed, this, [&changes] { ++changes; });
        auto loading = state->_load();
        QVERIFY(_platform.waitForRequests("GET", gatesPath, 1));
        // The state is disposed of but not deleted: its load is still suspended and has to run to
        // its end.
        state->dispose();
        QVERIFY(testenv::awaitVoid(std::move(loading)));
        // The dropped reply leaves the state as it was before the answer, still waiting and
        // without a single change signal.
        QVERIFY(state->waiting());
        QCOMPARE(changes, 0);
        // The dialog closed while its load is under way: nothing is left open, nothing crashes.
        std::optional<QCoro::Task<void>> showing;
        showing.emplace(showStageInfo(_window.get(), stageProject(), _navigator.get()));
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("stage-info")));
        testui::shownDialog(QStringLiteral("stage-info"))->reject();
        QVERIFY(testenv::awaitVoid(std::move(*showing)));
        // The count covers the whole test: the first request came from the bare state, the second
        // from the dialog.
        QVERIFY(_platform.waitForRequests("GET", gatesPath, 2));
        QVERIFY(testenv::roundTrip(_platform));
    }

    void theHookOpensTheDialog()
    {
        // Nothing in this test sets the hook, so it has to be in place already. The check does not
        // call it.
        QVERIFY(ProjectScreenState::hooks().stageInfo.installed());
    }

    // The row names become part of the screenshot names. The first row has a label long enough to
    // strain the width, and the last has no gate 9, so it shows the final stage.
    void layout_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("missing")
            << QByteArray(R"({"stage":2,"gates":[{"stage":2,"name":"Макет"},{"stage":3,"name":"Разработка","missing":[{"label":"Техническое задание с длинным названием документа","artifact_type":"spec","required_status":"approved","current_status":"draft"},{"label":"Счёт","artifact_type":"invoice"}]}]})");
        QTest::newRow("skipped") << QByteArray(R"({"stage":2,"gates":[{"stage":3,"name":"Разработка","skipped":[{"label":"Бриф"}]}]})");
        QTest::newRow("last") << QByteArray(R"({"stage":8,"gates":[{"stage":8,"name":"Сопровождение"}]})");
    }
    void layout()
    {
        QFETCH(QByteArray, reply);
        _platform.reply("GET", gatesPath, 200, reply, {{"Content-Type", "application/json"}});
        std::optional<QCoro::Task<void>> showing;
        QDialog *dialog = opened(showing);
        QVERIFY(dialog);
        QCoreApplication::processEvents();
        // The dialog is checked at the size it took for its content, not at the window's size.
        LAYOUT_CHECK(dialog, dialog->size(), QStringLiteral("stage info"));
        testshots::shoot(dialog, QStringLiteral("stage-info-") + QString::fromLatin1(QTest::currentDataTag()));
        dialog->reject();
        QVERIFY(testenv::awaitVoid(std::move(*showing)));
    }
};

// The test class is declared in a .cpp file, so the moc output is included after it.
TRELK_TEST_MAIN(TestStageInfo)
#include "test_stage_info.moc"
