// The wizard's review block on the fake platform: the development track's rows over the step, the synced
// folder and the review right; the local check that reports a failure; the requirements matrix, the full
// review's button and live notes, the latest reviews; the conclusion box over its replies, its actions and
// the reason that needs three characters; the block at its sizes in both themes.
#include "core/app_settings.h"
#include "core/detached.h"
#include "fake_platform.h"
#include "queued_run.h"
#include "layout_check.h"
#include "screenshots.h"
#include "shown_widgets.h"
#include "test_env.h"
#include "services/coding_chats/coding_service.h"
#include "services/projects/wizard_busy.h"
#include "ui/common/app_style.h"
#include "ui/projects/project_screen_state.h"
#include "ui/projects/wizard_memory.h"
#include "ui/wizard/conclusion_note_dialog.h"
#include "ui/wizard/wizard_changes_state.h"
#include "ui/wizard/wizard_conclusion_state.h"
#include "ui/wizard/wizard_review_block.h"
#include "ui/wizard/wizard_review_state.h"
#include "ui/wizard/wizard_screen_state.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// The id p1 in these paths has to match the Project that shownBlock() builds, since replies are
// registered and requests counted by the exact path.
const QString reviewWizardPath = QStringLiteral("/api/projects/p1/wizard");
const QString reviewConclusionPath = QStringLiteral("/api/projects/p1/review-conclusion");

// Builds the wizard reply at stage 7, with the review right granted. The merge is shallow: a
// top-level key in extra replaces the whole default value, so passing "actions" with one right
// would drop the other two.
Json reviewSnapshot(Json extra)
{
    Json out{{"team", true},
             {"actions", Json{{"review", true}, {"documents", true}, {"prep", true}}},
             {"phases", Json::array({Json{{"key", "s7"}, {"stage", 7}, {"title", "Разработка"}, {"state", "current"}, {"blocks", Json::array({"review", "changes"})}}})},
             {"current_phase", "s7"},
             {"stage", 7}};
    out.update(extra);
    return out;
}

// Returns open + 1 entries: one implemented, then odd numbers partial and even numbers missing.
// With 31 that makes 32 entries: R-0, sixteen partial (1, 3 … 31) and fifteen missing (2, 4 … 30).
Json requirements(int open)
{
    Json list = Json::array({Json{{"id", "R-0"}, {"title", "Готово"}, {"status", "implemented"}, {"status_label", "реализовано"}}});
    for (int i = 1; i <= open; ++i)
        list.push_back(Json{{"id", QStringLiteral("R-%1").arg(i).toStdString()}, {"title", "Отчёт по продажам"}, {"status", i % 2 ? "partial" : "missing"},
                            {"status_label", i % 2 ? "частично" : "нет"}});
    return list;
}

// Lists the object names of the buttons under root that are not hidden, with " (off)" added to
// disabled ones. The order is that of the object tree, not of the screen, so the expected strings
// in the conclusion rows depend on the order in which the block creates its buttons.
QStringList visibleButtons(QWidget *root)
{
    QStringList out;
    for (QPushButton *button : root->findChildren<QPushButton *>())
        if (button->isVisibleTo(root))
            out << button->objectName() + (button->isEnabled() ? QString() : QStringLiteral(" (off)"));
    return out;
}

} // namespace

// Each case registers replies, calls shownBlock() to build a new window, then looks at the widgets
// or runs a state's action and checks the requests sent. The platform, the settings and the memory
// are shared by all cases, so init() and cleanup() have to wipe what a case leaves in them.
class TestWizardReview : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    AppSettings *_settings = nullptr;
    // The wizard state receives a pointer to this, so it must outlive the window. Being declared
    // before _window, it is destroyed after it.
    WizardMemory _memory;
    std::unique_ptr<QWidget> _window;
    // These raw pointers are set anew by shownBlock() and belong to the tree under _window. They
    // are valid only from that call until cleanup() drops the window, so a case must not use them
    // before its own shownBlock().
    WizardScreenState *_wizard = nullptr;
    WizardReviewState *_review = nullptr;
    WizardConclusionState *_conclusion = nullptr;
    WizardReviewBlock *_block = nullptr;
    // Titles of the dialogs asked for, in order; the plain confirmation and the note dialog both
    // append here.
    QStringList _asked;
    // Scripted answers for the note dialog, taken from the front. A nullopt stands for a dismissed
    // dialog, a string for a confirmed one, and an empty queue answers with a confirmed empty
    // note.
    QList<std::optional<QString>> _notes;
    QStringList _went;

    // Returns a bool rather than checking by itself because QVERIFY can only leave a function that
    // returns void. Callers must wrap the call in QVERIFY, or they would go on with a wizard that
    // has not loaded.
    bool shownBlock(const Json &snapshot, const Json &conclusion = Json::object(), const Json &reviews = Json::array())
    {
        // The replies go in before any state is created, because the load further down already
        // asks for them. A case that needs a different reply later registers it again after this
        // function returns.
        _platform.replyJson("GET", reviewWizardPath, 200, snapshot);
        _platform.replyJson("GET", QStringLiteral("/api/projects/p1/changes"), 200, Json{{"items", Json::array()}});
        _platform.replyJson("GET", QStringLiteral("/api/projects/p1/reviews"), 200, Json{{"items", reviews}});
        _platform.replyJson("GET", reviewConclusionPath, 200, conclusion);
        _window = std::make_unique<QWidget>();
        _window->setAutoFillBackground(true);
        WizardScreenState::Services services;
        services.busy = &WizardBusy::instance();
        // A clock fixed at zero keeps anything the wizard derives from the time the same on every
        // run.
        services.clock = [] { return std::chrono::microseconds(0); };
        _wizard = new WizardScreenState(Project{.id = QStringLiteral("p1"), .name = QStringLiteral("Демо")}, 0, &_memory, services, _window.get());
        WizardLinks::Dialogs dialogs;
        dialogs.confirm = [this](QString title, QString, QString) -> QCoro::Task<bool> {
            _asked << title;
            // The answer is passed as a parameter, not captured: a coroutine copies its parameters
            // into its own frame, while captures live in this temporary lambda, which is gone once
            // the statement ends. The outer lambda is a plain function, so the title is recorded
            // as soon as it is called.
            return [](bool yes) -> QCoro::Task<bool> { co_return yes; }(true);
        };
        _wizard->links().setDialogs(std::move(dialogs));
        WizardLinks::Navigation navigation;
        navigation.openTasks = [this] { _went << QStringLiteral("tasks"); };
        navigation.openCoding = [this](bool start) { _went << QStringLiteral("coding:%1").arg(start); };
        _wizard->links().setNavigation(std::move(navigation));
        auto *changes = new WizardChangesState(*_wizard, {}, _wizard);
        _conclusion = new WizardConclusionState(*_wizard, [this](QString title, QString, QString, bool) -> QCoro::Task<std::optional<QString>> {
            _asked << title;
            // takeFirst() must not run on an empty list, hence the check. The fallback is an
            // optional holding an empty string, which means "confirmed without a comment" and not
            // "dismissed".
            const std::optional<QString> note = _notes.isEmpty() ? std::optional<QString>(QString()) : _notes.takeFirst();
            return [](std::optional<QString> said) -> QCoro::Task<std::optional<QString>> { co_return said; }(note);
        }, _wizard);
        _review = new WizardReviewState(*_wizard, {}, _wizard);
        // The folder is read only if the wizard's load finished, as the second wait is skipped
        // when the first returns false.
        if (!testenv::awaitVoid(_wizard->load()) || !testenv::awaitVoid(_review->readFolder()))
            return false;
        // As in the wizard's list: the block scrolls.
        auto *column = new QVBoxLayout(_window.get());
        column->setContentsMargins(0, 0, 0, 0);
        auto *scroll = new QScrollArea(_window.get());
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        // With the horizontal bar off, a row that is too wide is cut instead of becoming
        // scrollable.
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *content = new QWidget(scroll);
        auto *inner = new QVBoxLayout(content);
        inner->setContentsMargins(16, 16, 16, 16);
        _block = new WizardReviewBlock(_wizard, _review, changes, _conclusion, true, content);
        inner->addWidget(_block);
        // The stretch takes the spare height, so a short block stays at the top instead of being
        // spread over the window.
        inner->addStretch(1);
        scroll->setWidget(content);
        column->addWidget(scroll);
        _window->resize(layoutcheck::windowSize);
        _window->show();
        testenv::queuedRun();
        return _wizard->wizard() != nullptr;
    }

private Q_SLOTS:
    // Runs once, before the first case. If the sign-in check fails here, Qt Test runs none of the
    // cases, so they need not check the settings again.
    void initTestCase()
    {
        testenv::isolateUserFolders();
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
        applyTrelkTheme(false);
    }

    // Runs before every case and every data row. The snapshot has to go because _memory is handed
    // to each new wizard, and one kept from the previous row could stand in for the reply this row
    // registers.
    void init()
    {
        _platform.clearReplies();
        _platform.clearRequests();
        _memory.snapshot.reset();
        _asked.clear();
        _notes.clear();
        _went.clear();
    }

    // Runs after every row, failed ones included. The window goes first, so no widget is alive
    // while the hooks change. The hooks are reached through static functions and would otherwise
    // leak into later cases: matrixAndReviews() expects the full review's button to be off because
    // nothing is installed.
    void cleanup()
    {
        _window.reset();
        WizardScreenState::hooks().fullReviewProject.install({});
        WizardScreenState::hooks().fullReviewNotes.install({});
        ProjectScreenState::hooks().fullReview.install({});
        CodingService::hooks().fullReview.install({});
    }

    // "states" lists the five rows from top to bottom and "nowActions" the actions of the row
    // marked now. Without a step the folder decides: not synced puts now on the first row, synced
    // marks it done and moves now to the second.
    void trackRows_data()
    {
        QTest::addColumn<QString>("development");
        QTest::addColumn<bool>("synced");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<bool>("local");
        QTest::addColumn<QString>("states");
        QTest::addColumn<QString>("nowActions");
        QTest::newRow("no step, no folder") << "{}" << false << true << true << "now todo todo todo todo" << "wizard.to-files";
        QTest::newRow("no step, synced") << "{}" << true << true << true << "done now todo todo todo" << "wizard.dev.start";
        QTest::newRow("audit, no folder") << R"({"step": "audit"})" << false << true << true << "todo todo now todo todo" << "wizard.review.full";
        QTest::newRow("local, synced") << R"({"step": "local"})" << true << true << true << "done done done done now"
                                       << "wizard.workplace wizard.open-local wizard.local.checked";
        // Without the local tab only wizard.open-local drops out; the other two actions stay.
        QTest::newRow("local without the local tab") << R"({"step": "local"})" << true << true << false << "done done done done now"
                                                     << "wizard.workplace wizard.local.checked";
        // An unknown step counts as no step, so the result equals that of the first row.
        QTest::newRow("a step outside the order") << R"({"step": "paused"})" << false << true << true << "now todo todo todo todo" << "wizard.to-files";
        // The current row is still marked without the review right, but it offers no action.
        QTest::newRow("coding without the review right") << R"({"step": "coding"})" << true << false << true << "done now todo todo todo" << "";
        // The round is cut, not rounded: 2.7 gives 2 in the heading that trackRows() expects. From
        // the second round on the action is continue instead of start, even with nothing accepted.
        QTest::newRow("round 2, nothing accepted") << R"({"round": 2.7, "accepted": 0})" << true << true << true << "done now todo todo todo"
                                                   << "wizard.dev.continue";
    }

    void trackRows()
    {
        QFETCH(QString, development);
        QFETCH(bool, synced);
        QFETCH(bool, allowed);
        QFETCH(bool, local);
        QFETCH(QString, states);
        QFETCH(QString, nowActions);
        // The track is computed by a static function from plain values, so these rows need neither
        // a window nor a platform reply.
        const WizardReviewState::Track track = WizardReviewState::track(json::decode(development.toUtf8()), synced, QStringLiteral("/home/u/p1"), allowed, local);
        QStringList shown;
        QStringList actions;
        for (const WizardReviewState::TrackRow &row : track.rows) {
            shown << row.state;
            if (row.state == QLatin1String("now"))
                actions = row.actions;
        }
        QCOMPARE(shown.join(QLatin1Char(' ')), states);
        QCOMPARE(actions.join(QLatin1Char(' ')), nowActions);
        // The expected heading follows the input text: only the row that has a "round" key expects
        // the round suffix.
        QCOMPARE(track.heading, development.contains(QLatin1String("round")) ? QStringLiteral("🛠 Ход разработки · круг 2") : QStringLiteral("🛠 Ход разработки"));
        QCOMPARE(track.rows.first().subtitle, synced ? QStringLiteral("/home/u/p1") : QStringLiteral("агент работает в синхронизированной папке: код, docs/ с документами, эпики"));
    }

    // The local check waits for the platform: a refused event is reported, not praised.
    void localCheckedReportsFailure()
    {
        // Only the step is set here; the action is called directly on the state, not through its
        // button.
        QVERIFY(shownBlock(reviewSnapshot(Json{{"development", Json{{"step", "local"}}}})));
        const QString events = QStringLiteral("/api/projects/p1/app-events");
        _platform.replyJson("POST", events, 500, Json{{"detail", "Платформа недоступна"}});
        QSignalSpy snacks(_wizard, &WizardScreenState::snackShown);
        QVERIFY(testenv::awaitVoid(_review->_localChecked()));
        // Exactly one message after the refused event, so the praise was not shown beside the
        // error. Its text is the "detail" of the reply.
        QCOMPARE(snacks.size(), 1);
        QCOMPARE(snacks.first().first().toString(), QStringLiteral("Платформа недоступна"));
        QVERIFY(_platform.lastRequest("POST", events).json() == (Json{{"action", "app.local.checked"}, {"title", ""}}));
        // Registering the same method and path again replaces the refusal, so the second call
        // takes the success path. The spy keeps the earlier message, which is why the check after
        // it reads last().
        _platform.replyJson("POST", events, 200, Json::object());
        QVERIFY(testenv::awaitVoid(_review->_localChecked()));
        QCOMPARE(snacks.last().first().toString(), QStringLiteral("Отмечено: проект работает локально"));
    }

    void matrixAndReviews()
    {
        Json reviews = Json::array();
        for (int i = 0; i < 7; ++i)
            reviews.push_back(Json{{"kind", i == 0 ? "full" : "push"}, {"ref", "main"}, {"verdict", "ok"}, {"created_at", "2024-05-01T12:30:00.123Z"}, {"summary_md", "**Итог**"}});
        QVERIFY(shownBlock(reviewSnapshot(Json{{"development", Json{{"step", "audit"}}},
                                               {"matrix", Json{{"has_registry", true}, {"total", 40}, {"summary", Json{{"implemented", 9}, {"partial", 16}}}, {"requirements", requirements(31)}}}}),
                           Json::object(), reviews));
        // Counts the rows that are not hidden; isVisibleTo() ignores scrolling, so rows below the
        // window's edge count too. The matrix has 32 requirements and the block stops at 30.
        int requirementRows = 0;
        for (QWidget *row : _block->findChildren<QWidget *>(QStringLiteral("wizardRequirement")))
            requirementRows += row->isVisibleTo(_block) ? 1 : 0;
        QVERIFY2(requirementRows == 30, qPrintable(QStringLiteral("%1 rows; shown: %2").arg(requirementRows).arg(testui::shownTexts(_block).join(QLatin1Char('|')))));
        QStringList chips;
        for (QLabel *chip : _block->findChildren<QLabel *>(QStringLiteral("wizardMatrixChip")))
            if (chip->isVisibleTo(_block))
                chips << chip->text();
        // The chips come from the summary, not from counting the list: the list holds fifteen
        // missing requirements, yet the third chip reads 0 because the summary has no such key. An
        // absent key shows as 0 instead of hiding its chip.
        QCOMPARE(chips, (QStringList{QStringLiteral("✅ 9"), QStringLiteral("◐ 16"), QStringLiteral("✗ 0"), QStringLiteral("? 0")}));
        QVERIFY(testui::shownTexts(_block).contains(QStringLiteral("из 40")));
        int reviewTiles = 0;
        for (QWidget *tile : _block->findChildren<QWidget *>(QStringLiteral("wizardReview")))
            reviewTiles += tile->isVisibleTo(_block) ? 1 : 0;
        // Seven reviews were sent, and only five get a tile.
        QCOMPARE(reviewTiles, 5);
        // The time is reformatted without a shift of zone: the T becomes a space, and the fraction
        // and the Z are cut off.
        QVERIFY(testui::shownTexts(_block).contains(QStringLiteral("2024-05-01 12:30:00")));
        // No full review installed yet: the button is there, and off.
        QVERIFY(visibleButtons(_block).contains(QStringLiteral("wizard.review.full (off)")));
        testui::shownChild<QPushButton>(_block, QStringLiteral("wizard.to-tasks"))->click();
        QCOMPARE(_went, QStringList{QStringLiteral("tasks")});
        LAYOUT_CHECK(_window.get(), layoutcheck::windowSize, QStringLiteral("review block"));
        LAYOUT_CHECK(_window.get(), layoutcheck::panelSize, QStringLiteral("review block"));
        testshots::shoot(_window.get(), QStringLiteral("review-block"));
    }

    // At preparation and coding the block narrows to the track, the changes and the reviews.
    void narrowAtCoding()
    {
        // The reply deliberately has what the hidden parts need, a matrix with a registry and a
        // conclusion that may be acted on. Their absence below therefore comes from the coding
        // step and not from missing data.
        const Json reviews = Json::array({Json{{"kind", "push"}, {"ref", "main"}, {"verdict", "ok"}, {"created_at", "2024-05-01T12:30:00.123Z"}}});
        QVERIFY(shownBlock(reviewSnapshot(Json{{"development", Json{{"step", "coding"}}}, {"matrix", Json{{"has_registry", true}, {"total", 3}}}}),
                           Json{{"can_act", true}}, reviews));
        const QStringList texts = testui::shownTexts(_block);
        QVERIFY(!testui::shownChild<QWidget>(_block, QStringLiteral("_conclusionBlock")));
        QVERIFY(!testui::shownChild<QLabel>(_block, QStringLiteral("wizardMatrixChip")));
        QVERIFY(testui::shownChild<QWidget>(_block, QStringLiteral("_devTrack")));
        QVERIFY(testui::shownChild<QWidget>(_block, QStringLiteral("_changesBlock")));
        QVERIFY(texts.contains(QStringLiteral("⬆️ main · ok")) || testui::shownChild<QWidget>(_block, QStringLiteral("wizardReview")));
        QVERIFY(testui::shownChild<QPushButton>(_block, QStringLiteral("wizard.to-tasks")));
    }

    // An empty panel means no notes are shown. Of ten notes only the last four remain, 7 to 10,
    // and a review without notes shows a placeholder line instead.
    void runningReview_data()
    {
        QTest::addColumn<QString>("project");
        QTest::addColumn<int>("notes");
        QTest::addColumn<QString>("panel");
        QTest::newRow("another project's") << "p2" << 3 << "";
        QTest::newRow("this project's, no notes yet") << "p1" << 0 << "агент читает код…";
        QTest::newRow("this project's, ten notes") << "p1" << 10 << "заметка 7\nзаметка 8\nзаметка 9\nзаметка 10";
    }

    void runningReview()
    {
        QFETCH(QString, project);
        QFETCH(int, notes);
        QFETCH(QString, panel);
        // With a review installed, the button can no longer be off for lack of one, so the
        // disabled state checked below comes from the running review.
        CodingService::hooks().fullReview.install([](Project) -> QCoro::Task<FullReviewOutcome> {
            return []() -> QCoro::Task<FullReviewOutcome> { co_return FullReviewOutcome{}; }();
        });
        // The value is captured by copy because the hook stays installed until cleanup(), after
        // this function's locals are gone.
        WizardScreenState::hooks().fullReviewProject.install([project] { return std::optional<QString>(project); });
        ProjectScreenState::hooks().fullReview.install([](const QString &) { return std::optional<QString>(QStringLiteral("часть 2")); });
        WizardScreenState::hooks().fullReviewNotes.install([notes] {
            QStringList out;
            for (int i = 1; i <= notes; ++i)
                out << QStringLiteral("заметка %1").arg(i);
            return out;
        });
        QVERIFY(shownBlock(reviewSnapshot(Json{{"development", Json{{"step", "audit"}}}, {"matrix", Json{{"has_registry", true}, {"total", 1}}}})));
        int seen = 0;
        for (QPushButton *button : _block->findChildren<QPushButton *>(QStringLiteral("wizard.review.full"))) {
            if (!button->isVisibleTo(_block))
                continue;
            // The same text is expected for every row, p2 included: a review running for another
            // project also turns this project's button off. Only the notes depend on whose review
            // it is.
            QCOMPARE(button->text(), QStringLiteral("Сверка идёт: часть 2…"));
            QVERIFY(!button->isEnabled());
            ++seen;
        }
        // In the track's row and beside the explanation.
        QCOMPARE(seen, 2);
        auto *notesLabel = testui::shownChild<QLabel>(_block, QStringLiteral("wizardReviewNotes"));
        // A label that is not shown counts as an empty text, which is what the other project's row
        // expects.
        QCOMPARE(notesLabel ? notesLabel->text() : QString(), panel);
    }

    // The conclusion box for each kind of reply: the texts it shows and the buttons it offers.
    void conclusion_data()
    {
        // An empty shownText skips the text check, while empty buttons are still compared and mean
        // that the box offers none.
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("shownText");
        QTest::addColumn<QString>("buttons");
        // Three gaps with three different causes, of which only R-3 is stuck. The fragment is put
        // into a reply's conclusion through %1.
        const QString gaps = R"("gaps": [{"id": "R-1", "title": "Отчёт", "status_label": "нет", "cause": "not_planned"},
                                         {"id": "R-2", "title": "Экспорт", "status_label": "частично", "cause": "in_progress", "note": "в работе"},
                                         {"id": "R-3", "title": "Вход", "status_label": "нет", "cause": "done_but_missing", "stuck": true, "stuck_label": "второй круг"}])";
        // Without max_rounds the limit is 3, and absent totals count as 0. The build button needs
        // the right to act and a registry; the next row has neither and offers nothing.
        QTest::newRow("no limit given") << R"({"can_act": true, "live": {"has_registry": true}, "conclusion": {"id": 5, "state": "applied", "totals": {"round": 1, "total": 10}, "applied": [{"id": "E-1", "title": "Отчёты"}]}})"
                                        << "Круг 1 из 3: реализовано 0 из 10, пробелов плана 0" << "wizard.conclusion.build";
        QTest::newRow("the reply's limit, the previous gaps") << R"({"max_rounds": 5, "conclusion": {"state": "applied", "totals": {"round": 2, "total": 10, "implemented": 7, "open_gaps": 3, "prev_open_gaps": 5}}})"
                                                              << "Круг 2 из 5: реализовано 7 из 10, пробелов плана 3, было 5" << "";
        // The one undecided stuck gap brings all four decide buttons, and finish stays available
        // beside them. There are no epics, so no apply button.
        QTest::newRow("stuck, undecided") << QStringLiteral(R"({"can_act": true, "conclusion": {"id": 5, "state": "proposed", %1}})").arg(gaps)
                                          << "Не прошли и после доработки — решите по каждому (1)"
                                          << "wizard.gap.decide wizard.gap.decide wizard.gap.decide wizard.gap.decide wizard.conclusion.finish";
        // Decisions are keyed by requirement id. Once R-3 has one, its four buttons give way to a
        // line made of the label and, if present, the note after a dash.
        QTest::newRow("stuck, decided") << QStringLiteral(R"({"can_act": true, "decisions": {"R-3": {"label": "Принято как есть", "note": "клиент согласен"}}, "conclusion": {"id": 5, "state": "proposed", %1}})").arg(gaps)
                                        << "✓ Решение: Принято как есть — клиент согласен" << "wizard.conclusion.finish";
        QTest::newRow("board with only finished epics") << R"({"conclusion": {"state": "applied", "totals": {"tasks": {"epics_done": ["E-1"]}}}})" << "" << "";
        // A "blocked" reason turns apply into apply-force; the next row has epics but no block and
        // gets the plain apply.
        QTest::newRow("blocked epics") << R"({"can_act": true, "blocked": "предел кругов", "conclusion": {"id": 5, "state": "proposed", "epics": [{"title": "Отчёты", "tasks": [{"title": "Сделать отчёт", "requirement_ids": ["R-1", "R-2"], "result": "отчёт"}]}]}})"
                                       << "• Сделать отчёт (R-1, R-2) — отчёт" << "wizard.conclusion.apply-force wizard.conclusion.finish";
        QTest::newRow("epics to apply") << R"({"can_act": true, "conclusion": {"id": 5, "state": "proposed", "epics": [{"title": "Отчёты"}]}})"
                                        << "Чтобы код сошёлся с требованиями — эпики на пробелы" << "wizard.conclusion.apply wizard.conclusion.finish";
        QTest::newRow("no epics, no gaps") << R"({"can_act": true, "conclusion": {"id": 5, "state": "proposed"}})" << "🧾 Итог сверки" << "";
        // Without the right to act every button goes, though the epics, the gaps and the registry
        // would each bring some. The decision already taken is still shown, here without a dash
        // because it has no note.
        QTest::newRow("may not act") << QStringLiteral(R"({"can_act": false, "live": {"has_registry": true}, "decisions": {"R-3": {"label": "Принято"}}, "conclusion": {"id": 5, "state": "proposed", "epics": [{"title": "Отчёты"}], %1}})").arg(gaps)
                                     << "✓ Решение: Принято" << "";
        // While the conclusion is being generated the build button stays in place but is off.
        QTest::newRow("generating") << R"({"can_act": true, "live": {"has_registry": true}, "conclusion": {"state": "generating"}})"
                                    << "Подвожу итог: пробелы плана и эпики, которые их закроют…" << "wizard.conclusion.build (off)";
        QTest::newRow("none yet") << R"({"can_act": true, "live": {"has_registry": true}})"
                                  << "Итога ещё нет: он подводится сам после полной сверки кода. Можно подвести и по текущим вердиктам." << "wizard.conclusion.build";
    }

    void conclusion()
    {
        QFETCH(QString, reply);
        QFETCH(QString, shownText);
        QFETCH(QString, buttons);
        QVERIFY(shownBlock(reviewSnapshot(Json{{"development", Json{{"step", "conclusion"}}}}), json::decode(reply.toUtf8())));
        QWidget *box = _block->findChild<QWidget *>(QStringLiteral("_conclusionBlock"));
        QVERIFY(box);
        const QStringList texts = testui::shownTexts(box);
        if (!shownText.isEmpty())
            QVERIFY2(texts.contains(shownText), qPrintable(texts.join(QLatin1Char('\n'))));
        QCOMPARE(visibleButtons(box).join(QLatin1Char(' ')), buttons);
        // Holds for every row, and matters most for the board that has only finished epics: that
        // alone must not bring up the update.
        QVERIFY(!testui::shownChild<QWidget>(box, QStringLiteral("_boardUpdate")));
        if (QTest::currentDataTag() == QLatin1String("stuck, decided")) {
            // Decided, the stuck gap is listed in its cause group too.
            QVERIFY(texts.contains(QStringLiteral("Задачу закрыли, а требование не выполнено (1)")));
            QVERIFY(texts.contains(QStringLiteral("Задача ещё в работе — новых не нужно (1)")));
        }
        // While undecided, R-3 is listed only in the stuck section. Its cause group would hold
        // nothing else, so that heading must be absent.
        if (QTest::currentDataTag() == QLatin1String("stuck, undecided"))
            QVERIFY(!texts.contains(QStringLiteral("Задачу закрыли, а требование не выполнено (1)")));
    }

    // A round that is not converging gets a colour of its own; the check asks only that the label
    // has one, not which.
    void roundLineColour()
    {
        QVERIFY(shownBlock(reviewSnapshot(Json::object()),
                           Json{{"conclusion", Json{{"state", "applied"}, {"totals", Json{{"round", 3}, {"total", 4}, {"converging", false}}}}}}));
        auto *round = testui::shownChild<QLabel>(_block, QStringLiteral("wizardConclusionRound"));
        QVERIFY(round);
        QVERIFY2(round->styleSheet().contains(QStringLiteral("color")), qPrintable(round->styleSheet()));
    }

    void actionsAndTheirRequests()
    {
        const Json reply{{"can_act", true},
                         {"blocked", "предел"},
                         {"conclusion", Json{{"id", 5}, {"state", "proposed"}, {"epics", Json::array({Json{{"title", "Отчёты"}}})},
                                             {"gaps", Json::array({Json{{"id", "R-3"}, {"stuck", true}, {"cause", "asked"}}})}}}};
        QVERIFY(shownBlock(reviewSnapshot(Json::object()), reply));
        const Json conclusion = reply["conclusion"];
        // The bare 3 in the list is not an epic object and must be skipped, so the message names
        // just E-1 and E-2.
        _platform.replyJson("POST", reviewConclusionPath + QStringLiteral("/5/apply"), 200, Json{{"applied", Json::array({Json{{"id", "E-1"}}, Json{{"id", "E-2"}}, 3})}});
        QSignalSpy snacks(_wizard, &WizardScreenState::snackShown);
        // The stub confirms at once, so the request goes out within this call. The id 5 from the
        // conclusion forms the path, and the true argument becomes "force" in the body.
        QVERIFY(testenv::awaitVoid(_conclusion->_applyConclusion(conclusion, true)));
        QCOMPARE(_asked.last(), QStringLiteral("Ещё один круг разработки?"));
        QVERIFY(_platform.lastRequest("POST", reviewConclusionPath + QStringLiteral("/5/apply")).json() == (Json{{"force", true}}));
        QCOMPARE(snacks.last().first().toString(), QStringLiteral("В план внесены эпики: E-1, E-2"));

        const QString decision = QStringLiteral("/api/projects/p1/requirements/R-3/decision");
        _platform.replyJson("POST", decision, 200, Json::object());
        // A dismissed dialog must send nothing: the title is recorded, but the count of decision
        // requests stays at 0.
        _notes = {std::nullopt};
        QVERIFY(testenv::awaitVoid(_conclusion->_decide(conclusion["gaps"][0], QStringLiteral("accepted"))));
        QCOMPARE(_asked.last(), QStringLiteral("Принять как есть: R-3"));
        QCOMPARE(_platform.requestCount("POST", decision), 0);
        _notes = {QStringLiteral("заказчик согласен")};
        // Counted just before the decision, so the comparison below proves that the conclusion was
        // read again after it.
        const int conclusionReads = _platform.requestCount("GET", reviewConclusionPath);
        QVERIFY(testenv::awaitVoid(_conclusion->_decide(conclusion["gaps"][0], QStringLiteral("accepted"))));
        QVERIFY(_platform.lastRequest("POST", decision).json() == (Json{{"decision", "accepted"}, {"note", "заказчик согласен"}}));
        QVERIFY(_platform.requestCount("GET", reviewConclusionPath) > conclusionReads);
        // The scripted notes are used up by now, and the rework decision goes out with an empty
        // note.
        QVERIFY(testenv::awaitVoid(_conclusion->_decide(conclusion["gaps"][0], QStringLiteral("rework"))));
        QVERIFY(_platform.lastRequest("POST", decision).json() == (Json{{"decision", "rework"}, {"note", ""}}));

        const QString finish = reviewConclusionPath + QStringLiteral("/5/finish");
        _platform.replyJson("POST", finish, 500, Json{{"detail", "Нет прав"}});
        const int before = _platform.requestCount("GET", reviewConclusionPath);
        QVERIFY(testenv::awaitVoid(_conclusion->_finishConclusion(conclusion)));
        QCOMPARE(snacks.last().first().toString(), QStringLiteral("Нет прав"));
        // Reloaded even after a failure.
        QVERIFY(_platform.requestCount("GET", reviewConclusionPath) > before);
        QVERIFY(_platform.lastRequest("POST", finish).json() == (Json{{"note", ""}}));
    }

    // The length is measured without the spaces around it: " ok " has four characters but counts
    // as two, so confirm stays off. Adding "!" gives "ok !" after trimming, which is four and
    // enough.
    void reasonNeedsThreeCharacters()
    {
        ConclusionNoteDialog dialog(QStringLiteral("Принять как есть: R-3"), QStringLiteral("Почему? Это увидят команда и заказчик в перечне отклонений."),
                                    QStringLiteral("Принять как есть"), true);
        dialog.show();
        QVERIFY(!dialog.confirm()->isEnabled());
        QTest::keyClicks(dialog.field(), QStringLiteral(" ok "));
        QVERIFY(!dialog.confirm()->isEnabled());
        QTest::keyClicks(dialog.field(), QStringLiteral("!"));
        QVERIFY(dialog.confirm()->isEnabled());
        // The last argument decides whether a reason is required; with false, confirm is on while
        // the field is still empty.
        ConclusionNoteDialog optional(QStringLiteral("Завершить"), QStringLiteral("Комментарий"), QStringLiteral("Завершить"), false);
        QVERIFY(optional.confirm()->isEnabled());
        LAYOUT_CHECK(&dialog, QSize(560, 320), QStringLiteral("conclusion note"));
    }
};

// The .moc include has to follow the class: it holds the meta-object code that Q_OBJECT needs when
// a class is defined in a .cpp file, and without it the program would not link.
TRELK_TEST_MAIN(TestWizardReview)
#include "test_wizard_review.moc"
