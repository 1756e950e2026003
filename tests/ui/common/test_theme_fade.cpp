#include "core/app_theme.h"
#include "core/trelk_tokens.h"
#include "ui/common/app_style.h"

#include "test_env.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QTest>

namespace {

// How often each watched widget is restyled.
class StyleChanges : public QObject {
public:
    // Keys are raw pointers, and the failure text calls metaObject() on them, so the watched
    // widgets must still be alive when the counts are read.
    QHash<QObject *, int> seen;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::StyleChange)
            ++seen[watched];
        // False lets the event travel on; true would swallow the style change before the widget
        // handled it.
        return false;
    }
};

} // namespace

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
        // Read before the switch, because refresh() has already put the dark palette in place when
        // it returns.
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
        // The lower bound is nine tenths of the fade: one of 200 ms would have to keep its label
        // for 180 ms.
        QVERIFY(clock.elapsed() >= themeFade.count() * 9 / 10);
    }

    void switchRestylesEachWidgetTwiceAtMost_data()
    {
        QTest::addColumn<int>("depth");
        QTest::newRow("a label in the window") << 1;
        QTest::newRow("four boxes deep") << 4;
        QTest::newRow("twelve boxes deep") << 12;
    }
    // A switch costs the same for a widget however deep it sits: the screens nest boxes ten deep.
    void switchRestylesEachWidgetTwiceAtMost()
    {
        QFETCH(int, depth);
        applyTrelkTheme(false);
        QWidget window;
        QWidget *box = &window;
        QLabel *deepest = nullptr;
        // Each pass lays a label beside an inner box and descends into that box, so depth 4 gives
        // four row labels and then the deepest one.
        for (int level = 0; level < depth; ++level) {
            auto *inner = new QWidget(box);
            auto *row = new QHBoxLayout(box);
            row->addWidget(new QLabel(QStringLiteral("Проект"), box));
            row->addWidget(inner);
            box = inner;
        }
        deepest = new QLabel(QStringLiteral("Проект"), box);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        StyleChanges changes;
        // On the application object the filter sees the events of every widget, so none has to be
        // registered singly.
        qApp->installEventFilter(&changes);

        applyTrelkTheme(true);

        qApp->removeEventFilter(&changes);
        // Without this the loop below would also pass on an empty hash.
        QVERIFY(changes.seen.value(deepest) >= 1);
        for (auto it = changes.seen.cbegin(); it != changes.seen.cend(); ++it)
            QVERIFY2(it.value() <= 2, qPrintable(QStringLiteral("%1 restyled %2 times").arg(it.key()->metaObject()->className()).arg(it.value())));
        QCOMPARE(deepest->palette().color(QPalette::WindowText), QColor(0xE6, 0xEA, 0xF1));
        applyTrelkTheme(false);
        QCOMPARE(deepest->palette().color(QPalette::WindowText), QColor(0x13, 0x19, 0x22));
    }
};

TRELK_TEST_MAIN(TestThemeFade)
#include "test_theme_fade.moc"
