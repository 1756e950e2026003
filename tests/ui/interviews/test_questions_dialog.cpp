// The agent questions dialog: the answer of each question from its taps and own text, when "Ответить"
// is enabled, the three ways to close without a result, and the coding screen's hook.
#include "core/detached.h"
#include "ui/coding_chats/coding_screen_state.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"
#include "ui/common/option_tile.h"
#include "ui/interviews/questions_dialog.h"
#include "ui/interviews/questions_dialog_state.h"

#include "layout_check.h"
#include "queued_run.h"
#include "screenshots.h"
#include "test_env.h"

#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// Builds one question from its labels. Each option's second field is its label plus ": подробнее",
// so no two options of a question share it unless their labels match.
AgentQuestion asked(const char *text, bool multi, QStringList labels, const char *header = "")
{
    AgentQuestion question;
    question.question = QString::fromUtf8(text);
    question.header = QString::fromUtf8(header);
    question.multiSelect = multi;
    for (const QString &label : labels)
        question.options << QuestionOption{label, label + QStringLiteral(": подробнее")};
    return question;
}

} // namespace

// Two levels are tested: taps() drives a bare QuestionsDialogState with no widget, the other tests
// open the real dialog through one window and navigator kept for the whole run. A test that opens
// a dialog therefore has to close it, since the next one waits for hasOpenDialog() and takes the
// last route.
class TestQuestionsDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> _window;
    // Declared after the window so that it's destroyed first: it works on a stack that the window
    // owns.
    std::unique_ptr<Navigator> _navigator;

private Q_SLOTS:
    void initTestCase()
    {
        applyTrelkTheme(false);
        _window = std::make_unique<QWidget>();
        _window->resize(1280, 720);
        // The window is the stack's parent and deletes it. No layout is set, so the stack gets the
        // window's size by hand.
        auto *stack = new QStackedWidget(_window.get());
        stack->resize(1280, 720);
        _navigator = std::make_unique<Navigator>(stack);
        setAppNavigator(_navigator.get());
        _window->show();
    }

    void cleanupTestCase()
    {
        // The application-wide pointer is cleared first, while the navigator still exists; the
        // window goes last because it takes the stack with it.
        setAppNavigator(nullptr);
        _navigator.reset();
        _window.reset();
    }

    void taps_data()
    {
        QTest::addColumn<bool>("multi");
        QTest::addColumn<QStringList>("taps");
        QTest::addColumn<QString>("own");
        QTest::addColumn<QStringList>("answer");
        QTest::newRow("several: B, A, B") << true << QStringList{"B", "A", "B"} << QString() << QStringList{"A"};
        // Each tap toggles its option when several are allowed: B gives {B}, A gives {A, B}, the
        // second B leaves {A}, and the third brings B back, so {A, B}.
        QTest::newRow("several: B, A, B, B") << true << QStringList{"B", "A", "B", "B"} << QString() << QStringList{"A", "B"};
        QTest::newRow("one: the last tap") << false << QStringList{"A", "B"} << QString() << QStringList{"B"};
        QTest::newRow("one: the picked one again clears") << false << QStringList{"A", "A"} << QString() << QStringList{};
        // An own text joins the picked option even where only one may be picked. It comes after
        // the option, with its outer blanks cut.
        QTest::newRow("one with an own text") << false << QStringList{"A"} << QStringLiteral("  и ещё доставка ")
                                              << QStringList{"A", "и ещё доставка"};
    }

    void taps()
    {
        QFETCH(bool, multi);
        QFETCH(QStringList, taps);
        QFETCH(QString, own);
        QFETCH(QStringList, answer);
        QuestionsDialogState state({asked("Что важно?", multi, {"A", "B", "C"})});
        for (const QString &label : taps)
            state._tap(0, label);
        // Called in every row: where there is no own text, it must add no entry to the answer.
        state.setOwn(0, own);
        QCOMPARE(state._answer(0), answer);
        // With a single question, ready means just that its answer isn't empty, so tapping A twice
        // makes the state unready again.
        QCOMPARE(state._ready(), !answer.isEmpty());
    }

    // Two questions: an option for the first and only blanks for the second keep "Ответить" disabled;
    // one letter enables it, and the result holds both answers in order.
    void readyWithTheSecondsOwnText()
    {
        std::optional<QList<QStringList>> result;
        bool done = false;
        // The lambda captures nothing, because a coroutine's frame keeps copies of its parameters
        // but not of the lambda's captures. The two pointers lead to the test's locals, which are
        // read only after done is set.
        auto run = [](QList<AgentQuestion> questions, std::optional<QList<QStringList>> *out, bool *finished) -> QCoro::Task<void> {
            auto asking = CodingScreenState::hooks().questionsDialog(nullptr, questions);
            *out = co_await std::move(asking);
            *finished = true;
        };
        // The dialog is opened the way the coding screen does it, through the hook, so an
        // implementation must be there before the call.
        QVERIFY(CodingScreenState::hooks().questionsDialog.installed());
        runDetached(run({asked("Какой тариф?", false, {"Базовый", "Про"}, "Тариф"), asked("Кто платит?", false, {"Клиент"})}, &result, &done),
                    "questions");
        QVERIFY(testenv::waitFor([&] { return _navigator->hasOpenDialog(); }, 5000));
        // The cast gives null when the newest route holds some other widget, which the next check
        // catches.
        auto *dialog = qobject_cast<QuestionsDialog *>(_navigator->routes().last().widget.data());
        QVERIFY(dialog);
        LAYOUT_CHECK(dialog, QuestionsDialog::sizeFor(QSize(1280, 720)), QStringLiteral("questions dialog"));
        dialog->show();
        testshots::shoot(dialog, QStringLiteral("questions-dialog"));
        auto *answer = dialog->findChild<QPushButton *>(QStringLiteral("questions.answer"));
        // Space on the focused tile picks "Базовый", so the keyboard path is covered along with
        // the first question's answer.
        dialog->findChildren<OptionTile *>().first()->setFocus();
        QTest::keyClick(dialog->findChildren<OptionTile *>().first(), Qt::Key_Space);
        // One own text field per question, in question order: owns[1] belongs to "Кто платит?".
        const QList<QLineEdit *> owns = dialog->findChildren<QLineEdit *>(QStringLiteral("questions.own"));
        owns[1]->setText(QStringLiteral("   "));
        QVERIFY(!answer->isEnabled());
        owns[1]->setText(QStringLiteral("   я"));
        QVERIFY(answer->isEnabled());
        answer->click();
        QVERIFY(testenv::waitFor([&] { return done; }, 5000));
        QVERIFY(result);
        // The outer parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(*result, (QList<QStringList>{{"Базовый"}, {"я"}}));
    }

    void closes_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("the close icon") << QStringLiteral("icon");
        QTest::newRow("Закрыть") << QStringLiteral("button");
        QTest::newRow("a tap beside it") << QStringLiteral("outside");
    }

    // Every close but "Ответить" gives nothing, whatever was picked.
    void closes()
    {
        QFETCH(QString, how);
        // Starts as an engaged, empty list: the final check can then pass only if the dialog
        // really assigned an empty optional.
        std::optional<QList<QStringList>> result{QList<QStringList>{}};
        bool done = false;
        auto run = [](std::optional<QList<QStringList>> *out, bool *finished) -> QCoro::Task<void> {
            auto asking = showQuestionsDialog(nullptr, {asked("Какой тариф?", false, {"Базовый"})});
            *out = co_await std::move(asking);
            *finished = true;
        };
        runDetached(run(&result, &done), "questions");
        QVERIFY(testenv::waitFor([&] { return _navigator->hasOpenDialog(); }, 5000));
        auto *dialog = qobject_cast<QuestionsDialog *>(_navigator->routes().last().widget.data());
        QVERIFY(dialog);
        // Something is picked first, so that there is an answer for the close to drop.
        dialog->state()._tap(0, QStringLiteral("Базовый"));
        // The third way clicks near the corner of the navigator's stack, not a widget of the
        // dialog.
        if (how == QLatin1String("icon"))
            dialog->findChild<QToolButton *>(QStringLiteral("questions.close-icon"))->click();
        else if (how == QLatin1String("button"))
            dialog->findChild<QPushButton *>(QStringLiteral("questions.close"))->click();
        else
            QTest::mouseClick(_navigator->stack(), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(testenv::waitFor([&] { return done; }, 5000));
        QVERIFY(!result);
    }
};

TRELK_TEST_MAIN(TestQuestionsDialog)
#include "test_questions_dialog.moc"
