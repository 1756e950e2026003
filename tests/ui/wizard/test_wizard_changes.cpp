// The wizard's change requests on the fake platform: the request field with dictation, the rows by state,
// filing, retrying and one request's dialog (its proposal, audit states and buttons) with the request
// each answer sends; the block and the dialog at their sizes in both themes.
#include "core/app_settings.h"
#include "core/detached.h"
#include "fake_platform.h"
#include "layout_check.h"
#include "screenshots.h"
#include "shown_widgets.h"
#include "test_env.h"
#include "services/projects/wizard_busy.h"
#include "ui/common/app_style.h"
#include "ui/projects/wizard_memory.h"
#include "ui/wizard/change_request_dialog.h"
#include "ui/wizard/wizard_changes_block.h"
#include "ui/wizard/wizard_changes_state.h"
#include "ui/wizard/wizard_screen_state.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// Both paths carry the id p1 that shownBlock() gives the project, so the prepared replies are
// found only while the two agree.
const QString changesWizardPath = QStringLiteral("/api/projects/p1/wizard");
const QString changeListPath = QStringLiteral("/api/projects/p1/changes");

// A wizard with a single current phase whose only block is the changes block. The flag is the one
// thing that varies: with it the text field and the retry button appear and the dialog may decide,
// without it the list is read-only.
Json changesSnapshot(bool documents)
{
    return Json{{"team", true},
                {"actions", Json{{"documents", documents}}},
                {"phases", Json::array({Json{{"key", "s1"}, {"stage", 1}, {"title", "Приёмка"}, {"state", "current"}, {"blocks", Json::array({"changes"})}}})},
                {"current_phase", "s1"},
                {"stage", 1}};
}

// One row per state, plus "paused", which has no caption of its own. The order and the count
// matter: shownBlock() expects six rows, and withoutDocumentsRight() clicks index 2 to open the
// change with id 3.
Json changeRows()
{
    return Json{{"items", Json::array({Json{{"id", 1}, {"number", 1}, {"text", "Счёт ещё и в WhatsApp"}, {"state", "analyzing"}},
                                       Json{{"id", 2}, {"number", 2}, {"text", "Поменять цвета"}, {"state", "proposed"}},
                                       Json{{"id", 3}, {"number", 3}, {"text", "Убрать отчёт"}, {"state", "failed"}},
                                       Json{{"id", 4}, {"number", 4}, {"text", "Добавить экспорт"}, {"state", "applied"}},
                                       Json{{"id", 5}, {"number", 5}, {"text", "Сменить платформу"}, {"state", "rejected"}},
                                       Json{{"id", 6}, {"number", 6}, {"text", "Странная"}, {"state", "paused"}}})}};
}

// The effort is a code that the dialog turns into words: dialog() expects "XL" to read "переписать
// компонент" and "S" to read "часы". The other three texts are the same for each option.
Json auditOption(const char *id, const char *title, const char *effort)
{
    return Json{{"id", id}, {"title", title}, {"effort", effort}, {"what", "Что меняется"}, {"pros", "быстро"}, {"cons", "хрупко"}};
}

// A proposed change with one document and an audit in the given state.
Json fullChange(const char *auditState, Json extra = Json::object())
{
    // The audit holds one real item, p1, which recommends option b, and a bare string among the
    // items that the dialog has to pass over. A decision is present only for the "decided" state
    // and picks option a, so the decided choice differs from the recommended one.
    Json change{{"id", 2},
                {"number", 2},
                {"text", "Поменять цвета"},
                {"state", "proposed"},
                {"note", "Агент сомневается"},
                {"proposal", Json{{"summary", "Правка затронет ТЗ"}, {"affects_estimate", true},
                                  {"documents", Json::array({Json{{"title", "ТЗ"}, {"new_document", true}, {"why", "там палитра"},
                                                                  {"edits", Json::array({Json{{"action", "add"}, {"section", "Цвета"}, {"note", "тёмная тема"}},
                                                                                         Json{{"action", "remove"}, {"section", "Логотип"}},
                                                                                         Json{{"action", "edit"}, {"section", "Шрифты"}}})}}})}}},
                {"tech_audit", Json{{"state", auditState},
                                    {"summary", "Один пункт меняет стек"},
                                    {"items", Json::array({Json{{"id", "p1"}, {"change", "Новая библиотека"}, {"risk", "high"}, {"impact", "сборка"},
                                                                {"recommended", "b"}, {"why", "дешевле"},
                                                                {"options", Json::array({auditOption("a", "Своими силами", "XL"), auditOption("b", "Готовая", "S")})}},
                                                           "не пункт"})},
                                    {"decisions", std::string(auditState) == "decided" ? Json{{"p1", "a"}} : Json::object()},
                                    {"question_ids", Json::array({"q1", "q2"})}}}};
    // Whole top-level keys are replaced, not merged inside: an extra of {"proposal": {}} drops the
    // summary and the documents together.
    change.update(extra);
    return change;
}

} // namespace

// Tests of the block put a real wizard over the fake platform and swap the dialog for a double, so
// an answer can be followed to its request without a modal window. The real dialog is tested
// apart, in dialog(), straight from JSON and with no wizard. The platform and the settings live
// for the whole run, while the window and what hangs on it are built by shownBlock() and dropped
// in cleanup().
class TestWizardChanges : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    AppSettings *_settings = nullptr;
    // The wizard keeps a pointer to this, so it is declared before the window and is destroyed
    // after it.
    WizardMemory _memory;
    // Owns the widgets and states below. The raw pointers are valid only between shownBlock() and
    // cleanup(), so a test that skips shownBlock() must not touch them.
    std::unique_ptr<QWidget> _window;
    WizardScreenState *_wizard = nullptr;
    WizardChangesState *_changes = nullptr;
    WizardChangesBlock *_block = nullptr;
    // What the dialog double saw, and what it answers.
    QList<std::pair<Json, bool>> _dialogs;
    // Read when the double is called, so a test sets it before opening a change. The null value
    // left by init() stands for no answer.
    Json _answer;

    // Replies must be in place before load(), which asks for them. Returns true only when loading
    // finished and all six rows of changeRows() arrived; callers wrap it in QVERIFY because the
    // pointers are of no use otherwise.
    bool shownBlock(bool documents)
    {
        _platform.replyJson("GET", changesWizardPath, 200, changesSnapshot(documents));
        _platform.replyJson("GET", changeListPath, 200, changeRows());
        _window = std::make_unique<QWidget>();
        _window->setAutoFillBackground(true);
        WizardScreenState::Services services;
        // The busy marks are one shared instance, not one per test, so a test that starts work
        // without awaiting it should wait for them to clear before it ends.
        services.busy = &WizardBusy::instance();
        // A clock standing at zero keeps time from influencing the result.
        services.clock = [] { return std::chrono::microseconds(0); };
        _wizard = new WizardScreenState(Project{.id = QStringLiteral("p1")}, 0, &_memory, services, _window.get());
        _changes = new WizardChangesState(*_wizard, [this](Json change, bool canDecide) -> QCoro::Task<Json> {
            _dialogs << std::pair(change, canDecide);
            // The answer goes in as a parameter, not a capture: a coroutine copies its parameters
            // into its own frame, while captures stay in the lambda object, a temporary that is
            // gone once this statement ends.
            return [](Json answer) -> QCoro::Task<Json> { co_return answer; }(_answer);
        }, _wizard);
        auto *column = new QVBoxLayout(_window.get());
        column->setContentsMargins(16, 16, 16, 16);
        _block = new WizardChangesBlock(_wizard, _changes, _window.get());
        column->addWidget(_block);
        column->addStretch(1);
        _window->resize(layoutcheck::windowSize);
        _window->show();
        if (!testenv::awaitVoid(_wizard->load()))
            return false;
        // Lets queued events run, so the rows exist and are laid out before a test looks for them.
        QCoreApplication::processEvents();
        return _wizard->reviewLists().changes().size() == 6;
    }

    // The captions of the rows in the order findChildren() gives, which rowsByState() compares
    // with the order of changeRows(). Visibility is judged relative to the block, so the state of
    // the window itself does not matter.
    QStringList subtitles()
    {
        QStringList out;
        for (QLabel *label : _block->findChildren<QLabel *>(QStringLiteral("wizardChangeSubtitle")))
            if (label->isVisibleTo(_block))
                out << label->text();
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Comes before signing in, so that nothing the settings touch lies in the real user
        // folders.
        testenv::isolateUserFolders();
        _settings = testenv::signedInTo(_platform);
        // A failure here makes Qt Test skip all the test functions, so they may rely on the
        // settings being there.
        QVERIFY(_settings);
        applyTrelkTheme(false);
    }

    // Runs before each test and before each data row. The request log has to be emptied because
    // tests compare exact counts: answers() expects one POST per row. The remembered snapshot is
    // dropped so that each wizard starts from the replies of its own test.
    void init()
    {
        _platform.clearReplies();
        _platform.clearRequests();
        _memory.snapshot.reset();
        _dialogs.clear();
        _answer = Json();
    }

    // Qt Test calls this after a failed test too, so a window never leaks into the next one.
    void cleanup() { _window.reset(); }

    void rowsByState()
    {
        QVERIFY(shownBlock(true));
        // The failed caption stops at its colon because the row carries no reason. The unknown
        // state "paused" is shown as it came instead of leaving the row blank.
        QCOMPARE(subtitles(), (QStringList{QStringLiteral("агент разносит правку по документам…"),
                                           QStringLiteral("разобрана — нужно ваше решение: откройте и примите или отклоните"),
                                           QStringLiteral("не разобралась:"), QStringLiteral("принята"), QStringLiteral("отклонена"),
                                           QStringLiteral("paused")}));
        // findChildren() counts hidden buttons as well, so this proves that a single retry button
        // exists, not just that one is visible.
        QCOMPARE(_block->findChildren<QPushButton *>(QStringLiteral("wizard.change.retry")).size(), 1);
        QVERIFY(testui::shownChild<QPlainTextEdit>(_block, QStringLiteral("_changeText")));
        LAYOUT_CHECK(_window.get(), layoutcheck::windowSize, QStringLiteral("changes block"));
        LAYOUT_CHECK(_window.get(), layoutcheck::panelSize, QStringLiteral("changes block"));
        testshots::shoot(_window.get(), QStringLiteral("changes-block"));
    }

    // Without the documents right: the list opens read-only, with no field and no retry.
    void withoutDocumentsRight()
    {
        QVERIFY(shownBlock(false));
        QVERIFY(!testui::shownChild<QPlainTextEdit>(_block, QStringLiteral("_changeText")));
        QVERIFY(!testui::shownChild<QPushButton>(_block, QStringLiteral("wizard.change.retry")));
        // Opening a row fetches the full change first, so this reply is needed for the dialog to
        // be reached at all.
        _platform.replyJson("GET", QStringLiteral("/api/projects/p1/changes/3"), 200, Json{{"id", 3}, {"number", 3}, {"state", "failed"}});
        // A deciding answer on purpose: even if the dialog returns one, it must not be sent when
        // the user has no right to decide.
        _answer = Json("reject");
        // The row frame itself is the click target. Index 2 is the third row, the change with id 3
        // prepared above.
        QTest::mouseClick(_block->findChildren<QFrame *>(QStringLiteral("wizard.change.open")).at(2), Qt::LeftButton);
        // A click leaves no task to await, so the test polls until the double has been called.
        QVERIFY(testenv::waitFor([this] { return !_dialogs.isEmpty(); }, 10000));
        QCOMPARE(_dialogs.first().second, false);
        // Waits for the work to end before counting. Otherwise zero requests could simply mean
        // that the request had not been sent yet.
        QVERIFY(testenv::waitFor([this] { return _wizard->busy().isEmpty(); }, 5000));
        QCOMPARE(_platform.requestCount("POST", QStringLiteral("/api/projects/p1/changes/3/reject")), 0);
    }

    void fieldAndDictation()
    {
        QVERIFY(shownBlock(true));
        QPlainTextEdit *field = testui::shownChild<QPlainTextEdit>(_block, QStringLiteral("_changeText"));
        // Blank: nothing is filed.
        field->setPlainText(QStringLiteral("   \n "));
        QVERIFY(testenv::awaitVoid(_changes->_submitChange()));
        QCOMPARE(_platform.requestCount("POST", changeListPath), 0);
        // Dictation into an empty field sets the text as it is; the second phrase goes on a new
        // line after the first instead of replacing it.
        _changes->dictated(QStringLiteral("добавить WhatsApp"));
        QCOMPARE(field->toPlainText(), QStringLiteral("добавить WhatsApp"));
        _changes->dictated(QStringLiteral("и Telegram"));
        QCOMPARE(field->toPlainText(), QStringLiteral("добавить WhatsApp\nи Telegram"));

        // When filing fails, the platform's own detail becomes the message and the typed text
        // stays, so the user can send it again.
        _platform.replyJson("POST", changeListPath, 500, Json{{"detail", "Платформа занята"}});
        QSignalSpy snacks(_wizard, &WizardScreenState::snackShown);
        QVERIFY(testenv::awaitVoid(_changes->_submitChange()));
        QCOMPARE(snacks.last().first().toString(), QStringLiteral("Платформа занята"));
        QCOMPARE(field->toPlainText(), QStringLiteral("добавить WhatsApp\nи Telegram"));

        // Replaces the 500 reply for the same path. The number 9 comes back from the platform and
        // is what the message names.
        _platform.replyJson("POST", changeListPath, 200, Json{{"id", 9}, {"number", 9}});
        QVERIFY(testenv::awaitVoid(_changes->_submitChange()));
        QVERIFY(_platform.lastRequest("POST", changeListPath).json() == (Json{{"text", "добавить WhatsApp\nи Telegram"}}));
        // The failure gave one message, so at least two prove that the success added its own and
        // last() is not the old one.
        QVERIFY(snacks.size() >= 2);
        QCOMPARE(snacks.last().first().toString(), QStringLiteral("Правка №9 заведена — агент разбирает её по документам"));
        QVERIFY(field->toPlainText().isEmpty());
    }

    // Each answer of the dialog, opened by id only as from the hint, and the request it sends.
    void answers_data()
    {
        // The answer is JSON text because it comes in two shapes: a plain string such as "reject",
        // or an object that carries the decisions.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("snack");
        QTest::newRow("reject") << R"("reject")" << "/reject" << "{}" << "Правка отклонена";
        QTest::newRow("apply") << R"("apply")" << "/apply" << "{}" << "Правка принята — документы получили новые версии";
        QTest::newRow("audit") << R"("audit")" << "/audit" << "{}" << "Технический аудит правки запущен — итог появится в окне правки";
        // The answer has no note, yet the request carries an empty one.
        QTest::newRow("decide") << R"({"decide": {"p1": "a"}})" << "/audit/decide" << R"({"decisions":{"p1":"a"},"note":""})"
                                << "Решения приняты — агент переписывает разбор правки по ним";
        // The change is opened with nothing but its id, so the 2 in the message can only come from
        // the fetched change.
        QTest::newRow("retry, named by the fetched number") << R"("retry")" << "/retry" << "{}" << "Правка №2 снова у агента — разбор займёт минуту";
    }

    void answers()
    {
        QFETCH(QString, answer);
        QFETCH(QString, path);
        QFETCH(QString, body);
        QFETCH(QString, snack);
        QVERIFY(shownBlock(true));
        _platform.replyJson("GET", QStringLiteral("/api/projects/p1/changes/2"), 200, fullChange("done"));
        const QString posted = QStringLiteral("/api/projects/p1/changes/2") + path;
        _platform.replyJson("POST", posted, 200, Json::object());
        _answer = json::decode(answer.toUtf8());
        QSignalSpy snacks(_wizard, &WizardScreenState::snackShown);
        // The id is a string here and a number in openFails(); both must lead to the path ending
        // in /changes/2.
        QVERIFY(testenv::awaitVoid(_changes->_openChange(Json{{"id", "2"}})));
        QCOMPARE(_dialogs.size(), 1);
        QVERIFY(_dialogs.first().second);
        QCOMPARE(_platform.requestCount("POST", posted), 1);
        // Compares the dumped text, so key order and spacing in the expected body count too.
        QCOMPARE(QString::fromUtf8(json::dump(_platform.lastRequest("POST", posted).json())), body);
        QCOMPARE(snacks.last().first().toString(), snack);
    }

    // When the fetch fails the dialog is never opened, and the platform's detail is shown instead.
    void openFails()
    {
        QVERIFY(shownBlock(true));
        _platform.replyJson("GET", QStringLiteral("/api/projects/p1/changes/2"), 404, Json{{"detail", "Правка не найдена"}});
        QSignalSpy snacks(_wizard, &WizardScreenState::snackShown);
        QVERIFY(testenv::awaitVoid(_changes->_openChange(Json{{"id", 2}})));
        QVERIFY(_dialogs.isEmpty());
        QCOMPARE(snacks.last().first().toString(), QStringLiteral("Правка не найдена"));
    }

    // The dialog's buttons and audit part for each kind of change.
    void dialog_data()
    {
        // Changes travel as JSON text. An empty button name or caption means that no such button
        // is visible, and "line" is one whole text the dialog must show.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("canDecide");
        QTest::addColumn<QString>("mainButton");
        QTest::addColumn<bool>("mainEnabled");
        QTest::addColumn<QString>("auditButton");
        QTest::addColumn<QString>("line");
        // An audit that is done but undecided puts deciding in the place of applying. The 2 in the
        // line is the length of question_ids.
        QTest::newRow("audit done: decide") << QString::fromUtf8(json::dump(fullChange("done"))) << true << "change.decide" << true << "Аудит заново"
                                            << "Вопросы заказчику о цели: 2 — в вопросах проекта, у каждого умолчание.";
        // While the audit runs it cannot be started again, but the change can still be applied.
        QTest::newRow("audit running") << QString::fromUtf8(json::dump(fullChange("running"))) << true << "change.apply" << true << ""
                                       << "🧭 Идёт технический аудит: ищем пункты, которые меняют состав, стек или платформы.";
        QTest::newRow("decided") << QString::fromUtf8(json::dump(fullChange("decided"))) << true << "change.apply" << true << "Аудит заново"
                                 << "Решение: Своими силами";
        // A block reason disables applying without hiding the button, and the reason is completed
        // into a sentence. An empty audit state offers a first audit instead of a repeated one.
        QTest::newRow("no audit, blocked") << QString::fromUtf8(json::dump(fullChange("", Json{{"audit_block", "идёт сборка"}}))) << true << "change.apply" << false
                                           << "Провести аудит" << "Применить правку нельзя: идёт сборка.";
        // With an empty proposal there is nothing to apply, so retrying takes the main place.
        QTest::newRow("no documents: retry") << QString::fromUtf8(json::dump(fullChange("", Json{{"proposal", Json::object()}}))) << true << "change.retry" << true
                                             << "Провести аудит" << "🧭 Правка ещё не прошла технический аудит.";
        // Without the right to decide no button is left, so the "enabled" value of this row is
        // never compared.
        QTest::newRow("applied, read-only") << QString::fromUtf8(json::dump(fullChange("done", Json{{"state", "applied"}, {"applied", Json{{"documents", Json::array({Json{{"title", "ТЗ"}, {"new_document", true}}})}}}, {"outcome", Json{{"new_ids", Json::array({"E-7", "E-8"})}}}})))
                                            << false << "" << false << "" << "✨ В работу добавлено: E-7, E-8";
    }

    void dialog()
    {
        QFETCH(QString, change);
        QFETCH(bool, canDecide);
        QFETCH(QString, mainButton);
        QFETCH(bool, mainEnabled);
        QFETCH(QString, auditButton);
        QFETCH(QString, line);
        ChangeRequestDialog dialog(new ChangeRequestDialogState(json::decode(change.toUtf8()), canDecide));
        dialog.resize(720, 640);
        dialog.show();
        QCoreApplication::processEvents();
        const QStringList shownTexts = testui::shownTexts(&dialog);
        // Matches a whole text, not a part of one; on failure the message lists everything the
        // dialog showed.
        QVERIFY2(shownTexts.contains(line), qPrintable(shownTexts.join(QLatin1Char('\n'))));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Правка №2"));
        // At most one of the three main buttons may be visible: the named one must be there and
        // the other two must not.
        for (const char *name : {"change.decide", "change.apply", "change.retry"}) {
            auto *button = testui::shownChild<QPushButton>(&dialog, QString::fromLatin1(name));
            QCOMPARE(bool(button), mainButton == QLatin1String(name));
            if (button)
                QCOMPARE(button->isEnabled(), mainEnabled);
        }
        auto *audit = testui::shownChild<QPushButton>(&dialog, QStringLiteral("change.audit"));
        // A missing button gives a null string, which compares equal to the empty caption in the
        // data.
        QCOMPARE(audit ? audit->text() : QString(), auditButton);
        QCOMPARE(bool(testui::shownChild<QPushButton>(&dialog, QStringLiteral("change.reject"))), canDecide);
        // Only the "audit done" row gets here. It uses fullChange() without extras, so the texts
        // below follow from its data: add, remove and edit become "+", "−" and "~", and a note is
        // appended only where the edit has one.
        if (mainButton == QLatin1String("change.decide")) {
            QVERIFY(shownTexts.contains(QStringLiteral("ТЗ — подписан, будет новая редакция")));
            QVERIFY(shownTexts.contains(QStringLiteral("+ Цвета — тёмная тема")));
            QVERIFY(shownTexts.contains(QStringLiteral("− Логотип")));
            QVERIFY(shownTexts.contains(QStringLiteral("~ Шрифты")));
            QVERIFY(shownTexts.contains(QStringLiteral("Новая библиотека · риск высокий")));
            QVERIFY(shownTexts.contains(QStringLiteral("Почему рекомендуем: дешевле")));
            // The choice starts from the recommended option.
            QStringList radios;
            for (QRadioButton *radio : dialog.findChildren<QRadioButton *>())
                radios << radio->text() + (radio->isChecked() ? QStringLiteral(" [x]") : QString());
            // Two radios in all, so the stray string among the audit items adds none.
            QCOMPARE(radios, (QStringList{QStringLiteral("Своими силами · переписать компонент"), QStringLiteral("Готовая · часы · рекомендуем [x]")}));
            // Moves the choice from the preselected b to a, so the result shows the user's pick
            // and not the default.
            dialog.findChildren<QRadioButton *>().first()->click();
            testui::shownChild<QPushButton>(&dialog, QStringLiteral("change.decide"))->click();
            QVERIFY(dialog.result() == (Json{{"decide", Json{{"p1", "a"}}}}));
        }
        LAYOUT_CHECK(&dialog, QSize(720, 640), QStringLiteral("change dialog"));
        // The shot has a fixed name, so it is taken for one row only.
        if (mainButton == QLatin1String("change.decide"))
            testshots::shoot(&dialog, QStringLiteral("change-dialog"));
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its generated moc code has to be included
// after it.
TRELK_TEST_MAIN(TestWizardChanges)
#include "test_wizard_changes.moc"
