/*
 * Feeds canned HTTP replies to the repository panel and the merge request dialog, then checks what
 * they show and what they post back. init() clears the fake platform and registers defaults before
 * each test; the test adds its own replies and only then opens the panel with pushPanel() or the
 * dialog with showRequest(), because both read the platform as they open. Widgets are found by
 * object name and texts are compared literally, so renaming a widget or rewording a label in the
 * UI has to be repeated here. Most checks poll, since replies arrive through the event loop.
 */
#include "ui/repo_sync/merge_request_dialog.h"

#include "core/app_settings.h"
#include "fake_platform.h"
#include "layout_check.h"
#include "screenshots.h"
#include "repo_screen_fixture.h"
#include "shown_widgets.h"
#include "test_env.h"
#include "ui/common/app_style.h"
#include "ui/common/elided_label.h"
#include "ui/common/navigator.h"
#include "ui/repo_sync/repo_panel.h"
#include "ui/repo_sync/repo_panel_state.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QMap>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// Project p1 and number 7 are also what showRequest() opens and what request() reports, so the
// three have to change together.
const QString requestPath = QStringLiteral("/api/projects/p1/merge-requests/7");

// Builds the platform's reply for one request. The default author id equals the user id stored in
// initTestCase(), which makes the signed-in user the author; pass another id to look at somebody
// else's request.
Json request(const QString &status, const QString &authorId = QStringLiteral("u-author"), const QString &verdict = QStringLiteral("warnings"))
{
    // The second entry of comments is a plain string, so each dialog opened on this reply also has
    // to get past a malformed comment.
    return Json{{"number", 7},
                {"title", "Вход по коду"},
                {"status", status.toStdString()},
                {"source_branch", "me/login"},
                {"target_branch", "local"},
                {"author", "Аня"},
                {"author_id", authorId.toStdString()},
                {"description", "Добавлен вход по одноразовому коду."},
                {"review", {{"verdict", verdict.toStdString()}, {"summary_md", "Нет проверки срока кода."}}},
                {"diff_stat", " app/login.cpp | 12 +++++-"},
                {"comments", Json::array({Json{{"author", "Лид"}, {"body", "Добавь проверку срока"}}, Json("не объект")})}};
}

} // namespace

// Members used here without a declaration, such as _platform, _navigator, _settings and _window,
// come from RepoScreenTest. The helper below is private to the class and is not a slot, so Qt Test
// does not run it as a test.
class TestMergeRequests : public RepoScreenTest {
    Q_OBJECT

    QDialog *showRequest(bool canLead, bool *closed = nullptr)
    {
        // The dialog's task ends only when the dialog closes, so it runs in a coroutine that
        // nobody waits for while the test goes on. The lambda takes its values as parameters on
        // purpose: parameters are copied into the coroutine frame, whereas captures would die with
        // the temporary lambda at the end of this statement.
        [](Navigator *n, bool canLead, bool *closed) -> QCoro::Task<void> {
            auto showing = showMergeRequestDialog(n, Project{.id = QStringLiteral("p1")}, 7, canLead);
            co_await std::move(showing);
            // Reached only after the dialog has finished. The flag belongs to the calling test, so
            // a test that passes one has to wait for it before returning.
            if (closed)
                *closed = true;
        }(_navigator.get(), canLead, closed);
        // Null after five seconds without a dialog; callers check the result with QVERIFY before
        // using it.
        if (!QTest::qWaitFor([] { return testui::shownDialog(QStringLiteral("merge-request")); }, 5000))
            return nullptr;
        // The window can be up before its content. Either the review label or the error label
        // marks the end of the first read; the result of the wait is dropped, so a dialog with
        // neither is still returned and the caller's own checks fail.
        QDialog *dialog = testui::shownDialog(QStringLiteral("merge-request"));
        (void)QTest::qWaitFor([dialog] { return dialog->findChild<QLabel *>(QStringLiteral("merge-request.review")) ||
                                          dialog->findChild<QLabel *>(QStringLiteral("merge-request.error")); }, 5000);
        return dialog;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(signIn());
        // Decides who counts as the author in the dialog tests: a request with this author_id is
        // the user's own.
        QVERIFY(testenv::awaitVoid(_settings->setUserId(QStringLiteral("u-author"))));
    }

    // Defaults for each test: an existing gitea repository and no connection data. A test changes
    // one by registering the same path again before it opens the panel.
    void init()
    {
        forgetPlatform();
        _platform.replyJson("GET", repoPath, 200, Json{{"exists", true}, {"provider", "gitea"}});
        _platform.replyJson("GET", QStringLiteral("/api/projects/p1/repo/flow"), 200, Json::object());
        _platform.replyJson("GET", QStringLiteral("/api/projects/p1/repo/connect"), 404, Json::object());
        // With an empty sync directory the project has no folder, which
        // openingARequestWithoutAFolderOnlySaysSo() depends on.
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(QStringLiteral("p1"), QString())));
        showWindow();
    }

    void cleanup() { closeWindow(); }

    // Covers the split into unfinished and finished requests, the fallback for unknown values and
    // the folding of the finished ones.
    void theListSplitsOpenAndFinishedRequests()
    {
        Json items = Json::array();
        // "odd" is not a known verdict and has to appear unchanged in the subtitle instead of
        // being dropped.
        items.push_back(Json{{"number", 1}, {"title", "Первый"}, {"status", "open"}, {"source_branch", "me/a"}, {"target_branch", "local"},
                             {"author", "Аня"}, {"review", {{"verdict", "odd"}}}});
        // An entry that is not an object must be skipped without losing those after it.
        items.push_back(Json("не запрос"));
        // An unknown status counts as unfinished and is shown as it came. With no review in the
        // reply, the subtitle ends after the author.
        items.push_back(Json{{"number", 2}, {"title", "Второй"}, {"status", "waiting"}, {"source_branch", "me/b"}, {"target_branch", "local"},
                             {"author", "Боря"}});
        // n runs from 0 to 30, so 16 requests are closed and 15 merged; both kinds go under the
        // finished button.
        for (int n = 0; n < 31; ++n)
            items.push_back(Json{{"number", 100 + n}, {"title", "Старый"}, {"status", n % 2 ? "merged" : "closed"}});
        _platform.replyJson("GET", mergePath, 200, Json{{"items", items}, {"can_lead", true}});
        RepoPanel *panel = pushPanel();
        QTRY_VERIFY(panel->state()->merge().has_value());
        QTRY_VERIFY(panel->findChild<QWidget *>(QStringLiteral("repo.merge-requests")));
        // Searches afresh on each call, because a rebuild of the panel replaces the tiles and a
        // stored list would point to deleted buttons.
        auto tiles = [panel] {
            QList<QPushButton *> shown;
            for (QPushButton *tile : panel->findChildren<QPushButton *>(QStringLiteral("repo.merge-request")))
                shown << tile;
            return shown;
        };
        QCOMPARE(tiles().size(), 2);
        QCOMPARE(tiles().at(1)->findChild<QLabel *>(QStringLiteral("repo.merge-request.status"))->text(), QStringLiteral("waiting"));
        QCOMPARE(tiles().at(0)->findChild<QLabel *>(QStringLiteral("repo.merge-request.status"))->text(), QStringLiteral("ждёт ведущего"));
        QCOMPARE(tiles().at(0)->findChild<ElidedLabel *>(QStringLiteral("repo.merge-request.subtitle"))->fullText(),
                 QStringLiteral("me/a → local · Аня · ИИ: odd"));
        QCOMPARE(tiles().at(1)->findChild<ElidedLabel *>(QStringLiteral("repo.merge-request.subtitle"))->fullText(), QStringLiteral("me/b → local · Боря"));
        QCOMPARE(tiles().at(0)->findChild<ElidedLabel *>(QStringLiteral("repo.merge-request.title"))->fullText(), QStringLiteral("!1 Первый"));
        // The reply names no my_branch, so there is nothing to open a request from, even for a
        // lead.
        QVERIFY(!panel->findChild<QPushButton *>(QStringLiteral("repo.merge-request.new")));
        QCOMPARE(panel->findChild<QLabel *>(QStringLiteral("repo.merge-requests.empty")), nullptr);
        auto *finished = panel->findChild<QPushButton *>(QStringLiteral("repo.merge-requests.finished"));
        QCOMPARE(finished->text(), QStringLiteral("Закрытые и слитые (31)"));
        LAYOUT_CHECK(_window.get(), layoutcheck::windowSize, QStringLiteral("repository panel, merge requests"));
        // The theme changes of the check rebuild the panel.
        QTRY_VERIFY(panel->findChild<QPushButton *>(QStringLiteral("repo.merge-requests.finished")));
        // Looked up again, because the rebuild may have deleted the button that finished points
        // to.
        panel->findChild<QPushButton *>(QStringLiteral("repo.merge-requests.finished"))->click();
        // The 2 unfinished tiles plus 30 of the 31 finished ones: the unfolded list is capped,
        // while the button's label counts them all.
        QTRY_COMPARE(tiles().size(), 32);
        LAYOUT_CHECK(_window.get(), QSize(700, 720), QStringLiteral("repository panel, finished requests, narrow"));
    }

    // The text depends on the user's own branch first. Without one it names the branch the work
    // goes to, which follows from the provider: local for gitea, main for plain git.
    void theEmptyListNamesWhereTheWorkGoes_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("myBranch");
        QTest::addColumn<QString>("text");
        QTest::newRow("own branch") << "gitea" << "me/work"
                                    << "Запросов нет. Работа идёт в me/work — когда будет готово, откройте запрос, его посмотрит ведущий.";
        QTest::newRow("gitea, no branch") << "gitea" << "" << "Запросов нет. Вы работаете прямо в local — запросы открывают разработчики из своих веток.";
        QTest::newRow("other, no branch") << "git" << "" << "Запросов нет. Вы работаете прямо в main — запросы открывают разработчики из своих веток.";
    }

    void theEmptyListNamesWhereTheWorkGoes()
    {
        QFETCH(QString, provider);
        QFETCH(QString, myBranch);
        QFETCH(QString, text);
        _platform.replyJson("GET", repoPath, 200, Json{{"exists", true}, {"provider", provider.toStdString()}});
        _platform.replyJson("GET", mergePath, 200, Json{{"items", Json::array()}, {"my_branch", myBranch.toStdString()}});
        RepoPanel *panel = pushPanel();
        QTRY_VERIFY(panel->findChild<QLabel *>(QStringLiteral("repo.merge-requests.empty")));
        QCOMPARE(panel->findChild<QLabel *>(QStringLiteral("repo.merge-requests.empty"))->text(), text);
        // The button for a new request exists exactly when the platform reports a branch of the
        // user's own.
        QCOMPARE(bool(panel->findChild<QPushButton *>(QStringLiteral("repo.merge-request.new"))), !myBranch.isEmpty());
    }

    void openingARequestWithoutAFolderOnlySaysSo()
    {
        _platform.replyJson("GET", mergePath, 200, Json{{"items", Json::array()}, {"my_branch", "me/work"}});
        RepoPanel *panel = pushPanel();
        QTRY_VERIFY(panel->findChild<QPushButton *>(QStringLiteral("repo.merge-request.new")));
        QStringList messages;
        // Connected before the click, or a message sent at once would be missed.
        connect(panel->state(), &RepoPanelState::message, this, [&](const QString &note) { messages << note; });
        panel->findChild<QPushButton *>(QStringLiteral("repo.merge-request.new"))->click();
        QTRY_COMPARE(messages, QStringList{QStringLiteral("Сначала выберите папку проекта синхронизацией")});
        // Checked after the message has arrived, so the click has been handled by now and an
        // absent form is a real result.
        QVERIFY(!testui::shownDialog(QStringLiteral("merge-request-new")));
        QCOMPARE(_platform.requestCount("POST", mergePath), 0);
    }

    // Each row gives status, author and role with the buttons expected from left to right; the
    // order is compared too. A finished request leaves only the close button, whatever the role.
    void theDialogOffersWhatTheUserMayDo_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("author");
        QTest::addColumn<bool>("canLead");
        QTest::addColumn<QStringList>("buttons");
        const QString close = QStringLiteral("Закрыть окно");
        QTest::newRow("neither, open") << "open" << "u-other" << false << QStringList{close};
        QTest::newRow("neither, merged") << "merged" << "u-other" << false << QStringList{close};
        QTest::newRow("author, open") << "open" << "u-author" << false << QStringList{"Закрыть без слияния", close};
        // "waiting" is unknown to the dialog and is treated as unfinished, so the lead keeps all
        // decisions.
        QTest::newRow("lead, unknown status") << "waiting" << "u-other" << true
                                              << QStringList{"Закрыть без слияния", "Вернуть на доработку", "Одобрить и слить", close};
        // The only row with the agent button: the request was returned for rework and belongs to
        // the user.
        QTest::newRow("author and lead, rework") << "rework" << "u-author" << true
                                                 << QStringList{"Передать замечания агенту", "Закрыть без слияния", "Вернуть на доработку",
                                                                "Одобрить и слить", close};
        QTest::newRow("lead, finished") << "closed" << "u-other" << true << QStringList{close};
    }

    void theDialogOffersWhatTheUserMayDo()
    {
        QFETCH(QString, status);
        QFETCH(QString, author);
        QFETCH(bool, canLead);
        QFETCH(QStringList, buttons);
        _platform.replyJson("GET", requestPath, 200, request(status, author));
        QDialog *dialog = showRequest(canLead);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("!7 Вход по коду"));
        QCOMPARE(testui::shownTexts<QPushButton>(dialog), buttons);
        // The comment box is present only while the request is unfinished.
        QCOMPARE(bool(dialog->findChild<QPlainTextEdit *>(QStringLiteral("merge-request.comment"))), !mergeRequestFinished(status));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("merge-request.review"))->text(), QStringLiteral("ИИ-ревью: есть замечания"));
        // One layout pass can post another, for example when wrapped text changes height with its
        // width, so several rounds run before anything is measured.
        for (int round = 0; round < 6; ++round) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
        testshots::shoot(dialog, QStringLiteral("merge-request-") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
        // The box is no taller than what it shows (a short request leaves no empty area under it) ...
        auto *body = dialog->findChild<QScrollArea *>();
        QVERIFY(body && body->widget());
        const int needed = body->widget()->layout()->totalHeightForWidth(body->viewport()->width());
        // Allows 2 px over the content, with a floor of 120: content of 300 px permits 302,
        // content of 80 px permits 122.
        QVERIFY2(body->height() <= std::max(needed, 120) + 2, qPrintable(QStringLiteral("%1 px high for %2 px of content").arg(body->height()).arg(needed)));
        // ... and no button stands alone on a row of its own under the others.
        QMap<int, int> rows;
        // Buttons are counted by the y of their top edge, so those on one line share a key. QMap
        // keeps keys sorted, which makes last() the lowest row.
        for (QPushButton *button : dialog->findChildren<QPushButton *>())
            if (button->isVisibleTo(dialog) && !button->text().isEmpty())
                ++rows[button->mapTo(dialog, QPoint(0, 0)).y()];
        // Counts of 2 and 2 pass, 3 and 1 fail; a single row passes even with one button.
        QVERIFY2(rows.size() == 1 || rows.last() > 1, qPrintable(QStringLiteral("%1 rows of buttons, the last with one").arg(rows.size())));
        dialog->reject();
    }

    // "approved" is not a finished status: approval stays visible but disabled, while returning
    // and closing still work.
    void approvedCannotBeApprovedAgainButCanStillBeReturned()
    {
        _platform.replyJson("GET", requestPath, 200, request(QStringLiteral("approved"), QStringLiteral("u-other"), QStringLiteral("odd")));
        QDialog *dialog = showRequest(true);
        QVERIFY(dialog);
        QVERIFY(!buttonNamed(dialog, QStringLiteral("Одобрить и слить"))->isEnabled());
        QVERIFY(buttonNamed(dialog, QStringLiteral("Вернуть на доработку"))->isEnabled());
        QVERIFY(buttonNamed(dialog, QStringLiteral("Закрыть без слияния"))->isEnabled());
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("merge-request.review"))->text(), QStringLiteral("ИИ-ревью: odd"));
        LAYOUT_CHECK(dialog, QSize(780, 720), QStringLiteral("merge request dialog"));
        dialog->reject();
    }

    // Walks one dialog through a refused return, a successful return, a comment and a failed
    // approval. The steps build on each other, so their order matters.
    void decisionsAndCommentsGoToThePlatformAndReload()
    {
        _platform.replyJson("GET", requestPath, 200, request(QStringLiteral("open"), QStringLiteral("u-other")));
        _platform.replyJson("POST", requestPath + QStringLiteral("/reject"), 200, Json::object());
        _platform.replyJson("POST", requestPath + QStringLiteral("/comments"), 200, Json::object());
        // Approval fails on purpose, to show that an error leaves the dialog open and usable.
        _platform.replyJson("POST", requestPath + QStringLiteral("/approve"), 500, Json{{"detail", "Слить не вышло"}});
        bool closed = false;
        QDialog *dialog = showRequest(true, &closed);
        QVERIFY(dialog);
        // Found again on each call, since a reload may replace the box; the waits below therefore
        // test for null first.
        auto comment = [dialog] { return dialog->findChild<QPlainTextEdit *>(QStringLiteral("merge-request.comment")); };
        auto errorText = [dialog] {
            auto *label = dialog->findChild<QLabel *>(QStringLiteral("merge-request.error"));
            return label ? label->text() : QString();
        };

        // Returning needs a comment; nothing is sent without one.
        comment()->setPlainText(QStringLiteral("   "));
        buttonNamed(dialog, QStringLiteral("Вернуть на доработку"))->click();
        QTRY_COMPARE(errorText(), QStringLiteral("Вернуть — с комментарием: что доработать"));
        QCOMPARE(_platform.requestCount("POST", requestPath + QStringLiteral("/reject")), 0);

        // A comment of spaces is not sent.
        dialog->findChild<QToolButton *>(QStringLiteral("merge-request.send"))->click();
        QCoreApplication::processEvents();
        QCOMPARE(_platform.requestCount("POST", requestPath + QStringLiteral("/comments")), 0);

        // The spaces around the text must be gone from the posted comment.
        comment()->setPlainText(QStringLiteral(" Добавь проверку срока "));
        buttonNamed(dialog, QStringLiteral("Вернуть на доработку"))->click();
        QVERIFY(_platform.waitForRequests("POST", requestPath + QStringLiteral("/reject"), 1));
        // An empty box shows that the decision went through and the content was renewed.
        QTRY_VERIFY(comment() && comment()->toPlainText().isEmpty());
        QVERIFY(_platform.lastRequest("POST", requestPath + QStringLiteral("/reject")).json() == (Json{{"comment", "Добавь проверку срока"}}));

        // click() does nothing on a disabled button, so clicking before the dialog is ready again
        // would send no request and the next wait would time out.
        auto sendReady = [dialog] {
            auto *send = dialog->findChild<QToolButton *>(QStringLiteral("merge-request.send"));
            return send && send->isVisibleTo(dialog) && send->isEnabled();
        };
        QTRY_VERIFY(sendReady());
        comment()->setPlainText(QStringLiteral("Посмотрю завтра"));
        dialog->findChild<QToolButton *>(QStringLiteral("merge-request.send"))->click();
        QVERIFY(_platform.waitForRequests("POST", requestPath + QStringLiteral("/comments"), 1));
        QVERIFY(_platform.lastRequest("POST", requestPath + QStringLiteral("/comments")).json() == (Json{{"body", "Посмотрю завтра"}}));
        QTRY_VERIFY(comment() && comment()->toPlainText().isEmpty());

        QTRY_VERIFY(sendReady());
        // Taken once the dialog is idle, so the reload after the comment is already counted. An
        // equal number further down proves that a failed approval does not read the request again.
        const int reads = _platform.requestCount("GET", requestPath);
        QTRY_VERIFY(buttonNamed(dialog, QStringLiteral("Одобрить и слить")) && buttonNamed(dialog, QStringLiteral("Одобрить и слить"))->isEnabled());
        buttonNamed(dialog, QStringLiteral("Одобрить и слить"))->click();
        QTRY_VERIFY(errorText().contains(QStringLiteral("Слить не вышло")));
        // The button coming back marks the end of the failed attempt; only then is the read count
        // final.
        QTRY_VERIFY(buttonNamed(dialog, QStringLiteral("Одобрить и слить"))->isEnabled());
        QCOMPARE(_platform.requestCount("GET", requestPath), reads);
        // Approval needs no comment: an empty box is posted as an empty string, unlike the return,
        // which is refused without text.
        QVERIFY(_platform.lastRequest("POST", requestPath + QStringLiteral("/approve")).json() == (Json{{"comment", ""}}));
        QVERIFY(dialog->isVisible());
        buttonNamed(dialog, QStringLiteral("Закрыть окно"))->click();
        // Waits for the coroutine in showRequest() to write the flag, which is a local of this
        // test.
        QTRY_VERIFY(closed);
    }

    // Without a request there is no title, so the window falls back to the number, and even a lead
    // is offered no decisions.
    void aFailedReadShowsOnlyTheErrorAndTheCloseButton()
    {
        _platform.replyJson("GET", requestPath, 404, Json{{"detail", "Запрос не найден"}});
        QDialog *dialog = showRequest(true);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Запрос !7"));
        QVERIFY(dialog->findChild<QLabel *>(QStringLiteral("merge-request.error"))->text().contains(QStringLiteral("Запрос не найден")));
        QCOMPARE(testui::shownTexts<QPushButton>(dialog), QStringList{QStringLiteral("Закрыть окно")});
        dialog->reject();
    }

    // Calls the text builder directly, with no dialog. Each comment becomes one "- author: body"
    // line in the order received, and the source branch is named twice.
    void theReworkInstructionCarriesTheComments()
    {
        Json returned = request(QStringLiteral("rework"));
        returned["comments"] = Json::array({Json{{"author", "Лид"}, {"body", "Добавь проверку срока"}}, Json{{"author", "Аня"}, {"body", "Ок"}}});
        QCOMPARE(reworkInstruction(returned),
                 QStringLiteral("Ведущий вернул запрос на слияние !7 «Вход по коду» (ветка me/login) на доработку. Что изменить:\n"
                                "- Лид: Добавь проверку срока\n- Аня: Ок\n\nИсправь это в ветке me/login, прогони проверки и закоммить. "
                                "Задачи, которых касаются замечания, верни в работу и закрой снова только по проверке."));
    }
};

TRELK_TEST_MAIN(TestMergeRequests)
#include "test_merge_requests.moc"
