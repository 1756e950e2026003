/*
 * Drives the repository panel through its buttons and dialogs against scripted platform replies
 * and checks what it offers, asks, says and requests: promoting commits to dev, shipping a release
 * to prod and moving the repository to Gitea. A test registers its replies first, then opens the
 * panel, waits for it to load, presses a button, answers the dialogs and compares messages, busy
 * labels and request counts. Replies must be in place before the panel opens, because opening it
 * already reads them. Request counts are taken just before the deciding click, so the difference
 * afterwards shows whether a reload followed. Checks that something did not happen wait for a
 * later event first.
 */
#include "ui/repo_sync/repo_panel.h"

#include "core/app_settings.h"
#include "fake_platform.h"
#include "git_repos.h"
#include "layout_check.h"
#include "repo_screen_fixture.h"
#include "screenshots.h"
#include "queued_run.h"
#include "round_trip.h"
#include "test_env.h"
#include "ui/common/app_style.h"
#include "ui/common/elided_label.h"
#include "ui/common/navigator.h"
#include "ui/common/option_tile.h"
#include "ui/repo_sync/repo_panel_state.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <memory>

namespace {

// The project id p1 in these paths is the one the sync folder is set under in init; requests for
// another id would not meet the replies registered here.
const QString promotePath = QStringLiteral("/api/projects/p1/repo/promote");
const QString releasesPath = QStringLiteral("/api/projects/p1/releases");
const QString movePath = QStringLiteral("/api/projects/p1/repo/move-to-gitea");
const QString publishDocsPath = QStringLiteral("/api/projects/p1/repo/publish-docs");

// The default repository for each test: already on gitea, so the panel shows the lead card and not
// the move card. Tests of the move replace it with another provider.
const Json giteaRepo{{"exists", true}, {"provider", "gitea"}, {"gitea_available", true}};

// Every label text inside the widget, in tree order.
QStringList textsIn(QWidget *root)
{
    QStringList texts;
    // The search is recursive and ignores visibility, so hidden labels count too. Empty labels are
    // dropped, which lets a tile be compared with the exact list of its texts.
    for (QLabel *label : root->findChildren<QLabel *>())
        if (!label->text().isEmpty())
            texts << label->text();
    return texts;
}

// The result is dereferenced unchecked, so the text has to be valid JSON; meant for the literals
// in the tests.
Json parsed(const char *text) { return *json::parse(QByteArray(text)); }

} // namespace

// Qt Test uses one object for the whole run: initTestCase once, then init and cleanup around each
// test function and each data row. Whatever a test leaves in the members or settings reaches the
// next one unless init resets it.
class TestRepoPromotion : public RepoScreenTest {
    Q_OBJECT
    QStringList _messages;
    // Distinct labels in the order first seen, unlike _messages, which keeps repeats. An action
    // run twice therefore shows up once.
    QStringList _busyLabels;

    // The panel, loaded, with its messages and busy labels recorded.
    RepoPanel *openPanel()
    {
        // The recording starts only after the panel has been pushed; anything it emitted during
        // the push itself is not in the lists.
        RepoPanel *panel = pushPanel();
        connect(panel->state(), &RepoPanelState::message, this, [this](const QString &note) { _messages << note; });
        // The signal carries no label, so the current one is read from the state. An empty label
        // means nothing is running, and a label already listed is skipped, since changed can fire
        // several times during one action. Loads add nothing here: the tests expect only the
        // labels of the pressed actions.
        connect(panel->state(), &RepoPanelState::changed, this, [this, panel] {
            if (!panel->state()->busy().isEmpty() && !_busyLabels.contains(panel->state()->busy()))
                _busyLabels << panel->state()->busy();
        });
        return panel;
    }

    // Both halves are needed: an idle state does not tell that the repository reply has come, and
    // a repository that is there does not tell that the work has ended.
    static bool loaded(RepoPanel *panel) { return panel->state()->repo().has_value() && panel->state()->idle(); }

    // Presses the panel's button and answers its "repo-confirm" question.
    static void pressAndConfirm(RepoPanel *panel, const QString &button, const QString &answer, const QString &title = {})
    {
        // A failed check in here returns from this helper only; the calling test goes on with its
        // next line.
        auto *pressed = panel->findChild<QPushButton *>(button);
        QVERIFY(pressed && pressed->isEnabled());
        pressed->click();
        // The dialog may open from a later turn of the event loop, so it is polled for instead of
        // looked up right after the click.
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("repo-confirm")));
        // An empty title skips the comparison.
        if (!title.isEmpty())
            QCOMPARE(testui::shownDialog(QStringLiteral("repo-confirm"))->windowTitle(), title);
        buttonNamed(testui::shownDialog(QStringLiteral("repo-confirm")), answer)->click();
        // Waiting for the dialog to go keeps a following shownDialog from finding this one,
        // already answered, instead of a new one.
        QTRY_VERIFY(!testui::shownDialog(QStringLiteral("repo-confirm")));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Signing in and the git token are done once and hold for the whole run; init resets the
        // sync folder but not these.
        QVERIFY(signIn());
        QVERIFY(testenv::awaitVoid(_settings->setGitToken(QStringLiteral("gt-1"))));
    }

    void init()
    {
        // Goes before the replies below. Tests compare absolute counts as well, such as exactly
        // one promotion POST in each data row, so nothing may be carried over from the row before.
        forgetPlatform();
        // Replies for a gitea project whose user may lead and move. A test that needs another
        // answer registers it again for the same method and path before opening the panel, and the
        // later one is used.
        _platform.replyJson("GET", repoPath, 200, giteaRepo);
        _platform.replyJson("GET", mergePath, 200, Json{{"items", Json::array()}, {"can_lead", true}, {"my_branch", ""}});
        // Two commits wait for dev and none for prod. The 2 reappears in the promotion's question
        // and in its message when the reply has no count of its own.
        _platform.replyJson("GET", flowPath, 200, parsed(R"({"to_dev":[{"message":"Вход по коду"},{"message":"Каталог"}],"to_prod":[],"can_move":true})"));
        _platform.replyJson("GET", connectPath, 200, Json{{"clone_url", "https://git.example.test/p1.git"}, {"login", "me"}, {"key", "k-1"}});
        // An empty path means no folder is chosen. Without this the folder set by the switch test
        // would stay in the settings, and a move in a later test would be followed by a sync.
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(QStringLiteral("p1"), QString())));
        _messages.clear();
        _busyLabels.clear();
        showWindow();
    }

    // Qt Test calls this after a failed test too, so a window left open by an early return does
    // not reach the next one.
    void cleanup() { closeWindow(); }

    void theLeadCardFollowsTheFlow_data()
    {
        QTest::addColumn<QString>("flow");
        QTest::addColumn<QString>("dev");
        QTest::addColumn<bool>("promotable");
        QTest::addColumn<QString>("prod");
        QTest::newRow("nothing waits") << R"({"to_dev":[],"to_prod":[],"can_move":true})" << "local → dev: нового нет" << false
                                       << "dev → prod: всё выпущено";
        // Missing lists read the same as empty ones.
        QTest::newRow("lists absent") << R"({"can_move":true})" << "local → dev: нового нет" << false << "dev → prod: всё выпущено";
        // Two entries for dev give "новых коммитов 2", and the first entry is the one quoted as
        // the last commit. For prod only the number counts: three empty objects give 3.
        QTest::newRow("both wait") << R"({"to_dev":[{"message":"Вход по коду"},{"message":"Каталог"}],"to_prod":[{},{},{}],"can_move":true})"
                                   << "local → dev: новых коммитов 2 (последний — «Вход по коду»)" << true << "dev → prod: коммитов ждут выпуска 3";
    }

    // "Выпустить релиз" stays enabled with nothing waiting for prod; "Выложить в dev" needs new commits.
    void theLeadCardFollowsTheFlow()
    {
        QFETCH(QString, flow);
        QFETCH(QString, dev);
        QFETCH(bool, promotable);
        QFETCH(QString, prod);
        // Replaces the flow from init, and has to come before openPanel, which makes the panel
        // read it.
        _platform.replyJson("GET", flowPath, 200, *json::parse(flow.toUtf8()));
        RepoPanel *panel = openPanel();
        QTRY_VERIFY(panel->findChild<QWidget *>(QStringLiteral("repoLeadCard")));
        QCOMPARE(panel->findChild<QLabel *>(QStringLiteral("repo.lead.dev"))->text(), dev);
        QCOMPARE(panel->findChild<QLabel *>(QStringLiteral("repo.lead.prod"))->text(), prod);
        QCOMPARE(panel->findChild<QPushButton *>(QStringLiteral("repo.promote-dev"))->isEnabled(), promotable);
        QVERIFY(panel->findChild<QPushButton *>(QStringLiteral("repo.release"))->isEnabled());
        // The provider is already gitea here, so there is nothing to move.
        QVERIFY(!panel->findChild<QWidget *>(QStringLiteral("repoMoveCard")));
    }

    void theLeadCardNeedsTheRightToMove()
    {
        // Only can_move is refused; the merge reply from init still says can_lead. So it is the
        // flow's own flag that hides the card.
        _platform.replyJson("GET", flowPath, 200, Json{{"to_dev", Json::array()}, {"can_move", false}});
        RepoPanel *panel = openPanel();
        // A missing card proves something only once loading has ended. The sync button, found
        // next, shows that the panel has really drawn its content.
        QTRY_VERIFY(loaded(panel));
        QVERIFY(panel->findChild<QPushButton *>(QStringLiteral("repo.sync")));
        QVERIFY(!panel->findChild<QWidget *>(QStringLiteral("repoLeadCard")));
    }

    void theCardsLayOut()
    {
        // A long commit message, to make the card's text compete for width, above all in the 700
        // pixel window.
        _platform.replyJson("GET", flowPath, 200, parsed(R"({"to_dev":[{"message":"Вход по одноразовому коду из письма и проверка срока его действия на сервере"}], "to_prod":[{},{}],"can_move":true})"));
        RepoPanel *panel = openPanel();
        QTRY_VERIFY(panel->findChild<QWidget *>(QStringLiteral("repoLeadCard")));
        LAYOUT_CHECK(_window.get(), layoutcheck::windowSize, QStringLiteral("repository panel, lead card"));
        LAYOUT_CHECK(_window.get(), QSize(700, 720), QStringLiteral("repository panel, lead card, narrow"));
        testshots::shoot(_window.get(), QStringLiteral("repo_panel_lead"));

        // The same panel is turned from one card to the other: the reply is swapped and the state
        // loaded by hand. An external provider with Gitea available, for a user who can still
        // lead, brings the move card and takes the lead card away. The long address tests the
        // width again.
        _platform.replyJson("GET", repoPath, 200,
                            Json{{"exists", true}, {"provider", "external"}, {"gitea_available", true},
                                 {"web_url", "https://code.example.com/a-rather-long-team-name/and-an-even-longer-repository-name-for-the-delivery-service"}});
        QVERIFY(testenv::awaitVoid(panel->state()->load()));
        QVERIFY(panel->findChild<QWidget *>(QStringLiteral("repoMoveCard")));
        QVERIFY(!panel->findChild<QWidget *>(QStringLiteral("repoLeadCard")));
        LAYOUT_CHECK(_window.get(), layoutcheck::windowSize, QStringLiteral("repository panel, move card"));
        LAYOUT_CHECK(_window.get(), QSize(700, 720), QStringLiteral("repository panel, move card, narrow"));
        testshots::shoot(_window.get(), QStringLiteral("repo_panel_move"));
    }

    void promotingReports_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("said");
        // The platform's own number wins over the flow's: the flow had 2 commits, the reply says
        // 5, and the message says 5.
        QTest::newRow("counted by the platform") << 200 << R"({"commits":5})" << "Выложено в dev: коммитов 5";
        // Without "commits" the count of the flow read before stands.
        QTest::newRow("no commits in the reply") << 200 << R"({})" << "Выложено в dev: коммитов 2";
        // The detail of a refusal is shown word for word. The test expects a reload after it just
        // as after a success.
        QTest::newRow("refused") << 409 << R"({"detail":"Сборка dev уже идёт"})" << "Сборка dev уже идёт";
    }

    void promotingReports()
    {
        QFETCH(int, status);
        QFETCH(QString, reply);
        QFETCH(QString, said);
        _platform.replyJson("POST", promotePath, status, *json::parse(reply.toUtf8()));
        RepoPanel *panel = openPanel();
        QTRY_VERIFY(loaded(panel));

        // The cancelled round comes first, so that the single POST and the single busy label
        // checked at the end also prove that cancelling did nothing.
        pressAndConfirm(panel, QStringLiteral("repo.promote-dev"), QStringLiteral("Отмена"), QStringLiteral("Выложить в dev?"));

        // Pressed by hand this time, because the question's text has to be read while the dialog
        // is still open.
        panel->findChild<QPushButton *>(QStringLiteral("repo.promote-dev"))->click();
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("repo-confirm")));
        QVERIFY(textsIn(testui::shownDialog(QStringLiteral("repo-confirm")))
                    .contains(QStringLiteral("Новые коммиты local (2) уйдут в dev, и сборка выложит окружение dev.")));
        // Taken with the question open and the first load done, so the one extra request seen
        // later can only come from the confirmed promotion.
        const int loads = _platform.requestCount("GET", repoPath);
        buttonNamed(testui::shownDialog(QStringLiteral("repo-confirm")), QStringLiteral("Да"))->click();
        QTRY_COMPARE(_messages.size(), 1);
        QCOMPARE(_messages.first(), said);
        QTRY_COMPARE(_platform.requestCount("GET", repoPath), loads + 1);
        QTRY_VERIFY(panel->state()->idle());
        // The confirmed promotion went out after the cancelled one: by its reply, one the cancel had sent has come.
        QCOMPARE(_platform.requestCount("POST", promotePath), 1);
        QCOMPARE(_busyLabels, QStringList{QStringLiteral("выкладываю в dev")});
    }

    void shippingWithoutACandidateOnlySays_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("said");
        const QString none = QStringLiteral("Готовой невыпущенной версии нет — соберите её в разделе версий из закрытых эпиков");
        QTest::newRow("no items") << 200 << R"({})" << none;
        // No entry qualifies: 1.0 is ready but already shipped, 1.1 is not shipped but still
        // building, and the string "1.2" and the number 7 are not objects and are passed over. The
        // result is the same message as for a reply without items.
        QTest::newRow("shipped or not ready")
            << 200 << R"({"items":[{"id":"1","version":"1.0","state":"ready","shipped_at":"2026-12-01"},{"id":"2","version":"1.1","state":"building"},"1.2",7]})"
            << none;
        // A failed read must show the platform's reason, not claim that there is no version.
        QTest::newRow("read fails") << 500 << R"({"detail":"Версии недоступны"})" << "Версии недоступны";
    }

    // Only the message: no dialog, no reload.
    void shippingWithoutACandidateOnlySays()
    {
        QFETCH(int, status);
        QFETCH(QString, reply);
        QFETCH(QString, said);
        _platform.replyJson("GET", releasesPath, status, *json::parse(reply.toUtf8()));
        RepoPanel *panel = openPanel();
        QTRY_VERIFY(loaded(panel));
        const int loads = _platform.requestCount("GET", repoPath);
        panel->findChild<QPushButton *>(QStringLiteral("repo.release"))->click();
        // Comparing the whole list also rules out a second message beside the expected one.
        QTRY_COMPARE(_messages, QStringList{said});
        QTRY_VERIFY(panel->state()->idle());
        // The absence of a dialog cannot be polled for, as such a check would pass at once. Queued
        // calls get their turn first, so a dialog about to open would be there to be seen.
        QVERIFY(testenv::queuedRun());
        QVERIFY(!testui::shownDialog(QStringLiteral("release-pick")));
        QVERIFY(!testui::shownDialog(QStringLiteral("repo-confirm")));
        QCOMPARE(_busyLabels, QStringList{QStringLiteral("читаю версии")});
        // A load of the test's own after it: by its reply, a reload the message had asked for has come.
        QVERIFY(testenv::awaitVoid(panel->state()->load()));
        QVERIFY(testenv::roundTrip(_platform));
        // The one extra request is the test's own load; a reload asked for by the message would
        // make it two.
        QCOMPARE(_platform.requestCount("GET", repoPath), loads + 1);
    }

    void shippingPicksConfirmsAndReports_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("said");
        // Only a build reported as "queued" adds the words about the prod build; another value or
        // no build at all leaves just the version and its tag.
        QTest::newRow("build queued") << R"({"version":"2.0","tag":"v2.0","build":"queued"})" << "Версия 2.0 выпущена: метка v2.0, сборка prod запущена";
        QTest::newRow("build not started") << R"({"version":"2.0","tag":"v2.0","build":"skipped"})" << "Версия 2.0 выпущена: метка v2.0";
        QTest::newRow("no build") << R"({"version":"2.0","tag":"v2.0"})" << "Версия 2.0 выпущена: метка v2.0";
    }

    void shippingPicksConfirmsAndReports()
    {
        QFETCH(QString, reply);
        QFETCH(QString, said);
        // Four releases, two to offer: r-1 is already shipped and r-3 is a draft. The remaining
        // two differ on purpose: r-2 has a string id, a title and three epics, the other a numeric
        // id, an empty title and no epics.
        _platform.replyJson("GET", releasesPath, 200, parsed(R"({"items":[ {"id":"r-1","version":"1.0","state":"ready","shipped_at":"2026-12-01"}, {"id":"r-2","version":"1.5","title":"Каталог","state":"ready","epics":["E-1","E-2","E-3"]}, {"id":"r-3","version":"1.9","state":"draft"}, {"id":9,"version":"2.0","title":"","state":"ready"}]})"));
        // The numeric id 9 from the list has to end up as text in the path; otherwise this reply
        // is not met and no success is reported.
        const QString shipPath = QStringLiteral("/api/projects/p1/releases/9/ship");
        _platform.replyJson("POST", shipPath, 200, *json::parse(reply.toUtf8()));
        RepoPanel *panel = openPanel();
        QTRY_VERIFY(loaded(panel));

        // Dismissing the list stops without a reload.
        const int loads = _platform.requestCount("GET", repoPath);
        panel->findChild<QPushButton *>(QStringLiteral("repo.release"))->click();
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("release-pick")));
        QDialog *pick = testui::shownDialog(QStringLiteral("release-pick"));
        QCOMPARE(pick->windowTitle(), QStringLiteral("Выпустить релиз в prod"));
        const QList<OptionTile *> tiles = pick->findChildren<OptionTile *>(QStringLiteral("release-pick.option"));
        QCOMPARE(tiles.size(), 2);
        // The tiles keep the order of the reply. An empty title drops the dash as well, and
        // missing epics count as 0.
        QCOMPARE(textsIn(tiles.at(0)), (QStringList{QStringLiteral("Версия 1.5 — Каталог"), QStringLiteral("эпиков: 3")}));
        QCOMPARE(textsIn(tiles.at(1)), (QStringList{QStringLiteral("Версия 2.0"), QStringLiteral("эпиков: 0")}));
        LAYOUT_CHECK(pick, QSize(520, 340), QStringLiteral("release pick dialog"));
        pick = testui::shownDialog(QStringLiteral("release-pick"));
        testshots::shoot(pick, QStringLiteral("release_pick"));
        buttonNamed(pick, QStringLiteral("Отмена"))->click();
        QTRY_VERIFY(!testui::shownDialog(QStringLiteral("release-pick")));
        // The next press needs the first run to be over: click() on a disabled button does
        // nothing, and the wait for the second dialog would then time out.
        QTRY_VERIFY(panel->state()->idle());

        panel->findChild<QPushButton *>(QStringLiteral("repo.release"))->click();
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("release-pick")));
        // The second tile is version 2.0, which the question's title, its tag v2.0 and the ship
        // path then have to match. The tile gets a real mouse click.
        QTest::mouseClick(testui::shownDialog(QStringLiteral("release-pick"))->findChildren<OptionTile *>(QStringLiteral("release-pick.option")).at(1),
                          Qt::LeftButton);
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("repo-confirm")));
        QDialog *asked = testui::shownDialog(QStringLiteral("repo-confirm"));
        QCOMPARE(asked->windowTitle(), QStringLiteral("Выпустить версию 2.0?"));
        QVERIFY(textsIn(asked).contains(
            QStringLiteral("dev сольётся в prod, на коммит встанет метка v2.0, появится выпуск с заметками, и запустится сборка prod.")));
        buttonNamed(asked, QStringLiteral("Да"))->click();
        QTRY_COMPARE(_messages, QStringList{said});
        QTRY_COMPARE(_platform.requestCount("GET", repoPath), loads + 1);
        // The shipped version's reload goes with its message; a load of the test's own after both: by its
        // reply, a reload the dismissed list had asked for has come too.
        QVERIFY(testenv::awaitVoid(panel->state()->load()));
        QVERIFY(testenv::roundTrip(_platform));
        // Counted from before the first press: one load for the shipped version and one of the
        // test's own. A reload after the dismissed list would make it three.
        QCOMPARE(_platform.requestCount("GET", repoPath), loads + 2);
        QCOMPARE(_platform.requestCount("POST", shipPath), 1);
        // The versions were read twice, once for each press, but the label is recorded only once.
        QCOMPARE(_busyLabels, (QStringList{QStringLiteral("читаю версии"), QStringLiteral("выпускаю 2.0")}));
    }

    void aFailedShipStillReloads()
    {
        // One ready version without a title or epics is enough for the list to open with a single
        // tile, so findChild below needs no name.
        _platform.replyJson("GET", releasesPath, 200, parsed(R"({"items":[{"id":"r-2","version":"1.5","state":"ready"}]})"));
        _platform.replyJson("POST", QStringLiteral("/api/projects/p1/releases/r-2/ship"), 409, Json{{"detail", "dev не собрана"}});
        RepoPanel *panel = openPanel();
        QTRY_VERIFY(loaded(panel));
        panel->findChild<QPushButton *>(QStringLiteral("repo.release"))->click();
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("release-pick")));
        QTest::mouseClick(testui::shownDialog(QStringLiteral("release-pick"))->findChild<OptionTile *>(), Qt::LeftButton);
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("repo-confirm")));
        // Both counts are taken while the question is open, after the first load has finished, so
        // the single increase of each belongs to the reload after the failure.
        const int loads = _platform.requestCount("GET", repoPath);
        const int connects = _platform.requestCount("GET", connectPath);
        buttonNamed(testui::shownDialog(QStringLiteral("repo-confirm")), QStringLiteral("Да"))->click();
        QTRY_COMPARE(_messages, QStringList{QStringLiteral("dev не собрана")});
        QTRY_COMPARE(_platform.requestCount("GET", repoPath), loads + 1);
        // Its last request too: a reload still asking when the panel goes lands in the next test's counts.
        QTRY_COMPARE(_platform.requestCount("GET", connectPath), connects + 1);
    }

    void movingToGitea_data()
    {
        QTest::addColumn<QString>("repo");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("said");
        const QString outside = R"({"exists":true,"provider":"external","gitea_available":true,"clone_url":"https://code.example.com/me/app.git"})";
        const QString builtIn = R"({"exists":true,"provider":"forgejo","gitea_available":true})";
        // The outside repository's address is part of the title. In the reply the branches are a
        // list and are counted, four here, while the docs are already a number and are shown as
        // 12.
        QTest::newRow("outside repository") << outside << "Внешний репозиторий · https://code.example.com/me/app.git"
                                            << "Сначала платформа заберёт свежий код из внешнего репозитория" << 200
                                            << R"({"branches":["local","dev","prod","feature"],"docs":12})" << "Перенесено в Gitea: веток 4, файлов документов 12";
        // A success without any details still reports, with both numbers at 0.
        QTest::newRow("built-in git, bare reply") << builtIn << "Репозиторий во встроенном git платформы" << "История кода уедет в Gitea" << 200 << R"({})"
                                                  << "Перенесено в Gitea: веток 0, файлов документов 0";
        QTest::newRow("refused") << builtIn << "Репозиторий во встроенном git платформы" << "История кода уедет в Gitea" << 503
                                 << R"({"detail":"Gitea недоступна"})" << "Gitea недоступна";
    }

    // Without a chosen folder no sync follows the move; every outcome reloads.
    void movingToGitea()
    {
        QFETCH(QString, repo);
        QFETCH(QString, title);
        QFETCH(QString, warning);
        QFETCH(int, status);
        QFETCH(QString, reply);
        QFETCH(QString, said);
        _platform.replyJson("GET", repoPath, 200, *json::parse(repo.toUtf8()));
        _platform.replyJson("POST", movePath, status, *json::parse(reply.toUtf8()));
        RepoPanel *panel = openPanel();
        QTRY_VERIFY(loaded(panel));
        auto *shown = panel->findChild<QLabel *>(QStringLiteral("repo.move.title"));
        QVERIFY(shown);
        // An elided label may show a shortened text, depending on its width, so the full text is
        // compared. The cast relies on this name belonging to an ElidedLabel.
        QCOMPARE(static_cast<ElidedLabel *>(shown)->fullText(), title);
        QCOMPARE(panel->findChild<QLabel *>(QStringLiteral("repo.move.subtitle"))->text(),
                 QStringLiteral("В Gitea у проекта будут ветки local → dev → prod, запросы на слияние и выпуски"));
        // The flow belongs to the lead card; for a repository that is not on gitea it is not even
        // requested.
        QCOMPARE(_platform.requestCount("GET", flowPath), 0);

        panel->findChild<QPushButton *>(QStringLiteral("repo.migrate-gitea"))->click();
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("repo-confirm")));
        QDialog *asked = testui::shownDialog(QStringLiteral("repo-confirm"));
        QCOMPARE(asked->windowTitle(), QStringLiteral("Перенести репозиторий в Gitea?"));
        // One and the same line has to open with the warning for this kind of repository and close
        // with the sentence that the move cannot be undone; the words between are left unchecked.
        bool warned = false;
        for (const QString &line : textsIn(asked))
            warned |= line.startsWith(warning) && line.endsWith(QStringLiteral("Отменить перенос нельзя."));
        QVERIFY(warned);
        const int loads = _platform.requestCount("GET", repoPath);
        buttonNamed(asked, QStringLiteral("Да"))->click();
        QTRY_COMPARE(_messages, QStringList{said});
        QTRY_COMPARE(_platform.requestCount("GET", repoPath), loads + 1);
        QTRY_VERIFY(panel->state()->idle());
        QCOMPARE(_platform.requestCount("POST", movePath), 1);
        // With the empty folder from init there is nothing to sync, so no documents are published
        // after the move.
        QCOMPARE(_platform.requestCount("POST", publishDocsPath), 0);
        QCOMPARE(_busyLabels, QStringList{QStringLiteral("переношу в Gitea")});
    }

    void movingIsNotOfferedWithoutItsConditions_data()
    {
        QTest::addColumn<QString>("repo");
        QTest::addColumn<bool>("canLead");
        // Each row takes away one condition and keeps the other two: the provider is gitea
        // already, gitea_available is absent and so counts as false, or the user may not lead.
        QTest::newRow("already gitea") << R"({"exists":true,"provider":"gitea","gitea_available":true})" << true;
        QTest::newRow("gitea not available") << R"({"exists":true,"provider":"external"})" << true;
        QTest::newRow("not the lead") << R"({"exists":true,"provider":"external","gitea_available":true})" << false;
    }

    void movingIsNotOfferedWithoutItsConditions()
    {
        QFETCH(QString, repo);
        QFETCH(bool, canLead);
        _platform.replyJson("GET", repoPath, 200, *json::parse(repo.toUtf8()));
        _platform.replyJson("GET", mergePath, 200, Json{{"items", Json::array()}, {"can_lead", canLead}});
        RepoPanel *panel = openPanel();
        QTRY_VERIFY(loaded(panel));
        // Shows that the panel is drawn, so the missing move card below is a decision and not a
        // panel still empty.
        QVERIFY(panel->findChild<QPushButton *>(QStringLiteral("repo.sync")));
        QVERIFY(!panel->findChild<QWidget *>(QStringLiteral("repoMoveCard")));
    }

    // The folder still points at another repository after the move: the switch is offered; refused, the
    // folder keeps its origin; agreed, it moves to the project's repository and syncs again.
    void aFolderOnAnotherRepositoryIsOfferedTheSwitch()
    {
        QTemporaryDir root;
        // A real bare repository with one file, cloned into the work folder. The clone's origin is
        // therefore the local path in bare, which differs from the project's clone_url below, and
        // that difference brings up the offer.
        const QString bare = gitrepo::makeBare(root.path(), QStringLiteral("origin.git"), {{QStringLiteral("a.txt"), QStringLiteral("a")}});
        const QString folder = root.path() + QStringLiteral("/work");
        gitrepo::clone(bare, folder);
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(QStringLiteral("p1"), folder)));
        const QString projectUrl = QStringLiteral("http://127.0.0.1:1/team/p1.git");
        _platform.replyJson("GET", repoPath, 200, Json{{"exists", true}, {"provider", "forgejo"}, {"gitea_available", true}, {"clone_url", projectUrl.toStdString()}});
        _platform.replyJson("POST", movePath, 200, Json{{"branches", {"local", "dev", "prod"}}, {"docs", 3}});
        RepoPanel *panel = openPanel();
        // The waits in this test are longer than Qt's default five seconds, since it works with
        // real git repositories on disk.
        QTRY_VERIFY_WITH_TIMEOUT(loaded(panel), 10000);
        // Kept to show that a refused switch leaves the folder on the same commit.
        const QString head = gitrepo::must(folder, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")});

        pressAndConfirm(panel, QStringLiteral("repo.migrate-gitea"), QStringLiteral("Да"));
        QTRY_VERIFY_WITH_TIMEOUT(testui::shownDialog(QStringLiteral("switch-origin")), 10000);
        // The move is reported before the offer appears: three branches and 3 documents, whatever
        // is answered next.
        QCOMPARE(_messages, QStringList{QStringLiteral("Перенесено в Gitea: веток 3, файлов документов 3")});
        QVERIFY(textsIn(testui::shownDialog(QStringLiteral("switch-origin"))).contains(QStringLiteral("Папка сейчас подключена к другому репозиторию:\n") + bare));
        // The sync after the move runs outside the busy label.
        QVERIFY(panel->state()->idle());
        // Counted with the offer still open, so the extra load is the one that follows the
        // refusal.
        const int loads = _platform.requestCount("GET", repoPath);
        buttonNamed(testui::shownDialog(QStringLiteral("switch-origin")), QStringLiteral("Не сейчас"))->click();
        QTRY_COMPARE(_platform.requestCount("GET", repoPath), loads + 1);
        QTRY_VERIFY(panel->state()->idle());
        // Origin is the only remote, so no part of the switch, such as setting the old remote
        // aside under another name, was begun.
        QCOMPARE(gitrepo::must(folder, {QStringLiteral("remote")}).trimmed(), QStringLiteral("origin"));
        QCOMPARE(gitrepo::must(folder, {QStringLiteral("remote"), QStringLiteral("get-url"), QStringLiteral("origin")}).trimmed(), bare);
        QCOMPARE(gitrepo::must(folder, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}), head);
        // Refusing adds neither a message nor a busy label to those of the move.
        QCOMPARE(_messages.size(), 1);
        QCOMPARE(_busyLabels, QStringList{QStringLiteral("переношу в Gitea")});

        // The repository reply still names forgejo, so after the reload the move is offered again
        // and the same panel can go through the other answer.
        pressAndConfirm(panel, QStringLiteral("repo.migrate-gitea"), QStringLiteral("Да"));
        QTRY_VERIFY_WITH_TIMEOUT(testui::shownDialog(QStringLiteral("switch-origin")), 10000);
        testui::shownDialog(QStringLiteral("switch-origin"))->findChild<QPushButton *>(QStringLiteral("switch-origin.confirm"))->click();
        // The busy label has to be seen before waiting for idle. The state is idle while the offer
        // is open, so waiting for idle alone could pass before the switch had started, and the
        // remotes would be read too early.
        QTRY_VERIFY_WITH_TIMEOUT(_busyLabels.contains(QStringLiteral("перевожу папку на local")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(panel->state()->idle(), 20000);
        // The old address is not lost: it moves to a second remote, and origin now holds the
        // project's clone_url.
        QCOMPARE(gitrepo::must(folder, {QStringLiteral("remote"), QStringLiteral("get-url"), QStringLiteral("before-trelk")}).trimmed(), bare);
        QCOMPARE(gitrepo::must(folder, {QStringLiteral("remote"), QStringLiteral("get-url"), QStringLiteral("origin")}).trimmed(), projectUrl);
    }
};

// A class with Q_OBJECT in a .cpp needs its moc output included after the class itself. Qt Test
// finds the private slots, and their _data partners, through that meta-object.
TRELK_TEST_MAIN(TestRepoPromotion)
#include "test_repo_promotion.moc"
