/*
 * Checks the three side panels, the host that slides them in, and the way a notice travels from
 * its service to the button's badge, the toasts and the notices list. The panels are process-wide
 * objects that close one another, so the setup before each test closes them and resets the shared
 * notices; the toast tests use a notices service of their own instead. Hooks stand in for the AI
 * log's access and polling. The toast geometry tests place plain controls in a frame, map them and
 * the toasts into the same coordinates and require that their rectangles do not meet.
 */
#include "core/app_settings.h"
#include "services/shell/notices.h"
#include "services/shell/side_panels.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"
#include "ui/shell/notice_overlay.h"
#include "ui/shell/notices_screen.h"
#include "ui/shell/panel_buttons.h"
#include "ui/shell/settings_host.h"

#include "layout_check.h"
#include "screenshots.h"
#include "test_env.h"

#include <QCursor>
#include <QImage>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace {

// The spies count from the moment this is built, so a test creates it after the steps whose
// signals should not be counted.
struct Changes {
    QSignalSpy settings{&SettingsPanel::instance(), &Notifier::changed};
    QSignalSpy notices{&NoticesPanel::instance(), &Notifier::changed};
};

void closeAll()
{
    SettingsPanel::instance().close();
    NoticesPanel::instance().close();
    AiLogPanel::instance().close();
}

} // namespace

class TestPanels : public QObject {
    Q_OBJECT
private:
    // Both access hooks return this field, so changing it grants or withdraws access; the host
    // test then calls accessChanged() to pass the change on to the panel.
    bool aiLogAccess = false;
    // Starts minus stops of the polling: 1 while the AI log is open, 0 after it closes, negative
    // if a stop came without its start.
    int aiLogPolls = 0;

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        QVERIFY(*testenv::await(AppSettings::init()));
        AiLogPanel::Hooks &panel = AiLogPanel::hooks();
        panel.isOn.install([this] { return aiLogAccess; });
        panel.refreshAccess.install([this] { return aiLogAccess; });
        panel.startPlatform.install([this] { ++aiLogPolls; });
        panel.stopPlatform.install([this] { --aiLogPolls; });
    }

    void init()
    {
        // Closing comes before the reset of the counter: a panel left open by an earlier test
        // calls the stop hook here, and after a reset that would take the counter from 0 to -1.
        closeAll();
        aiLogAccess = false;
        aiLogPolls = 0;
        Notices::instance().resetAll();
    }

    void openingOneClosesTheOthers()
    {
        int refreshed = 0;
        NoticesPanel::hooks().onOpen.install([&] { ++refreshed; });
        NoticesPanel::instance().open();
        // Built with the notices panel already open, so that opening is not counted. The next
        // open() gives one signal for the settings that open and one for the notices that close.
        Changes changes;
        SettingsPanel::instance().open();
        QVERIFY(SettingsPanel::instance().isOpen());
        QVERIFY(!NoticesPanel::instance().isOpen());
        QCOMPARE(changes.settings.count(), 1);
        QCOMPARE(changes.notices.count(), 1);
        SettingsPanel::instance().open();
        QCOMPARE(changes.settings.count(), 1);
        NoticesPanel::instance().open();
        NoticesPanel::instance().open();
        // The panel was opened at the start and again just now; the repeated open() while it was
        // shown does not run the hook, so three calls give two.
        QCOMPARE(refreshed, 2);
        // The hook refers to a local counter, so it has to go before the function returns.
        NoticesPanel::hooks().onOpen.remove();
    }

    void aiLogNeedsAccess()
    {
        SettingsPanel::instance().open();
        // Without access open() does nothing at all: it must not even close the settings panel
        // that is showing.
        AiLogPanel::instance().open();
        QVERIFY(SettingsPanel::instance().isOpen());
        QVERIFY(!AiLogPanel::instance().isOpen());
        aiLogAccess = true;
        AiLogPanel::instance().open();
        QVERIFY(AiLogPanel::instance().isOpen());
        QVERIFY(!SettingsPanel::instance().isOpen());
        QCOMPARE(aiLogPolls, 1);
        // Toggling an open panel closes it, which also stops the polling: the counter goes from 1
        // back to 0.
        AiLogPanel::instance().toggle();
        QCOMPARE(aiLogPolls, 0);
    }

    void hostSlidesAndKeepsPanelState()
    {
        QWidget window;
        auto *host = new SettingsHost(new QLabel(QStringLiteral("страница")), &window);
        window.resize(1200, 700);
        // The window has no layout, so the host does not follow its size and gets it by hand.
        host->resize(1200, 700);
        window.show();
        QVERIFY(!host->panelSlot()->isVisible());

        SettingsPanel::instance().open();
        QCOMPARE(host->trackedPanel(), QStringLiteral("settings"));
        // The slot slides to its width, so the comparison waits instead of reading the width once.
        QTRY_COMPARE(host->panelSlot()->width(), 420);
        QCOMPARE(host->panelIndex(), 0);
        // A typed value in the settings page survives a visit to the notices.
        auto *field = new QLineEdit(QStringLiteral("http://10.0.0.5:8000"));
        host->settingsNavigator().push(field, QStringLiteral("typed"));
        NoticesPanel::instance().open();
        QCOMPARE(host->panelIndex(), 1);
        QCOMPARE(host->trackedPanel(), QStringLiteral("notices"));
        SettingsPanel::instance().open();
        // The same pointer is still the current page, so the page was kept and not built again.
        QCOMPARE(host->settingsNavigator().currentPage(), field);

        // The AI log is wider and gets a fresh screen at each opening.
        aiLogAccess = true;
        SettingsHost::hooks().aiLogScreen.install([] { return new QLabel(QStringLiteral("журнал")); });
        AiLogPanel::instance().open();
        QTRY_COMPARE(host->panelSlot()->width(), 600);
        // A guarded pointer turns null when its widget is deleted, so it can still be asked about
        // the old screen after the panel closes.
        QPointer<QWidget> first = host->aiLogNavigator()->currentPage();
        AiLogPanel::instance().close();
        QVERIFY(!host->aiLogNavigator());
        AiLogPanel::instance().open();
        // A new screen may be allocated at the address of the deleted one, so a null guard counts
        // as proof as well as a different address.
        QVERIFY(host->aiLogNavigator()->currentPage() != first.data() || first.isNull());

        // Losing access while shown closes the panel for good.
        aiLogAccess = false;
        AiLogPanel::instance().accessChanged();
        // The flag itself is cleared, not just hidden behind the missing access; otherwise the
        // panel would open again when access returns below.
        QVERIFY(!AiLogPanel::instance().flag());
        QCOMPARE(aiLogPolls, 0);
        aiLogAccess = true;
        AiLogPanel::instance().accessChanged();
        QVERIFY(!AiLogPanel::instance().isOpen());

        // Closed, the panel's content can neither be clicked nor reached by the keyboard.
        QTRY_VERIFY(!host->panelSlot()->isVisible());
        QCOMPARE(host->trackedPanel(), QString());
        SettingsHost::hooks().aiLogScreen.remove();
    }

    // A dialog opened from a panel's screen stays inside the panel's navigator and appears over the panel.
    void panelDialogsStayOnThePanelNavigator()
    {
        QWidget window;
        auto *host = new SettingsHost(new QLabel);
        auto *layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(host);
        window.setFixedSize(layoutcheck::windowSize);
        window.show();
        SettingsPanel::instance().open();
        QTRY_COMPARE(host->panelSlot()->width(), 420);
        // The layout moves the slot to its place after its last width: the dialog is centred on the place.
        QTRY_COMPARE(host->panelSlot()->geometry().right(), host->rect().right());
        auto *dialog = new QDialog;
        dialog->setFixedSize(300, 160);
        QWidget *shownOver = nullptr;
        QRect shownAt;
        // Runs inside the event loop that waits for the dialog, so it sees the dialog while it is
        // shown. Parent and position are copied before reject(), because the rejection closes the
        // dialog and ends the await below.
        QTimer::singleShot(0, dialog, [&] {
            shownOver = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
            shownAt = dialog->geometry();
            dialog->reject();
        });
        QSignalSpy pushed(&host->settingsNavigator(), &Navigator::routePushed);
        testenv::await(host->settingsNavigator().showDialog(dialog, QStringLiteral("dialog/test")));
        QCOMPARE(pushed.count(), 1);
        // The dialog is a window of its own and its geometry is in screen coordinates, so the slot
        // is mapped to the screen before the two are compared.
        const QRect panel(host->panelSlot()->mapToGlobal(QPoint(0, 0)), host->panelSlot()->size());
        QVERIFY2(panel.contains(shownAt), qPrintable(QStringLiteral("dialog at %1,%2, panel from %3")
                                                         .arg(shownAt.x()).arg(shownAt.y()).arg(panel.x())));
        QCOMPARE(shownOver, &window);
    }

    void noticesButtonBadge_data()
    {
        // The rows stand on both sides of the limit: 99 is the last number shown as it is, 100
        // becomes 99+, and zero gives an empty badge.
        QTest::addColumn<int>("unread");
        QTest::addColumn<QString>("badge");
        QTest::newRow("none") << 0 << "";
        QTest::newRow("99") << 99 << "99";
        QTest::newRow("100") << 100 << "99+";
    }
    void noticesButtonBadge()
    {
        QFETCH(int, unread);
        QFETCH(QString, badge);
        NoticesButton button;
        // One merge of platform notifications is one change and one save.
        QList<Json> items;
        for (int i = 0; i < unread; ++i)
            items.push_back(Json{{"id", i}, {"type", "document"}, {"title", "Документ"}});
        // The callback returns an empty result for each item; the ids from 0 up differ, so all the
        // items count as unread.
        Notices::instance().mergeServer(items, [](const QString &) { return std::optional<std::pair<QString, QString>>(); });
        QCOMPARE(button.badge(), badge);
        // The tool tip keeps the exact number that the badge cuts off: 100 where the badge says
        // 99+.
        QCOMPARE(button.toolTip(), unread ? QStringLiteral("Уведомления: непрочитанных %1").arg(unread) : QStringLiteral("Уведомления"));
        button.click();
        QVERIFY(NoticesPanel::instance().isOpen());
        QVERIFY(button.isChecked());
    }

    void overlayShowsLiveCards()
    {
        QWidget frame;
        frame.resize(1000, 700);
        Notices notices(nullptr);
        auto *overlay = new NoticeOverlay(&frame, &notices);
        frame.show();
        QVERIFY(!overlay->isVisible());
        for (int i = 1; i <= 7; ++i)
            notices.post(QStringLiteral("p1"), QStringLiteral("Альфа"), i == 3 ? NoticeKind::infraErrors : NoticeKind::tasks,
                         QStringLiteral("Задача %1").arg(i));
        // Seven posts leave five cards. The error, posted third, stands first with its own colour,
        // and a task follows it.
        QCOMPARE(overlay->cards().size(), 5);
        QCOMPARE(overlay->cards().first()->notice().title, QStringLiteral("Задача 3"));
        QCOMPARE(overlay->cards().first()->accent(), QColor(0xBE222A));
        QCOMPARE(overlay->cards().at(1)->accent(), QColor(0x1B56CA));
        QVERIFY(overlay->geometry().right() < frame.width());
        QVERIFY(overlay->geometry().bottom() < frame.height());
        LAYOUT_CHECK(&frame, layoutcheck::windowSize, QStringLiteral("toasts"));

        int opened = 0;
        notices.hooks().onOpen.install([&](const QString &, NoticeKind) { ++opened; });
        // A click on a card opens its notice and takes its toast away. The service is down to four
        // at once, while the cards may follow a little later, hence the wait in the last
        // comparison.
        QTest::mouseClick(overlay->cards().last(), Qt::LeftButton, {}, QPoint(60, 20));
        QCOMPARE(opened, 1);
        QCOMPARE(notices.toasts().live().size(), 4);
        QTRY_COMPARE(overlay->cards().size(), 4);
    }

    // The toasts stay in the bottom-right corner but never over a button of the screen beneath: a chat's
    // send button in that corner, a side panel's last button, a row's action; also when that screen comes
    // up beneath toasts already shown.
    void toastsLeaveButtonsFree_data()
    {
        QTest::addColumn<QString>("text");
        // fromBottom and fromRight are the free pixels between the button and the frame's edges:
        // 12 and 12 put the send button's last pixels at x 1267 and y 707 in the 1280 by 720
        // frame.
        QTest::addColumn<int>("fromBottom");
        QTest::addColumn<int>("fromRight");
        QTest::newRow("send button") << "Отправить" << 12 << 12;
        QTest::newRow("logout in the settings panel") << "Выйти из аккаунта" << 20 << 150;
        QTest::newRow("row action") << "Открыть" << 140 << 40;
    }
    void toastsLeaveButtonsFree()
    {
        QFETCH(QString, text);
        QFETCH(int, fromBottom);
        QFETCH(int, fromRight);
        QWidget frame;
        frame.resize(1280, 720);
        auto *screen = new QWidget(&frame);
        screen->setGeometry(frame.rect());
        auto *button = new QPushButton(text, screen);
        button->adjustSize();
        button->move(frame.width() - fromRight - button->width(), frame.height() - fromBottom - button->height());
        Notices notices(nullptr);
        auto *overlay = new NoticeOverlay(&frame, &notices);
        // The toasts are posted while the screen is hidden, so they first take the free corner.
        // Showing it afterwards makes them move, and the test waits for the overlay's bottom edge
        // to rise above the recorded one.
        screen->hide();
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        for (int i = 1; i <= 3; ++i)
            notices.post(QStringLiteral("p1"), QStringLiteral("Альфа"), NoticeKind::tasks, QStringLiteral("Задача %1 на ревью").arg(i));
        QCOMPARE(overlay->cards().size(), 3);
        const int cornerBottom = overlay->geometry().bottom();
        screen->show();
        const QRect place(button->mapTo(&frame, QPoint()), button->size());
        QTRY_VERIFY(overlay->geometry().bottom() < cornerBottom);
        for (NoticeCard *card : overlay->cards()) {
            const QRect shown(card->mapTo(&frame, QPoint()), card->size());
            QVERIFY2(!shown.intersects(place), qPrintable(QStringLiteral("a toast at %1,%2 %3×%4 covers «%5»")
                                                              .arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height()).arg(text)));
        }
        // Still in the corner: at the right edge, and no higher than the button needs.
        QVERIFY(frame.width() - overlay->geometry().right() < 16);
        QVERIFY(overlay->geometry().bottom() < place.top());
        // The upper limit of 24 px keeps the test from passing when the toasts jump far up the
        // window.
        QVERIFY(place.top() - overlay->geometry().bottom() < 24);
        testshots::shoot(&frame, QStringLiteral("toasts-above-") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
    }

    // With a side panel open the toasts stack beside it, and over a screen they keep off its input and
    // buttons: every control stays free, at the window's sizes.
    void toastsLeaveAnOpenPanelAndTheInputFree_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("panel");
        QTest::addColumn<bool>("chatInput");
        QTest::newRow("settings panel, 1280") << QSize(1280, 720) << true << false;
        QTest::newRow("settings panel over a chat, 1280") << QSize(1280, 720) << true << true;
        QTest::newRow("settings panel over a chat, 1000") << QSize(1000, 720) << true << true;
        QTest::newRow("chat input across the bottom, 1000") << QSize(1000, 720) << false << true;
    }
    void toastsLeaveAnOpenPanelAndTheInputFree()
    {
        QFETCH(QSize, size);
        QFETCH(bool, panel);
        QFETCH(bool, chatInput);
        QWidget frame;
        frame.resize(size);
        const int panelWidth = panel ? 420 : 0;
        QList<QWidget *> controls;
        if (chatInput) {
            auto *input = new QPlainTextEdit(&frame);
            // The input stops short of the panel and leaves 110 px for the send button. At 1280
            // with the panel it is 718 px wide and ends at x 733; the button runs from 741 to 840,
            // and the panel begins at 860.
            input->setGeometry(16, size.height() - 112, size.width() - panelWidth - 32 - 110, 96);
            auto *send = new QPushButton(QStringLiteral("Отправить"), &frame);
            send->setGeometry(input->geometry().right() + 8, size.height() - 56, 100, 36);
            controls << input << send;
        }
        QWidget *slot = nullptr;
        if (panel) {
            slot = new QWidget(&frame);
            // The property marks this plain widget as a side panel for the overlay, which is given
            // no pointer to it.
            slot->setProperty("sidePanel", true);
            slot->setGeometry(size.width() - panelWidth, 0, panelWidth, size.height());
            // Settings: a switch or a button every 60 px, down to the panel's last button.
            for (int y = 20; y + 40 < size.height(); y += 60) {
                // At a height of 720 the tops run from 20 to 620: eleven buttons of 36 px with 24
                // px between them.
                auto *button = new QPushButton(QStringLiteral("Настройка %1").arg(y), slot);
                button->setGeometry(20, y, panelWidth - 40, 36);
                controls << button;
            }
        }
        Notices notices(nullptr);
        auto *overlay = new NoticeOverlay(&frame, &notices);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        for (int i = 1; i <= 3; ++i)
            notices.post(QStringLiteral("p1"), QStringLiteral("Альфа"), NoticeKind::tasks, QStringLiteral("Задача %1 на ревью").arg(i));
        QCOMPARE(overlay->cards().size(), 3);
        // Lets placement work still waiting in the event queue run before the rectangles are read.
        QCoreApplication::processEvents();
        for (NoticeCard *card : overlay->cards()) {
            const QRect shown(card->mapTo(&frame, QPoint()), card->size());
            QVERIFY(frame.rect().contains(shown));
            // Staying off the panel's buttons is not enough: with a panel open each toast has to
            // end left of the panel's edge.
            if (slot)
                QVERIFY2(shown.right() < slot->x(), qPrintable(QStringLiteral("a toast reaches x %1 over the panel at %2").arg(shown.right()).arg(slot->x())));
            for (QWidget *control : controls) {
                const QRect place(control->mapTo(&frame, QPoint()), control->size());
                QVERIFY2(!shown.intersects(place), qPrintable(QStringLiteral("a toast at %1,%2 covers %3").arg(shown.x()).arg(shown.y()).arg(control->metaObject()->className())));
            }
        }
        testshots::shoot(&frame, QStringLiteral("toasts-beside-") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
    }

    // A window too narrow for the toasts beside an open panel: they stay in the corner, and while the
    // pointer is near they move to the farthest corner, so every control of the panel can be reached.
    void toastsGiveWayInANarrowWindow_data()
    {
        // The panel takes 420 px, so the rows leave 350, 280 and 180 px beside it; the toasts fit
        // only into the first.
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("crowded");
        QTest::newRow("770, room beside the panel") << QSize(770, 720) << false;
        QTest::newRow("700") << QSize(700, 720) << true;
        QTest::newRow("600") << QSize(600, 600) << true;
    }
    void toastsGiveWayInANarrowWindow()
    {
        QFETCH(QSize, size);
        QFETCH(bool, crowded);
        QWidget frame;
        frame.resize(size);
        auto *slot = new QWidget(&frame);
        slot->setProperty("sidePanel", true);
        slot->setGeometry(size.width() - 420, 0, 420, size.height());
        QList<QWidget *> controls;
        for (int y = 20; y + 40 < size.height(); y += 60) {
            auto *button = new QPushButton(QStringLiteral("Настройка %1").arg(y), slot);
            button->setGeometry(20, y, 380, 36);
            controls << button;
        }
        auto *send = new QPushButton(QStringLiteral("Отправить"), &frame);
        // A control outside the panel, in the bottom-left corner: the toasts have to clear it as
        // well when the pointer goes there.
        send->setGeometry(16, size.height() - 52, 100, 36);
        controls << send;
        Notices notices(nullptr);
        auto *overlay = new NoticeOverlay(&frame, &notices);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        // The pointer is parked at the top middle before the posts, away from the toasts' corner,
        // so that the geometry recorded below is their resting place.
        QCursor::setPos(frame.mapToGlobal(QPoint(size.width() / 2, 4)));
        for (int i = 1; i <= 3; ++i)
            notices.post(QStringLiteral("p1"), QStringLiteral("Альфа"), NoticeKind::tasks, QStringLiteral("Задача %1 на ревью").arg(i));
        QCOMPARE(overlay->cards().size(), 3);
        QCOMPARE(overlay->crowded(), crowded);
        const QRect corner = overlay->geometry();
        // Crowded, they stay in the window's corner; else they cover no control from the start.
        if (crowded)
            QVERIFY(frame.width() - corner.right() < 16);
        // Reads the cards' places anew at each call, because the toasts move while the loop waits.
        const auto covered = [&](const QWidget *control) {
            const QRect place(control->mapTo(&frame, QPoint()), control->size());
            for (NoticeCard *card : overlay->cards())
                if (QRect(card->mapTo(&frame, QPoint()), card->size()).intersects(place))
                    return true;
            return false;
        };
        int coveredBefore = 0;
        for (QWidget *control : controls) {
            coveredBefore += covered(control) ? 1 : 0;
            QCursor::setPos(control->mapToGlobal(control->rect().center()));
            // The wait gives the toasts time to react to the pointer. The cast holds because only
            // push buttons were added to the list.
            QTRY_VERIFY2(!covered(control), qPrintable(QStringLiteral("the toasts stay over «%1»").arg(static_cast<QPushButton *>(control)->text())));
        }
        // In a crowded window at least one control must have been covered, and with room beside
        // the panel none; otherwise the moves above would prove nothing.
        QCOMPARE(coveredBefore > 0, crowded);
        // The pointer gone, they are back in their corner.
        QCursor::setPos(frame.mapToGlobal(QPoint(size.width() / 2, 4)));
        QTRY_COMPARE(overlay->geometry(), corner);
        testshots::shoot(&frame, QStringLiteral("toasts-narrow-") + QString::number(size.width()));
    }

    void noticesScreenFiltersAndReads()
    {
        // An unknown stored filter falls back to the empty one, which shows everything.
        testenv::awaitVoid(AppSettings::instance()->setNoticeFilter(QStringLiteral("bogus")));
        // A service of its own over an empty stored history: the earlier tests' services write theirs
        // when they go, and the shared one's reset is written only a moment later.
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setNoticeHistory(QString())));
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setNoticeCounters(QString())));
        Notices notices(nullptr);
        NoticesScreen screen(&notices);
        screen.resize(420, 700);
        screen.show();
        QCOMPARE(screen.filter(), QString());
        QCOMPARE(screen.emptyLabel()->text(), QStringLiteral("Уведомлений пока нет"));
        QVERIFY(!screen.readAllButton()->isEnabled());

        notices.post(QStringLiteral("p1"), QStringLiteral("Альфа"), NoticeKind::infraErrors, QStringLiteral("Упал job"));
        // The last option marks this coding notice as an error, so the errors filter finds it
        // beside the infrastructure one: two of three.
        notices.post(QStringLiteral("p1"), QStringLiteral("Альфа"), NoticeKind::coding, QStringLiteral("Ошибка"),
                     NoticeOptions{QString(), QString(), true});
        notices.post(QStringLiteral("p1"), QStringLiteral("Альфа"), NoticeKind::tasks, QStringLiteral("Ревью"));
        QCOMPARE(screen.title(), QStringLiteral("Уведомления · 3"));
        QVERIFY(screen.readAllButton()->isEnabled());
        QCOMPARE(screen.model().rowCount(), 3);

        screen.chooseFilter(QStringLiteral("errors"));
        QCOMPARE(screen.model().rowCount(), 2);
        QCOMPARE(AppSettings::instance()->noticeFilter(), QStringLiteral("errors"));
        // No notice of this kind was posted; the text for an empty filter result differs from the
        // one for an empty history.
        screen.chooseFilter(QStringLiteral("standup"));
        QVERIFY(screen.emptyLabel()->isVisible());
        QCOMPARE(screen.emptyLabel()->text(), QStringLiteral("Под этот фильтр ничего нет"));
        screen.chooseFilter(QString());

        // Opening an entry with a project reads it and closes the panel.
        NoticesPanel::instance().open();
        const QRect first = screen.list()->visualRect(screen.model().index(0, 0));
        // A list view takes its mouse events on the viewport, and visualRect() is in the
        // viewport's coordinates.
        QTest::mouseClick(screen.list()->viewport(), Qt::LeftButton, {}, first.center());
        QCOMPARE(screen.title(), QStringLiteral("Уведомления · 2"));
        QVERIFY(!NoticesPanel::instance().isOpen());
        screen.readAllButton()->click();
        QCOMPARE(screen.title(), QStringLiteral("Уведомления"));
        QVERIFY(!screen.readAllButton()->isEnabled());
    }

    // An entry of an earlier day shows its time whole: the label with its date is wider than a time of day.
    void anEarlierDaysTimeIsWhole_data()
    {
        QTest::addColumn<int>("daysLater");
        // From 2 March 2026 one day leads to 3 March and 400 days to 6 April 2027, so the second
        // row also crosses a year.
        QTest::newRow("yesterday") << 1;
        QTest::newRow("another year") << 400;
    }
    void anEarlierDaysTimeIsWhole()
    {
        QFETCH(int, daysLater);
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setNoticeHistory(QString())));
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setNoticeFilter(QString())));
        Notices notices(nullptr);
        const QDateTime posted(QDate(2026, 3, 2), QTime(18, 34));
        QDateTime now = posted;
        // The clock reads the local variable by reference, so the test moves time by assigning to
        // it: the notice is posted at the old time and the screen is built at the later one.
        notices.limits().clock = [&now] { return now; };
        notices.post(QStringLiteral("p1"), QStringLiteral("Альфа"), NoticeKind::tasks, QStringLiteral("Замечания"));
        now = posted.addDays(daysLater);
        NoticesScreen screen(&notices);
        screen.resize(420, 700);
        screen.show();
        QCOMPARE(screen.model().rowCount(), 1);

        const QModelIndex index = screen.model().index(0, 0);
        QStyleOptionViewItem option;
        option.initFrom(screen.list());
        const int width = 420;
        const int height = screen.list()->itemDelegate()->sizeHint(option, index).height();
        option.rect = QRect(0, 0, width, height);
        QImage tile(width, height, QImage::Format_ARGB32_Premultiplied);
        tile.fill(Qt::transparent);
        {
            // The painter has a scope of its own, so it is finished before the pixels are read.
            QPainter painter(&tile);
            screen.list()->itemDelegate()->paint(&painter, option, index);
        }
        // The time stands right-aligned at the tile's margin (16 px) on the first line: its ink reaches as
        // far left as its text is wide.
        QFont meta = option.font;
        // Turns 11.5 px into points at 96 dpi, 8.625 pt. The measure holds only while this equals
        // the font the delegate uses for the time.
        meta.setPointSizeF(11.5 * 72.0 / 96.0);
        const QFontMetrics metrics(meta);
        const QString time = noticeTime(posted, now);
        // Where the text must begin if it is whole: a label 90 px wide would start at 420 - 16 -
        // 90 = 314.
        const int timeLeft = width - 16 - metrics.horizontalAdvance(time);
        // Starts at the width itself, which is past the last pixel, so a tile with no ink in the
        // scanned area fails the check below.
        int leftmost = width;
        for (int y = 12; y < 12 + metrics.lineSpacing(); ++y)
            for (int x = width / 2; x < width; ++x)
                if (qAlpha(tile.pixel(x, y)) > 0)
                    leftmost = std::min(leftmost, x);
        // The 3 px allow for the empty edge of the first glyph; a shortened label, still
        // right-aligned, would begin further right and fail.
        QVERIFY2(leftmost <= timeLeft + 3, qPrintable(QStringLiteral("«%1» starts at %2, its text needs %3").arg(time).arg(leftmost).arg(timeLeft)));
    }

    // At midnight today's times become yesterday's, wider: the tiles are laid out again for them.
    void midnightLaysTheTilesOutAgain()
    {
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setNoticeHistory(QString())));
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setNoticeFilter(QString())));
        Notices notices(nullptr);
        // Half a second before midnight; the two seconds added below make it 00:00:01.500 on 3
        // March.
        QDateTime now(QDate(2026, 3, 2), QTime(23, 59, 59, 500));
        notices.limits().clock = [&now] { return now; };
        NoticesScreen screen(&notices);
        notices.post(QStringLiteral("p1"), QStringLiteral("Альфа"), NoticeKind::tasks, QStringLiteral("Замечания"));
        // Attached after the post, so the reset must come from the screen noticing the new day and
        // not from the added notice.
        QSignalSpy reset(&screen.model(), &QAbstractItemModel::modelReset);
        now = now.addSecs(2);
        QTRY_VERIFY_WITH_TIMEOUT(!reset.isEmpty(), 5000);
    }

    // Each panel whole at its width beside the page of the window, with demo-length content: the
    // revealed bench choice, unread notices of projects with long names and two-line texts.
    void panelsWholeInTheWindow_data()
    {
        QTest::addColumn<QString>("panel");
        QTest::newRow("settings") << QStringLiteral("settings");
        QTest::newRow("notices") << QStringLiteral("notices");
    }
    void panelsWholeInTheWindow()
    {
        QFETCH(QString, panel);
        // The stored flag outlasts this row, so it is switched off again at the end.
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setBenchVisible(true)));
        const QString longName = QStringLiteral("Портал закупок областной клинической больницы № 2");
        Notices::instance().post(QStringLiteral("p1"), longName, NoticeKind::infraErrors,
                                 QStringLiteral("Упал job сборки образа backend-api на этапе тестов"),
                                 NoticeOptions{QStringLiteral("pytest: 3 теста не прошли\nсм. журнал задания"), QString(), true});
        // More than the panel's height holds, so the list scrolls.
        for (int i = 1; i <= 12; ++i)
            Notices::instance().post(QStringLiteral("p2"), QStringLiteral("Склад"), NoticeKind::tasks,
                                     QStringLiteral("Ревью эпика %1").arg(i));
        QWidget window;
        auto *layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *host = new SettingsHost(new QLabel(QStringLiteral("страница")));
        layout->addWidget(host);
        window.setFixedSize(layoutcheck::windowSize);
        window.show();
        if (panel == QLatin1String("settings"))
            SettingsPanel::instance().open();
        else
            NoticesPanel::instance().open();
        // Both panels have the same width, and the layout is checked only when the slide has
        // reached it.
        QTRY_COMPARE(host->panelSlot()->width(), 420);
        LAYOUT_CHECK(&window, layoutcheck::windowSize, panel);
        if (panel == QLatin1String("settings")) {
            // The critic's section shows that it opens, and that it is open.
            QToolButton *critic = nullptr;
            for (QToolButton *button : window.findChildren<QToolButton *>())
                if (button->text() == QStringLiteral("Независимый критик Codex"))
                    critic = button;
            QVERIFY(critic);
            QVERIFY(!critic->icon().isNull());
            QVERIFY(critic->toolButtonStyle() != Qt::ToolButtonTextOnly);
            const qint64 closed = critic->icon().cacheKey();
            critic->click();
            QVERIFY(critic->icon().cacheKey() != closed);
        }
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setBenchVisible(false)));
    }
};

TRELK_TEST_MAIN(TestPanels)
#include "test_panels.moc"
