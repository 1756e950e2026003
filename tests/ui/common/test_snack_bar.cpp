#include "ui/common/snack_bar.h"

#include "ui/common/app_style.h"

#include "test_env.h"

#include <QLabel>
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
        for (const int width : {420, 700, 1000}) {
            window.resize(width, 600);
            QTRY_COMPARE(window.width(), width);
            QCoreApplication::processEvents();
            QVERIFY2(bar->geometry().left() >= 16 && bar->geometry().right() < width - 15,
                     qPrintable(QStringLiteral("%1 px wide: the bar lies at %2..%3").arg(width).arg(bar->x()).arg(bar->geometry().right())));
            QCOMPARE(bar->x() + bar->width() / 2, width / 2);
            QVERIFY(bar->height() >= bar->heightForWidth(bar->width()));
            QCOMPARE(bar->y() + bar->height(), 600 - 24);
        }
    }
};

TRELK_TEST_MAIN(TestSnackBar)
#include "test_snack_bar.moc"
