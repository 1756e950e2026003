#include "ui/express/express_journal_dialog.h"
#include "ui/express/express_journal_state.h"

#include "core/app_settings.h"
#include "demo_journal.h"
#include "fake_platform.h"
#include "layout_check.h"
#include "screenshots.h"
#include "shown_widgets.h"
#include "test_env.h"
#include "ui_stall.h"
#include "ui/common/app_style.h"
#include "ui/common/bounded_text_view.h"
#include "ui/common/navigator.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>

#include <memory>

namespace {

const QString journalPath = QStringLiteral("/api/projects/p1/express/versions/3/journal");
const QString turnId = QStringLiteral("0b6f2c1e-5d4a-4e7b-9c3f-2a1d8e6f4b10");

Json turnRow(int seq)
{
    return Json{{"seq", seq},
                {"created_at", "2026-12-01 10:" + std::to_string(10 + seq % 50)},
                {"revision", "r2"},
                {"report_md", "Сделано: экран корзины."},
                {"status", {{"current", "Экран корзины"}, {"state", "building"}, {"input_sha", "1a2b3c4"}, {"commit_sha", "5d6e7f8"}}}};
}

Json page(int first, int count, Json asked = nullptr)
{
    Json items = Json::array();
    for (int seq = first; seq < first + count; ++seq)
        items.push_back(turnRow(seq));
    Json reply{{"items", items}};
    if (!asked.is_null())
        reply["clarifications"] = std::move(asked);
    return reply;
}

Json clarifications()
{
    return Json::array({Json{{"created_at", "2026-12-01 11:00"}, {"turn_id", turnId.toStdString()},
                             {"decision", {{"reason", "Оплата картой остаётся в этой версии"}, {"affected_tasks", {"T-3", "T-7"}}}}},
                        Json{{"created_at", "2026-12-01 11:20"}, {"turn_id", turnId.toStdString()}}});
}

QList<QWidget *> visibleNamed(QWidget *root, const QString &name)
{
    QList<QWidget *> found;
    for (QWidget *widget : root->findChildren<QWidget *>(name))
        if (widget->isVisibleTo(root))
            found << widget;
    return found;
}

void tap(QWidget *row)
{
    const QPoint at(row->width() / 2, row->height() / 2);
    QTest::mouseClick(row, Qt::LeftButton, {}, at);
}

} // namespace

class TestExpressJournal : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    std::unique_ptr<QStackedWidget> _window;
    std::unique_ptr<Navigator> _navigator;
    bool _closed = false;

    QDialog *showJournal()
    {
        _closed = false;
        [](Navigator *navigator, bool *closed) -> QCoro::Task<void> {
            auto showing = showExpressJournal(navigator, QStringLiteral("p1"), 3);
            co_await std::move(showing);
            *closed = true;
        }(_navigator.get(), &_closed);
        if (!QTest::qWaitFor([] { return testui::shownDialog(QStringLiteral("express-journal")); }, 5000))
            return nullptr;
        return testui::shownDialog(QStringLiteral("express-journal"));
    }

    static QPushButton *loadControl(QDialog *dialog)
    {
        auto *load = dialog->findChild<QPushButton *>(QStringLiteral("express-journal.load"));
        return load && load->isVisibleTo(dialog) ? load : nullptr;
    }

    static bool idle(QDialog *dialog) { return !dialog->findChild<QWidget *>(QStringLiteral("express-journal.progress"))->isVisibleTo(dialog); }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        QVERIFY(testenv::signedInTo(_platform));
    }

    void init()
    {
        _platform.clearReplies();
        _platform.clearRequests();
        _window = std::make_unique<QStackedWidget>();
        _window->resize(1280, 720);
        _window->show();
        _navigator = std::make_unique<Navigator>(_window.get());
    }

    void cleanup()
    {
        _navigator.reset();
        _window.reset();
    }

    void texts_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("detail");
        QTest::newRow("everything") << json::dump(Json{{"seq", 7}, {"created_at", "2026-12-01 10:00"}, {"revision", "r2"}, {"report_md", "Отчёт"},
                                                       {"status", {{"current", "Экран оплаты"}, {"state", "building"}, {"input_sha", "aaa"},
                                                                   {"commit_sha", "bbb"}, {"note", "Ждёт ответа"}, {"checks", {{"tests", "ok"}}}}}})
                                    << "7 · Экран оплаты" << "2026-12-01 10:00 · идёт сборка"
                                    << "Редакция r2\nGit: aaa → bbb\nЖдёт ответа\n{\"tests\":\"ok\"}\nОтчёт";
        QTest::newRow("no current, no note, checks or report")
            << json::dump(Json{{"seq", 8}, {"created_at", "2026-12-01 10:05"}, {"revision", 4}, {"status", {{"state", "done"}, {"commit_sha", "ccc"}}}})
            << "8 · готово" << "2026-12-01 10:05 · готово" << "Редакция 4\nGit:  → ccc";
        QTest::newRow("planning") << json::dump(Json{{"seq", 1}, {"created_at", "2026-12-01 09:00"}, {"status", {{"state", "planning"}}}})
                                  << "1 · составляется план" << "2026-12-01 09:00 · составляется план" << "Редакция \nGit:  → ";
        QTest::newRow("blocked") << json::dump(Json{{"seq", 2}, {"created_at", "2026-12-01 09:30"}, {"status", {{"current", "T-2"}, {"state", "blocked"}}}})
                                 << "2 · T-2" << "2026-12-01 09:30 · сборка заблокирована" << "Редакция \nGit:  → ";
        QTest::newRow("a state the program does not know") << json::dump(Json{{"seq", 3}, {"created_at", "2026-12-01 09:40"}, {"status", {{"state", "paused_x"}}}})
                                 << "3 · другое состояние" << "2026-12-01 09:40 · другое состояние" << "Редакция \nGit:  → ";
        QTest::newRow("no status") << json::dump(Json{{"seq", 9}, {"created_at", "2026-12-01 10:09"}}) << "9 · " << "2026-12-01 10:09 · "
                                   << "Редакция \nGit:  → ";
    }
    void texts()
    {
        QFETCH(QByteArray, row);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(QString, detail);
        const Json turn = *json::parse(row);
        QCOMPARE(ExpressJournalState::turnTitle(turn), title);
        QCOMPARE(ExpressJournalState::turnSubtitle(turn), subtitle);
        QCOMPARE(ExpressJournalState::turnDetail(turn), detail);
    }

    void clarificationTexts()
    {
        const Json decided = clarifications().at(0);
        const Json waiting = clarifications().at(1);
        QCOMPARE(ExpressJournalState::clarificationLine(decided), QStringLiteral("2026-12-01 11:00 · Оплата картой остаётся в этой версии"));
        QCOMPARE(ExpressJournalState::clarificationLine(waiting), QStringLiteral("2026-12-01 11:20 · Ожидает решения"));
        const Json turn{{"author", "Заказчик"}, {"text", "А оплату картой успеем?"}};
        QCOMPARE(ExpressJournalState::clarificationDetail(turn, decided),
                 QStringLiteral("Заказчик · 2026-12-01 11:00\nА оплату картой успеем?\nРешение: Оплата картой остаётся в этой версии\nЗадачи: T-3, T-7"));
        QCOMPARE(ExpressJournalState::clarificationDetail(Json::object(), waiting), QStringLiteral(" · 2026-12-01 11:20\n"));
    }

    // A turn whose report is 2 MB and whose current step is one long line: the page
    // and an opened turn come without holding the UI thread, with the report's start shown, the row's
    // line bounded, and the rest of the report on demand.
    void megabyteReports()
    {
        std::string report;
        for (int line = 0; report.size() < 2 * 1024 * 1024; ++line)
            report += "Строка отчёта " + std::to_string(line) + ": экран корзины, проверка оплаты картой, тесты прошли.\n";
        Json items = Json::array();
        for (int seq = 1; seq <= 3; ++seq) {
            Json row = turnRow(seq);
            if (seq == 1) {
                row["report_md"] = report;
                row["status"]["current"] = std::string(200000, 'c');
            }
            items.push_back(row);
        }
        _platform.replyJson("GET", journalPath, 200, Json{{"items", items}});
        UiStallMeter meter;
        meter.restart();
        QDialog *dialog = showJournal();
        QVERIFY(dialog);
        QTRY_COMPARE(visibleNamed(dialog, QStringLiteral("express-journal.turn")).size(), 3);
        QCoreApplication::processEvents();
        QVERIFY2(meter.longest() < stallBound(250), qPrintable(QString::number(meter.longest()) + " ms to show the page"));
        QWidget *turn = visibleNamed(dialog, QStringLiteral("express-journal.turn")).first();
        QCOMPARE(turn->findChild<QLabel *>(QStringLiteral("express-journal.turn-title"))->text(),
                 QStringLiteral("1 · ") + QString(396, QLatin1Char('c')) + QChar(0x2026));

        meter.restart();
        tap(turn->findChild<QWidget *>(QStringLiteral("express-journal.turn-toggle")));
        QCoreApplication::processEvents();
        dialog->repaint();
        QVERIFY2(meter.longest() < stallBound(100), qPrintable(QString::number(meter.longest()) + " ms to open the turn"));
        auto *detail = turn->findChild<BoundedTextView *>(QStringLiteral("express-journal.turn-detail"));
        QVERIFY(detail && detail->isVisibleTo(dialog));
        QVERIFY(detail->text().endsWith(QString::fromStdString(report)));
        QVERIFY(detail->shownText().startsWith(QStringLiteral("Редакция r2\nGit: 1a2b3c4 → 5d6e7f8\nСтрока отчёта 0:")));
        QVERIFY(detail->shownLength() <= BoundedTextView::pieceChars);
        QVERIFY(detail->moreButton()->isVisibleTo(dialog));
        const qsizetype first = detail->shownLength();
        detail->moreButton()->click();
        QVERIFY(detail->shownLength() > first);
    }

    // A full page offers more; the next page starts at 50, and a short one ends the list.
    void pagesOfFifty()
    {
        _platform.replyOnce("GET", journalPath, FakeReply::json(200, page(1, 50, clarifications())));
        _platform.replyOnce("GET", journalPath, FakeReply::json(200, page(51, 3)));
        QDialog *dialog = showJournal();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Журнал ходов · v3"));
        QTRY_VERIFY(loadControl(dialog));
        QCOMPARE(loadControl(dialog)->text(), QStringLiteral("Загрузить ещё"));
        QCOMPARE(visibleNamed(dialog, QStringLiteral("express-journal.turn")).size(), 50);
        QVERIFY(!dialog->findChild<QWidget *>(QStringLiteral("express-journal.empty"))->isVisibleTo(dialog));
        auto *group = dialog->findChild<QWidget *>(QStringLiteral("express-journal.clarifications"));
        QVERIFY(group->isVisibleTo(dialog));
        QCOMPARE(group->findChild<QLabel *>(QStringLiteral("express-journal.clarifications-title"))->text(), QStringLiteral("Уточнения и решения · 2"));

        // An opened turn stays open when the next page comes.
        QWidget *firstTurn = visibleNamed(dialog, QStringLiteral("express-journal.turn")).first();
        tap(firstTurn->findChild<QWidget *>(QStringLiteral("express-journal.turn-toggle")));
        QVERIFY(firstTurn->findChild<QWidget *>(QStringLiteral("express-journal.turn-body"))->isVisibleTo(dialog));
        loadControl(dialog)->click();
        QTRY_COMPARE(visibleNamed(dialog, QStringLiteral("express-journal.turn")).size(), 53);
        QTRY_VERIFY(idle(dialog));
        QVERIFY(!loadControl(dialog));
        QVERIFY(firstTurn->findChild<QWidget *>(QStringLiteral("express-journal.turn-body"))->isVisibleTo(dialog));
        const QList<FakeRequest> asked = _platform.requests("GET", journalPath);
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked.at(0).query().queryItemValue(QStringLiteral("offset")), QStringLiteral("0"));
        QCOMPARE(asked.at(1).query().queryItemValue(QStringLiteral("offset")), QStringLiteral("50"));
        QCOMPARE(asked.at(1).query().queryItemValue(QStringLiteral("limit")), QStringLiteral("50"));
        QCOMPARE(visibleNamed(dialog, QStringLiteral("express-journal.turn")).last()->findChild<QLabel *>(QStringLiteral("express-journal.turn-title"))->text(),
                 QStringLiteral("53 · Экран корзины"));

        dialog->findChild<QPushButton *>(QStringLiteral("express-journal.close"))->click();
        QTRY_VERIFY(_closed);
    }

    // Exactly 50 clarifications also offer another page.
    void fiftyClarificationsOfferMore()
    {
        Json many = Json::array();
        for (int n = 0; n < 50; ++n)
            many.push_back(Json{{"created_at", "2026-12-01"}, {"turn_id", turnId.toStdString()}});
        _platform.replyOnce("GET", journalPath, FakeReply::json(200, page(1, 2, many)));
        QDialog *dialog = showJournal();
        QVERIFY(dialog);
        QTRY_VERIFY(loadControl(dialog));
        QCOMPARE(dialog->findChildren<QWidget *>(QStringLiteral("express-journal.clarification")).size(), 50);
    }

    void nothingDeliveredYet()
    {
        _platform.replyJson("GET", journalPath, 200, Json{{"items", Json::array()}, {"clarifications", Json::array()}});
        QDialog *dialog = showJournal();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->findChild<QWidget *>(QStringLiteral("express-journal.empty"))->isVisibleTo(dialog));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("express-journal.empty"))->text(),
                 QStringLiteral("На платформу ещё не доставлены ходы этой версии."));
        QVERIFY(idle(dialog));
        QVERIFY(!loadControl(dialog));
        QVERIFY(!dialog->findChild<QWidget *>(QStringLiteral("express-journal.clarifications"))->isVisibleTo(dialog));
        QVERIFY(!dialog->findChild<QWidget *>(QStringLiteral("express-journal.error"))->isVisibleTo(dialog));
    }

    // A failed page shows its text and "Повторить", which asks for the same page again.
    void aFailedPageIsAskedAgain()
    {
        _platform.replyOnce("GET", journalPath, FakeReply::json(500, Json{{"detail", "Журнал недоступен"}}));
        _platform.replyOnce("GET", journalPath, FakeReply::json(200, Json{{"clarifications", Json::array()}}));
        _platform.replyOnce("GET", journalPath, FakeReply::json(200, page(1, 4)));
        QDialog *dialog = showJournal();
        QVERIFY(dialog);
        QTRY_VERIFY(loadControl(dialog));
        auto *error = dialog->findChild<QLabel *>(QStringLiteral("express-journal.error"));
        QCOMPARE(error->text(), QStringLiteral("Журнал недоступен"));
        QVERIFY(error->textInteractionFlags() & Qt::TextSelectableByMouse);
        QCOMPARE(loadControl(dialog)->text(), QStringLiteral("Повторить"));
        // A reply without its list of turns is a failure too.
        loadControl(dialog)->click();
        QTRY_VERIFY(loadControl(dialog) && idle(dialog));
        QVERIFY(error->isVisibleTo(dialog));
        loadControl(dialog)->click();
        QTRY_COMPARE(visibleNamed(dialog, QStringLiteral("express-journal.turn")).size(), 4);
        QVERIFY(!error->isVisibleTo(dialog));
        for (const FakeRequest &request : _platform.requests("GET", journalPath))
            QCOMPARE(request.query().queryItemValue(QStringLiteral("offset")), QStringLiteral("0"));
    }

    // A turn opens the plan pinned for its revision; a clarification opens the interview turn it came
    // from; a failed read turns the load control into "Повторить".
    void detailDialogs()
    {
        _platform.replyJson("GET", journalPath, 200, page(1, 50, clarifications()));
        _platform.replyJson("GET", QStringLiteral("/api/projects/p1/express/versions/3/revisions/r2"), 200,
                            Json{{"plan_sha", "9f8e7d6"}, {"plan_md", "## Версия 3\n- [ ] T-3 Корзина"}});
        _platform.replyJson("GET", QStringLiteral("/api/projects/p1/interview/turns/") + turnId, 200,
                            Json{{"author", "Заказчик"}, {"text", "А оплату картой успеем?"}});
        QDialog *dialog = showJournal();
        QVERIFY(dialog);
        QTRY_VERIFY(loadControl(dialog));
        QWidget *turn = visibleNamed(dialog, QStringLiteral("express-journal.turn")).first();
        tap(turn->findChild<QWidget *>(QStringLiteral("express-journal.turn-toggle")));
        auto *detail = turn->findChild<BoundedTextView *>(QStringLiteral("express-journal.turn-detail"));
        QCOMPARE(detail->text(), QStringLiteral("Редакция r2\nGit: 1a2b3c4 → 5d6e7f8\nСделано: экран корзины."));
        turn->findChild<QPushButton *>(QStringLiteral("express-journal.open-plan"))->click();
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("express-journal.plan")));
        QDialog *plan = testui::shownDialog(QStringLiteral("express-journal.plan"));
        QCOMPARE(plan->windowTitle(), QStringLiteral("План на коммите 9f8e7d6"));
        QCOMPARE(plan->findChild<QPlainTextEdit *>()->toPlainText(), QStringLiteral("## Версия 3\n- [ ] T-3 Корзина"));
        plan->findChild<QPushButton *>(QStringLiteral("express-journal.plan.close"))->click();
        QTRY_VERIFY(!testui::shownDialog(QStringLiteral("express-journal.plan")));

        tap(dialog->findChild<QWidget *>(QStringLiteral("express-journal.clarifications")));
        const QList<QWidget *> rows = visibleNamed(dialog, QStringLiteral("express-journal.clarification"));
        QCOMPARE(rows.size(), 2);
        tap(rows.first());
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("express-journal.change")));
        QDialog *change = testui::shownDialog(QStringLiteral("express-journal.change"));
        QCOMPARE(change->windowTitle(), QStringLiteral("Уточнение требований"));
        QCOMPARE(change->findChild<QPlainTextEdit *>()->toPlainText(),
                 QStringLiteral("Заказчик · 2026-12-01 11:00\nА оплату картой успеем?\nРешение: Оплата картой остаётся в этой версии\nЗадачи: T-3, T-7"));
        LAYOUT_CHECK(change, change->sizeHint(), QStringLiteral("clarification of the express journal"));
        change->reject();
        QTRY_VERIFY(!testui::shownDialog(QStringLiteral("express-journal.change")));

        _platform.replyJson("GET", QStringLiteral("/api/projects/p1/express/versions/3/revisions/r2"), 404, Json{{"detail", "Редакция не найдена"}});
        turn->findChild<QPushButton *>(QStringLiteral("express-journal.open-plan"))->click();
        QTRY_COMPARE(dialog->findChild<QLabel *>(QStringLiteral("express-journal.error"))->text(), QStringLiteral("Редакция не найдена"));
        QCOMPARE(loadControl(dialog)->text(), QStringLiteral("Повторить"));
        QVERIFY(!testui::shownDialog(QStringLiteral("express-journal.plan")));
    }

    // The demo platform's pages, as `scripts/run-demo.sh` shows them, at the dialog's real size in both
    // themes, with a turn opened and the clarifications shown.
    void demoPagesAtRealSize()
    {
        installDemoJournal(_platform);
        QDialog *dialog = showJournal();
        QVERIFY(dialog);
        QTRY_VERIFY(loadControl(dialog));
        tap(dialog->findChild<QWidget *>(QStringLiteral("express-journal.clarifications")));
        QCOMPARE(visibleNamed(dialog, QStringLiteral("express-journal.clarification")).size(), 3);
        tap(visibleNamed(dialog, QStringLiteral("express-journal.turn")).at(3)->findChild<QWidget *>(QStringLiteral("express-journal.turn-toggle")));
        LAYOUT_CHECK(dialog, dialog->sizeHint(), QStringLiteral("express journal"));
        testshots::shoot(dialog, QStringLiteral("express-journal"));
        loadControl(dialog)->click();
        QTRY_COMPARE(visibleNamed(dialog, QStringLiteral("express-journal.turn")).size(), 100);
        QTRY_VERIFY(loadControl(dialog));
        loadControl(dialog)->click();
        QTRY_COMPARE(visibleNamed(dialog, QStringLiteral("express-journal.turn")).size(), 117);
        QTRY_VERIFY(idle(dialog));
        QVERIFY(!loadControl(dialog));
        QCOMPARE(visibleNamed(dialog, QStringLiteral("express-journal.clarification")).size(), 3);
    }
};

TRELK_TEST_MAIN(TestExpressJournal)
#include "test_express_journal.moc"
