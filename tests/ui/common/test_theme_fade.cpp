#include "core/app_theme.h"
#include "core/trelk_tokens.h"
#include "ui/common/app_style.h"

#include "test_env.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

class TestThemeFade : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void switchCrossFadesFromTheOldLook()
    {
        std::optional<bool> system = false;
        AppTheme::instance().setSource([&system] { return system; });
        AppTheme::instance().refresh();
        followSystemTheme();
        QWidget window;
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QColor light = QApplication::palette().color(QPalette::Window);

        system = true;
        QElapsedTimer clock;
        clock.start();
        AppTheme::instance().refresh();
        const auto snapshot = window.findChild<QLabel *>();
        QVERIFY(snapshot);
        QCOMPARE(snapshot->geometry(), window.rect());
        // The snapshot holds the light window while the palette is already dark.
        QCOMPARE(snapshot->pixmap().toImage().pixelColor(5, 5), light);
        QCOMPARE(QApplication::palette().color(QPalette::Window), trelkDarkTheme().palette().color(QPalette::Window));
        QVERIFY(QTest::qWaitFor([&] { return !window.findChild<QLabel *>(); }, 3000));
        QVERIFY(clock.elapsed() >= themeFade.count() * 9 / 10);
    }
};

TRELK_TEST_MAIN(TestThemeFade)
#include "test_theme_fade.moc"
