// The wheel over a drop-down or number field inside a scrolled dialog scrolls the dialog unless the
// control has the focus: scrolling past a choice never changes it.
#include "ui/common/app_style.h"

#include "test_env.h"

#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

class TestWheelNeedsFocus : public QObject {
    Q_OBJECT

    // Turns the wheel one notch down over the middle of `widget`.
    static void wheel(QWidget *widget)
    {
        const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
        QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(widget, &event);
    }

private Q_SLOTS:
    void initTestCase() { applyTrelkTheme(false); }

    void wheelScrollsPastUnfocusedControls_data()
    {
        QTest::addColumn<bool>("spinBox");
        QTest::newRow("drop-down") << false;
        QTest::newRow("number field") << true;
    }
    void wheelScrollsPastUnfocusedControls()
    {
        QFETCH(bool, spinBox);
        QScrollArea area;
        area.resize(300, 200);
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        auto *combo = new QComboBox;
        combo->addItems({QStringLiteral("Пустой проект"), QStringLiteral("Копия «Склада»"), QStringLiteral("Копия «Клиники»")});
        auto *spin = new QSpinBox;
        spin->setRange(0, 10);
        spin->setValue(5);
        combo->setCurrentIndex(1);
        QWidget *control = spinBox ? static_cast<QWidget *>(spin) : combo;
        // The focus is elsewhere, as when the user scrolls a form.
        auto *name = new QLineEdit;
        column->addWidget(name);
        column->addWidget(combo);
        column->addWidget(spin);
        column->addSpacing(2000);
        area.setWidget(content);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        name->setFocus();
        const auto value = [&] { return spinBox ? spin->value() : combo->currentIndex(); };
        const int chosen = value();

        wheel(control);
        QCOMPARE(value(), chosen);
        QVERIFY(area.verticalScrollBar()->value() > 0);

        // Once chosen with the focus, the wheel is the control's.
        area.verticalScrollBar()->setValue(0);
        control->setFocus();
        QTRY_VERIFY(control->hasFocus());
        wheel(control);
        QVERIFY(value() != chosen);
    }
};

TRELK_TEST_MAIN(TestWheelNeedsFocus)
#include "test_wheel_needs_focus.moc"
