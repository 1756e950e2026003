/*
 * Checks how Navigator changes pages on a QStackedWidget and how an awaited dialog ends. Recorder
 * turns the navigator's four signals into lines of text, so a case can compare the order of events
 * along with the stack's state. A dialog case queues a zero timer before it awaits showDialog: the
 * timer fires once the event loop runs, and from there the open dialog is inspected and closed.
 * Without that timer nothing would end the wait.
 */
#include "ui/common/navigator.h"

#include "ui/common/confirm_dialog.h"
#include "ui/common/dialog_fit.h"

#include "test_env.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// What an observer of the navigator sees, one line per event.
struct Recorder {
    QStringList events;
    // The lambdas write through this, so a recorder must stay at one address while the navigator
    // can still emit. Events from before its construction are not seen.
    explicit Recorder(Navigator &nav)
    {
        QObject::connect(&nav, &Navigator::routePushed, [this](const NavRoute &r) {
            events << QStringLiteral("push %1%2").arg(r.name, r.isDialog ? QStringLiteral(" dialog") : QString());
        });
        QObject::connect(&nav, &Navigator::routePopped, [this](const NavRoute &r) {
            events << QStringLiteral("pop %1%2").arg(r.name, r.isDialog ? QStringLiteral(" dialog") : QString());
        });
        // On an empty navigator there is no old page: old.widget is null and the line reads "over
        // none".
        QObject::connect(&nav, &Navigator::routeReplaced, [this](const NavRoute &r, const NavRoute &old) {
            events << QStringLiteral("replace %1 over %2").arg(r.name, old.widget ? old.name : QStringLiteral("none"));
        });
        QObject::connect(&nav, &Navigator::routeRemoved,
                         [this](const NavRoute &r) { events << QStringLiteral("remove %1").arg(r.name); });
    }
};

} // namespace

class TestNavigator : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pagesPushReplacePop()
    {
        QStackedWidget stack;
        Navigator nav(&stack);
        Recorder rec(nav);
        auto *login = new QLabel;
        // Replacing on an empty navigator simply puts the first page in place.
        nav.replace(login, QStringLiteral("login"));
        auto *tabs = new QLabel;
        nav.replace(tabs, QStringLiteral("projects"));
        // Taken after the replacement, so it relies on the old page outliving replace(). The later
        // QTRY_VERIFY runs the event loop until the page is deleted.
        QPointer<QLabel> loginGone(login);
        auto *detail = new QLabel;
        nav.push(detail, QStringLiteral("detail"));
        QCOMPARE(stack.currentWidget(), detail);
        // Two and not three: replacing login by projects left the depth at 1, and the push added
        // one.
        QCOMPARE(nav.depth(), 2);
        QVERIFY(nav.pop());
        QCOMPARE(stack.currentWidget(), tabs);
        QVERIFY(!nav.pop()); // the last page stays
        QCOMPARE(nav.currentPage(), tabs);
        QTRY_VERIFY(loginGone.isNull());
        QCOMPARE(rec.events, (QStringList{"replace login over none", "replace projects over login", "push detail",
                                          "pop detail"}));
        QCOMPARE(stack.count(), 1);
    }

    void replaceAllLeavesOnePage()
    {
        QStackedWidget stack;
        Navigator nav(&stack);
        nav.push(new QLabel, QStringLiteral("a"));
        nav.push(new QLabel, QStringLiteral("b"));
        nav.push(new QLabel, QStringLiteral("c"));
        // Created after the three pushes, so it records what replaceAll does and nothing before.
        Recorder rec(nav);
        auto *login = new QLabel;
        nav.replaceAll(login, QStringLiteral("login"));
        QCOMPARE(nav.depth(), 1);
        QCOMPARE(stack.count(), 1);
        QCOMPARE(stack.currentWidget(), login);
        // The top page is replaced first and the pages beneath it then go from the top down, so b
        // is reported before a.
        QCOMPARE(rec.events, (QStringList{"replace login over c", "remove b", "remove a"}));
    }

    void dialogIsAwaitedAndReported()
    {
        QWidget window;
        auto *stack = new QStackedWidget(&window);
        Navigator nav(stack);
        nav.push(new QLabel, QStringLiteral("projects"));
        Recorder rec(nav);
        auto *dialog = new QDialog;
        QPointer<QDialog> guard(dialog);
        // With the dialog as context the timer does not fire if the dialog is already gone. A
        // QVERIFY inside leaves just the lambda, though the failure is still recorded.
        QTimer::singleShot(0, dialog, [dialog] {
            QVERIFY(dialog->isVisible());
            dialog->accept();
        });
        const auto result = testenv::await(nav.showDialog(dialog, QStringLiteral("dialog/exit-confirm")));
        QVERIFY(result.has_value());
        QCOMPARE(*result, int(QDialog::Accepted));
        QVERIFY(!nav.hasOpenDialog());
        QCOMPARE(rec.events, (QStringList{"push dialog/exit-confirm dialog", "pop dialog/exit-confirm dialog"}));
        // The navigator took over the dialog: the test never deletes it, yet it disappears once
        // events run after the answer.
        QTRY_VERIFY(guard.isNull());
    }

    // A dialog with a scrolling body opened on a 1280 × 720 window: a short one shows its whole body,
    // a tall one is cut to the window with its button in view and its body still wide enough beside
    // the scroll bar.
    void dialogFitsItsWindow_data()
    {
        QTest::addColumn<int>("bodyHeight");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("short") << 300 << false;
        QTest::newRow("taller than the window") << 1500 << true;
    }
    void dialogFitsItsWindow()
    {
        QFETCH(int, bodyHeight);
        QFETCH(bool, scrolls);
        QWidget window;
        window.resize(1280, 720);
        auto *stack = new QStackedWidget(&window);
        // The stack is not in a layout, so it gets the window's size by hand.
        stack->resize(window.size());
        Navigator nav(stack);
        nav.push(new QLabel);
        window.show();
        auto *dialog = new QDialog;
        auto *column = new QVBoxLayout(dialog);
        auto *content = new QWidget;
        // The fixed size makes the outcome predictable: 300 fits into a 720 window, 1500 cannot.
        content->setFixedSize(700, bodyHeight);
        auto *body = new DialogBody(content, dialog);
        column->addWidget(body, 1);
        auto *ok = new QPushButton(QStringLiteral("Готово"), dialog);
        column->addWidget(ok);
        QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
        // Filled in while the dialog is open and checked after the await, because the dialog may
        // be gone by then. The starting values make the later checks fail if the timer never ran.
        QRect placed, button;
        int barMaximum = -1, viewportWidth = 0, bodyShown = 0;
        QTimer::singleShot(0, dialog, [&] {
            placed = QRect(dialog->mapToGlobal(QPoint(0, 0)), dialog->size());
            button = QRect(ok->mapTo(dialog, QPoint(0, 0)), ok->size());
            barMaximum = body->verticalScrollBar()->maximum();
            viewportWidth = body->viewport()->width();
            bodyShown = body->height();
            ok->click();
        });
        const auto result = testenv::await(nav.showDialog(dialog));
        QVERIFY(result.has_value());
        // At least 40 pixels of the window's height stay free, so the dialog is 680 tall at most.
        QVERIFY2(placed.height() <= 720 - 40, qPrintable(QString::number(placed.height())));
        QVERIFY(QRect(window.mapToGlobal(QPoint(0, 0)), window.size()).contains(placed));
        QVERIFY(QRect(QPoint(0, 0), placed.size()).contains(button));
        QCOMPARE(barMaximum > 0, scrolls);
        // The content is 700 wide, so the dialog has to widen by the scroll bar's width when one
        // appears; otherwise the bar would cover part of the content.
        QVERIFY(viewportWidth >= 700);
        if (!scrolls)
            QCOMPARE(bodyShown, bodyHeight);
        QCOMPARE(*result, int(QDialog::Accepted));
    }

    // A dialog destroyed with its window still ends the wait, as a refusal.
    void destroyedDialogCountsAsRejected()
    {
        auto *window = new QWidget;
        auto *stack = new QStackedWidget(window);
        // The navigator lives on the function's stack and so outlives the QStackedWidget it was
        // given, which goes with the window in the middle of the wait.
        Navigator nav(stack);
        nav.push(new QLabel);
        auto *dialog = new QDialog;
        QTimer::singleShot(0, window, [window] { delete window; });
        const auto result = testenv::await(nav.showDialog(dialog));
        QVERIFY(result.has_value());
        QCOMPARE(*result, int(QDialog::Rejected));
        QVERIFY(!nav.hasOpenDialog());
    }

    // A confirmation asked at a fixed width keeps it whatever its text, wrapping a long one inside.
    void confirmDialogKeepsItsWidth()
    {
        QWidget window;
        auto *stack = new QStackedWidget(&window);
        Navigator nav(stack);
        nav.push(new QLabel, QStringLiteral("projects"));
        // 0 asks for no fixed width, in which case the dialog may choose its own up to 480; 460
        // has to be kept exactly.
        for (int width : {0, 460}) {
            // If the lambda stops early, -1 and false remain and the checks after the await fail.
            int shownWidth = -1;
            bool bodyFits = false;
            QTimer::singleShot(0, &window, [&] {
                // The dialog is looked for among the window's children first and then among the
                // top-level widgets, so the case does not depend on which parent it was given.
                QDialog *dialog = window.findChild<QDialog *>(QStringLiteral("ask"));
                for (auto *top : QApplication::topLevelWidgets())
                    if (!dialog && top->objectName() == QLatin1String("ask"))
                        dialog = qobject_cast<QDialog *>(top);
                QVERIFY(dialog);
                // Applies the final layout before the width and the label positions are read.
                dialog->adjustSize();
                shownWidth = dialog->width();
                bodyFits = true;
                for (auto *label : dialog->findChildren<QLabel *>())
                    bodyFits = bodyFits && label->geometry().right() < dialog->width();
                dialog->reject();
            });
            // Eighty repeats of a six-character word make 480 characters, far too long for one
            // line at 460 pixels, so the text has to wrap.
            const auto answer = testenv::await(showConfirmDialog(&nav, QStringLiteral("ask"), QStringLiteral("Вернуть?"),
                                                                 QStringLiteral("слово ").repeated(80),
                                                                 QStringLiteral("Вернуть"), {}, {}, width));
            QVERIFY(answer.has_value());
            QVERIFY(!*answer);
            QVERIFY(bodyFits);
            if (width)
                QCOMPARE(shownWidth, width);
            else
                QVERIFY(shownWidth > 0 && shownWidth <= 480);
        }
    }

    void appNavigatorIsTheRegisteredOne()
    {
        QStackedWidget stack;
        auto *nav = new Navigator(&stack);
        setAppNavigator(nav);
        QCOMPARE(appNavigator(), nav);
        // Deleting the registered navigator must clear the global pointer too, or later callers
        // would get a dangling one.
        delete nav;
        QCOMPARE(appNavigator(), nullptr);
    }
};

TRELK_TEST_MAIN(TestNavigator)
#include "test_navigator.moc"
