/*
 * Feeds the commit and push dialog hand-written records through loader coroutines, and once lets
 * it read a real git repository in a temporary folder. A dialog is started as a detached coroutine
 * and looked up among the top-level widgets; the tests then wait for its state to hold data or an
 * error before they read visible texts and press buttons by object name. Diffs come later still,
 * after a click on a file row, so they are waited for separately. Window and navigator are made
 * anew for each test, and open dialogs must be closed before those two go. The time zone is set
 * once, as the expected times are Moscow times.
 */
#include "ui/repo_sync/change_dialog.h"

#include "git_repos.h"
#include "layout_check.h"
#include "shown_widgets.h"
#include "test_env.h"
#include "ui/common/app_style.h"
#include "ui/common/elided_label.h"
#include "ui/common/navigator.h"
#include "ui/repo_sync/diff_view.h"
#include "ui/repo_sync/repo_when.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextBlock>

#include <ctime>
#include <memory>

namespace {

// Finds a visible change dialog among the application's top-level windows, or null when none is
// up. A rejected dialog no longer counts once it is hidden, even if the object still exists, so
// tests use null here to mean "closed".
ChangeDialog *openDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<ChangeDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

// Looks a button up by object name, not by its text. Hidden ones are passed over, so a null result
// means "not offered to the user" and the tests can check absence with it. Visibility is judged
// relative to `root`.
QPushButton *named(QWidget *root, const QString &name)
{
    for (QPushButton *button : root->findChildren<QPushButton *>(name))
        if (button->isVisibleTo(root))
            return button;
    return nullptr;
}

// Makes a loader that finishes without suspending. The record is copied into the lambda, so the
// caller's value need not outlive the call.
ChangeLoader returning(Json record)
{
    return [record]() -> QCoro::Task<Json> { co_return record; };
}

// The "old_path" key is left out altogether unless a former path is given, so only a renamed file
// carries it.
Json change(const char *path, const char *status, int additions, int deletions, bool binary = false, const char *oldPath = nullptr)
{
    Json record{{"path", path}, {"status", status}, {"additions", additions}, {"deletions", deletions}, {"binary", binary}};
    if (oldPath)
        record["old_path"] = oldPath;
    return record;
}

// Four usable changes and one string where a map belongs. The dialog is expected to skip the
// string: 4 files, 10 + 3 = 13 lines added, 1 deleted. The empty body and branch list cover the
// parts that have nothing to show.
const Json commitRecord{{"sha", "0123456789abcdef0123456789abcdef01234567"},
                        {"subject", "Поправил вход"},
                        {"author", "Иван Петров"},
                        {"email", "ivan@example.ru"},
                        {"at", "2025-03-05T14:07:00+03:00"},
                        {"body", ""},
                        {"base", "aaaaaaaa"},
                        {"branches", Json::array()},
                        {"changes",
                         Json::array({change("src/new.dart", "A", 10, 0), change("lib/вход.dart", "R", 3, 1, false, "lib/login.dart"),
                                      change("logo.png", "M", 0, 0, true), change("run.sh", "T", 0, 0), "not a map"})}};

} // namespace

// The commit and push dialog, its file rows and diffs, and the history's time texts.
class TestChangeDialog : public QObject
{
    Q_OBJECT
    std::unique_ptr<QStackedWidget> window;
    // Works on a raw pointer to `window`, so it is made after it and reset before it.
    std::unique_ptr<Navigator> navigator;

    // Starts the dialog and spins the event loop for up to five seconds until it is visible. Null
    // comes back when it does not appear in time.
    ChangeDialog *open(ChangeDialogParams params)
    {
        runDetachedDialog(std::move(params));
        ChangeDialog *dialog = nullptr;
        // On a timeout the QTRY macro records the failure and executes a bare `return`, which
        // would not compile in a function that returns a pointer. The lambda gives it a void
        // function to leave.
        [&] { QTRY_VERIFY_WITH_TIMEOUT((dialog = openDialog()) != nullptr, 5000); }();
        return dialog;
    }

    void runDetachedDialog(ChangeDialogParams params)
    {
        // Navigator and params go in as coroutine parameters, which are kept in the coroutine's
        // frame. Captures would live in this temporary lambda, which is gone while the dialog is
        // still waiting for its user.
        [](Navigator *n, ChangeDialogParams p) -> QCoro::Task<void> {
            auto showing = showChangeDialog(n, QStringLiteral("commit"), std::move(p));
            co_await std::move(showing);
        }(navigator.get(), std::move(params));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The expected clock times hold at UTC+3 alone, whatever zone the machine is in. tzset()
        // makes the C library take up the new value before any time is converted.
        qputenv("TZ", "Europe/Moscow");
        tzset();
        applyTrelkTheme(false);
    }

    void init()
    {
        window = std::make_unique<QStackedWidget>();
        window->resize(1280, 720);
        window->addWidget(new QWidget);
        window->show();
        navigator = std::make_unique<Navigator>(window.get());
    }

    void cleanup()
    {
        // A test may end, or fail, with its dialog still open. Each one is rejected and waited out
        // before the next is looked for; the old pointer is then just compared, not followed.
        while (ChangeDialog *dialog = openDialog()) {
            dialog->reject();
            QTRY_VERIFY(openDialog() != dialog);
        }
        navigator.reset();
        window.reset();
    }

    void when_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("expected");
        // "Now" for the rows below, in local time: 15 December 2026, 10:00 in Moscow. Passing it
        // in keeps the results independent of the day the test runs.
        const QDateTime in2026(QDate(2026, 12, 15), QTime(10, 0));
        QTest::newRow("another year") << "2025-03-05T14:07:00+03:00" << in2026 << "05.03.2025 14:07";
        // 11:07 UTC is 14:07 in Moscow, and the year is dropped because it equals that of `now`.
        QTest::newRow("this year, offset converted") << "2026-03-05T11:07:00Z" << in2026 << "05.03 14:07";
        QTest::newRow("today") << "2026-12-15T09:30:00+03:00" << in2026 << "сегодня 09:30";
        // The text says 14 December, but 21:05 UTC plus three hours is 00:05 on the 15th. "Today"
        // therefore has to be decided after the conversion to local time, not from the date as
        // written.
        QTest::newRow("today just after midnight") << "2026-12-14T21:05:00Z" << in2026 << "сегодня 00:05";
        // Text that does not parse gives an empty string, just as empty input does.
        QTest::newRow("not a time") << "вчера" << in2026 << "";
        QTest::newRow("empty") << "" << in2026 << "";
    }

    void when()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, now);
        QTEST(repoWhen(text, now), "expected");
    }

    void diffLines()
    {
        // Six lines of git header precede the first hunk, and an empty line follows the last
        // change.
        const QString patch = QStringLiteral("diff --git a/x b/y\nsimilarity index 90%\nrename from x\nrename to y\nindex 1..2 100644\n--- a/x\n+++ b/y\n"
                                             "@@ -1,2 +1,2 @@\n контекст\n-старое\n+новое\n\n");
        DiffView view(patch, false, false);
        // Display starts at the "@@" line. The empty line becomes a single space, while the final
        // newline adds no line of its own.
        QCOMPARE(DiffView::shownLines(patch), (QStringList{"@@ -1,2 +1,2 @@", " контекст", "-старое", "+новое", " "}));
        // Blocks follow the shown lines: 0 is the hunk header, 1 context, 2 the removed line, 3
        // the added one. The header is marked by its text colour and has no background.
        QTextBlock block = view.text()->document()->begin();
        QCOMPARE(block.begin().fragment().charFormat().foreground().color(), QColor(0x1B, 0x56, 0xCA));
        QCOMPARE(block.blockFormat().background().style(), Qt::NoBrush);
        block = block.next().next();
        // rgb() leaves out the transparency, so the tint's strength is checked separately as a
        // rounded percentage.
        QCOMPARE(block.blockFormat().background().color().rgb(), QColor(0xBE, 0x22, 0x2A).rgb());
        QCOMPARE(qRound(block.blockFormat().background().color().alphaF() * 100), 10);
        block = block.next();
        QCOMPARE(block.blockFormat().background().color().rgb(), QColor(0x2A, 0x9D, 0x67).rgb());
        QCOMPARE(view.text()->lineWrapMode(), QPlainTextEdit::NoWrap);
        QVERIFY(!testui::shownTexts(&view).contains(QStringLiteral("Дифф большой — показано начало")));

        // The second argument marks a patch that was cut short, which adds the notice missing from
        // the view above.
        DiffView cut(QStringLiteral("+a\n"), true, false);
        QVERIFY(testui::shownTexts(&cut).contains(QStringLiteral("Дифф большой — показано начало")));
        // With the third argument set there is no text widget at all, and the notice is the only
        // text, even though a patch was passed.
        DiffView binary(QStringLiteral("Binary files a/x and b/x differ\n"), false, true);
        QCOMPARE(binary.text(), nullptr);
        QCOMPARE(testui::shownTexts(&binary, {}, testui::Blanks::keep), QStringList{QStringLiteral("Двоичный файл — построчного диффа нет")});
    }

    void commitDialog()
    {
        // Shared with the diff loader, which the dialog keeps, so the list lives as long as either
        // needs it.
        auto asked = std::make_shared<QStringList>();
        bool switched = false;
        ChangeDialog *dialog = open({QStringLiteral("p1"), returning(commitRecord), QStringLiteral("Коммит 01234567"),
                                     [asked](QString base, QString head, QString path, QString oldPath) -> QCoro::Task<Json> {
                                         *asked << base + QLatin1Char(' ') + head + QLatin1Char(' ') + path + QLatin1Char('|') + oldPath;
                                         // One file of the four fails, to show that the error
                                         // stays in its own row while the others load.
                                         if (path == QLatin1String("src/new.dart"))
                                             throw std::runtime_error("git diff: сбой");
                                         // The answer for logo.png has both a patch and the binary
                                         // flag; the check further down expects the flag to win.
                                         co_return Json{{"patch", "@@ -1 +1 @@\n-a\n+b\n"}, {"truncated", false}, {"binary", path == "logo.png"}};
                                     },
                                     [&switched] { switched = true; }});
        QTRY_VERIFY(dialog->state()->data().has_value());
        QVERIFY(testui::shownTexts(dialog).contains(QStringLiteral("Коммит 01234567: Поправил вход")));
        const QStringList shown = testui::shownTexts(dialog);
        QVERIFY(shown.contains(QStringLiteral("Иван Петров <ivan@example.ru> · 05.03.2025 14:07\nкоммит 0123456789abcdef0123456789abcdef01234567")));
        QVERIFY(!shown.join(QLatin1Char('\n')).contains(QStringLiteral("есть в ветках")));
        QVERIFY(shown.contains(QStringLiteral("Файлы: 4 · +13 −1")));
        QVERIFY(shown.contains(QStringLiteral("переименован")));
        // A status letter without a word of its own is shown as it is.
        QVERIFY(shown.contains(QStringLiteral("T")));
        QVERIFY(shown.contains(QStringLiteral("двоичный")));
        QVERIFY(shown.contains(QStringLiteral("+3 −1")));

        const QList<FileDiff *> files = dialog->findChildren<FileDiff *>();
        QCOMPARE(files.size(), 4);
        auto *renamedPath = files.at(1)->findChild<ElidedLabel *>(QStringLiteral("commit.file.path"));
        QCOMPARE(renamedPath->fullText(), QStringLiteral("lib/login.dart → lib/вход.dart"));
        // Diffs are fetched on opening a row, so four clicks must lead to four requests.
        for (FileDiff *file : files)
            named(file, QStringLiteral("commit.file"))->click();
        QTRY_COMPARE(asked->size(), 4);
        // A renamed file is asked for under both paths, the new one first.
        QVERIFY(asked->contains(QStringLiteral("aaaaaaaa 0123456789abcdef0123456789abcdef01234567 lib/вход.dart|lib/login.dart")));
        QTRY_VERIFY(testui::shownTexts(files.at(0)).contains(QStringLiteral("git diff: сбой")));
        QTRY_VERIFY(files.at(2)->findChild<DiffView *>() != nullptr);
        QVERIFY(testui::shownTexts(files.at(2)).contains(QStringLiteral("Двоичный файл — построчного диффа нет")));
        QVERIFY(files.at(1)->findChild<DiffView *>()->text() != nullptr);
        // Closing and opening again keeps the fetched diff.
        named(files.at(1), QStringLiteral("commit.file"))->click();
        QVERIFY(!files.at(1)->findChild<DiffView *>()->isVisibleTo(dialog));
        named(files.at(1), QStringLiteral("commit.file"))->click();
        // Still four: opening the row a second time sent no request.
        QCOMPARE(asked->size(), 4);

        LAYOUT_CHECK(dialog, dialog->size(), QStringLiteral("commit dialog"));
        // Switching both runs the callback and closes the dialog.
        named(dialog, QStringLiteral("commit.switch"))->click();
        QVERIFY(switched);
        QTRY_VERIFY(openDialog() == nullptr);
    }

    void pushAndFailures()
    {
        // An empty pusher reads as unknown. Hashes are cut to eight characters, so "0123456789"
        // becomes "01234567", while the shorter "abc" stays whole. Missing commits and changes
        // count as zero.
        const Json push{{"pusher", ""}, {"at", "2025-03-05T14:07:00+03:00"}, {"old", "abc"}, {"new", "0123456789"}};
        ChangeDialog *pushDialog = open({QStringLiteral("p1"), returning(push), QStringLiteral("Пуш в dev"), {}, [] {}});
        QTRY_VERIFY(pushDialog->state()->data().has_value());
        QVERIFY(testui::shownTexts(pushDialog).contains(QStringLiteral("кто — неизвестно · 05.03.2025 14:07 · abc → 01234567")));
        QVERIFY(testui::shownTexts(pushDialog).contains(QStringLiteral("Коммиты пуша (0)")));
        QVERIFY(testui::shownTexts(pushDialog).contains(QStringLiteral("Файлы: 0 · +0 −0")));
        // A push offers no switch button, although a callback was passed.
        QVERIFY(!named(pushDialog, QStringLiteral("commit.switch")));
        pushDialog->reject();
        QTRY_VERIFY(openDialog() == nullptr);

        // The same commit as before but without a callback: the button must be absent.
        ChangeDialog *noSwitch = open({QStringLiteral("p1"), returning(commitRecord), QStringLiteral("Коммит 01234567"), {}, {}});
        QTRY_VERIFY(noSwitch->state()->data().has_value());
        QVERIFY(!named(noSwitch, QStringLiteral("commit.switch")));
        noSwitch->reject();
        QTRY_VERIFY(openDialog() == nullptr);

        ChangeDialog *failed = open({QStringLiteral("p1"), []() -> QCoro::Task<Json> {
                                         throw std::runtime_error("git show abc: bad object");
                                         // Never reached, yet it makes the lambda a coroutine: the
                                         // exception is then kept in the task and comes out where
                                         // the dialog awaits it, not at the call.
                                         co_return Json{};
                                     },
                                     QStringLiteral("Коммит abc"), {}, [] {}});
        QTRY_COMPARE(failed->state()->error(), QStringLiteral("git show abc: bad object"));
        QVERIFY(testui::shownTexts(failed).contains(QStringLiteral("git show abc: bad object")));
        // After a failed load there is nothing to switch to, so closing is the one action checked
        // for. The dialog is left open for cleanup().
        QVERIFY(!named(failed, QStringLiteral("commit.switch")));
        QVERIFY(named(failed, QStringLiteral("change-dialog.close")));
        LAYOUT_CHECK(failed, failed->size(), QStringLiteral("failed commit dialog"));
    }

    void localCommitFromTheFolder()
    {
        QTemporaryDir root;
        const QString repo = root.path();
        // The branch is named outright because the dialog text checked below contains it, and
        // git's default name depends on the user's configuration.
        gitrepo::must(repo, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
        gitrepo::commit(repo, {{QStringLiteral("файл.txt"), QStringLiteral("один\n")}}, QStringLiteral("Первый"));
        // The second commit only appends a line, so its diff must contain "+два".
        gitrepo::commit(repo, {{QStringLiteral("файл.txt"), QStringLiteral("один\nдва\n")}}, QStringLiteral("Второй"));
        const QString sha = gitrepo::must(repo, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}).trimmed();
        [](Navigator *n, QString folder, QString id) -> QCoro::Task<void> {
            auto showing = showLocalCommit(n, folder, id, [] {});
            co_await std::move(showing);
        }(navigator.get(), repo, sha);
        ChangeDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = openDialog()) != nullptr);
        QTRY_VERIFY(dialog->state()->data().has_value());
        QVERIFY(testui::shownTexts(dialog).contains(QStringLiteral("Коммит ") + sha.left(8) + QStringLiteral(": Второй")));
        QVERIFY(testui::shownTexts(dialog).join(QLatin1Char('\n')).contains(QStringLiteral("есть в ветках: main")));
        named(dialog, QStringLiteral("commit.file"))->click();
        DiffView *diff = nullptr;
        // The diff view appears only after the click has fetched the patch, hence the wait.
        QTRY_VERIFY((diff = dialog->findChild<DiffView *>()) != nullptr);
        QVERIFY(diff->text()->toPlainText().contains(QStringLiteral("+два")));
        QVERIFY(named(dialog, QStringLiteral("commit.switch")));
    }
};

TRELK_TEST_MAIN(TestChangeDialog)
#include "test_change_dialog.moc"
