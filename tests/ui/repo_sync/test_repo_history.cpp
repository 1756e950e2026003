/*
 * Checks the history view and its state against a fake platform and a real git repository.
 * initTestCase() builds one repository shared by the tests, with main checked out and a second
 * branch that exists only locally; tests that move a folder work on a clone, so the shared one
 * stays on main. init() registers default branch and commit replies and creates a fresh window and
 * navigator. A test builds a view with make(params()), waits until its state stops loading, then
 * compares the state, the model rows and the visible texts.
 */
#include "ui/repo_sync/repo_history.h"

#include "core/app_settings.h"
#include "fake_platform.h"
#include "git_repos.h"
#include "layout_check.h"
#include "screenshots.h"
#include "shown_widgets.h"
#include "services/platform_client/trelk_api.h"
#include "test_env.h"
#include "ui/common/app_style.h"
#include "ui/common/error_notice.h"
#include "ui/common/navigator.h"
#include "ui/repo_sync/history_row_delegate.h"

#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <ctime>
#include <memory>

namespace {

// Makes one page of commits whose sha and subject carry the branch and the absolute position, so a
// row tells where it came from: ref "prod" with skip 30 starts at "prod: коммит 30". Only the
// first commit of a page has a file count, which gives both forms of the subtitle.
Json pageOf(const QString &ref, int skip, int count, bool more)
{
    Json items = Json::array();
    for (int n = 0; n < count; ++n)
        items.push_back(Json{{"sha", QStringLiteral("%1%2").arg(ref).arg(skip + n).toStdString()},
                             {"short", "abc1234"},
                             {"subject", QStringLiteral("%1: коммит %2").arg(ref).arg(skip + n).toStdString()},
                             {"author", "Мария Иванова"},
                             {"at", "2025-03-05T14:07:00+03:00"},
                             {"files", n == 0 ? 2 : 0},
                             {"additions", 5},
                             {"deletions", 1}});
    return Json{{"items", items}, {"more", more}};
}

// Reads titles from the model rather than from painted rows, so rows scrolled out of view are
// included.
QStringList rowTitles(RepoHistory *view)
{
    QStringList titles;
    auto *model = view->list()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        titles << model->index(row, 0).data(HistoryRowDelegate::titleRole).toString();
    return titles;
}

} // namespace

// The history view against the fake platform and a real folder: branches, pages, stale replies, the
// folder's moves and the push journal.
class TestRepoHistory : public QObject
{
    Q_OBJECT
    FakePlatform platform;
    // Removed with its content when the test object goes, so the shared repository lasts through
    // all tests.
    QTemporaryDir root;
    QString folder;
    // Full hash of «Начало», the commit main stays on; used to detach a folder and to check its
    // head.
    QString firstSha;
    std::unique_ptr<QStackedWidget> window;
    // Declared after window so that it is destroyed before the widget it points to.
    std::unique_ptr<Navigator> navigator;

    // Builds and shows a view, which begins loading by itself. The view has no parent and keeps
    // using the navigator, so it has to be gone before cleanup(); holding it in a local of the
    // test ensures that.
    std::unique_ptr<RepoHistory> make(RepoHistoryParams params)
    {
        auto view = std::make_unique<RepoHistory>(std::move(params), navigator.get());
        view->resize(layoutcheck::panelSize);
        view->show();
        return view;
    }

    // Parameters for project p1. Without a folder both the path and the branch stay empty; with
    // one, the branch is given as main, which is true of the shared repository and of a new clone.
    RepoHistoryParams params(bool withFolder = true)
    {
        RepoHistoryParams made;
        made.projectId = QStringLiteral("p1");
        made.project.id = QStringLiteral("p1");
        made.folder = withFolder ? folder : QString();
        made.folderBranch = withFolder ? QStringLiteral("main") : QString();
        return made;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Subtitles show local time. The zone is fixed so that 14:07 at +03:00 prints as 14:07 on
        // any machine, and tzset() makes the C library read the new value.
        qputenv("TZ", "Europe/Moscow");
        tzset();
        AppSettings *settings = testenv::signedInTo(platform);
        QVERIFY(settings);
        applyTrelkTheme(false);
        folder = root.filePath(QStringLiteral("проект"));
        QDir().mkpath(folder);
        // Names the first branch explicitly, otherwise it would depend on the git settings of the
        // machine.
        gitrepo::must(folder, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
        gitrepo::commit(folder, {{QStringLiteral("a.txt"), QStringLiteral("1")}}, QStringLiteral("Начало"));
        firstSha = gitrepo::must(folder, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}).trimmed();
        // This branch is never reported by the platform, so the view can learn of it only from the
        // folder.
        gitrepo::must(folder, {QStringLiteral("switch"), QStringLiteral("-q"), QStringLiteral("-c"), QStringLiteral("локальная")});
        gitrepo::commit(folder, {{QStringLiteral("b.txt"), QStringLiteral("2")}}, QStringLiteral("Своя работа"));
        // Back to main, because params() states that as the folder's branch and clones check out
        // whatever is current here.
        gitrepo::must(folder, {QStringLiteral("switch"), QStringLiteral("-q"), QStringLiteral("main")});
    }

    void init()
    {
        platform.clearReplies();
        platform.clearRequests();
        // The last item is a string, not an object, and must not turn up as a branch.
        platform.replyJson("GET", "/api/projects/p1/repo/branches", 200,
                           Json{{"items", Json::array({Json{{"name", "main"}}, Json{{"name", "dev"}}, Json{{"name", "prod"}},
                                                       Json{{"name", "feature-x"}}, Json{{"name", "old"}}, "junk"})},
                                {"work_branch", "main"}});
        // Answers by the query: the first page has 30 commits and promises more, any later one has
        // 5 and ends the list, so a branch holds 35 in total.
        platform.handle("GET", "/api/projects/p1/repo/commits", [](const FakeRequest &request) {
            const QString ref = request.query().queryItemValue(QStringLiteral("ref"));
            const int skip = request.query().queryItemValue(QStringLiteral("skip")).toInt();
            FakeReply reply = FakeReply::json(200, pageOf(ref, skip, skip == 0 ? 30 : 5, skip == 0));
            // dev answers late, so a later choice overtakes it.
            if (ref == QLatin1String("dev"))
                reply.withDelay(400);
            return reply;
        });
        window = std::make_unique<QStackedWidget>();
        window->resize(1280, 720);
        window->addWidget(new QWidget);
        navigator = std::make_unique<Navigator>(window.get());
    }

    void cleanup()
    {
        // The navigator refers to the window, so it goes first.
        navigator.reset();
        window.reset();
    }

    void branchesAndChips()
    {
        auto view = make(params());
        RepoHistoryState *state = view->state();
        QTRY_VERIFY(!state->loading());
        QCOMPARE(state->error(), QString());
        QCOMPARE(state->selected(), QStringLiteral("main"));
        QCOMPARE(state->localOnly(), QStringList{QStringLiteral("локальная")});
        // Known main branches get their own chips; the rest go to the menu, platform branches
        // first and local ones after them.
        QCOMPARE(state->pinnedNames(), (QStringList{"main", "dev", "prod"}));
        QCOMPARE(state->otherNames(), (QStringList{"feature-x", "old", "локальная"}));
        const QStringList texts = testui::shownTexts<QLabel, QPushButton>(view.get());
        QVERIFY(texts.contains(QStringLiteral("main · в папке")));
        QVERIFY(texts.contains(QStringLiteral("другие ветки (3)")));
        // The folder is already on main, so no switch to it is offered.
        QVERIFY(!texts.contains(QStringLiteral("Переключить папку на ветку main")));
        QVERIFY(texts.contains(QStringLiteral("Показать ещё")));
        QCOMPARE(state->commits().size(), 30);
        QCOMPARE(platform.lastRequest("GET", "/api/projects/p1/repo/commits").query().queryItemValue(QStringLiteral("ref")), QStringLiteral("main"));
        const QModelIndex first = view->list()->model()->index(0, 0);
        // Row 0 has 2 files and gets the change counts. Row 1 has 0 files, so its counts are left
        // out although additions and deletions are set.
        QCOMPARE(first.data(HistoryRowDelegate::subtitleRole).toString(), QStringLiteral("abc1234 · Мария Иванова · 05.03.2025 14:07 · файлов 2 +5 −1"));
        QCOMPARE(view->list()->model()->index(1, 0).data(HistoryRowDelegate::subtitleRole).toString(),
                 QStringLiteral("abc1234 · Мария Иванова · 05.03.2025 14:07"));
        // The commit at row 0 is not the one the folder stands on, so the row offers a switch.
        QCOMPARE(first.data(HistoryRowDelegate::switchRole).toInt(), int(HistoryRowDelegate::switchable));
        LAYOUT_CHECK(view.get(), layoutcheck::panelSize, QStringLiteral("history, commits"));

        // A branch only in the folder: its commits come from git, and the menu says so.
        auto *other = view->findChild<QPushButton *>(QStringLiteral("history.other-branches"));
        QStringList entries;
        for (QAction *action : other->findChild<QMenu *>()->actions())
            entries << action->text();
        QCOMPARE(entries, (QStringList{"feature-x", "old", "локальная · только в папке"}));
        state->select(QStringLiteral("локальная"));
        QTRY_VERIFY(!state->loading());
        // Newest first, as git lists them; these are real commits and not the platform's generated
        // ones.
        QCOMPARE(rowTitles(view.get()), (QStringList{"Своя работа", "Начало"}));
        testshots::shoot(view.get(), QStringLiteral("history_two_commits"));
        QVERIFY(!state->more());
        QVERIFY((testui::shownTexts<QLabel, QPushButton>(view.get())).contains(QStringLiteral("локальная")));
        QVERIFY((testui::shownTexts<QLabel, QPushButton>(view.get())).contains(QStringLiteral("Переключить папку на ветку локальная")));
        // Row 1 is «Начало», the commit the folder stands on through main, so it is marked current
        // even while another branch is viewed.
        QCOMPARE(view->list()->model()->index(1, 0).data(HistoryRowDelegate::switchRole).toInt(), int(HistoryRowDelegate::current));
        state->select(QStringLiteral("prod"));
        QTRY_VERIFY(!state->loading());
        // The folder has no branch called prod, and the switch button stays hidden.
        QVERIFY(!view->findChild<QPushButton *>(QStringLiteral("history.switch-branch"))->isVisibleTo(view.get()));
    }

    void staleRepliesAndPagesApplyOnce()
    {
        auto view = make(params());
        RepoHistoryState *state = view->state();
        QTRY_VERIFY(!state->loading());
        // dev's slow first page must not replace prod's, which was chosen after it.
        state->select(QStringLiteral("dev"));
        state->select(QStringLiteral("prod"));
        QTRY_VERIFY(!state->loading());
        // One request each for main, dev and prod, which proves that the overtaken dev request was
        // really sent.
        QCOMPARE(platform.requests("GET", "/api/projects/p1/repo/commits").size(), 3);
        // The same slow answer asked again comes after the stale one, which has then reached the state.
        QVERIFY(testenv::await(TrelkApi::repoCommits(QStringLiteral("p1"), QStringLiteral("dev")), 5000).has_value());
        QCOMPARE(json::string(state->commits().first(), "subject"), QStringLiteral("prod: коммит 0"));

        // "Показать ещё" pressed twice: the page goes on once.
        auto first = state->loadMore();
        auto second = state->loadMore();
        QVERIFY(testenv::awaitVoid(std::move(first)));
        QVERIFY(testenv::awaitVoid(std::move(second)));
        // 30 from the first page and 5 from the second; applying the page twice would give 40.
        QCOMPARE(state->commits().size(), 35);
        QCOMPARE(json::string(state->commits().at(30), "subject"), QStringLiteral("prod: коммит 30"));
        QVERIFY(!state->more());
        QCOMPARE(rowTitles(view.get()).size(), 35);
    }

    // A poll that finds one commit reworded and a new one on top: the reworded row shows its new
    // subject, the others keep their items, and the list stays where it was scrolled.
    void aReloadTouchesOnlyWhatChanged()
    {
        bool moved = false;
        // Replaces the handler from init(). The flag is captured by reference, so setting it below
        // changes what the next reload receives.
        platform.handle("GET", "/api/projects/p1/repo/commits", [&moved](const FakeRequest &) {
            Json page = pageOf(QStringLiteral("main"), 0, 30, false);
            if (moved) {
                // Reworded before the insertion, while the commit is still at index 5. The new
                // commit then pushes everything down by one, hence rows 6 and 11 in the checks.
                page["items"][5]["subject"] = "main: коммит 5, переписан";
                page["items"].insert(page["items"].begin(), Json{{"sha", "new"}, {"short", "new1234"}, {"subject", "Новый"}, {"author", "Анна"}});
            }
            return FakeReply::json(200, page);
        });
        auto view = make(params(false));
        RepoHistoryState *state = view->state();
        QTRY_VERIFY(!state->loading() && state->commits().size() == 30);
        // The cast relies on the list using a QStandardItemModel; it gives access to the item
        // pointers compared below.
        auto *model = static_cast<QStandardItemModel *>(view->list()->model());
        const QStandardItem *kept = model->item(10);
        QScrollBar *scroll = view->list()->verticalScrollBar();
        // The scroll range is known only after the layout, and setValue() clamps to it, so
        // scrolling earlier could stop short of 100.
        QTRY_VERIFY(scroll->maximum() > 100);
        scroll->setValue(100);
        moved = true;
        QVERIFY(testenv::awaitVoid(state->reload()));
        QCOMPARE(model->rowCount(), 31);
        QCOMPARE(rowTitles(view.get()).at(0), QStringLiteral("Новый"));
        QCOMPARE(rowTitles(view.get()).at(6), QStringLiteral("main: коммит 5, переписан"));
        // The same pointer one row lower: the item was kept and not rebuilt, which is what
        // preserves selection and scroll position in a list.
        QCOMPARE(model->item(11), kept);
        QCOMPARE(scroll->value(), 100);
    }

    void withoutFolderAndDetached()
    {
        auto bare = make(params(false));
        QTRY_VERIFY(!bare->state()->loading());
        QCOMPARE(bare->state()->localOnly(), QStringList());
        // With no folder to go by, the choice comes from work_branch in the platform's reply.
        QCOMPARE(bare->state()->selected(), QStringLiteral("main"));
        QVERIFY(!bare->findChild<QFrame *>(QStringLiteral("history.detached"))->isVisibleTo(bare.get()));
        // There is nothing to switch without a folder, so rows carry no switch at all.
        QCOMPARE(bare->list()->model()->index(0, 0).data(HistoryRowDelegate::switchRole).toInt(), int(HistoryRowDelegate::noSwitch));
        QVERIFY(!(testui::shownTexts<QLabel, QPushButton>(bare.get())).contains(QStringLiteral("Переключить папку на ветку main")));

        // Declared before the view, so the directory is deleted only after the view that uses it.
        QTemporaryDir other;
        gitrepo::must(other.path(), {QStringLiteral("clone"), QStringLiteral("-q"), folder, QStringLiteral("копия")});
        const QString copy = other.filePath(QStringLiteral("копия"));
        gitrepo::must(copy, {QStringLiteral("switch"), QStringLiteral("-q"), QStringLiteral("--detach"), firstSha});
        RepoHistoryParams detachedParams = params();
        detachedParams.folder = copy;
        // A detached head has no branch, and the parameters have to say the same as the folder.
        detachedParams.folderBranch.clear();
        // Set only to show that the notice about unpushed commits stays away while the folder is
        // detached.
        detachedParams.unpushed = 2;
        auto detached = make(detachedParams);
        QTRY_VERIFY(!detached->state()->loading());
        const QStringList texts = testui::shownTexts<QLabel, QPushButton>(detached.get());
        // The notice shows the first 8 characters of the hash.
        QVERIFY(texts.contains(QStringLiteral("Папка открыта на коммите %1, не на ветке").arg(firstSha.left(8))));
        QVERIFY(texts.contains(QStringLiteral("Вернуть папку на ветку main")));
        QVERIFY(texts.contains(QStringLiteral("Переключить папку на ветку main")));
        QVERIFY(!texts.join(QLatin1Char('\n')).contains(QStringLiteral("ещё не отправлено")));
        LAYOUT_CHECK(detached.get(), layoutcheck::panelSize, QStringLiteral("history, detached folder"));
    }

    void switchingTheFolder()
    {
        QTemporaryDir other;
        gitrepo::must(other.path(), {QStringLiteral("clone"), QStringLiteral("-q"), folder, QStringLiteral("копия")});
        const QString copy = other.filePath(QStringLiteral("копия"));
        RepoHistoryParams withCopy = params();
        withCopy.folder = copy;
        int switched = 0;
        // Counts completed switches; refused and failed attempts below must leave the number
        // alone.
        withCopy.onSwitched = [&switched] { ++switched; };
        withCopy.unpushed = 1;
        auto view = make(withCopy);
        RepoHistoryState *state = view->state();
        QTRY_VERIFY(!state->loading());
        QVERIFY((testui::shownTexts<QLabel, QPushButton>(view.get())).contains(QStringLiteral("В папке ещё не отправлено коммитов: 1 — их здесь пока нет")));
        QStringList messages;
        QStringList asked;
        bool answer = true;
        // Messages and questions are recorded through these hooks instead of being shown, so no
        // dialog blocks the test.
        state->showMessage = [&messages](QString text) { messages << text; };
        // answer is captured by reference, so later steps can change the reply. The captures stay
        // valid while the coroutine runs because the lambda itself is stored in the state.
        state->confirmSwitch = [&asked, &answer](QString title, QString text) -> QCoro::Task<bool> {
            asked << title + QLatin1Char('|') + text;
            co_return answer;
        };

        // Even an untracked file counts as uncommitted work. The switch is refused before any
        // question is asked, and the file is removed afterwards so that the next steps can go on.
        gitrepo::writeFile(copy + QStringLiteral("/черновик.txt"), QStringLiteral("x"));
        QVERIFY(testenv::awaitVoid(state->switchFolder(firstSha, true)));
        QCOMPARE(messages, QStringList{QStringLiteral("Папку нельзя переключить: В папке не закоммичено файлов: 1 — сначала закоммитьте или "
                                                      "отправьте их, иначе они перемешаются с другой версией кода")});
        QVERIFY(asked.isEmpty());
        QFile::remove(copy + QStringLiteral("/черновик.txt"));

        // The user declines: the question has been asked, but nothing is switched.
        answer = false;
        QVERIFY(testenv::awaitVoid(state->switchFolder(QStringLiteral("dev"))));
        QCOMPARE(asked.last(), QStringLiteral("Переключить папку на ветку dev?|Файлы в папке станут такими, как в ветке dev."));
        QCOMPARE(switched, 0);

        answer = true;
        messages.clear();
        // The second argument says that the target is a commit. The clone's main already points to
        // firstSha, so this only detaches the head, as the empty branch in folderHead() confirms.
        QVERIFY(testenv::awaitVoid(state->switchFolder(firstSha, true)));
        QCOMPARE(asked.last(), QStringLiteral("Переключить папку на коммит %1?|Файлы в папке станут такими, как в этом коммите, — без ветки: "
                                              "новые коммиты сюда не делают. Вернуться — «Вернуть папку на ветку».")
                                   .arg(firstSha.left(8)));
        QCOMPARE(messages, QStringList{QStringLiteral("Папка переключена на коммит ") + firstSha.left(8)});
        QCOMPARE(state->folderHead(), (LocalHead{QString(), firstSha}));
        QCOMPARE(switched, 1);

        messages.clear();
        // No such branch exists, so the confirmed switch fails in git. Only the start of the
        // message is compared, since the rest depends on git's own wording.
        QVERIFY(testenv::awaitVoid(state->switchFolder(QStringLiteral("нет-такой"))));
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.first().startsWith(QStringLiteral("Не переключилось: ")), qPrintable(messages.first()));
        QCOMPARE(switched, 1);
    }

    void pushesAndFailures()
    {
        // One entry for each kind of title: an ordinary push with its commit count, a deleted
        // branch and a created one. The last has an empty pusher, which is shown as unknown.
        platform.replyJson("GET", "/api/projects/p1/repo/pushes", 200,
                           Json{{"items", Json::array({Json{{"id", 7}, {"branch", "dev"}, {"commits", 3}, {"pusher", "Иван"}, {"at", "2025-03-05T14:07:00+03:00"}, {"new", "0123456789ab"}},
                                                       Json{{"id", 8}, {"branch", "old"}, {"deleted", true}, {"new", "abc"}},
                                                       Json{{"id", 9}, {"branch", "feature-x"}, {"created", true}, {"pusher", ""}, {"new", "fedcba9876"}}})}});
        RepoHistoryParams pushes = params();
        auto view = make(pushes);
        QTRY_VERIFY(!view->state()->loading());
        // Turns an existing view from commits to pushes, so setParams() has to start a new load
        // and replace the rows.
        pushes.pushes = true;
        view->setParams(pushes);
        // Both conditions are needed: loading() alone could still be false from the earlier load
        // of commits.
        QTRY_VERIFY(!view->state()->loading() && view->state()->pushItems().size() == 3);
        QCOMPARE(rowTitles(view.get()), (QStringList{"dev: коммитов 3", "Удалена ветка old", "Новая ветка feature-x"}));
        auto *model = view->list()->model();
        // The time is local and the hash is cut to 8 characters.
        QCOMPARE(model->index(0, 0).data(HistoryRowDelegate::subtitleRole).toString(), QStringLiteral("Иван · 05.03.2025 14:07 · 01234567"));
        QCOMPARE(model->index(2, 0).data(HistoryRowDelegate::subtitleRole).toString(), QStringLiteral("кто — неизвестно ·  · fedcba98"));
        // A deleted branch leaves nothing to open, so its row does not react to a tap.
        QVERIFY(!model->index(1, 0).data(HistoryRowDelegate::tappableRole).toBool());
        // The branch controls belong to the commit list and are hidden in the journal.
        QVERIFY(!view->findChild<QWidget *>(QStringLiteral("history.branch"))->isVisibleTo(view.get()));
        LAYOUT_CHECK(view.get(), layoutcheck::panelSize, QStringLiteral("history, pushes"));

        platform.replyJson("GET", "/api/projects/p1/repo/pushes", 200, Json{{"items", Json::array()}});
        QVERIFY(testenv::awaitVoid(view->state()->reload()));
        QVERIFY((testui::shownTexts<QLabel, QPushButton>(view.get())).contains(
            QStringLiteral("Пушей пока нет: журнал ведётся с 28.10.2026 — с тех пор, как платформа стала их записывать.")));

        // Only the branch list fails, and a new view is built on it. Loading still has to end,
        // with the error kept in the state and shown in the notice, or the wait below times out.
        platform.reply("GET", "/api/projects/p1/repo/branches", 500, "{\"detail\":\"упало\"}");
        auto failed = make(params());
        QTRY_VERIFY(!failed->state()->loading());
        QVERIFY(!failed->state()->error().isEmpty());
        QVERIFY(failed->findChild<ErrorNotice *>()->isVisibleTo(failed.get()));
        LAYOUT_CHECK(failed.get(), layoutcheck::panelSize, QStringLiteral("history, failed"));
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc file is included after it,
// where the class is complete.
TRELK_TEST_MAIN(TestRepoHistory)
#include "test_repo_history.moc"
