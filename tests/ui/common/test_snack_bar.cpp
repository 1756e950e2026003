/*
 * Drives showSnackBar on real, exposed windows and reads the geometry of the label it leaves
 * there. The bar is found by its object name "snackBar" under the window, and its position is
 * compared with the window's width, its own text and the buttons around it. Geometry is read only
 * after the window is exposed, and after a resize only once pending events have run.
 */
#include "ui/common/snack_bar.h"

#include "ui/common/app_style.h"

#include "screenshots.h"
#include "test_env.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QTest>

class TestSnackBar : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { applyTrelkTheme(false); }

    // The bar keeps to the window as the window narrows and widens: centred, 16 px from each side at
    // most, its text wrapped to the width it now has.
    void followsTheWindowsWidth()
    {
        QWidget window;
        window.resize(1000, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        showSnackBar(&window, QStringLiteral("Ссылка скопирована в буфер обмена: её можно отправить заказчику, открыть в браузере "
                                             "или вставить в письмо команде"),
                     60000);
        auto *bar = window.findChild<QLabel *>(QStringLiteral("snackBar"));
        QVERIFY(bar);
        QVERIFY(bar->width() <= 560);
        // Starts narrow and then widens, so the bar must first shrink and wrap and then grow back;
        // a bar that only ever shrank would fail on being centred or on its height.
        for (const int width : {420, 700, 1000}) {
            window.resize(width, 600);
            QTRY_COMPARE(window.width(), width);
            // Lets events posted by the resize run before the bar's geometry is read.
            QCoreApplication::processEvents();
            // QRect::right() is the last column inside the rectangle, x + width - 1. In a 420 px
            // window the bar may therefore cover columns 16 to 404.
            QVERIFY2(bar->geometry().left() >= 16 && bar->geometry().right() < width - 15,
                     qPrintable(QStringLiteral("%1 px wide: the bar lies at %2..%3").arg(width).arg(bar->x()).arg(bar->geometry().right())));
            // Both halves are integer divisions. At 420 px a bar 388 px wide starts at 16, and 16
            // + 194 = 210. With an odd width the rounding of x matters: 387 / 2 is 193, so x has
            // to be 17.
            QCOMPARE(bar->x() + bar->width() / 2, width / 2);
            // The height must hold the text as wrapped at the present width, or the last line
            // would be cut off.
            QVERIFY(bar->height() >= bar->heightForWidth(bar->width()));
            // The window stays 600 px high, so the bar's lower edge lies at 576 for each width.
            QCOMPARE(bar->y() + bar->height(), 600 - 24);
        }
    }

    // The bar is as wide as its text, up to its 560 px: a short message on one line, a long one on two.
    void wideEnoughForItsText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines");
        QTest::newRow("short") << QStringLiteral("Синхронизация: папка в порядке") << 1;
        QTest::newRow("status of a document") << QStringLiteral("Статус документа «Функциональные требования»: на согласовании") << 1;
        QTest::newRow("long") << QStringLiteral("Документ «Бизнес-требования (BRD)» отправлен на подпись заказчику: статус сменится сам") << 2;
    }
    void wideEnoughForItsText()
    {
        QFETCH(QString, text);
        QFETCH(int, lines);
        QWidget window;
        window.resize(1000, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        showSnackBar(&window, text, 60000);
        auto *bar = window.findChild<QLabel *>(QStringLiteral("snackBar"));
        QVERIFY(bar);
        const int lineHeight = bar->fontMetrics().lineSpacing();
        // The margin counts once above and once below the text, and the division drops a remainder
        // smaller than a line. With a margin of 12 and a line spacing of 17, a height of 58 gives
        // 34 / 17 = 2 lines.
        const int shownLines = (bar->height() - 2 * bar->margin()) / lineHeight;
        QVERIFY2(shownLines == lines, qPrintable(QStringLiteral("%1 px wide, %2 lines").arg(bar->width()).arg(shownLines)));
        QVERIFY(bar->height() >= bar->heightForWidth(bar->width()));
        QVERIFY(bar->width() <= 560);
    }

    // The bar never covers a button of its window: not the one that raised it at the bottom of a
    // screen, not a dialog's action row; it stands above them.
    void leavesButtonsFree_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("dialog");
        QTest::addColumn<Qt::Alignment>("where");
        // Set when a further button is to appear under the bar after it is already shown.
        QTest::addColumn<bool>("later");
        QTest::newRow("a button at the bottom's centre") << 1000 << false << Qt::Alignment(Qt::AlignHCenter) << false;
        QTest::newRow("send at the bottom right, narrow") << 420 << false << Qt::Alignment(Qt::AlignRight) << false;
        QTest::newRow("a dialog's action row") << 520 << true << Qt::Alignment(Qt::AlignRight) << false;
        QTest::newRow("a screen that comes up beneath the bar") << 1000 << false << Qt::Alignment(Qt::AlignHCenter) << true;
    }
    void leavesButtonsFree()
    {
        QFETCH(int, width);
        QFETCH(bool, dialog);
        QFETCH(Qt::Alignment, where);
        QFETCH(bool, later);
        // The pointer owns the window; the layout, the label, the buttons and the bar are its
        // descendants and go with it at the end of the row.
        std::unique_ptr<QWidget> window(dialog ? new QDialog : new QWidget);
        auto *column = new QVBoxLayout(window.get());
        // The stretch of 1 gives spare height to the label and so presses the buttons to the
        // bottom edge, where the bar would otherwise lie.
        column->addWidget(new QLabel(QStringLiteral("Содержимое")), 1);
        QPushButton *raiser = nullptr;
        if (dialog) {
            auto *buttons = new QDialogButtonBox;
            buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
            // The button box arranges its own buttons, so the dialog row's alignment value is not
            // used.
            raiser = buttons->addButton(QStringLiteral("Создать запрос"), QDialogButtonBox::AcceptRole);
            column->addWidget(buttons);
        } else {
            raiser = new QPushButton(QStringLiteral("Выйти из аккаунта"));
            column->addWidget(raiser, 0, where);
        }
        window->resize(width, 480);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The call gets the button, not the window, yet the bar is expected under the button's
        // window.
        showSnackBar(raiser, QStringLiteral("Не удалось выйти: сервер не ответил. Проверьте подключение и повторите."), 60000);
        auto *bar = window->findChild<QLabel *>(QStringLiteral("snackBar"));
        QVERIFY(bar);
        // Another screen shows its buttons where the bar was put: the bar moves off them.
        if (later) {
            auto *later = new QPushButton(QStringLiteral("Отправить в репозиторий"), window.get());
            // Inset by 40 px at the sides and 4 px above and below, the new button lies wholly
            // within the bar's place. It is in no layout, so it stays there and the bar has to
            // give way.
            later->setGeometry(bar->geometry().adjusted(40, 4, -40, -4));
            later->show();
        }
        for (QPushButton *button : window->findChildren<QPushButton *>()) {
            // A dialog's buttons are children of the button box, so their own positions are
            // relative to it; mapTo brings them into the window's coordinates, which the bar's
            // geometry uses.
            const QRect place(button->mapTo(window.get(), QPoint()), button->size());
            // Retried because the bar may move only after events triggered by the new button have
            // been handled.
            QTRY_VERIFY2(!bar->geometry().intersects(place),
                     qPrintable(QStringLiteral("the bar %1,%2 %3×%4 covers «%5»").arg(bar->x()).arg(bar->y()).arg(bar->width()).arg(bar->height()).arg(button->text())));
        }
        // Moving clear of the buttons must not push the bar out of the window.
        QVERIFY(window->rect().contains(bar->geometry()));
        testshots::shoot(window.get(), QStringLiteral("snack-bar-above-buttons-%1").arg(width));
    }
};

TRELK_TEST_MAIN(TestSnackBar)
#include "test_snack_bar.moc"
