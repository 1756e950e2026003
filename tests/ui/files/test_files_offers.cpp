// The offers of the files section to a project without main documents: which card shows to whom, its
// two layouts, the import with the materials review after it, the repository import with the sync and
// the code-documentation offer after it, where the wizard's answer leads, and the snack bars of the
// project's code-documentation run.
#include "core/app_settings.h"
#include "core/detached.h"
#include "fake_platform.h"
#include "git_repos.h"
#include "layout_check.h"
#include "screenshots.h"
#include "services/code_docs/code_docs_run.h"
#include "services/code_docs/code_docs_runs.h"
#include "shown_widgets.h"
#include "queued_run.h"
#include "round_trip.h"
#include "test_env.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"
#include "ui/files/files_screen.h"
#include "ui/files/files_screen_state.h"
#include "ui/files/offer_card.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The id doubles as the title and the status is "draft" throughout, so the tests vary just the
// type and the archived flag, the two things that decide whether a document counts as a main one.
Json offerDoc(const char *id, const char *type, bool archived = false)
{
    return Json{{"id", id}, {"title", id}, {"type", type}, {"status", "draft"}, {"archived", archived}};
}

// Answers without ever suspending. The answer is a by-value parameter, so it lives in the
// coroutine's own frame and not in the caller's.
QCoro::Task<std::optional<QString>> offerWizardAnswer(std::optional<QString> answer) { co_return answer; }

// A wizard that stays open until the test lets it close.
QCoro::Task<std::optional<QString>> offerWizardHeld(std::shared_ptr<bool> release, std::optional<QString> answer)
{
    // Looks at the shared flag every 10 ms. The flag is held by shared_ptr because test and
    // coroutine both keep it; the loop ends only when the test sets it to true, so each test that
    // opens a held wizard has to release it.
    while (!*release) {
        auto pausing = testenv::pause(10);
        co_await std::move(pausing);
    }
    co_return answer;
}

// What a test keeps of an actionMessage signal: the text, the button's caption and the callback,
// which the test can call itself in place of a click. The signal's third argument is dropped.
struct OfferSnack {
    QString text;
    QString action;
    std::function<void()> act;
};

} // namespace

// Runs the real files screen against a fake platform, with the dialogs and the sync replaced by
// functions that record their calls. One window, navigator and pair of folders serve all tests;
// init() gives each test a fresh project, replies and services, and cleanup() closes what the test
// left open. Tests change _docs, _services and the sync folder before they call screen().
class TestFilesOffers : public QObject {
    Q_OBJECT
    FakePlatform _platform;
    // Set in initTestCase() from the signed-in test environment and not deleted here.
    AppSettings *_settings = nullptr;
    QTemporaryDir _tmp;
    // Declared before _navigator, which holds a pointer to this widget: members are destroyed in
    // reverse order, so the navigator goes first.
    std::unique_ptr<QStackedWidget> _window;
    std::unique_ptr<Navigator> _navigator;
    // Reset from the global set in init(), so a service replaced by one test does not reach the
    // next.
    FilesScreenState::Services _services = FilesScreenState::Services::global();
    int _serial = 0;
    QString _project;
    // The documents the fake platform lists. The handler reads this on each request, so a value
    // assigned after init() is still what the screen receives.
    Json _docs = Json::array();
    // The folders the code-documentation wizard was opened with, in order; its size is also the
    // number of times the wizard was opened.
    QStringList _wizardFolders;
    // Makes the wizard's answer. It is looked up when the wizard opens, so a test may replace it
    // after init() has installed the service that calls it.
    std::function<QCoro::Task<std::optional<QString>>()> _wizard;
    // The folders passed to the replaced sync, in order. It stays empty in a test that installs a
    // sync of its own.
    QStringList _synced;

    // The folder that counts as code because of the package.json written in initTestCase();
    // plainFolder() exists but stays empty.
    QString codeFolder() const { return _tmp.filePath(QStringLiteral("code")); }
    QString plainFolder() const { return _tmp.filePath(QStringLiteral("plain")); }

    // The caller owns the screen and destroys it at the end of the test, while the navigator and
    // the window live on for the next one.
    std::unique_ptr<FilesScreen> screen(Project project = {})
    {
        // Lets a test name just the role or function it cares about, or nothing at all, and still
        // get the current test's project.
        if (project.id.isEmpty())
            project.id = _project;
        auto shown = std::make_unique<FilesScreen>(project, _navigator.get(), nullptr, _services);
        shown->resize(1280, 720);
        shown->show();
        return shown;
    }

    // Built from the current _project, so it is right only after init() has chosen one: for the
    // first test path("/documents") gives "/api/projects/offers1/documents".
    QString path(const char *tail) const { return QStringLiteral("/api/projects/") + _project + QString::fromLatin1(tail); }

private Q_SLOTS:
    void initTestCase()
    {
        // Comes before the settings are created, so that they are made with the isolated folders
        // in place.
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        _settings = testenv::signedInTo(_platform);
        // A failure here ends initTestCase(), and Qt Test then skips the test functions, so the
        // others can use _settings without checking it.
        QVERIFY(_settings);
        _window = std::make_unique<QStackedWidget>();
        _window->resize(1280, 720);
        _window->show();
        _navigator = std::make_unique<Navigator>(_window.get());
        QVERIFY(QDir().mkpath(plainFolder()));
        // This one file is what makes the folder count as code. A README.txt alone does not, as
        // syncThatBringsCodeOffersCodeDocs relies on.
        gitrepo::writeFile(codeFolder() + QStringLiteral("/package.json"), QStringLiteral("{}"));
    }

    void init()
    {
        // Every test has a project of its own: the code-documentation runs live as long as the program.
        _project = QStringLiteral("offers") + QString::number(++_serial);
        _docs = Json::array();
        // The old replies go before the new ones are registered below; in the other order the new
        // ones would be lost too.
        _platform.clearReplies();
        _platform.clearRequests();
        // A handler and not a fixed reply: it builds the list from _docs at the time of the
        // request, which lets a test fill _docs after init().
        _platform.handle("GET", path("/documents"), [this](const FakeRequest &) { return FakeReply::json(200, Json{{"items", _docs}}); });
        _platform.replyJson("GET", path("/materials"), 200, Json{{"pending", 0}, {"materials", Json::array()}});
        _wizardFolders.clear();
        _synced.clear();
        _wizard = [] { return offerWizardAnswer(std::nullopt); };
        _services = FilesScreenState::Services::global();
        // Records the folder at the call itself, before the answer is known, so a test can see
        // that the wizard opened while a held answer keeps it open.
        _services.dialogs.codeDocsWizard = [this](Navigator *, QString, QString folder) {
            _wizardFolders << folder;
            return _wizard();
        };
        // Only records the folder and reports a default outcome. No files change, so the kind of
        // card stays as it was.
        _services.gitOps.sync = [this](Project, QString folder, SyncOptions) -> QCoro::Task<SyncOutcome> {
            _synced << folder;
            co_return SyncOutcome{};
        };
        // Code is the default: a test that does not set another folder gets a project whose folder
        // holds code.
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(_project, codeFolder())));
    }

    void cleanup()
    {
        // A dialog still open would carry over into the next test, since the navigator is shared.
        // Closing may take some turns of the event loop, hence the wait on the next line.
        testui::rejectShownDialogs();
        QTRY_VERIFY(!_navigator->hasOpenDialog());
    }

    // What the materials review ends with: "@interview" opens the interview and reloads nothing; a
    // document's id reloads the list and opens that document; nothing only reloads.
    void theReviewsAnswer_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("interview");
        QTest::addColumn<bool>("opened");
        QTest::newRow("the interview") << QStringLiteral("@interview") << true << false;
        QTest::newRow("the summary") << QStringLiteral("sum1") << false << true;
        QTest::newRow("nothing") << QString() << false << false;
    }
    void theReviewsAnswer()
    {
        QFETCH(QString, answer);
        QFETCH(bool, interview);
        QFETCH(bool, opened);
        // The type "upload" keeps the list from being empty without making the document a main
        // one.
        _docs = Json::array({Json{{"id", "sum1"}, {"title", "Свод материалов"}, {"type", "upload"}}});
        _platform.replyJson("GET", path("/documents/sum1"), 200, Json{{"id", "sum1"}, {"title", "Свод материалов"}, {"content_md", "# Свод"}});
        const std::unique_ptr<FilesScreen> view = screen();
        FilesScreenState *state = view->state();
        state->intake().materialsWizard = [answer](QString, bool, QSet<QString>) -> QCoro::Task<QString> { co_return answer; };
        // The first load has to be over before the requests are counted below; otherwise its own
        // request could pass for the reload under test.
        QTRY_VERIFY(state->loads().docs());
        bool went = false;
        state->links().setOnOpenInterview([&went] { went = true; });
        const int loads = _platform.requestCount("GET", path("/documents"));
        runDetached(state->uploads().openMaterials(), "materials under test");
        if (interview) {
            QTRY_VERIFY(went);
            // Checking at once that nothing was requested would prove little. The round trip to
            // the platform gives a stray reload time to arrive before the counts are compared.
            QVERIFY(testenv::roundTrip(_platform));
            QCOMPARE(_platform.requestCount("GET", path("/documents")), loads);
            return;
        }
        // Asks for more requests than before, not for exactly one more, so it does not pin how
        // many times the list is read.
        QTRY_VERIFY(_platform.requestCount("GET", path("/documents")) > loads);
        if (opened)
            QTRY_VERIFY(_navigator->hasOpenDialog());
        QVERIFY(testenv::roundTrip(_platform));
        // The count separates the two remaining rows: "sum1" fetches the document once, an empty
        // answer reloads the list and fetches no document.
        QCOMPARE(_platform.requestCount("GET", path("/documents/sum1")), opened ? 1 : 0);
        QVERIFY(!went);
    }

    // Which card the documents pane shows: none to a client, none with a main document (an archived
    // one does not count) or in the archive view; the code card when the folder holds code, the import
    // card otherwise, its repository button only for the work group's owner or admin or a function admin.
    void whichCard_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("func");
        QTest::addColumn<QByteArray>("docs");
        QTest::addColumn<bool>("code");
        QTest::addColumn<bool>("archiveView");
        QTest::addColumn<QString>("card");
        QTest::addColumn<bool>("repoButton");
        // The documents travel through the data table as JSON bytes, which whichCard() parses back
        // into _docs.
        const QByteArray none = "[]";
        QTest::newRow("member, plain folder") << "member" << "analyst" << none << false << false << "files.import" << false;
        QTest::newRow("work group owner") << "owner" << "analyst" << none << false << false << "files.import" << true;
        QTest::newRow("work group admin") << "admin" << "" << none << false << false << "files.import" << true;
        QTest::newRow("function admin") << "member" << "admin" << none << false << false << "files.import" << true;
        // The last column is not read for rows with code: there the second button is always
        // expected, and it leads to the import.
        QTest::newRow("folder with code") << "owner" << "analyst" << none << true << false << "files.code-docs" << false;
        // Neither document counts as a main one: the brd is archived and an estimate is not of a
        // main type. So the card shows although the list is not empty.
        QTest::newRow("only an archived brd") << "member" << "analyst" << json::dump(Json::array({offerDoc("b", "brd", true), offerDoc("e", "estimate")})) << true
                                               << false << "files.code-docs" << false;
        QTest::newRow("a main document") << "owner" << "analyst" << json::dump(Json::array({offerDoc("s", "client_tz")})) << true << false << "" << false;
        QTest::newRow("archive view") << "owner" << "analyst" << none << true << true << "" << false;
        // The work group role is owner on purpose: being a client outweighs it.
        QTest::newRow("client") << "owner" << "client" << none << true << false << "" << false;
    }

    void whichCard()
    {
        QFETCH(QString, role);
        QFETCH(QString, func);
        QFETCH(QByteArray, docs);
        QFETCH(bool, code);
        QFETCH(bool, archiveView);
        QFETCH(QString, card);
        QFETCH(bool, repoButton);
        _docs = json::parse(docs).value_or(Json::array());
        // Replaces the folder set by init(), and is awaited so that the screen is created with the
        // new one already stored.
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(_project, code ? codeFolder() : plainFolder())));
        const std::unique_ptr<FilesScreen> view = screen(Project{.id = _project, .wgRole = role, .func = func});
        FilesScreenState *state = view->state();
        QTRY_VERIFY(state->loads().docs());
        state->marks().setShowArchive(archiveView);
        // The folder is read on a worker thread; the card follows its answer. No card needs no answer.
        if (!card.isEmpty())
            QTRY_VERIFY(view->findChild<QPushButton *>(card));
        else
            QVERIFY(testenv::queuedRun());
        const QList<OfferCard *> cards = view->findChildren<OfferCard *>();
        // Exactly one card, so a card left behind when the offer changes would fail here. The
        // early return below also keeps first() from being called on an empty list.
        QCOMPARE(cards.size(), card.isEmpty() ? 0 : 1);
        if (card.isEmpty())
            return;
        OfferCard *shown = cards.first();
        QCOMPARE(shown->mainButton()->objectName(), card);
        const QString text = shown->findChild<QLabel *>(QStringLiteral("offerCard.text"))->text();
        if (code) {
            QVERIFY(text.startsWith(QStringLiteral("В папке проекта есть код, а документов нет.")));
            QCOMPARE(shown->mainButton()->text(), QStringLiteral("Документы из кода"));
            QCOMPARE(shown->secondButton()->text(), QStringLiteral("Или перенести документы"));
        } else {
            QVERIFY(text.startsWith(QStringLiteral("Документы проекта уже есть у вас?")));
            QCOMPARE(shown->mainButton()->text(), QStringLiteral("Перенести документы"));
            // Checked both ways: the button must exist for those who may import a repository and
            // must be null for everybody else.
            QCOMPARE(shown->secondButton() != nullptr, repoButton);
            if (repoButton)
                QCOMPARE(shown->secondButton()->text(), QStringLiteral("Есть код в своём репозитории"));
        }
    }

    // The first sync brings the repository's code into an empty folder: the import card gives way to
    // the code-documentation card without reopening the screen.
    void syncThatBringsCodeOffersCodeDocs()
    {
        // Named after the project, so the folder is new for this test and the package.json written
        // into it cannot turn plainFolder() into a code folder for other tests.
        const QString folder = _tmp.filePath(QStringLiteral("synced-") + _project);
        gitrepo::writeFile(folder + QStringLiteral("/README.txt"), QStringLiteral("пока пусто"));
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(_project, folder)));
        // Stands in for a sync that really brings files: it writes package.json into the folder it
        // is given. It has to be installed before the screen is made.
        _services.gitOps.sync = [](Project, QString into, SyncOptions) -> QCoro::Task<SyncOutcome> {
            gitrepo::writeFile(into + QStringLiteral("/package.json"), QStringLiteral("{}"));
            co_return SyncOutcome{};
        };
        const std::unique_ptr<FilesScreen> view = screen(Project{.id = _project, .wgRole = QStringLiteral("member"), .func = QStringLiteral("analyst")});
        // Seeing the import card first proves that the folder was read as having no code, so the
        // card found after the sync is a real change.
        QTRY_VERIFY(view->findChild<QPushButton *>(QStringLiteral("files.import")));
        QVERIFY(testenv::awaitVoid(view->state()->folderSync().sync()));
        QTRY_VERIFY(view->findChild<QPushButton *>(QStringLiteral("files.code-docs")));
    }

    // From 680 wide the buttons stand on the right one above the other, equally wide; narrower they
    // follow the text side by side. Both cards in the screen pass the layout check in both themes.
    void cardLayouts_data()
    {
        QTest::addColumn<bool>("code");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("wide");
        QTest::newRow("import, wide") << false << 900 << true;
        // The pair 680 and 679 pins the border: 680 is still wide, one pixel less is not.
        QTest::newRow("import, at the edge") << false << 680 << true;
        QTest::newRow("import, narrow") << false << 679 << false;
        QTest::newRow("code, narrow") << true << 600 << false;
    }

    void cardLayouts()
    {
        QFETCH(bool, code);
        QFETCH(int, width);
        QFETCH(bool, wide);
        QWidget host;
        // The host owns the card and destroys it at the end of the test, so it is not deleted
        // here.
        auto *card = new OfferCard(code ? TrelkIcon::SearchList : TrelkIcon::FolderUpload, QStringLiteral("Текст предложения, довольно длинный, чтобы переноситься."),
                                   OfferButton{QStringLiteral("Перенести документы"), QStringLiteral("offer.main"), [] {}, TrelkIcon::Upload},
                                   OfferButton{QStringLiteral("Есть код в своём репозитории"), QStringLiteral("offer.second"), [] {}, std::nullopt}, true, &host);
        host.resize(width, 300);
        // The host has no layout, so the card gets exactly the width of the row and the border can
        // be tested to the pixel.
        card->setGeometry(0, 0, width, 200);
        host.show();
        QTRY_COMPARE(card->wide(), wide);
        // The card may report its new layout before the buttons have been moved; pending events
        // are handled before any position is read.
        QApplication::processEvents();
        // The buttons and the text may sit in nested widgets, so their positions are brought into
        // the card's coordinates before they are compared.
        const auto onCard = [card](QWidget *widget) { return QRect(widget->mapTo(card, QPoint(0, 0)), widget->size()); };
        const QRect main = onCard(card->mainButton());
        const QRect second = onCard(card->secondButton());
        const QRect text = onCard(card->findChild<QLabel *>(QStringLiteral("offerCard.text")));
        QVERIFY(card->mainButton()->isVisibleTo(&host) && card->secondButton()->isVisibleTo(&host));
        if (wide) {
            // QRect::bottom() and right() name the last pixel inside: a button with top 10 and
            // height 30 has bottom 39, so a strict "greater" accepts a top of 40 and refuses any
            // overlap.
            QVERIFY(second.top() > main.bottom());
            QCOMPARE(second.width(), main.width());
            QVERIFY(main.left() > text.right());
        } else {
            // Equal tops mean one row. The widths are not compared here, as only the wide layout
            // makes them equal.
            QCOMPARE(second.top(), main.top());
            QVERIFY(second.left() > main.right());
            QVERIFY(main.top() > text.bottom());
        }
    }

    void cardsInTheScreen_data()
    {
        QTest::addColumn<bool>("code");
        QTest::addColumn<QSize>("size");
        QTest::newRow("import") << false << layoutcheck::windowSize;
        QTest::newRow("code") << true << layoutcheck::windowSize;
        QTest::newRow("code, narrow window") << true << QSize(1000, 720);
    }

    void cardsInTheScreen()
    {
        QFETCH(bool, code);
        QFETCH(QSize, size);
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(_project, code ? codeFolder() : plainFolder())));
        const std::unique_ptr<FilesScreen> view = screen(Project{.id = _project, .wgRole = QStringLiteral("owner")});
        // For the import card the wait is for the repository button, which the owner role allows,
        // so the layout is checked with both buttons on it.
        QTRY_VERIFY(view->findChild<QPushButton *>(code ? QStringLiteral("files.code-docs") : QStringLiteral("files.repo-import")));
        // The screen is measured and pictured only when it is idle, so loading states do not get
        // into the result.
        QTRY_VERIFY(!view->state()->busy());
        LAYOUT_CHECK(view.get(), size, QStringLiteral("files screen with an offer"));
        // The row's name becomes part of the picture's name with its spaces replaced: "code,
        // narrow window" gives "files-offer-code,-narrow-window".
        testshots::shoot(view.get(), QStringLiteral("files-offer-") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
    }

    // The import: a drop while the wizard is open does nothing; the documents it brought open the
    // materials review preselected with the import flag; a wizard that fails clears its flag.
    void theImport()
    {
        auto release = std::make_shared<bool>(false);
        int opened = 0;
        const std::unique_ptr<FilesScreen> view = screen();
        FilesScreenState *state = view->state();
        // Counts its openings and stays open until released, which gives the test time to try a
        // second import. It returns two ids, which the review must receive as its preselection.
        state->intake().importWizard = [&opened, release](QString, QStringList) -> QCoro::Task<QStringList> {
            ++opened;
            while (!*release) {
                auto pausing = testenv::pause(10);
                co_await std::move(pausing);
            }
            co_return QStringList{QStringLiteral("n1"), QStringLiteral("n2")};
        };
        bool importing = false;
        QSet<QString> preselected;
        state->intake().materialsWizard = [&](QString, bool flag, QSet<QString> ids) -> QCoro::Task<QString> {
            importing = flag;
            preselected = ids;
            co_return QString();
        };
        QTRY_VERIFY(state->loads().docs());
        // init() left the project with a code folder, so this is the second button of the code
        // card, not the main button of the import card.
        QTRY_VERIFY(view->findChild<QPushButton *>(QStringLiteral("files.import")));
        view->findChild<QPushButton *>(QStringLiteral("files.import"))->click();
        QTRY_VERIFY(state->offers().importing());
        QTRY_VERIFY(!view->documentsBody()->acceptDrops());
        // The call has to return while the first wizard is still open, and the counter on the next
        // line shows that it opened no second one.
        QVERIFY(testenv::awaitVoid(state->offers().importPaths({QStringLiteral("/tmp/x.docx")})));
        QCOMPARE(opened, 1);
        const int loads = _platform.requestCount("GET", path("/documents"));
        *release = true;
        // The wait is on the review's arguments because the review comes after the import wizard;
        // once they are there, the checks below can be made directly.
        QTRY_COMPARE(preselected, (QSet<QString>{QStringLiteral("n1"), QStringLiteral("n2")}));
        QVERIFY(importing);
        QVERIFY(!state->offers().importing());
        QVERIFY(_platform.requestCount("GET", path("/documents")) > loads);

        // Replaced only after the first import has ended: a coroutine lambda reads its captures
        // from the closure, which this assignment destroys.
        state->intake().importWizard = [](QString, QStringList) -> QCoro::Task<QStringList> {
            throw std::runtime_error("мастер упал");
            // Never reached, but needed: a co_return makes the lambda a coroutine, so the
            // exception is kept in the task and thrown to whoever awaits it. Without it the call
            // itself would throw.
            co_return QStringList();
        };
        bool failed = false;
        try {
            // The failure is passed on to the caller and not swallowed, so the test expects it
            // here and then checks that the flag was cleared all the same.
            testenv::awaitVoid(state->offers().importPaths());
        } catch (const std::runtime_error &) {
            failed = true;
        }
        QVERIFY(failed);
        QVERIFY(!state->offers().importing());
    }

    // A repository import: the result's note, then a reload, the sync of the folder and the offer of
    // code documentation, which leads into the wizard over that folder. Without a result nothing follows.
    void theRepositoryImport_data()
    {
        QTest::addColumn<bool>("result");
        QTest::addColumn<bool>("mainDoc");
        QTest::newRow("imported") << true << false;
        QTest::newRow("imported, documents exist") << true << true;
        QTest::newRow("closed without a result") << false << false;
    }

    void theRepositoryImport()
    {
        QFETCH(bool, result);
        QFETCH(bool, mainDoc);
        // A main document must hold back the offer of code documentation, but not the reload and
        // the sync.
        if (mainDoc)
            _docs = Json::array({offerDoc("b", "brd")});
        _services.dialogs.repoImport = [result](Navigator *, QString) -> QCoro::Task<std::optional<Json>> {
            if (!result)
                co_return std::nullopt;
            co_return Json{{"mode", "new"}, {"branches", Json::array({"main"})}};
        };
        const std::unique_ptr<FilesScreen> view = screen(Project{.id = _project, .wgRole = QStringLiteral("owner")});
        FilesScreenState *state = view->state();
        QTRY_VERIFY(state->loads().docs());
        auto ended = std::make_shared<bool>(false);
        // The lambda captures nothing and takes its values as parameters: these are copied into
        // the coroutine's frame, while the temporary lambda is gone when this statement ends. The
        // flag then tells when the whole chain of dialogs is over.
        runDetached([](FilesScreenState *importing, std::shared_ptr<bool> done) -> QCoro::Task<void> {
            auto running = importing->offers().importRepo();
            co_await std::move(running);
            *done = true;
        }(state, ended), "repository import under test");
        if (!result) {
            // Waits for the end of the import first; only then do the empty sync list and the
            // missing note mean that nothing followed.
            QTRY_VERIFY(*ended);
            QVERIFY(_synced.isEmpty());
            QVERIFY(!testui::shownDialog(QStringLiteral("repo-import-done")));
            return;
        }
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("repo-import-done")));
        QDialog *done = testui::shownDialog(QStringLiteral("repo-import-done"));
        QCOMPARE(done->windowTitle(), QStringLiteral("Код забран"));
        QVERIFY(done->findChild<QLabel *>(QStringLiteral("repo-import-done.text"))->text().startsWith(QStringLiteral("Код со всей историей")));
        // The sync waits for the note to be closed: nothing has been synced while the dialog is
        // still up.
        QVERIFY(_synced.isEmpty());
        done->findChild<QPushButton *>(QStringLiteral("repo-import-done.close"))->click();
        QTRY_COMPARE(_synced, QStringList{codeFolder()});
        if (mainDoc) {
            // The import has to end by itself here. If an offer were shown, it would wait for an
            // answer and this wait would time out.
            QTRY_VERIFY(*ended);
            QVERIFY(!testui::shownDialog(QStringLiteral("code-docs-offer")));
            QVERIFY(_wizardFolders.isEmpty());
            return;
        }
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("code-docs-offer")));
        QDialog *offer = testui::shownDialog(QStringLiteral("code-docs-offer"));
        QCOMPARE(offer->windowTitle(), QStringLiteral("В папке — код проекта"));
        QCOMPARE(offer->findChild<QPushButton *>(QStringLiteral("code-docs-offer.cancel"))->text(), QStringLiteral("Позже"));
        testshots::shoot(offer, QStringLiteral("files-code-docs-offer"));
        offer->findChild<QPushButton *>(QStringLiteral("code-docs-offer.confirm"))->click();
        // The default wizard answers at once, so the import ends right after the confirmation, and
        // the folder that reached the wizard can be compared.
        QTRY_VERIFY(*ended);
        QCOMPARE(_wizardFolders, QStringList{codeFolder()});
    }

    // The offer after a new folder asks only for a folder with code, in a project without main
    // documents, and never a client.
    void theOfferAsksOnlyWhereItFits_data()
    {
        QTest::addColumn<QString>("func");
        QTest::addColumn<bool>("code");
        QTest::addColumn<bool>("asked");
        QTest::newRow("code") << "analyst" << true << true;
        QTest::newRow("no code") << "analyst" << false << false;
        QTest::newRow("client") << "client" << true << false;
    }

    void theOfferAsksOnlyWhereItFits()
    {
        QFETCH(QString, func);
        QFETCH(bool, code);
        QFETCH(bool, asked);
        const std::unique_ptr<FilesScreen> view = screen(Project{.id = _project, .func = func});
        FilesScreenState *state = view->state();
        QTRY_VERIFY(state->loads().docs());
        auto ended = std::make_shared<bool>(false);
        // As in the repository import, the values are parameters so that they outlive the
        // temporary lambda.
        runDetached([](FilesScreenState *offering, QString folder, std::shared_ptr<bool> done) -> QCoro::Task<void> {
            auto running = offering->offers().offerCodeDocs(folder);
            co_await std::move(running);
            *done = true;
        }(state, code ? codeFolder() : plainFolder(), ended), "offer under test");
        if (!asked) {
            // The call ending without any click is itself the proof that no dialog was waiting;
            // the next line confirms it.
            QTRY_VERIFY(*ended);
            QVERIFY(!testui::shownDialog(QStringLiteral("code-docs-offer")));
            return;
        }
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("code-docs-offer")));
        testui::shownDialog(QStringLiteral("code-docs-offer"))->findChild<QPushButton *>(QStringLiteral("code-docs-offer.cancel"))->click();
        QTRY_VERIFY(*ended);
        // "Позже" ends the offer without opening the wizard.
        QVERIFY(_wizardFolders.isEmpty());
    }

    // The wizard's answer leads to the interview, the prototypes or the infrastructure (when the
    // project has that section); any other answer only reloads the documents. One wizard at a time.
    void theWizardsAnswer_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("infra");
        QTest::addColumn<QString>("opened");
        QTest::newRow("interview") << "interview" << true << "interview";
        QTest::newRow("prototype") << "prototype" << true << "prototypes";
        QTest::newRow("infra") << "infra" << true << "infra";
        // Same answer as the row above, but with no handler set for the section, so it must lead
        // nowhere.
        QTest::newRow("infra without the section") << "infra" << false << "";
        QTest::newRow("closed") << "" << true << "";
    }

    void theWizardsAnswer()
    {
        QFETCH(QString, answer);
        QFETCH(bool, infra);
        QFETCH(QString, opened);
        auto release = std::make_shared<bool>(false);
        // Each call makes a new task that gets its own copies of the flag and the answer. An empty
        // string in the table stands for a wizard closed without an answer.
        _wizard = [release, answer] { return offerWizardHeld(release, answer.isEmpty() ? std::nullopt : std::optional<QString>(answer)); };
        const std::unique_ptr<FilesScreen> view = screen();
        FilesScreenState *state = view->state();
        QTRY_VERIFY(state->loads().docs());
        QStringList went;
        state->links().setOnOpenInterview([&went] { went << QStringLiteral("interview"); });
        state->links().setOnOpenPrototypes([&went] { went << QStringLiteral("prototypes"); });
        // Leaving the handler unset is how the test describes a project without the infrastructure
        // section.
        if (infra)
            state->links().setOnOpenInfrastructure([&went] { went << QStringLiteral("infra"); });
        QTRY_VERIFY(view->findChild<QPushButton *>(QStringLiteral("files.code-docs")));
        view->findChild<QPushButton *>(QStringLiteral("files.code-docs"))->click();
        QTRY_COMPARE(_wizardFolders, QStringList{codeFolder()});
        // Asks for a different folder on purpose: had a second wizard opened, plainFolder() would
        // show up in the list. The call must return although the first wizard is still held.
        QVERIFY(testenv::awaitVoid(state->offers().codeDocs(plainFolder())));
        QCOMPARE(_wizardFolders.size(), 1);
        // Counted before the wizard is released, so the reload that follows every answer is seen
        // as an increase.
        const int loads = _platform.requestCount("GET", path("/documents"));
        *release = true;
        QTRY_VERIFY(_platform.requestCount("GET", path("/documents")) > loads);
        QTRY_COMPARE(went, opened.isEmpty() ? QStringList() : QStringList{opened});
        // Where nothing should open, the comparison above passes immediately. Queued work is run
        // and the list compared again, to catch a handler called late or twice.
        QVERIFY(testenv::queuedRun());
        QCOMPARE(went, opened.isEmpty() ? QStringList() : QStringList{opened});
    }

    // A run that fails while the wizard is closed says so in a lasting snack bar whose "Открыть"
    // reopens the wizard; the same failure while the wizard is open says nothing. The card goes while
    // the run is active.
    void theRunsStages_data()
    {
        QTest::addColumn<bool>("wizardOpen");
        QTest::newRow("wizard closed") << false;
        QTest::newRow("wizard open") << true;
    }

    void theRunsStages()
    {
        QFETCH(bool, wizardOpen);
        // The delay of 150 ms keeps the run active long enough for the test to see the active
        // state and the card's absence before the failure arrives.
        _platform.replyOnce("GET", path("/code-docs/task"), FakeReply::json(500, Json{{"detail", "Сервер упал"}}).withDelay(150));
        auto release = std::make_shared<bool>(false);
        _wizard = [release] { return offerWizardHeld(release, std::nullopt); };
        const std::unique_ptr<FilesScreen> view = screen();
        FilesScreenState *state = view->state();
        QList<OfferSnack> snacks;
        connect(state, &FilesScreenState::actionMessage, this,
                [&snacks](const QString &text, const QString &action, const QString &, std::function<void()> act) { snacks << OfferSnack{text, action, act}; });
        // The card has to be there first, or its absence during the run would prove nothing.
        QTRY_VERIFY(view->findChild<OfferCard *>());
        if (wizardOpen) {
            runDetached(state->offers().codeDocs(), "wizard under test");
            QTRY_COMPARE(_wizardFolders.size(), 1);
        }
        // The run is fetched by project id, so the test starts the same run that the screen
        // follows. It outlives the test, which is why init() gives every test a new id.
        CodeDocsRun &run = CodeDocsRuns::of(_project);
        runDetached(run.start(codeFolder(), QString()), "failing run");
        QTRY_VERIFY(state->offers().codeRunActive());
        QTRY_VERIFY(!view->findChild<OfferCard *>());
        QTRY_COMPARE(run.stage(), CodeDocsStage::failed);
        if (wizardOpen) {
            // The run has failed, but its message could still be queued; the queue is run before
            // the list is expected to be empty.
            QVERIFY(testenv::queuedRun());
            QVERIFY(snacks.isEmpty());
            *release = true;
            return;
        }
        QTRY_COMPARE(snacks.size(), 1);
        QCOMPARE(snacks.first().text, QStringLiteral("Документы из кода: разбор не получился"));
        QCOMPARE(snacks.first().action, QStringLiteral("Открыть"));
        // The signal alone does not show that anything appeared, so the widget itself is looked up
        // in the screen's window.
        QTRY_VERIFY(view->window()->findChild<QWidget *>(QStringLiteral("actionSnackBar")));
        testshots::shoot(view.get(), QStringLiteral("files-code-docs-failed-snack"));
        // Does what a click on the snack bar's button would do. The wizard has to open on the
        // folder the failed run was started with.
        snacks.first().act();
        QTRY_COMPARE(_wizardFolders, QStringList{codeFolder()});
        *release = true;
    }
};

// The class is declared in a .cpp file with Q_OBJECT, so its generated moc code has to be included
// after it, as the next line does.
TRELK_TEST_MAIN(TestFilesOffers)
#include "test_files_offers.moc"
