// The journal tab against the fake platform: the two empty texts, pages of 99, 100 and then 40, an
// older page that overlaps a new load, the entry's texts and day headings across midnight with a
// fixed clock, the search's delay, the period chosen, cleared and cancelled, the person kept, the
// query read back, the layout and a long journal's scrolling.
#include "fake_platform.h"
#include "layout_check.h"
#include "round_trip.h"
#include "screenshots.h"
#include "shown_widgets.h"
#include "test_env.h"
#include "ui_stall.h"
#include "ui/admin/journal_screen.h"
#include "ui/admin/journal_screen_state.h"
#include "ui/common/app_style.h"
#include "ui/common/error_notice.h"
#include "ui/common/navigator.h"
#include "ui/projects/project_sections.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>

#include <memory>

namespace {

const QString activityPath = QStringLiteral("/api/projects/p1/activity");

Project journalProject()
{
    Project project;
    project.id = QStringLiteral("p1");
    project.name = QStringLiteral("Магазин");
    return project;
}

// Ids fall by one from firstId, newest first: journalPage(3, 300) holds 300, 299 and 298. Every
// entry carries the same time, so a page made here falls on one day. Tests that care about day
// changes build their own entries instead.
Json journalPage(int count, int firstId, const QString &day = QStringLiteral("2026-03-07T09:15:00Z"))
{
    Json items = Json::array();
    for (int i = 0; i < count; ++i)
        items.push_back(Json{{"id", firstId - i}, {"created_at", day.toStdString()}, {"actor", "Анна"}, {"actor_role", "ba"},
                             {"action", "doc.updated"}, {"label", "обновила документ"}, {"detail", "BRD, раздел 2"}});
    return Json{{"items", items}};
}

// Shortly after local midnight; the entries' times are local times with their offset.
QDateTime fixedNow() { return QDateTime(QDate(2026, 3, 7), QTime(0, 30)); }

std::string localIso(QDate day, QTime time) { return QDateTime(day, time).toString(Qt::ISODate).toStdString(); }

} // namespace

// One fake platform serves the whole run, while the window and navigator are made anew for each
// test. Request counts are therefore exact: init() clears them, and the first journal request a
// test sees is the one its own screen or state makes.
class TestJournalScreen : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    // The navigator works on a raw pointer to this window, so it has to go first. cleanup() resets
    // the two in that order, and the order of these members gives the same result if the object is
    // destroyed with both still set.
    std::unique_ptr<QStackedWidget> _window;
    std::unique_ptr<Navigator> _navigator;

    // Adding the screen to the stacked widget makes the window its parent, so tests use the
    // returned pointer without deleting it. It stays valid until cleanup() resets the window.
    JournalScreen *shown()
    {
        auto *screen = new JournalScreen(journalProject(), _navigator.get());
        _window->addWidget(screen);
        _window->setCurrentWidget(screen);
        return screen;
    }

    // Waits up to ten seconds for the first outcome, either entries or an error, and returns false
    // on a timeout so that QVERIFY can fail the test. It serves for the first load only: once
    // entries are there it returns at once, so later loads are awaited by their request count.
    static bool settled(JournalScreen *screen)
    {
        const bool done = QTest::qWaitFor([screen] { return screen->state()->entries() || !screen->state()->error().isEmpty(); }, 10000);
        testenv::queuedRun();
        return done;
    }

    // Calling last() on an empty list is not allowed, so a journal request must have been made
    // before this is called. The tests wait for the count they expect first, which also makes sure
    // the query read is the newest one.
    QUrlQuery lastQuery() const { return _platform.requests("GET", activityPath).last().query(); }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        QVERIFY(testenv::signedInTo(_platform));
    }

    // The replies are in place before a test builds a screen, because building one is enough to
    // start its load. The two members differ on purpose: one has a numeric id and a full name, the
    // other a string id and just an email.
    void init()
    {
        _platform.clearReplies();
        _platform.clearRequests();
        _platform.replyJson("GET", activityPath, 200, journalPage(3, 300));
        _platform.replyJson("GET", "/api/projects/p1/members", 200,
                            Json{{"items", Json::array({Json{{"id", 7}, {"full_name", "Анна Демидова"}, {"email", "anna@x.ru"}},
                                                        Json{{"id", "u8"}, {"email", "igor@x.ru"}}})}});
        _window = std::make_unique<QStackedWidget>();
        _window->resize(layoutcheck::windowSize);
        _window->show();
        _navigator = std::make_unique<Navigator>(_window.get());
        // The limits are reached through a static call and outlive the screen, so a shortened
        // delay from one test would carry over into the next. Assigning an empty value brings back
        // the defaults.
        JournalScreenState::limits() = {};
    }

    // Qt Test runs this after a failed check as well, so a dialog left open by a test that stopped
    // halfway is closed here. Dialogs go first, while the window and navigator they were opened
    // from still exist.
    void cleanup()
    {
        testui::rejectShownDialogs();
        testenv::queuedRun();
        _navigator.reset();
        _window.reset();
        JournalScreenState::limits() = {};
    }

    // The section is created through the registry with no window around it and is never shown. The
    // request that follows proves that creation alone starts the load.
    void theTabIsRegistered()
    {
        ProjectSectionContext context;
        context.project = journalProject();
        std::unique_ptr<QWidget> section(ProjectSections::create(ProjectTab::journal, context));
        QVERIFY(qobject_cast<JournalScreen *>(section.get()));
        QVERIFY(_platform.waitForRequests("GET", activityPath, 1));
    }

    void emptyTexts_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("text");
        QTest::newRow("no filter") << "" << "В журнале пока пусто";
        QTest::newRow("blanks are no filter") << "   " << "В журнале пока пусто";
        QTest::newRow("a search") << "оплата" << "По фильтру ничего не нашлось";
    }
    void emptyTexts()
    {
        QFETCH(QString, search);
        QFETCH(QString, text);
        // Set before the screen exists, so the search waits 10 ms in place of the default delay
        // and the test needn't sit through it.
        JournalScreenState::limits().debounce = std::chrono::milliseconds(10);
        _platform.replyJson("GET", activityPath, 200, Json{{"items", Json::array()}});
        JournalScreen *screen = shown();
        QVERIFY(settled(screen));
        if (!search.isEmpty()) {
            screen->findChild<QLineEdit *>(QStringLiteral("journal.search"))->setText(search);
            // The first request came from opening the screen, the second from the text. Three
            // blanks also cause a request, but it must go without "q", and the empty text must be
            // the one for a journal with no filter.
            QVERIFY(_platform.waitForRequests("GET", activityPath, 2));
            QCOMPARE(lastQuery().hasQueryItem(QStringLiteral("q")), !search.trimmed().isEmpty());
        }
        QTRY_VERIFY(testui::shownChild<QLabel>(screen, QStringLiteral("journal.empty")));
        QTRY_COMPARE(testui::shownChild<QLabel>(screen, QStringLiteral("journal.empty"))->text(), text);
    }

    void pages_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("older");
        QTest::addColumn<bool>("moreAfterFirst");
        QTest::addColumn<bool>("moreAfterOlder");
        // A full page of 100 is taken as a sign of more, a shorter one as the end. With 99 entries
        // the test stops after the first load, so the last column of this row isn't used.
        QTest::newRow("99: the last page") << 99 << 0 << false << false;
        QTest::newRow("100 then 40") << 100 << 40 << true << false;
        QTest::newRow("100 then 100") << 100 << 100 << true << true;
    }
    void pages()
    {
        QFETCH(int, first);
        QFETCH(int, older);
        QFETCH(bool, moreAfterFirst);
        QFETCH(bool, moreAfterOlder);
        _platform.replyJson("GET", activityPath, 200, journalPage(first, 1000));
        JournalScreen *screen = shown();
        QVERIFY(settled(screen));
        QCOMPARE(screen->state()->hasMore(), moreAfterFirst);
        QCOMPARE(testui::shownChild<QPushButton>(screen, QStringLiteral("journal.more")) != nullptr, moreAfterFirst);
        if (!moreAfterFirst)
            return;
        // The reply is swapped only after the first page has settled, so the next request gets the
        // older ids. For "100 then 40" the first page holds 1000 to 901 and the second 900 to 861.
        _platform.replyJson("GET", activityPath, 200, journalPage(older, 1000 - first));
        // Read before the click, so that the growth of the count can be split later into the new
        // rows and the ones measured again.
        const int measured = screen->delegate()->measured();
        testui::shownChild<QPushButton>(screen, QStringLiteral("journal.more"))->click();
        QVERIFY(_platform.waitForRequests("GET", activityPath, 2));
        // The page is asked for by the oldest id already held, not by an offset: after 1000 to 901
        // the value is 1000 - 100 + 1 = 901, and the reply goes on from 900.
        QCOMPARE(lastQuery().queryItemValue(QStringLiteral("before")), QString::number(1000 - first + 1));
        QTRY_VERIFY(!screen->state()->loadingMore());
        testenv::queuedRun();
        QCOMPARE(screen->state()->entries()->size(), first + older);
        QCOMPARE(screen->list()->model()->rowCount(), first + older);
        // "Показать ещё" lays out the new rows alone: the shown ones keep their measure.
        screen->list()->doItemsLayout();
        testenv::queuedRun();
        // Beside the new rows, at most a few on screen are measured at a width the list had not asked yet.
        const int again = screen->delegate()->measured() - measured - older;
        // Below zero would mean that some new row was never measured. The upper bound, 50 for a
        // first page of 100, fails if the shown rows are all measured again.
        QVERIFY2(again >= 0 && again < first / 2, qPrintable(QString::number(again)));
        QCOMPARE(screen->state()->hasMore(), moreAfterOlder);
        QCOMPARE(testui::shownChild<QPushButton>(screen, QStringLiteral("journal.more")) != nullptr, moreAfterOlder);
    }

    void anOlderPageOverlappingANewLoadIsDropped()
    {
        _platform.replyJson("GET", activityPath, 200, journalPage(100, 1000));
        JournalScreenState state(journalProject());
        QVERIFY(testenv::awaitVoid(state.load()));
        QVERIFY(state.hasMore());
        // The older page is slow and short; the new load comes back first with a full page.
        _platform.replyOnce("GET", activityPath, FakeReply::json(200, journalPage(10, 900)).withDelay(400));
        // One-time replies are used up in order, so the first goes to the older page and this one
        // to the new load.
        _platform.replyOnce("GET", activityPath, FakeReply::json(200, journalPage(100, 5000)));
        auto older = state._more();
        // Waiting for the second request makes sure the older page has taken the slow reply before
        // load() is called. Otherwise the new load could get the short page, and the test would no
        // longer show an overlap.
        QVERIFY(_platform.waitForRequests("GET", activityPath, 2));
        auto fresh = state.load();
        QVERIFY(testenv::awaitVoid(std::move(fresh)));
        QVERIFY(testenv::awaitVoid(std::move(older)));
        QCOMPARE(state.entries()->size(), 100);
        QCOMPARE(json::integer(state.entries()->first(), "id"), 5000);
        // The late page has just 10 entries. Had it been applied, the list would hold 110 entries,
        // or the short page would have ended the paging; the new load's 100 entries from id 5000
        // and its "more" must both stand.
        QVERIFY(state.hasMore());
        QVERIFY(!state.loadingMore());
    }

    // Three steps on one screen: a failed first load shows the notice, a good load removes it, and
    // a failed older page leaves the 100 entries alone, sets no error and keeps the button enabled
    // for another try.
    void aFailedLoadShowsTheErrorAndAFailedPageNothing()
    {
        _platform.replyJson("GET", activityPath, 500, Json{{"error", "Журнал недоступен"}});
        JournalScreen *screen = shown();
        QVERIFY(settled(screen));
        QVERIFY(testui::shownChild<ErrorNotice>(screen, QStringLiteral("journal.error")));
        _platform.replyJson("GET", activityPath, 200, journalPage(100, 1000));
        QVERIFY(testenv::awaitVoid(screen->state()->load()));
        testenv::queuedRun();
        QVERIFY(!testui::shownChild<ErrorNotice>(screen, QStringLiteral("journal.error")));
        _platform.replyJson("GET", activityPath, 502, Json::object());
        QVERIFY(testenv::awaitVoid(screen->state()->_more()));
        testenv::queuedRun();
        QCOMPARE(screen->state()->entries()->size(), 100);
        QVERIFY(screen->state()->error().isEmpty());
        QVERIFY(testui::shownChild<QPushButton>(screen, QStringLiteral("journal.more"))->isEnabled());
    }

    void entryTexts_data()
    {
        QTest::addColumn<Json>("entry");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("clock");
        QTest::newRow("everything") << Json(Json{{"id", 1}, {"created_at", "2026-03-06T21:05:00Z"}, {"actor", "Анна"}, {"actor_role", "ba"},
                                                 {"action", "doc.updated"}, {"label", "обновила документ"}, {"detail", "BRD"}})
                                    << "Анна (бизнес-аналитик) — обновила документ BRD" << "21:05";
        // Each missing part has its own fallback: no actor gives "система", no label gives the
        // action's name, and no detail adds nothing after it. The next row keeps an unknown role
        // as it came and, without a time, leaves the clock empty.
        QTest::newRow("no actor, no label") << Json(Json{{"id", 2}, {"created_at", "2026-03-06T08:00:00Z"}, {"action", "build.done"}})
                                            << "система — build.done" << "08:00";
        QTest::newRow("an unknown role") << Json(Json{{"id", 3}, {"actor", "Олег"}, {"actor_role", "auditor"}, {"label", "вошёл"}})
                                         << "Олег (auditor) — вошёл" << "";
    }
    void entryTexts()
    {
        QFETCH(Json, entry);
        QFETCH(QString, line);
        QFETCH(QString, clock);
        // The fixed clock is handed in as a function. The model is filled directly from the entry,
        // so the texts are checked without a screen or a journal reply.
        JournalScreenState state(journalProject(), &fixedNow);
        JournalModel model;
        model.show({entry}, state);
        QCOMPARE(model.index(0).data(Qt::DisplayRole).toString(), line);
        QCOMPARE(model.index(0).data(JournalModel::clockRole).toString(), clock);
    }

    void dayHeadingsAcrossMidnight()
    {
        JournalScreenState state(journalProject(), &fixedNow);
        const QList<Json> entries{Json{{"id", 5}, {"created_at", localIso(QDate(2026, 3, 7), QTime(0, 10))}},
                                  Json{{"id", 4}, {"created_at", localIso(QDate(2026, 3, 7), QTime(0, 1))}},
                                  Json{{"id", 3}, {"created_at", localIso(QDate(2026, 3, 6), QTime(23, 59))}},
                                  Json{{"id", 2}, {"created_at", localIso(QDate(2026, 3, 5), QTime(12, 0))}},
                                  Json{{"id", 1}, {"created_at", "not a time"}}};
        JournalModel model;
        model.show(entries, state);
        QStringList headings;
        for (int row = 0; row < model.rowCount(); ++row)
            headings << model.index(row).data(JournalModel::headingRole).toString();
        // A heading goes on the first row of each day, so 00:01 gets none under 00:10. Days are
        // calendar days: 23:59 is only 31 minutes before the fixed 00:30, yet it reads "Вчера". An
        // unreadable time gets no heading.
        QCOMPARE(headings, (QStringList{"Сегодня", "", "Вчера", "05.03.26", ""}));
        QCOMPARE(model.index(2).data(JournalModel::clockRole).toString(), QStringLiteral("23:59"));
        QCOMPARE(state._dayLabel(QDateTime(QDate(2025, 12, 31), QTime(12, 0))), QStringLiteral("31.12.25"));
    }

    void fiveKeystrokesOneLoad()
    {
        JournalScreen *screen = shown();
        QVERIFY(settled(screen));
        QElapsedTimer typing;
        typing.start();
        QTest::keyClicks(screen->findChild<QLineEdit *>(QStringLiteral("journal.search")), QStringLiteral("pay m"));
        QVERIFY(_platform.waitForRequests("GET", activityPath, 2));
        // The timer starts before the first key, so slow typing can only lengthen the measured
        // time. A load sent before the delay had passed would fall under the bound.
        QVERIFY(typing.elapsed() >= 400);
        // A blank in a query value goes as "+".
        QCOMPARE(lastQuery().queryItemValue(QStringLiteral("q"), QUrl::FullyEncoded), QStringLiteral("pay+m"));
        // One keystroke more loads once more: by that load, any other the five had asked for has come.
        QTest::keyClicks(screen->findChild<QLineEdit *>(QStringLiteral("journal.search")), QStringLiteral("x"));
        QVERIFY(_platform.waitForRequests("GET", activityPath, 3));
        QVERIFY(testenv::roundTrip(_platform));
        QCOMPARE(_platform.requests("GET", activityPath).size(), 3);
        QCOMPARE(lastQuery().queryItemValue(QStringLiteral("q"), QUrl::FullyEncoded), QStringLiteral("pay+mx"));
    }

    void theQueryCarriesTheFilters()
    {
        JournalScreen *screen = shown();
        QVERIFY(settled(screen));
        // The members come in a reply of their own, so the box is waited for: the two people and
        // one more item.
        QTRY_COMPARE(screen->findChild<QComboBox *>(QStringLiteral("journal.user"))->count(), 3);
        screen->findChild<QPushButton *>(QStringLiteral("journal.group.git"))->click();
        screen->findChild<QPushButton *>(QStringLiteral("journal.group.chat"))->click();
        screen->state()->setUser(QStringLiteral("7"));
        screen->state()->setPeriod(std::pair(QDate(2026, 2, 3), QDate(2026, 2, 17)));
        // One request from opening and one for each of the four changes: two groups, the person
        // and the period. Only the fifth carries all the filters, so reading the query sooner
        // would miss the last of them.
        QVERIFY(_platform.waitForRequests("GET", activityPath, 5));
        const QUrlQuery query = lastQuery();
        QCOMPARE(query.queryItemValue(QStringLiteral("groups"), QUrl::FullyDecoded), QStringLiteral("git,chat"));
        QCOMPARE(query.queryItemValue(QStringLiteral("user")), QStringLiteral("7"));
        // The local days' bounds, sent in UTC.
        QCOMPARE(query.queryItemValue(QStringLiteral("since"), QUrl::FullyDecoded),
                 QDate(2026, 2, 3).startOfDay().toUTC().toString(Qt::ISODateWithMs));
        // The upper bound is the start of the day after the last chosen one. A period ending on 17
        // February sends the start of the 18th, so the whole of the 17th is inside it.
        QCOMPARE(query.queryItemValue(QStringLiteral("until"), QUrl::FullyDecoded),
                 QDate(2026, 2, 18).startOfDay().toUTC().toString(Qt::ISODateWithMs));
        QTRY_COMPARE(screen->findChild<QPushButton *>(QStringLiteral("journal.period"))->text(), QStringLiteral("03.02 — 17.02"));
        QCOMPARE(screen->findChild<QComboBox *>(QStringLiteral("journal.user"))->currentText(), QStringLiteral("Анна Демидова"));
        QVERIFY(screen->state()->_filtered());
    }

    void thePeriodPicker()
    {
        JournalScreen *screen = shown();
        QVERIFY(settled(screen));
        auto *period = screen->findChild<QPushButton *>(QStringLiteral("journal.period"));
        period->click();
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("date-range-picker")));
        // Rejecting must leave the period alone and ask for nothing. That is checked further down
        // by the count, which stays at two: the opening and the chosen period.
        testui::shownDialog(QStringLiteral("date-range-picker"))->reject();
        period->click();
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("date-range-picker")));
        QDialog *dialog = testui::shownDialog(QStringLiteral("date-range-picker"));
        auto *calendar = dialog->findChild<QCalendarWidget *>();
        const QDate today = QDate::currentDate();
        // The later day is clicked first and the earlier one second, yet the period must come out
        // in order, from two days ago to today.
        Q_EMIT calendar->clicked(today);
        Q_EMIT calendar->clicked(today.addDays(-2));
        dialog->findChild<QPushButton *>(QStringLiteral("date-range-picker.choose"))->click();
        QVERIFY(_platform.waitForRequests("GET", activityPath, 2));
        // The chosen period's load went out after the refused picker, so a load the refusal asked for has come.
        QVERIFY(testenv::roundTrip(_platform));
        QCOMPARE(_platform.requests("GET", activityPath).size(), 2);
        QCOMPARE(screen->state()->period(), std::optional(std::pair(today.addDays(-2), today)));
        auto *clear = testui::shownChild<QToolButton>(screen, QStringLiteral("journal.period.clear"));
        QTRY_VERIFY(clear = testui::shownChild<QToolButton>(screen, QStringLiteral("journal.period.clear")));
        clear->click();
        QVERIFY(_platform.waitForRequests("GET", activityPath, 3));
        QVERIFY(!screen->state()->period());
        QTRY_COMPARE(period->text(), QStringLiteral("Период"));
    }

    void aPersonIsKeptWhileListed()
    {
        JournalScreenState state(journalProject());
        QTRY_COMPARE(state.members().size(), 2);
        state.setUser(QStringLiteral("u8"));
        QCOMPARE(state.shownUser(), QStringLiteral("u8"));
        state.setUser(QStringLiteral("gone"));
        // A person who isn't among the members is not shown as chosen, but the filter itself stays
        // set, as the next check confirms. The wait for the members above matters, since "u8" has
        // to be listed to be shown.
        QCOMPARE(state.shownUser(), QString());
        QVERIFY(state._filtered());
    }

    void layout()
    {
        // A full page, so the button for older entries is part of the layout that is checked and
        // of the picture.
        _platform.replyJson("GET", activityPath, 200, journalPage(100, 1000));
        JournalScreen *screen = shown();
        QVERIFY(settled(screen));
        LAYOUT_CHECK(_window.get(), layoutcheck::windowSize, QStringLiteral("journal"));
        testshots::shoot(_window.get(), QStringLiteral("journal-screen"));
    }

    void aLongJournalScrolls()
    {
        // Ten thousand entries as a hundred pages already read.
        Json items = journalPage(10000, 20000)["items"];
        _platform.replyJson("GET", activityPath, 200, Json{{"items", items}});
        JournalScreen *screen = shown();
        QVERIFY(settled(screen));
        QListView *list = screen->list();
        QCOMPARE(list->model()->rowCount(), 10000);
        QScrollBar *bar = list->verticalScrollBar();
        // The range is known only after the list has laid out its rows. With a maximum of 0 each
        // step would set the same position, and the timing would measure no scrolling.
        QTRY_VERIFY(bar->maximum() > 0);
        // What a scroll and its paint cost the screen, not the time the thread stood waiting for a core.
        WorkTimer frames;
        qint64 slowest = 0;
        for (int step = 1; step <= 20; ++step) {
            frames.start();
            // Multiplying before dividing keeps the steps even in whole numbers: with a maximum of
            // 4000 the first step goes to 200 and the last exactly to the end.
            bar->setValue(bar->maximum() * step / 20);
            // repaint() paints at once, inside the measured time. With update() the painting would
            // wait for the event loop and fall outside it.
            list->viewport()->repaint();
            slowest = std::max(slowest, frames.elapsed());
        }
        // The slowest of the twenty steps is judged, not their average, so a single long stall
        // fails the test.
        QVERIFY2(slowest < 50, qPrintable(QString::number(slowest)));
    }
};

TRELK_TEST_MAIN(TestJournalScreen)
#include "test_journal_screen.moc"
