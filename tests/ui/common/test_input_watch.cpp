/*
 * Sends mouse input through real windows and checks which click events reach the telemetry queue,
 * and what InputWatch::hitAt reports for a point. Each test gets reset telemetry and an empty
 * window from init(), fills it with add() and then calls showWindow(), since press() and release()
 * need a native window handle. After the input, settle() has to run before clicks() reads the
 * queue, because the automatic click is decided in a queued step. The last test replaces the
 * telemetry clock to go through idle time without waiting.
 */
#include "services/platform_client/telemetry.h"
#include "ui/common/input_watch.h"

#include "test_env.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Turns each queued click into one line, its name followed by the dumped props if it has them.
// Other event types, such as the screen event that init() queues, are left out. The lines are
// compared as text, so the order of the props' keys matters too.
QStringList clicks()
{
    QStringList out;
    for (const Json &event : Telemetry::queued()) {
        if (json::string(event, "type") != QLatin1String("click"))
            continue;
        QString line = json::string(event, "name");
        if (event.contains("props"))
            line += QLatin1Char(' ') + QString::fromUtf8(json::dump(event["props"]));
        out << line;
    }
    return out;
}

// Clicks through the window, so that Qt itself picks the widget under the pointer.
void press(QWidget *widget, QPoint at = {}, Qt::MouseButton button = Qt::LeftButton)
{
    // The handle exists only once the top-level window has been created natively, so the window
    // must be shown first. A popup menu is its own top-level window and gives its own handle.
    QWindow *window = widget->window()->windowHandle();
    // A point of (0, 0) counts as null, so it means the centre and the exact corner cannot be
    // asked for.
    const QPoint local = at.isNull() ? widget->rect().center() : at;
    QTest::mousePress(window, button, {}, window->mapFromGlobal(widget->mapToGlobal(local)));
}

// Kept apart from press() so that a test can release at another point and make a drag.
void release(QWidget *widget, QPoint at = {}, Qt::MouseButton button = Qt::LeftButton)
{
    QWindow *window = widget->window()->windowHandle();
    const QPoint local = at.isNull() ? widget->rect().center() : at;
    QTest::mouseRelease(window, button, {}, window->mapFromGlobal(widget->mapToGlobal(local)));
}

void click(QWidget *widget)
{
    press(widget);
    release(widget);
}

// The queued automatic-click decision runs after the release's own handling.
void settle() { QCoreApplication::processEvents(); }

} // namespace

class TestInputWatch : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> window;
    // Belongs to window, so it is valid only from init() to cleanup().
    QVBoxLayout *layout = nullptr;

    // The layout makes the window the widget's parent, so cleanup() deletes it; the returned
    // pointer must not outlive the test.
    template<typename W>
    W *add(W *widget)
    {
        layout->addWidget(widget);
        return widget;
    }

    // Call it after all widgets are added: the press helpers work out their points from the
    // geometry the shown layout gives.
    void showWindow()
    {
        window->resize(400, 600);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

private Q_SLOTS:
    void initTestCase() { testenv::isolateUserFolders(); }

    void init()
    {
        Telemetry::resetForTests();
        Telemetry::watchInput();
        // Queues the first event, so a test's first click is at index 1. The expected automatic
        // names, such as files.button, carry the middle part of this path.
        Telemetry::screen(QStringLiteral("project/files/docs"), QStringLiteral("p1"));
        settle();
        window = std::make_unique<QWidget>();
        layout = new QVBoxLayout(window.get());
    }

    void cleanup() { window.reset(); }

    void wrappedButtonGivesOneClickWithItsText()
    {
        auto *button = add(new QPushButton(QStringLiteral("Сохранить")));
        int called = 0;
        // The wrapped handler records the click under its own name. The single expected line has
        // no "auto", so the automatic click must stand down when the handler has already reported
        // the same press.
        QObject::connect(button, &QPushButton::clicked, button, Telemetry::on(QStringLiteral("files.save"), [&] { ++called; }));
        showWindow();
        click(button);
        settle();
        QCOMPARE(called, 1);
        QCOMPARE(clicks(), QStringList{R"(files.save {"label":"Сохранить"})"});
    }

    void unwrappedButtonGivesAutomaticClick()
    {
        auto *enabled = add(new QPushButton(QStringLiteral("&Открыть")));
        auto *disabled = add(new QPushButton(QStringLiteral("Удалить")));
        disabled->setEnabled(false);
        auto *path = add(new QPushButton(QStringLiteral("C:/work/project")));
        showWindow();
        click(enabled);
        click(disabled);
        click(path);
        settle();
        // Three clicks give two events: the mnemonic's ampersand is dropped from the first label,
        // the disabled button gives nothing, and the caption that looks like a file path is left
        // out while its click still counts.
        QCOMPARE(clicks(), (QStringList{R"(files.button {"label":"Открыть","auto":true})", R"(files.button {"auto":true})"}));
        const Json first = Telemetry::queued()[1];
        QCOMPARE(json::string(first, "screen"), QStringLiteral("project/files/docs"));
        QCOMPARE(json::string(first, "project_id"), QStringLiteral("p1"));
    }

    void dragSecondaryButtonAndPlainAreasGiveNothing()
    {
        auto *button = add(new QPushButton(QStringLiteral("Открыть")));
        auto *label = add(new QLabel(QStringLiteral("Просто текст")));
        // Leaves room for the later vertical move from y = 5 to y = 23 to end inside the button.
        button->setMinimumHeight(60);
        showWindow();
        press(button, QPoint(5, 5));
        release(button, QPoint(25, 5)); // 20 px: a drag
        press(button, {}, Qt::RightButton);
        release(button, {}, Qt::RightButton);
        click(label);
        settle();
        // The queue is not cleared after this, so the single line expected below also shows that
        // nothing from these gestures arrived late.
        QCOMPARE(clicks(), QStringList());
        // 18 px is still a tap.
        press(button, QPoint(5, 5));
        release(button, QPoint(5, 23));
        settle();
        QCOMPARE(clicks(), QStringList{R"(files.button {"label":"Открыть","auto":true})"});
    }

    void kinds()
    {
        auto *icon = add(new QToolButton);
        // The button has an icon and no text, which leaves the tooltip as the source of its label.
        icon->setIcon(QApplication::style()->standardIcon(QStyle::SP_DialogOpenButton));
        icon->setToolTip(QStringLiteral("Обновить"));
        icon->setFixedSize(60, 40);
        // An inner part of the icon button never wins over the button.
        auto *inner = new QPushButton(QStringLiteral("внутри"), icon);
        inner->setGeometry(5, 5, 30, 30);

        auto *menuButton = add(new QToolButton);
        // Text and tooltip differ on purpose: the expected label is the tooltip.
        menuButton->setText(QStringLiteral("Ещё"));
        menuButton->setToolTip(QStringLiteral("Действия"));
        // setMenu() does not take ownership, so the button is given as the menu's parent.
        menuButton->setMenu(new QMenu(menuButton));

        auto *list = add(new QListWidget);
        list->addItem(QStringLiteral("Строка"));
        auto *disabledItem = new QListWidgetItem(QStringLiteral("Выключена"), list);
        disabledItem->setFlags(Qt::NoItemFlags);

        // A tooltip two levels up names the toggle; five levels up it is too far.
        auto *near = add(new QWidget);
        near->setToolTip(QStringLiteral("Уведомления"));
        auto *nearInner = new QWidget(near);
        auto *nearToggle = new QCheckBox(nearInner);
        (new QVBoxLayout(near))->addWidget(nearInner);
        (new QVBoxLayout(nearInner))->addWidget(nearToggle);

        auto *far = add(new QWidget);
        far->setToolTip(QStringLiteral("Далеко"));
        QWidget *parent = far;
        // Four nested widgets go below far and the toggle sits in the innermost, so far is the
        // toggle's fifth ancestor. In the case above, near is only the second.
        for (int i = 0; i < 4; ++i) {
            auto *child = new QWidget(parent);
            (new QVBoxLayout(parent))->addWidget(child);
            parent = child;
        }
        auto *farToggle = new QCheckBox(parent);
        (new QVBoxLayout(parent))->addWidget(farToggle);

        auto *radio = add(new QRadioButton(QStringLiteral("Вариант")));
        showWindow();

        // Gives kind, on or off, and label as one string. With an empty label the string ends in a
        // space, which the expected values below keep.
        const auto hit = [](QWidget *widget, QPoint at = {}) {
            const QPoint local = at.isNull() ? widget->rect().center() : at;
            const auto found = InputWatch::hitAt(widget, widget->mapToGlobal(local));
            return found ? found->kind + QLatin1Char(' ') + (found->enabled ? "on" : "off") + QLatin1Char(' ') + found->label
                         : QStringLiteral("none");
        };
        QCOMPARE(hit(inner), QStringLiteral("icon on Обновить"));
        QCOMPARE(hit(menuButton), QStringLiteral("menu-open on Действия"));
        const QRect first = list->visualItemRect(list->item(0));
        // The row's own text is not reported, and neither is the radio button's caption further
        // down; both come back with an empty label.
        QCOMPARE(hit(list->viewport(), first.center()), QStringLiteral("item on "));
        QCOMPARE(hit(list->viewport(), list->visualItemRect(disabledItem).center()), QStringLiteral("item off "));
        // Two pixels above the bottom of the viewport lies below both rows, so the list has no
        // item there.
        QCOMPARE(hit(list->viewport(), QPoint(first.center().x(), list->viewport()->height() - 2)), QStringLiteral("none"));
        QCOMPARE(hit(nearToggle), QStringLiteral("toggle on Уведомления"));
        QCOMPARE(hit(farToggle), QStringLiteral("toggle on "));
        QCOMPARE(hit(radio), QStringLiteral("tap on "));
        QCOMPARE(hit(near), QStringLiteral("none"));
    }

    void menuEntryGivesAutomaticClick()
    {
        auto *host = add(new QPushButton(QStringLiteral("Меню")));
        showWindow();
        QMenu menu(host);
        menu.addAction(QStringLiteral("Переименовать"));
        QAction *off = menu.addAction(QStringLiteral("Удалить"));
        off->setEnabled(false);
        // popup() returns at once, while exec() would block in its own event loop before the test
        // could press anything.
        menu.popup(host->mapToGlobal(QPoint(0, 0)));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        const QPoint first = menu.actionGeometry(menu.actions()[0]).center();
        const QPoint second = menu.actionGeometry(off).center();
        // Asked before the click, because choosing an entry closes the menu.
        QCOMPARE(InputWatch::hitAt(&menu, menu.mapToGlobal(second))->enabled, false);
        press(&menu, first);
        release(&menu, first);
        settle();
        QCOMPARE(clicks(), QStringList{R"(files.menu {"label":"Переименовать","auto":true})"});
    }

    void everyInputEndsIdle()
    {
        auto *button = add(new QPushButton(QStringLiteral("Открыть")));
        showWindow();
        // Static, so the clock function can read it without a capture. It starts from the current
        // telemetry time and then moves only by the steps below.
        static Telemetry::TimePoint at;
        at = Telemetry::now();
        Telemetry::limits().clock = [] { return at; };
        // Moves the clock 400 seconds on, lets idleCheck() notice the silence, then sends one
        // input that must end it. Two rounds, a key and a mouse move, each add an idle event and a
        // screen event with props, after the plain screen event from init().
        const auto idleThen = [&](auto input) {
            at += std::chrono::seconds(400);
            Telemetry::idleCheck();
            input();
        };
        idleThen([&] { QTest::keyClick(button, Qt::Key_A); });
        idleThen([&] { QTest::mouseMove(window->windowHandle(), QPoint(3, 3)); });
        // Removes the replaced clock, so that later tests do not run on the frozen time.
        Telemetry::limits().clock = {};
        QStringList kinds;
        for (const Json &event : Telemetry::queued())
            kinds << json::string(event, "type") + (event.contains("props") ? QStringLiteral("+back") : QString());
        QCOMPARE(kinds, (QStringList{"screen", "idle", "screen+back", "idle", "screen+back"}));
    }
};

TRELK_TEST_MAIN(TestInputWatch)
#include "test_input_watch.moc"
