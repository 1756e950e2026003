// The artifacts section as the user sees it: the project screen's tab and its reloads, a version card with
// its parts, buttons gated while an action runs, the customer links dialog with clipboard and date-picker
// doubles, and every dialog of the section at its real size in both themes.
#include "core/app_settings.h"
#include "core/trelk_tokens.h"
#include "fake_platform.h"
#include "services/platform_client/api_error.h"
#include "layout_check.h"
#include "screenshots.h"
#include "shown_widgets.h"
#include "queued_run.h"
#include "test_env.h"
#include "ui/artifacts/artifact_kind_dialog.h"
#include "ui/artifacts/artifact_links_dialog.h"
#include "ui/artifacts/artifacts_confirm_dialog.h"
#include "ui/artifacts/artifacts_dialogs.h"
#include "ui/artifacts/artifacts_screen.h"
#include "ui/artifacts/artifacts_screen_state.h"
#include "ui/artifacts/artifacts_section.h"
#include "ui/artifacts/date_pick_dialog.h"
#include "ui/artifacts/version_doc_reader.h"
#include "ui/artifacts/version_docs_dialog.h"
#include "ui/artifacts/version_path_dialog.h"
#include "ui/common/app_style.h"
#include "ui/common/markdown_view.h"
#include "ui/common/native_picker.h"
#include "ui/common/navigator.h"
#include "ui/projects/project_screen_state.h"
#include "ui/projects/project_sections.h"
#include "ui/repo_sync/repo_text_dialog.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <memory>

namespace {

// The list that the screen and the links dialog load from. The tests replace the reply under this
// path to change what the next load shows, and count requests to it.
const QString artifactsPath = QStringLiteral("/api/projects/p1/artifacts");

// Returns the first match below root, so passing a card or a file row limits the search to it.
// Most callers use the result without checking it; the warning then names the widget that was
// missing.
template<typename W>
W *named(QWidget *root, const QString &name)
{
    W *found = root->findChild<W *>(name);
    if (!found)
        qWarning("no widget %s", qPrintable(name));
    return found;
}

// The texts come in the order of the widget tree, which lets the tests compare whole lists and so
// check the order of rows too.
QStringList labelTexts(QWidget *root, const QString &name)
{
    QStringList texts;
    for (QLabel *label : root->findChildren<QLabel *>(name))
        texts << label->text();
    return texts;
}

// Stands in for the system's file dialogs, so no test opens a real one. Opening files and choosing
// a folder answer empty; saving answers the path a test has put into save.
class SavingPicker final : public NativePicker::Backend {
public:
    // Set it before the click that starts a download, since saveFile() reads it when it is called.
    QString save;
    QCoro::Task<QStringList> openFiles(bool) override { co_return QStringList(); }
    QCoro::Task<QString> chooseDirectory() override { co_return QString(); }
    QCoro::Task<QString> saveFile(QString, QString, QString, QStringList) override
    {
        const QString chosen = save;
        co_return chosen;
    }
};

// As long as a full git commit id; the card shows its first eight characters.
const std::string shaA(40, 'c');

// Two versions: a tagged express version with a queued build, report, files and documents, shown on dev;
// and an untagged one with images and a running side-by-side stand.
Json richReply()
{
    // One active link, one revoked and one inactive without an opens field. The file's facts line
    // counts only the active one, and a missing number of opens adds nothing: 1 link, 2 opens.
    const Json links = Json::array({
        Json{{"id", "l1"}, {"url", "https://trelk.example/d/abc"}, {"active", true}, {"opens", 2}},
        Json{{"id", "l2"}, {"url", "https://trelk.example/d/def"}, {"active", false}, {"opens", 0}, {"revoked_at", "2026-03-01T10:00:00Z"}},
        Json{{"id", "l3"}, {"url", "https://trelk.example/d/ghi"}, {"active", false}},
    });
    // The tests reach into this reply by position: version 0 is this one, its file 0 is the
    // presentation with links and its file 2 the installer without any. Keep that order when
    // adding data.
    Json a{{"id", "a"},
           {"label", "v2"},
           {"git_tag", "v2"},
           {"commit_sha", shaA},
           {"source", "express"},
           {"created_at", "2026-03-07T11:05:00Z"},
           {"express_state", "ready"},
           {"build_report_md", "## Отчёт\n\nВсё собрано, тесты прошли."},
           {"build_report_fixed", true},
           {"build",
            {{"state", "queued"},
             {"tag", "v2"},
             {"images", {{"web", "registry/web:v2"}}},
             {"preview", nullptr},
             {"builds", Json::array({Json{{"component", "web"}, {"target", "linux"}, {"outcome", "success"}, {"status_text", ""}},
                                     Json{{"component", "app"}, {"target", "windows"}, {"outcome", "failed"}, {"status_text", "нет подписи"}}})}}},
           {"artifacts", Json::array({
                             Json{{"id", "f1"}, {"kind", "promo_pdf"}, {"title", "Презентация"}, {"variant", 2}, {"accepted", true},
                                  {"file_name", "deck.pdf"}, {"size", 1536}, {"links", links}},
                             Json{{"id", "f2"}, {"kind", "misc"}, {"title", "Неизвестное"}, {"file_name", "x.bin"}, {"size", 1}},
                             Json{{"id", "f3"}, {"kind", "build"}, {"title", "Установщик"}, {"file_name", "setup.exe"}, {"size", 1048576}},
                         })},
           {"docs", Json::array({Json{{"id", "d1"}, {"title", "Бриф"}, {"folder", ""}, {"version", 3}},
                                 Json{{"id", "d2"}, {"title", "План"}, {"folder", "Проект"}, {"version", 1}}})}};
    // Has no tag, commit, files or documents, so the card must leave out what depends on them. Its
    // preview has an address, where the first version has null.
    Json b{{"id", "b"},
           {"label", "v1"},
           {"source", "manual"},
           {"created_at", "2026-02-01T09:00:00Z"},
           {"build", {{"images", {{"web", "registry/web:v1"}}}, {"preview", {{"url", "https://v1.preview.example"}}}}},
           {"artifacts", Json::array()},
           {"docs", Json::array()}};
    return Json{{"versions", Json::array({a, b})}, {"storage", "s3"}, {"dev_version", {{"version_id", "a"}, {"label", "v2"}}}};
}

} // namespace

// One fake platform serves the whole run, while init() and cleanup() give each test its own window
// and navigator. Tests change what the screen shows by registering a reply and letting the screen
// load it.
class TestArtifactsScreen : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    AppSettings *_settings = nullptr;
    // Points into the backend that NativePicker took over in initTestCase(); it is not owned here
    // and is used only to set the path to save to.
    SavingPicker *_picker = nullptr;
    // Declared before the navigator, so that members destroyed in reverse order also end the
    // navigator first, as cleanup() does.
    std::unique_ptr<QStackedWidget> _window;
    std::unique_ptr<Navigator> _navigator;

    // The screen of project "p1" on the window, its first load ended.
    ArtifactsScreen *shownScreen(bool openSections = true)
    {
        auto *screen = new ArtifactsScreen(Project{.id = QStringLiteral("p1")}, _navigator.get());
        _navigator->push(screen, QStringLiteral("artifacts"));
        // Problems are only warned about: QVERIFY leaves with a plain return, which does not
        // compile in a function that returns a pointer. The checks in the calling test then fail.
        if (!QTest::qWaitFor([&] { return !screen->state()->loading(); }, 10000))
            qWarning("the first load did not end");
        // A section's key is its name followed by the version's id, here "a" or "b" from
        // richReply().
        if (openSections)
            for (const char *key : {"version-operations-a", "version-operations-b", "version-report-a"})
                screen->state()->setSectionOpen(QString::fromLatin1(key), true);
        // The rebuild comes on the next turn.
        if (!testenv::queuedRun())
            qWarning("the rebuild did not come");
        return screen;
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
        auto picker = std::make_unique<SavingPicker>();
        // Taken before the move, after which the unique_ptr is empty.
        _picker = picker.get();
        NativePicker::setBackend(std::move(picker));
        // Makes ProjectSections::create() return this section for the artifacts tab, which the
        // reload test relies on.
        ArtifactsSection::install();
    }

    void init()
    {
        // The platform outlives a test, so replies and counted requests of the previous one are
        // dropped. This runs before each data row too.
        _platform.clearReplies();
        _platform.clearRequests();
        // The default list. A test that needs another one registers it under the same path before
        // it calls shownScreen(), which loads at once.
        _platform.replyJson("GET", artifactsPath, 200, richReply());
        _window = std::make_unique<QStackedWidget>();
        _window->resize(layoutcheck::windowSize);
        _window->show();
        _navigator = std::make_unique<Navigator>(_window.get());
    }

    // The navigator works on the window's stack, so it goes while the window still exists.
    void cleanup()
    {
        _navigator.reset();
        _window.reset();
    }

    void theProjectsTabReloadsOnItsNews()
    {
        ProjectScreenState screen(Project{.id = QStringLiteral("p1")}, QStringLiteral("me"));
        ProjectSectionContext context;
        context.project = Project{.id = QStringLiteral("p1")};
        context.screen = &screen;
        // Declared after the project screen that its context points to, so the section is
        // destroyed first.
        std::unique_ptr<QWidget> section(ProjectSections::create(ProjectTab::artifacts, context));
        auto *artifacts = qobject_cast<ArtifactsScreen *>(section.get());
        QVERIFY(artifacts);
        QVERIFY(QTest::qWaitFor([&] { return !artifacts->state()->loading(); }, 10000));
        // The first load has ended by now, and forgetting it leaves only reloads to be counted.
        _platform.clearRequests();
        QElapsedTimer since;
        since.start();
        // Two signals in the same turn must end in one request, sent only after a pause. A reload
        // started directly by the first signal would arrive long before the 590 ms checked below.
        Q_EMIT screen.events().reloadRequested(ProjectTab::artifacts);
        Q_EMIT screen.events().reloadRequested(ProjectTab::artifacts);
        QVERIFY(_platform.waitForRequests("GET", artifactsPath, 1));
        QVERIFY(since.elapsed() >= 590);
        QCOMPARE(_platform.requestCount("GET", artifactsPath), 1);
    }

    void theCardShowsTheVersion()
    {
        ArtifactsScreen *screen = shownScreen();
        // Cards come in the order of the reply, so index 0 is version "a" and index 1 is "b".
        QList<QWidget *> cards;
        for (QWidget *card : screen->findChildren<QWidget *>(QStringLiteral("versionCard")))
            cards << card;
        QCOMPARE(cards.size(), 2);
        QWidget *a = cards[0];
        QWidget *b = cards[1];
        QCOMPARE(named<QLabel>(a, QStringLiteral("versionLabel"))->text(), QStringLiteral("v2"));
        // Only the start is compared: tag, the first eight characters of the commit and the
        // translated source. What follows the last separator is left open.
        QVERIFY(named<QLabel>(a, QStringLiteral("versionLine"))->text().startsWith(QStringLiteral("метка v2 · cccccccc · экспресс · ")));
        // section() keeps the first two fields between the separators, so the rest of the line
        // plays no part.
        QCOMPARE(named<QLabel>(b, QStringLiteral("versionLine"))->text().section(QStringLiteral(" · "), 0, 1),
                 QStringLiteral("метки в git нет · вручную"));
        // The local run only where there is something to run; the branch only from code.
        QVERIFY(a->findChild<QWidget *>(QStringLiteral("versionLaunch")));
        // Version "b" does have an image, but that alone does not count as something to run
        // locally.
        QVERIFY(!b->findChild<QWidget *>(QStringLiteral("versionLaunch")));
        QVERIFY(a->findChild<QPushButton *>(QStringLiteral("artifacts.version.path")));
        QVERIFY(!b->findChild<QPushButton *>(QStringLiteral("artifacts.version.path")));
        // The tag button is the counterpart of the missing tag: "b" has none and offers to set
        // one, while "a" already has git_tag.
        QVERIFY(b->findChild<QPushButton *>(QStringLiteral("artifacts.version.tag")));
        QVERIFY(!a->findChild<QPushButton *>(QStringLiteral("artifacts.version.tag")));
        // A queued build: a disabled "Собирается…", the section's subtitle and the build lines.
        auto *build = named<QPushButton>(a, QStringLiteral("artifacts.version.build"));
        QCOMPARE(build->text(), QStringLiteral("Собирается…"));
        QVERIFY(!build->isEnabled());
        QCOMPARE(named<QLabel>(a, QStringLiteral("version-operations-a.subtitle"))->text(), QStringLiteral("Собираются установщики и образы…"));
        QCOMPARE(named<QLabel>(a, QStringLiteral("buildLine"))->text(), QStringLiteral("Сборка по метке v2: в очереди"));
        // A reason in brackets follows only when status_text is not empty, so the successful web
        // build has none and the failed app build has one.
        QCOMPARE(labelTexts(a, QStringLiteral("buildEntry")),
                 QStringList({QStringLiteral("  web · linux — готово"), QStringLiteral("  app · windows — не собралось (нет подписи)")}));
        // The version on dev cannot go there again; the other one can, and its running stand has its row.
        auto *toDevA = named<QPushButton>(a, QStringLiteral("artifacts.version.to-dev"));
        QCOMPARE(toDevA->text(), QStringLiteral("Сейчас на dev"));
        // The reply's dev_version names version "a", which turns its button into a disabled
        // statement.
        QVERIFY(!toDevA->isEnabled());
        auto *toDevB = named<QPushButton>(b, QStringLiteral("artifacts.version.to-dev"));
        QCOMPARE(toDevB->text(), QStringLiteral("На dev"));
        QVERIFY(toDevB->isEnabled());
        // A stand can be started only where none runs: the preview of "a" is null, so it gets the
        // button, while "b" gets its address instead.
        QVERIFY(a->findChild<QPushButton *>(QStringLiteral("artifacts.preview.up")));
        QVERIFY(!b->findChild<QPushButton *>(QStringLiteral("artifacts.preview.up")));
        QCOMPARE(named<QPushButton>(b, QStringLiteral("previewUrl"))->text(), QStringLiteral("https://v1.preview.example"));
        QVERIFY(!a->findChild<QPushButton *>(QStringLiteral("previewUrl")));
        // Documents: counted, folder and revision under the title.
        QCOMPARE(named<QLabel>(a, QStringLiteral("docsHeading"))->text(), QStringLiteral("Документы версии (2)"));
        // The first document has an empty folder, so its line starts with the revision and has no
        // separator in front.
        QCOMPARE(labelTexts(a, QStringLiteral("versionDocLine")), QStringList({QStringLiteral("Редакция 3"), QStringLiteral("Проект · Редакция 1")}));
        QCOMPARE(named<QLabel>(b, QStringLiteral("docsHeading"))->text(), QStringLiteral("Документы версии (0)"));
        // Files by kind in the table's order; an unknown kind is left out.
        QStringList headings;
        for (QLabel *heading : a->findChildren<QLabel *>(QStringLiteral("kindHeading")))
            headings << heading->text();
        // The reply lists the presentation before the installer, yet the build heading comes
        // first: the order does not follow the reply. The file of kind "misc" gets neither a
        // heading nor a row.
        QCOMPARE(headings, QStringList({QStringLiteral("Сборка"), QStringLiteral("Презентация")}));
        QVERIFY(!a->findChild<QWidget *>(QStringLiteral("artifact-f2")));
        QWidget *promo = named<QWidget>(a, QStringLiteral("artifact-f1"));
        QCOMPARE(named<QLabel>(promo, QStringLiteral("artifactTitle"))->text(), QStringLiteral("Презентация · вариант 2 · принят"));
        // 1536 bytes divided by 1024 give 1.5 КБ. The number of links covers the active one only,
        // and the opens add up to 2.
        QCOMPARE(named<QLabel>(promo, QStringLiteral("artifactFacts"))->text(), QStringLiteral("deck.pdf · 1.5 КБ · ссылок: 1 · открывали: 2"));
        QCOMPARE(named<QPushButton>(promo, QStringLiteral("accept"))->toolTip(), QStringLiteral("Снять «принят»"));
        QWidget *installer = named<QWidget>(a, QStringLiteral("artifact-f3"));
        // 1048576 is 1024 * 1024, so exactly 1.0 МБ. Without links the line ends after the size.
        QCOMPARE(named<QLabel>(installer, QStringLiteral("artifactFacts"))->text(), QStringLiteral("setup.exe · 1.0 МБ"));
        QVERIFY(!installer->findChild<QPushButton *>(QStringLiteral("accept")));
        // The strip of the development stand names the version.
        QVERIFY(named<QWidget>(screen, QStringLiteral("devStrip")));
        // A snapshot row opens the document as it was, its failure inside the reader.
        _platform.replyJson("GET", "/api/projects/p1/artifact-versions/a/docs/d1", 404, Json{{"detail", "Редакции нет"}});
        // value(0) gives a null pointer instead of reading past the end when there is no row. The
        // first row is the document "d1", the one the refusal above is registered for.
        QTest::mouseClick(a->findChildren<QWidget *>(QStringLiteral("versionDoc")).value(0), Qt::LeftButton);
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("version-doc")));
        QDialog *reader = testui::shownDialog(QStringLiteral("version-doc"));
        // The title is built from the row's title and revision, so it is right even though the
        // document itself cannot be loaded.
        QCOMPARE(reader->windowTitle(), QStringLiteral("Бриф · редакция 3"));
        QTRY_VERIFY(reader->findChild<QLabel *>(QStringLiteral("readerError")));
        QCOMPARE(reader->findChild<QLabel *>(QStringLiteral("readerError"))->text(), QStringLiteral("Редакции нет"));
        // The failure belongs to the reader alone; the screen behind it must not show an error
        // banner as well.
        QCOMPARE(screen->state()->error(), QString());
        reader->reject();
    }

    void aRunningActionGatesTheButtons()
    {
        QTemporaryDir folder;
        _picker->save = folder.filePath(QStringLiteral("deck.pdf"));
        // The delay keeps the download running long enough for the checks on the buttons below.
        // Without it the action could be over before they are looked at.
        _platform.reply("GET", "/api/projects/p1/artifacts/f1/file", 200, QByteArray("pdf")).withDelay(800);
        ArtifactsScreen *screen = shownScreen();
        QWidget *promo = named<QWidget>(screen, QStringLiteral("artifact-f1"));
        named<QPushButton>(promo, QStringLiteral("download"))->click();
        // The busy key is made of the action and the file's id, so it tells which file is being
        // downloaded.
        QTRY_COMPARE(screen->state()->busy(), QStringLiteral("dl:f1"));
        // Polled because the widgets follow the state a little later. Once this button is
        // disabled, the checks after it need no waiting.
        QTRY_VERIFY(!named<QPushButton>(screen, QStringLiteral("newVersion"))->isEnabled());
        QVERIFY(!named<QPushButton>(screen, QStringLiteral("devReset"))->isEnabled());
        // Looked up after the busy state has been shown, so that it is not a widget from before
        // the screen was rebuilt.
        QWidget *installer = named<QWidget>(screen, QStringLiteral("artifact-f3"));
        QVERIFY(!named<QPushButton>(installer, QStringLiteral("delete"))->isEnabled());
        QVERIFY(!named<QPushButton>(installer, QStringLiteral("download"))->isEnabled());
        // Sharing, refreshing and opening the stand's address stay available while an action runs;
        // these three checks guard against disabling too much.
        QVERIFY(named<QPushButton>(installer, QStringLiteral("share"))->isEnabled());
        QVERIFY(named<QPushButton>(screen, QStringLiteral("refresh"))->isEnabled());
        QVERIFY(named<QPushButton>(screen, QStringLiteral("previewUrl"))->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(screen->state()->idle(), 10000);
        QCOMPARE(screen->state()->notice(), QStringLiteral("Сохранено: ") + _picker->save);
        QTRY_VERIFY(named<QPushButton>(screen, QStringLiteral("newVersion"))->isEnabled());
    }

    void theScreenAtItsSize_data()
    {
        // A labelLength of 2 stands for the plain "v2"; the larger number asks for a generated
        // label of that length.
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("labelLength");
        QTest::newRow("1280") << layoutcheck::windowSize << 2;
        QTest::newRow("1000") << QSize(1000, 720) << 2;
        QTest::newRow("1000, a 206-character label") << QSize(1000, 720) << 206;
        QTest::newRow("700, a 206-character label") << QSize(700, 720) << 206;
    }
    void theScreenAtItsSize()
    {
        QFETCH(QSize, size);
        QFETCH(int, labelLength);
        Json reply = richReply();
        // The pattern has 20 characters, so 11 repeats give 220, of which the first 206 are kept.
        const QString label = labelLength > 2 ? QStringLiteral("релиз-для-заказчика-") .repeated(11).left(labelLength) : QStringLiteral("v2");
        reply["versions"][0]["label"] = label.toStdString();
        // Replaces the reply from init(). It has to be in place before shownScreen(), whose first
        // load reads it.
        _platform.replyJson("GET", artifactsPath, 200, reply);
        _window->resize(size);
        ArtifactsScreen *screen = shownScreen();
        screen->state()->setSectionOpen(QStringLiteral("version-report-a"), true);
        QCoreApplication::processEvents();
        LAYOUT_CHECK(_window.get(), size, QStringLiteral("artifacts screen"));
        // No page grows wider than its window: the long label is cut and whole in its tool tip.
        auto *page = screen->findChild<QScrollArea *>();
        // A page wider than its viewport would need sideways scrolling, which is what the next
        // check rules out.
        QVERIFY(page && page->widget());
        QVERIFY2(page->widget()->width() <= page->viewport()->width(),
                 qPrintable(QStringLiteral("page %1 wide in a viewport of %2").arg(page->widget()->width()).arg(page->viewport()->width())));
        auto *newVersion = named<QPushButton>(screen, QStringLiteral("newVersion"));
        // The button's right edge is mapped into window coordinates, since a long label could push
        // it out although the page itself fits.
        QVERIFY(newVersion->mapTo(_window.get(), newVersion->rect().bottomRight()).x() <= _window->width());
        auto *shownLabel = screen->findChildren<QLabel *>(QStringLiteral("versionLabel")).value(0);
        QVERIFY(shownLabel);
        if (labelLength > 2) {
            // 0x2026 is the ellipsis character, so this proves that the label was really cut; the
            // tool tip must then hold all of it.
            QVERIFY(shownLabel->text().endsWith(QChar(0x2026)));
            QCOMPARE(shownLabel->toolTip(), label);
            testshots::shoot(_window.get(), QStringLiteral("artifacts-long-label-") + QString::number(size.width()));
        }
        // The line beside the label stays one line, wide enough to be read, however long the label.
        auto *line = screen->findChildren<QLabel *>(QStringLiteral("versionLine")).value(0);
        QVERIFY(line);
        // Less than two line spacings high means that the text has not wrapped.
        QVERIFY2(line->height() < 2 * line->fontMetrics().lineSpacing(), qPrintable(QStringLiteral("the version line is %1 px high").arg(line->height())));
        // A short line must get its full natural width, while a long one may be cut but keeps at
        // least 200 pixels. With a size hint of 150, for example, 150 is enough.
        QVERIFY2(line->width() >= std::min(line->sizeHint().width(), 200), qPrintable(QStringLiteral("the version line is %1 px wide").arg(line->width())));
        // The empty list is checked once, for the plain label at the standard size. The same
        // screen loads it again, so this also covers going from versions to none.
        if (labelLength == 2 && size == layoutcheck::windowSize) {
            testshots::shoot(_window.get(), QStringLiteral("artifacts-screen"));
            _platform.replyJson("GET", artifactsPath, 200, Json{{"versions", Json::array()}});
            QVERIFY(testenv::awaitVoid(screen->state()->load()));
            QTRY_VERIFY(screen->findChild<QLabel *>(QStringLiteral("noVersions")));
            LAYOUT_CHECK(_window.get(), layoutcheck::windowSize, QStringLiteral("artifacts screen without versions"));
            testshots::shoot(_window.get(), QStringLiteral("artifacts-empty"));
        }
    }

    // The success and error lines are tinted banners in both themes, whatever the screen names them.
    void theBannersAreTinted_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("failing");
        QTest::newRow("light, done") << false << false;
        QTest::newRow("light, failed") << false << true;
        QTest::newRow("dark, done") << true << false;
        QTest::newRow("dark, failed") << true << true;
    }
    void theBannersAreTinted()
    {
        QFETCH(bool, dark);
        QFETCH(bool, failing);
        // Set before the screen is built, so that its widgets take their colours from this theme
        // from the start.
        applyTrelkTheme(dark);
        ArtifactsScreen *screen = shownScreen(false);
        // The coroutine reads failing through the lambda object, so the lambda is kept in a local
        // that lives until act() has finished.
        const auto operation = [failing]() -> QCoro::Task<void> {
            if (failing)
                throw ApiError(500, QStringLiteral("Платформа не сохранила версию"));
            co_return;
        };
        // The wait must succeed in the failing rows too: act() catches the ApiError and puts it
        // into the state instead of passing it on. The last argument is the notice shown on
        // success.
        QVERIFY(testenv::awaitVoid(screen->state()->act(QStringLiteral("x"), operation, QStringLiteral("Версия сохранена"))));
        const QString name = failing ? QStringLiteral("errorBanner") : QStringLiteral("noticeBanner");
        QTRY_VERIFY(screen->findChild<QLabel *>(name));
        QCoreApplication::processEvents();
        QLabel *banner = screen->findChild<QLabel *>(name);
        const QImage shot = _window->grab().toImage();
        // One point lies 3 pixels above the banner, on the page; the other lies inside it, near
        // its right edge. Widget coordinates serve directly as image pixels, which holds at a
        // device pixel ratio of 1.
        const QColor page = shot.pixelColor(banner->mapTo(_window.get(), QPoint(banner->width() / 2, -3)));
        const QColor behind = shot.pixelColor(banner->mapTo(_window.get(), QPoint(banner->width() - 6, banner->height() / 2)));
        QVERIFY2(behind != page, qPrintable(QStringLiteral("banner background %1 on page %2").arg(behind.name(), page.name())));
        const TrelkTokens tokens = TrelkTokens::of(banner->palette());
        // The expected colour is worked out from the banner's own palette, so the same check
        // serves both themes.
        const QColor expected = tokens.legible(failing ? TrelkTokens::danger() : TrelkTokens::success());
        // Compared by name, meaning the red, green and blue values, so that colours stored in
        // different forms still count as equal.
        QCOMPARE(banner->palette().color(QPalette::WindowText).name(), expected.name());
        // The theme belongs to the whole application, so the light one is put back for the tests
        // that follow.
        applyTrelkTheme(false);
    }

    void everyDialogAtItsSize_data()
    {
        // The value is the dialog's object name. It picks the branch that opens the dialog, finds
        // the dialog on screen and names the screenshot. A name without a branch of its own opens
        // the links dialog, so a new row needs a new branch.
        QTest::addColumn<QString>("dialog");
        QTest::newRow("confirm") << "artifacts-confirm";
        QTest::newRow("delete") << "artifact-delete";
        QTest::newRow("new version") << "version-new";
        QTest::newRow("kind") << "artifact-kind";
        QTest::newRow("path") << "version-path";
        QTest::newRow("documents") << "version-docs";
        QTest::newRow("reader") << "version-doc";
        QTest::newRow("date") << "date-picker";
        QTest::newRow("links") << "artifact-links";
    }
    void everyDialogAtItsSize()
    {
        QFETCH(QString, dialog);
        auto *screen = new ArtifactsScreen(Project{.id = QStringLiteral("p1")}, _navigator.get());
        _navigator->push(screen);
        // These are the functions the real screen uses, so the dialogs are opened as in the
        // program and not built by hand.
        ArtifactsScreenState::Dialogs dialogs = artifactsDialogs(screen->state(), _navigator.get());
        // One document of each sort: changed since the version, unchanged, and deleted, which has
        // no current_version.
        const Json comparison{{"docs_tag", "docs-v2"},
                              {"items", Json::array({Json{{"id", "d1"}, {"title", "Бриф"}, {"version", 3}, {"current_version", 5}, {"changed", true}, {"exists", true}},
                                                     Json{{"id", "d2"}, {"title", "План"}, {"version", 1}, {"current_version", 1}, {"changed", false}, {"exists", true}},
                                                     Json{{"id", "d3"}, {"title", "Смета"}, {"version", 2}, {"changed", true}, {"exists", false}}})}};
        _platform.replyJson("GET", "/api/projects/p1/artifact-versions/a/docs/d1", 200,
                            Json{{"content_md", "# Бриф\n\nЦель продукта — **быстрые** заказы.\n\n- каталог\n- корзина"}});
        // The dialogs return tasks with different results. Each is wrapped in a small coroutine
        // that awaits it and drops the result, so that one variable can hold any of them. The task
        // is passed by value and so lives inside the coroutine, and the lambdas capture nothing
        // that could end too early. It stays empty for the reader, which returns no task to hold
        // here.
        std::optional<QCoro::Task<void>> waiting;
        // The presentation, the file with an active, a revoked and an inactive link, so the links
        // dialog is measured with rows in it.
        const Json links = json::array(json::array(richReply(), "versions")[0], "artifacts")[0];
        if (dialog == u"artifacts-confirm")
            waiting = [](auto task) -> QCoro::Task<void> { co_await std::move(task); }(dialogs.confirm(
                QStringLiteral("Показать на dev версию v2?"),
                QStringLiteral("Сервисы dev переключатся на образы версии v2 — за секунды, без пересборки. База dev останется той же."),
                QStringLiteral("Переключить")));
        else if (dialog == u"artifact-delete")
            waiting = [](auto task) -> QCoro::Task<void> { co_await std::move(task); }(dialogs.confirmDelete(QStringLiteral("Презентация")));
        else if (dialog == u"version-new")
            waiting = [](auto task) -> QCoro::Task<void> { co_await std::move(task); }(dialogs.versionLabel());
        else if (dialog == u"artifact-kind")
            waiting = [](auto task) -> QCoro::Task<void> { co_await std::move(task); }(dialogs.fileKind());
        else if (dialog == u"version-path")
            waiting = [](auto task) -> QCoro::Task<void> { co_await std::move(task); }(dialogs.pathName(QStringLiteral("v2")));
        else if (dialog == u"version-docs")
            waiting = [](auto task) -> QCoro::Task<void> { co_await std::move(task); }(dialogs.restoreChoice(comparison, QStringLiteral("v2")));
        else if (dialog == u"version-doc")
            screen->state()->readVersionDoc(QStringLiteral("a"), Json{{"id", "d1"}, {"title", "Бриф"}, {"version", 3}});
        else if (dialog == u"date-picker")
            waiting = [](auto task) -> QCoro::Task<void> { co_await std::move(task); }(
                askDay(_navigator.get(), QStringLiteral("Ссылка действует до"), QDate::currentDate(), QDate::currentDate().addDays(730),
                       QDate::currentDate().addDays(7)));
        else
            waiting = dialogs.links(links);
        QTRY_VERIFY(testui::shownDialog(dialog));
        QDialog *shown = testui::shownDialog(dialog);
        if (dialog == u"version-doc")
        {
            // The reader opens before the document has arrived, so this waits until its content is
            // the rendered Markdown.
            QTRY_VERIFY(qobject_cast<MarkdownView *>(named<QScrollArea>(shown, QStringLiteral("readerContent"))->widget()));
            QWidget *view = named<QScrollArea>(shown, QStringLiteral("readerContent"))->widget();
            // More than 40 pixels shows that the text has been laid out; a view that exists but is
            // still empty would make the layout check and the screenshot meaningless.
            QTRY_VERIFY2(view->isVisible() && view->height() > 40, qPrintable(QStringLiteral("%1 %2").arg(view->isVisible()).arg(view->height())));
        }
        QCoreApplication::processEvents();
        LAYOUT_CHECK(shown, shown->size(), dialog);
        testshots::shoot(shown, QStringLiteral("artifacts-dialog-") + dialog);
        shown->reject();
        // Rejecting the dialog must also end the task behind it, so awaiting it here proves that
        // cancelling does not leave the caller waiting.
        if (waiting)
            QVERIFY(testenv::awaitVoid(std::move(*waiting)));
    }

    void documentsDialogTicksOnlyChangedOnes()
    {
        // Two documents can be restored, d1 and d4. The others are unchanged (d2) or deleted (d3),
        // and their boxes must stay disabled.
        const Json comparison{{"items", Json::array({Json{{"id", "d1"}, {"title", "Бриф"}, {"version", 3}, {"current_version", 5}, {"changed", true}, {"exists", true}},
                                                     Json{{"id", "d2"}, {"title", "План"}, {"version", 1}, {"current_version", 1}, {"changed", false}, {"exists", true}},
                                                     Json{{"id", "d3"}, {"title", "Смета"}, {"version", 2}, {"changed", true}, {"exists", false}},
                                                     Json{{"id", "d4"}, {"title", "Договор"}, {"version", 1}, {"current_version", 2}, {"changed", true}, {"exists", true}}})}};
        // The dialog opens while the task is still pending. The task is kept and awaited only
        // after the clicks that give it its answer.
        auto asking = askVersionDocs(_navigator.get(), comparison, QStringLiteral("v2"));
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("version-docs")));
        QDialog *dialog = testui::shownDialog(QStringLiteral("version-docs"));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Документы версии v2"));
        QCOMPARE(labelTexts(dialog, QStringLiteral("docSubtitle")),
                 QStringList({QStringLiteral("в версии — редакция 3, сейчас — 5"), QStringLiteral("не менялся с версии (редакция 1)"),
                              QStringLiteral("в версии — редакция 2; документа больше нет"), QStringLiteral("в версии — редакция 1, сейчас — 2")}));
        QVERIFY(!named<QCheckBox>(dialog, QStringLiteral("doc-d2"))->isEnabled());
        QVERIFY(!named<QCheckBox>(dialog, QStringLiteral("doc-d3"))->isEnabled());
        auto *restore = named<QPushButton>(dialog, QStringLiteral("version-docs.restore"));
        // Nothing is ticked at the start, not even the changed documents: the user chooses, and
        // the button counts the choice.
        QCOMPARE(restore->text(), QStringLiteral("Вернуть к версии (0)"));
        QVERIFY(!restore->isEnabled());
        named<QCheckBox>(dialog, QStringLiteral("doc-d4"))->click();
        named<QCheckBox>(dialog, QStringLiteral("doc-d1"))->click();
        QCOMPARE(restore->text(), QStringLiteral("Вернуть к версии (2)"));
        restore->click();
        // Two levels of optional: the outer one is empty if the wait brought no result, the inner
        // one if no choice was made. Both are checked before the list is read.
        const std::optional<std::optional<QStringList>> chosen = testenv::await(std::move(asking));
        QVERIFY(chosen && *chosen);
        // The answer keeps the order of the clicks, d4 before d1, and not the order of the rows.
        QCOMPARE(**chosen, QStringList({QStringLiteral("d4"), QStringLiteral("d1")}));
    }

    void datePickerKeepsToItsDays()
    {
        const QDate first = QDate::currentDate();
        // The initial day lies 30 days before the first one allowed, so the dialog cannot simply
        // take it over.
        auto asking = askDay(_navigator.get(), QStringLiteral("Ссылка действует до"), first, first.addDays(730), first.addDays(-30));
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("date-picker")));
        QDialog *dialog = testui::shownDialog(QStringLiteral("date-picker"));
        auto *calendar = named<QCalendarWidget>(dialog, QStringLiteral("calendar"));
        QCOMPARE(calendar->minimumDate(), first);
        QCOMPARE(calendar->maximumDate(), first.addDays(730));
        // An expiry in the past opens at the first day that can be chosen.
        QCOMPARE(calendar->selectedDate(), first);
        calendar->setSelectedDate(first.addDays(10));
        named<QPushButton>(dialog, QStringLiteral("date-picker.pick"))->click();
        const std::optional<std::optional<QDate>> day = testenv::await(std::move(asking));
        QVERIFY(day && *day);
        QCOMPARE(**day, first.addDays(10));
    }

    void linksDialogWithItsDoubles()
    {
        const QString linksPath = QStringLiteral("/api/projects/p1/artifacts/f3/links");
        Json reply = richReply();
        _platform.replyJson("GET", artifactsPath, 200, reply);
        // Taken before any link is added to the reply, so the dialog opens on a file without
        // links.
        const Json installer = json::array(json::array(reply, "versions")[0], "artifacts")[2];
        // The doubles below write to these locals through references. They must outlive the
        // dialog, which is why the test closes it and awaits its task before it ends.
        QStringList copied;
        QList<std::array<QDate, 3>> asked;
        // What the date picker double returns. It is read at each call, so a test step changes the
        // next answer by assigning here; an empty value means the user cancelled.
        std::optional<QDate> answer = QDate::currentDate().addDays(14);
        ArtifactLinksState::Platform doubles;
        doubles.copy = [&copied](QString text) { copied << text; };
        doubles.pickDay = [&asked, &answer](QDate first, QDate last, QDate initial) -> QCoro::Task<std::optional<QDate>> {
            asked.append({first, last, initial});
            co_return answer;
        };
        // Counts how often the dialog tells its owner that the links have changed.
        int changes = 0;
        const auto changed = [&changes]() -> QCoro::Task<void> {
            ++changes;
            co_return;
        };
        auto showing = showArtifactLinksDialog(_navigator.get(), QStringLiteral("p1"), installer, changed, doubles);
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("artifact-links")));
        auto *dialog = qobject_cast<ArtifactLinksDialog *>(testui::shownDialog(QStringLiteral("artifact-links")));
        QVERIFY(dialog);
        ArtifactLinksState *state = dialog->state();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Ссылка заказчику: Установщик"));
        QVERIFY(dialog->findChild<QLabel *>(QStringLiteral("noLinks")));
        QCOMPARE(named<QLabel>(dialog, QStringLiteral("until"))->text(), QStringLiteral("Без срока"));

        // A link without expiry: {"expires_at": null}, its address copied, then listed from the reload.
        Json &files = reply["versions"][0]["artifacts"];
        // files refers into reply, so this edits the reply itself, and the changed list is
        // registered again on the next line. The dialog reads it from there after creating the
        // link, not from the answer to the POST.
        files[2]["links"] = Json::array({Json{{"id", "n1"}, {"url", "https://trelk.example/d/new"}, {"active", true}, {"opens", 0}}});
        _platform.replyJson("GET", artifactsPath, 200, reply);
        _platform.replyJson("POST", linksPath, 200, Json{{"id", "n1"}, {"url", "https://trelk.example/d/new"}});
        named<QPushButton>(dialog, QStringLiteral("artifact-links.create"))->click();
        QTRY_COMPARE(copied, QStringList{QStringLiteral("https://trelk.example/d/new")});
        // The key must be sent with an explicit null; leaving it out would not pass this
        // comparison.
        QCOMPARE(json::dump(_platform.lastRequest("POST", linksPath).json()), json::dump(Json{{"expires_at", nullptr}}));
        QCOMPARE(changes, 1);
        QTRY_COMPARE(labelTexts(dialog, QStringLiteral("linkStatus")), QStringList{QStringLiteral("активна, бессрочно · открывали: 0")});

        // An expiry for new links: the picker's span and the chosen day at 23:59, sent in UTC.
        QVERIFY(testenv::awaitVoid(state->chooseUntil()));
        QCOMPARE(asked.size(), 1);
        const QDate today = QDate::currentDate();
        QCOMPARE(asked[0][0], today);
        // The state works out its own span, so a day's difference either way is accepted: about
        // two years for the limit and about a week for the suggested day.
        QVERIFY(asked[0][1] >= today.addDays(729) && asked[0][1] <= today.addDays(731));
        QVERIFY(asked[0][2] >= today.addDays(6) && asked[0][2] <= today.addDays(8));
        // The end of the chosen day in local time, which is how the dialog shows it.
        const QDateTime until(today.addDays(14), QTime(23, 59));
        QTRY_COMPARE(named<QLabel>(dialog, QStringLiteral("until"))->text(), QStringLiteral("До ") + until.toString(QStringLiteral("dd.MM.yyyy HH:mm")));
        QVERIFY(testenv::awaitVoid(state->create()));
        // The same moment is sent in UTC with milliseconds. In a zone three hours ahead of UTC,
        // 23:59 goes out as 20:59:00.000Z.
        QCOMPARE(json::string(_platform.lastRequest("POST", linksPath).json(), "expires_at"),
                 until.toUTC().toString(Qt::ISODateWithMs));

        // Revoked links offer "Вернуть"; a dated one "Снять срок"; while a change runs only copying works.
        files[2]["links"] = Json::array({Json{{"id", "n1"}, {"url", "https://trelk.example/d/new"}, {"active", false}, {"revoked_at", "2026-03-01T10:00:00Z"}},
                                         Json{{"id", "n2"}, {"url", "https://trelk.example/d/dated"}, {"active", true}, {"opens", 3},
                                              {"expires_at", until.toUTC().toString(Qt::ISODate).toStdString()},
                                              {"last_opened_at", "2026-03-07T11:05:00Z"}}});
        _platform.replyJson("GET", artifactsPath, 200, reply);
        // The delay keeps the change running while the buttons are checked.
        _platform.reply("PATCH", "/api/projects/p1/artifact-links/n2", 200, QByteArray("{}")).withDelay(600);
        state->clearUntil();
        // From here on the picker answers as if cancelled, which the check of extend() below
        // needs.
        answer.reset();
        // Started but not awaited yet, so that the dialog can be looked at in the middle of the
        // change.
        auto revoking = state->revoke(Json{{"id", "n2"}});
        QTRY_VERIFY(state->busy());
        QCoreApplication::processEvents();
        QTRY_VERIFY(!named<QPushButton>(dialog, QStringLiteral("artifact-links.create"))->isEnabled());
        QVERIFY(!named<QPushButton>(dialog, QStringLiteral("artifact-links.until"))->isEnabled());
        for (QPushButton *copy : dialog->findChildren<QPushButton *>(QStringLiteral("artifact-links.copy")))
            QVERIFY(copy->isEnabled());
        QVERIFY(testenv::awaitVoid(std::move(revoking)));
        // Only the changed field is sent, not the whole link.
        QCOMPARE(json::dump(_platform.lastRequest("PATCH", "/api/projects/p1/artifact-links/n2").json()), json::dump(Json{{"revoked", true}}));
        // The rows come from the reloaded list and not from the PATCH answer, so the link n2 still
        // shows as active here: the fake list says so.
        QTRY_COMPARE(labelTexts(dialog, QStringLiteral("linkStatus")).size(), 2);
        const QStringList statuses = labelTexts(dialog, QStringLiteral("linkStatus"));
        // The last link first.
        QVERIFY(statuses[0].startsWith(QStringLiteral("активна до ") + until.toString(QStringLiteral("dd.MM.yyyy HH:mm")) + QStringLiteral(" · открывали: 3 · последний раз ")));
        // The revoked link has no opens field in the reply, and the line shows 0 for it.
        QCOMPARE(statuses[1], QStringLiteral("отозвана · открывали: 0"));
        // One button each: restoring for the revoked n1, and revoking and removing the expiry for
        // the active, dated n2.
        QCOMPARE(dialog->findChildren<QPushButton *>(QStringLiteral("artifact-links.restore")).size(), 1);
        QCOMPARE(dialog->findChildren<QPushButton *>(QStringLiteral("artifact-links.revoke")).size(), 1);
        QCOMPARE(dialog->findChildren<QPushButton *>(QStringLiteral("artifact-links.until.remove")).size(), 1);
        // A cancelled picker changes nothing.
        const int patches = _platform.requestCount("PATCH", "/api/projects/p1/artifact-links/n2");
        // The picker's answer is empty now, so the task must end without sending anything; the
        // count of requests stays the same.
        QVERIFY(testenv::awaitVoid(state->extend(Json{{"id", "n2"}})));
        QCOMPARE(_platform.requestCount("PATCH", "/api/projects/p1/artifact-links/n2"), patches);
        // A refused change shows in the dialog and keeps the links.
        _platform.replyJson("PATCH", "/api/projects/p1/artifact-links/n1", 403, Json{{"detail", "Нельзя"}});
        // The wait succeeds although the platform refuses, because the state keeps the message
        // from "detail" as its error instead of throwing.
        QVERIFY(testenv::awaitVoid(state->restore(Json{{"id", "n1"}})));
        QCOMPARE(state->error(), QStringLiteral("Нельзя"));
        QCOMPARE(state->links().size(), 2);
        dialog->accept();
        // The task ends only after the dialog has closed. Waiting for it keeps the locals used by
        // the doubles and the callback alive for as long as they can be called.
        QVERIFY(testenv::awaitVoid(std::move(showing)));
    }
};

// As the test class is declared in this source file, its moc output is included after it.
TRELK_TEST_MAIN(TestArtifactsScreen)
#include "test_artifacts_screen.moc"
