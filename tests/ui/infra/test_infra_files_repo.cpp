/*
 * Scripts HTTP replies, drives the screen or its state object, then checks the requests sent, the
 * widgets shown and the bytes on disk. init() lays down default replies before a test runs; a test
 * overrides the ones it needs and must do so before the load that reads them. Tests of logic go
 * through loadedState(), whose dialogs are coroutines that answer from the fixture's fields and
 * record into them. Tests of widgets build an InfraScreen and look controls up by object name.
 * Settings, the downloads folder and the download registry are shared by the whole run, so what
 * one test leaves there can reach a later one.
 */
#include "core/app_settings.h"
#include "core/trelk_tokens.h"
#include "services/projects/pod_downloads.h"
#include "ui/common/app_style.h"
#include "ui/common/elided_label.h"
#include "ui/infra/infra_screen.h"
#include "ui/infra/infra_screen_state.h"
#include "ui/local_run/run_panel_parts.h"

#include "fake_platform.h"
#include "layout_check.h"
#include "off_ui.h"
#include "queued_run.h"
#include "round_trip.h"
#include "screenshots.h"
#include "hostile_files.h"
#include "test_env.h"
#include "ui_stall.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <memory>

namespace {

Json parsed(const char *text) { return Json::parse(text); }

// Ends in the id given to the fixture's project below; the two must change together, or the
// scripted replies stop matching the requests.
const QString filesBase = QStringLiteral("/api/projects/pf");
QString filesAt(const char *path) { return filesBase + QString::fromUtf8(path); }

// Asks isVisibleTo(root), not isVisible(), so it also works on a screen that was never shown: a
// widget counts unless it or a parent below the root is hidden. The list holds whole texts, so
// contains() on it matches a complete label or caption, not a part of one.
QStringList textsShown(QWidget *root)
{
    QStringList texts;
    for (QLabel *label : root->findChildren<QLabel *>())
        if (label->isVisibleTo(root))
            texts << label->text();
    for (QPushButton *button : root->findChildren<QPushButton *>())
        if (button->isVisibleTo(root))
            texts << button->text();
    return texts;
}

// Several buttons can share a name, one per row or one per state of a control, so hidden ones are
// passed over. Returns null when none is showing or when the control of that name is not a
// QPushButton; callers that go on to use the button wait for it first.
QPushButton *shownButton(QWidget *root, const QString &name)
{
    for (QPushButton *button : root->findChildren<QPushButton *>(name))
        if (button->isVisibleTo(root))
            return button;
    return nullptr;
}

// An unreadable file and an empty one both come back as an empty array, so compare with non-empty
// bytes to prove that the file exists.
QByteArray fileBytes(const QString &path)
{
    // The path is captured by value, so the job holds its own copy while it runs away from the UI
    // thread.
    return testenv::offUi([path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    });
}

} // namespace

// The infrastructure tab's data-files and repository cards against the fake platform: walking the volume,
// uploads, removals and downloads that never replace a file, and the repository's states and token.
class TestInfraFilesRepo : public QObject {
    Q_OBJECT

    FakePlatform platform;
    // Null until initTestCase() signs in. One object serves all the tests, so a test that changes
    // a setting changes it for those after it unless init() puts it back.
    AppSettings *settings = nullptr;
    Project project{.id = QStringLiteral("pf"), .slug = QStringLiteral("files")};
    // One folder for the whole run, removed with the fixture. Files stay in it between tests:
    // downloadsNeverReplace() needs dump.sql to be still free here, so a test placed before it
    // must not save that name.
    QTemporaryDir downloads;
    // Read at the moment the question is asked, so a test can refuse first and agree on the next
    // call.
    bool confirmYes = true;
    // Titles of the questions asked, in order; comparing the whole list also shows that no extra
    // question came up.
    QStringList confirmed;
    // No value stands for a file dialog closed without a choice.
    std::optional<QString> picked;
    // The arguments of one showGitToken call, kept so that a test can look at what the dialog
    // would have displayed.
    struct ShownToken {
        QString token;
        QString command;
        QString problem;
    };
    // Its size tells how often the token dialog was opened.
    QList<ShownToken> tokens;

    InfraScreenState::Ui ui()
    {
        InfraScreenState::Ui out;
        // The question's second text is dropped; the tests compare titles alone.
        out.confirm = [this](QString title, QString) -> QCoro::Task<bool> {
            confirmed << title;
            co_return confirmYes;
        };
        out.pickFile = [this]() -> QCoro::Task<std::optional<QString>> { co_return picked; };
        // The bare co_return is needed: without a co_ keyword in its body the lambda would be an
        // ordinary function and would have no Task to return.
        out.showGitToken = [this](QString token, QString command, QString problem) -> QCoro::Task<void> {
            tokens << ShownToken{token, command, problem};
            co_return;
        };
        return out;
    }

    // Loading is awaited in here, so replies that the load should see have to be scripted before
    // the call. Downloads go to the fixture's temporary folder, which lets the tests name the
    // exact local path. The default membership has admin rights, so permission does not stand in
    // the way of uploads, removals or the repository's actions.
    std::unique_ptr<InfraScreenState> loadedState(const Json &membership = Json{{"permission", "admin"}})
    {
        auto state = std::make_unique<InfraScreenState>(project, membership, ui(),
                                                        InfraScreenState::Services{settings, &PodDownloads::instance(), downloads.path()});
        testenv::awaitVoid(state->load());
        return state;
    }

    // Starts from a clean slate, so an error reply or handler scripted by the previous test does
    // not leak into the next one. A test that scripts the same method and path again afterwards
    // takes the place of the default.
    void replies()
    {
        platform.clearReplies();
        platform.replyJson("GET", filesAt("/deploy"), 200, parsed(R"({"exists": true})"));
        // The other parts of the tab get an empty but successful answer, so a test that checks for
        // an empty error() is not disturbed by them.
        for (const char *path : {"/components", "/domains", "/jobs", "/errors", "/builds", "/services"})
            platform.replyJson("GET", filesAt(path), 200, Json::object());
        platform.replyJson("GET", filesAt("/repo"), 200, parsed(R"({"exists": false})"));
        // The volume's folders: the query's path picks the listing.
        platform.handle("GET", filesAt("/files"), [](const FakeRequest &request) {
            const QString path = request.query().queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded);
            // The top level has one folder, one file and a bare string. The string is not an
            // object, and walkingTheVolume() counts exactly one row of each kind, so it has to be
            // skipped without spoiling the rest.
            if (path.isEmpty())
                return FakeReply::json(200, Json::parse(R"({"available": true, "items": [{"name": "exports", "type": "dir"},
                    {"name": "dump.sql", "type": "file", "size": 1536}, "not an entry"]})"));
            // The one listing marked as truncated, which lets a test tell this folder from the top
            // by the notice on the card.
            if (path == QLatin1String("exports"))
                return FakeReply::json(200, Json::parse(R"({"available": true, "items": [{"name": "2026", "type": "dir"}], "truncated": true})"));
            // Other paths are valid but empty folders, exports/2026 among them.
            return FakeReply::json(200, Json::parse(R"({"available": true, "items": []})"));
        });
    }

private Q_SLOTS:
    // Runs once, before the tests; when a check in here fails, Qt Test runs none of them, so they
    // can use settings without testing for null.
    void initTestCase()
    {
        applyTrelkTheme(false);
        settings = testenv::signedInTo(platform);
        QVERIFY(settings);
        QVERIFY(downloads.isValid());
    }

    // Qt Test calls this before each test function and again before each row of a data-driven one,
    // so counts of requests and lists of dialogs start from zero there.
    void init()
    {
        replies();
        platform.clearRequests();
        confirmYes = true;
        confirmed.clear();
        picked.reset();
        tokens.clear();
        // The chosen environment lives in the shared settings. aFailedDownloadOffersRetry()
        // switches it to prod, and without this line the next test would open there too.
        QVERIFY(testenv::awaitVoid(settings->setInfraSection(QStringLiteral("dev"))));
    }

    // The rows sit at or near the steps between units, which are powers of 1024: 1023 is still
    // bytes, 1536 / 1024 gives 1.5, and 1048576, which is 1024 squared, already moves on to the
    // next unit as 1.0. Zero gives an empty text, not a zero with a unit.
    void sizes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << qint64(0) << QString();
        QTest::newRow("bytes") << qint64(1023) << QStringLiteral("1023 Б");
        QTest::newRow("kilobytes") << qint64(1536) << QStringLiteral("1.5 КБ");
        QTest::newRow("megabyte") << qint64(1048576) << QStringLiteral("1.0 МБ");
        QTest::newRow("gigabyte") << qint64(1073741824) << QStringLiteral("1.0 ГБ");
    }

    void sizes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        // German writes a decimal comma, so this would turn 1.5 into 1,5 if sizeText() followed
        // the default locale.
        QLocale::setDefault(QLocale(QLocale::German));
        QCOMPARE(InfraFiles::sizeText(bytes), text);
        // The default locale belongs to the whole process, so it is set back to C for the tests
        // that follow.
        QLocale::setDefault(QLocale::c());
    }

    // With a known total the share is 50 / 200 = 0.25 and the text gives 25%. A total of 0 means
    // the size is not known: the text drops the numbers and the share turns negative, so a caller
    // can tell it from a download at 0%.
    void progressText()
    {
        double share = 0;
        QCOMPARE(InfraFiles::downloadProgressText(PodDownload{.received = 50, .total = 200}, &share),
                 QStringLiteral("Скачивается: 25% (50 Б из 200 Б)"));
        QCOMPARE(share, 0.25);
        // The same variable is passed again on purpose: it still holds 0.25, so the check below
        // shows that the function writes the negative value itself.
        QCOMPARE(InfraFiles::downloadProgressText(PodDownload{.received = 50, .total = 0}, &share), QStringLiteral("Скачивается…"));
        QVERIFY(share < 0);
    }

    // Two folders down and back up; another environment starts at the volume's top again.
    void walkingTheVolume()
    {
        InfraScreen screen(project, Json{{"permission", "edit"}}, nullptr);
        InfraScreenState *state = screen.state();
        // The screen starts loading by itself and fills its cards from the event loop, hence the
        // polling here and for the label below.
        QTRY_VERIFY(state->loaded());
        QTRY_VERIFY(screen.findChild<QLabel *>(QStringLiteral("infraFilesPath")));
        // At the top the label reads /data/ while the state's own path is empty; there is no
        // parent to go to, so the Up button is shown but disabled.
        QCOMPARE(screen.findChild<QLabel *>(QStringLiteral("infraFilesPath"))->text(), QStringLiteral("/data/"));
        QVERIFY(!shownButton(&screen, QStringLiteral("infraFilesUp"))->isEnabled());
        QCOMPARE(screen.findChildren<QWidget *>(QStringLiteral("infraFolderRow")).size(), 1);
        QCOMPARE(screen.findChildren<QWidget *>(QStringLiteral("infraFileRow")).size(), 1);
        QVERIFY(textsShown(&screen).contains(QStringLiteral("1.5 КБ")));

        // openFolder() takes a single name and adds it to the current path, so these two calls
        // lead to exports and then exports/2026. The order matters.
        QVERIFY(testenv::awaitVoid(state->files().openFolder(QStringLiteral("exports"))));
        QVERIFY(testenv::awaitVoid(state->files().openFolder(QStringLiteral("2026"))));
        // Fully decoded, so the comparison does not depend on whether the slash was
        // percent-encoded in the query.
        QCOMPARE(platform.lastRequest("GET", filesAt("/files")).query().queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded), QStringLiteral("exports/2026"));
        QTRY_COMPARE(screen.findChild<QLabel *>(QStringLiteral("infraFilesPath"))->text(), QStringLiteral("/data/exports/2026"));
        QTRY_VERIFY(textsShown(&screen).contains(QStringLiteral("Пусто")));

        // Going up drops the last part, exports/2026 to exports, and lists that folder again; the
        // truncation notice proves that its own listing came back, not the top's.
        QVERIFY(testenv::awaitVoid(state->files().goUp()));
        QCOMPARE(state->files().filesPath(), QStringLiteral("exports"));
        QTRY_VERIFY(screen.findChild<QLabel *>(QStringLiteral("infraFilesTruncated")));
        QVERIFY(shownButton(&screen, QStringLiteral("infraFilesUp"))->isEnabled());

        // The folder open in dev may not exist in prod, so the path has to be cleared before the
        // new listing is requested; the request carries the new environment and no folder.
        QVERIFY(testenv::awaitVoid(state->chooseEnv(QStringLiteral("prod"))));
        QCOMPARE(state->files().filesPath(), QString());
        QCOMPARE(platform.lastRequest("GET", filesAt("/files")).query().queryItemValue(QStringLiteral("env")), QStringLiteral("prod"));
        // queryItemValue() gives an empty string both for an empty item and for a missing one, so
        // either form of the request passes.
        QCOMPARE(platform.lastRequest("GET", filesAt("/files")).query().queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded), QString());
    }

    // Rights choose the controls; a listing that fails says why in place of the entries.
    void rightsAndAFailedListing()
    {
        {
            // The inner block destroys this screen before the listing's reply is changed to an
            // error, so the two cases do not mix.
            InfraScreen screen(project, Json{{"permission", "view"}}, nullptr);
            QTRY_VERIFY(screen.state()->loaded());
            // Waiting for the row comes first: before the rows are built, the checks below that a
            // button is absent would pass without proving anything.
            QTRY_VERIFY(screen.findChild<QWidget *>(QStringLiteral("infraFileRow")));
            QVERIFY(!shownButton(&screen, QStringLiteral("infraFilesUpload")));
            QVERIFY(!shownButton(&screen, QStringLiteral("infraFileRemove")));
            QVERIFY(shownButton(&screen, QStringLiteral("infraFileDownload")));
        }
        // Takes the place of the default listing handler; the reply's detail is what the card has
        // to repeat to the user.
        platform.handle("GET", filesAt("/files"), [](const FakeRequest &) { return FakeReply::json(500, Json{{"detail", "том не смонтирован"}}); });
        InfraScreen screen(project, Json{{"permission", "admin"}}, nullptr);
        QTRY_VERIFY(screen.state()->loaded());
        QTRY_VERIFY(screen.findChild<QLabel *>(QStringLiteral("infraFilesError")));
        QVERIFY(screen.findChild<QLabel *>(QStringLiteral("infraFilesError"))->text().contains(QStringLiteral("том не смонтирован")));
        // Even an administrator gets no upload button while the listing has failed.
        QVERIFY(!shownButton(&screen, QStringLiteral("infraFilesUpload")));
        QVERIFY(textsShown(&screen).contains(QStringLiteral("Том данных не включён в манифесте или ещё поднимается.")));
    }

    // A file picked in a nested folder goes up under its bare name into the folder shown, whole.
    void uploadingAndRemoving()
    {
        // Both replies are in place before the state is built. The upload goes to the content
        // endpoint, the removal to the listing's own path with another method.
        platform.reply("POST", filesAt("/files/content"), 200, "{}");
        platform.reply("DELETE", filesAt("/files"), 200, "{}");
        auto state = loadedState();
        QVERIFY(testenv::awaitVoid(state->files().openFolder(QStringLiteral("exports"))));

        // Nothing is picked yet, as if the dialog had been closed: the call must finish without
        // sending anything.
        QVERIFY(testenv::awaitVoid(state->files().uploadFile()));
        QCOMPARE(platform.requestCount("POST", filesAt("/files/content")), 0);

        const QString nested = downloads.filePath(QStringLiteral("from/deep/report.csv"));
        // Makes the folders and the file off the UI thread and checks the number of bytes written,
        // so a short write fails here and not later as a puzzling upload size.
        QVERIFY(testenv::offUi([nested] {
            QDir().mkpath(QFileInfo(nested).absolutePath());
            QFile file(nested);
            return file.open(QIODevice::WriteOnly) && file.write(QByteArray(3000, 'r')) == 3000;
        }));
        picked = nested;
        // Taken just before the upload, so the later comparison with listings + 1 shows that the
        // folder was read again exactly once.
        const int listings = platform.requestCount("GET", filesAt("/files"));
        QVERIFY(testenv::awaitVoid(state->files().uploadFile()));
        const FakeRequest upload = platform.lastRequest("POST", filesAt("/files/content"));
        // The local folders from/deep are gone: the target is the open folder plus the file's bare
        // name.
        QCOMPARE(upload.query().queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded), QStringLiteral("exports/report.csv"));
        // The length is announced up front and the body has the same 3000 bytes, so the file
        // arrived complete.
        QCOMPARE(upload.header("Content-Length"), QByteArray("3000"));
        QCOMPARE(upload.body.size(), 3000);
        QCOMPARE(state->note(), QStringLiteral("Загружено: report.csv"));
        QCOMPARE(platform.requestCount("GET", filesAt("/files")), listings + 1);

        // A refusal must leave the volume alone: the question is recorded, yet no DELETE goes out.
        // The same call is then repeated with consent.
        confirmYes = false;
        QVERIFY(testenv::awaitVoid(state->files().removeFile(QStringLiteral("2026"))));
        QCOMPARE(confirmed, QStringList{QStringLiteral("Удалить «2026» из тома?")});
        QCOMPARE(platform.requestCount("DELETE", filesAt("/files")), 0);
        confirmYes = true;
        QVERIFY(testenv::awaitVoid(state->files().removeFile(QStringLiteral("2026"))));
        QCOMPARE(platform.lastRequest("DELETE", filesAt("/files")).query().queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded), QStringLiteral("exports/2026"));
        QCOMPARE(state->note(), QStringLiteral("Удалено: 2026"));
    }

    // A download lands in the downloads folder under the entry's bare name and never replaces a file there:
    // the second of one name gets " (2)" before its extension.
    void downloadsNeverReplace()
    {
        // The two bodies differ in length and letter, so the content of a file tells which of the
        // downloads wrote it.
        const QByteArray first(200, 'a');
        // Served for the first request alone; later ones fall through to the standing reply
        // scripted next.
        platform.replyOnce("GET", filesAt("/files/content"), FakeReply(200, first));
        platform.reply("GET", filesAt("/files/content"), 200, QByteArray(100, 'b'));
        auto state = loadedState();
        QVERIFY(testenv::awaitVoid(state->files().downloadFile(QStringLiteral("dump.sql"))));
        const QString target = downloads.filePath(QStringLiteral("dump.sql"));
        QCOMPARE(state->note(), QStringLiteral("Скачиваю в ") + target);
        // The note names the target while the bytes may still be on their way, so completion is
        // polled through the registry before the file is read.
        QTRY_VERIFY(state->files().downloadOf(QStringLiteral("dump.sql")) && state->files().downloadOf(QStringLiteral("dump.sql"))->done);
        QCOMPARE(fileBytes(target), first);

        QVERIFY(testenv::awaitVoid(state->files().downloadFile(QStringLiteral("dump.sql"))));
        const QString second = downloads.filePath(QStringLiteral("dump (2).sql"));
        QTRY_VERIFY(state->files().downloadOf(QStringLiteral("dump.sql"))->done);
        // The lookup goes by the entry's name, not by the local path, so after the second download
        // it describes the newer copy.
        QCOMPARE(state->files().downloadOf(QStringLiteral("dump.sql"))->localPath, second);
        QCOMPARE(fileBytes(second), QByteArray(100, 'b'));
        // The first copy is read once more, since the point is that the second download left it as
        // it was.
        QCOMPARE(fileBytes(target), first);

        // A platform name with folders in it lands in the downloads folder all the same; ".." lands nowhere.
        QVERIFY(testenv::awaitVoid(state->files().downloadFile(QStringLiteral("../../outside.txt"))));
        // The lookup uses the name exactly as it was requested, folders included, while the local
        // path keeps the last part alone: outside.txt.
        QTRY_VERIFY(state->files().downloadOf(QStringLiteral("../../outside.txt")) && state->files().downloadOf(QStringLiteral("../../outside.txt"))->done);
        QCOMPARE(state->files().downloadOf(QStringLiteral("../../outside.txt"))->localPath, downloads.filePath(QStringLiteral("outside.txt")));
        // Here the last part is "..", which is no file name, so no download is registered and the
        // state reports an error instead.
        QVERIFY(testenv::awaitVoid(state->files().downloadFile(QStringLiteral("a/.."))));
        QVERIFY(!state->files().downloadOf(QStringLiteral("a/..")));
        QVERIFY(!state->error().isEmpty());
    }

    // A volume's name that Windows cannot hold is saved under one it can, in the downloads folder.
    void hostileNamesAreSavedAsWindowsNames()
    {
        platform.reply("GET", filesAt("/files/content"), 200, QByteArray(10, 'h'));
        auto state = loadedState();
        // Each pair holds a label for failure messages and the name to request; the label is
        // passed to the checks because a loop would not otherwise tell which name failed.
        for (const auto &[row, name] : hostile::windowsNames()) {
            QVERIFY2(testenv::awaitVoid(state->files().downloadFile(name)), row);
            QTRY_VERIFY2(state->files().downloadOf(name) && state->files().downloadOf(name)->done, row);
            // The local name may differ from the requested one, so the checks go by the path that
            // the registry reports.
            const QFileInfo local(state->files().downloadOf(name)->localPath);
            QVERIFY2(hostile::isWindowsName(local.fileName()), qPrintable(QString::fromLatin1(row) + QStringLiteral(": ") + local.fileName()));
            // Comparing the whole parent folder catches a name that would lead into a subfolder or
            // out of the downloads folder.
            QCOMPARE(local.absolutePath(), QFileInfo(downloads.path()).absoluteFilePath());
            QCOMPARE(fileBytes(local.filePath()), QByteArray(10, 'h'));
        }
    }

    // 50 of 200 bytes in: the ring is a quarter full, from twelve to three o'clock, and says 25 %.
    void aRunningDownloadShowsItsShare()
    {
        platform.handle("GET", filesAt("/files"), [](const FakeRequest &) {
            return FakeReply::json(200, Json::parse(R"({"available": true, "items": [{"name": "half.bin", "type": "file", "size": 200}]})"));
        });
        // The reply stops after 50 of its 200 bytes, which keeps the download at 25% for as long
        // as the test looks at it.
        platform.reply("GET", filesAt("/files/content"), FakeReply(200, QByteArray(200, 'h')).heldAfter(50));
        InfraScreen screen(project, Json{{"permission", "view"}}, nullptr);
        QTRY_VERIFY(screen.state()->loaded());
        // Without a size and a shown window there would be no scroll range to measure and no
        // settled control to grab.
        screen.resize(layoutcheck::windowSize);
        screen.show();
        // The card is at the bottom: its repaints leave the page where the user scrolled it.
        QTRY_VERIFY(screen.scrollArea()->verticalScrollBar()->maximum() > 0);
        screen.scrollArea()->verticalScrollBar()->setValue(screen.scrollArea()->verticalScrollBar()->maximum());
        // The scroll position and the page height are both noted before the download starts; the
        // check further down compares how much each has changed.
        const int scrolled = screen.scrollArea()->verticalScrollBar()->value();
        const int pageBefore = screen.scrollArea()->widget()->height();
        QVERIFY(testenv::awaitVoid(screen.state()->files().downloadFile(QStringLiteral("half.bin"))));
        const QString tip = QStringLiteral("Скачивается: 25% (50 Б из 200 Б)");
        // Looked up afresh on each call, since the button may give way to another widget once the
        // download runs. It searches for plain widgets because the ring is not a QPushButton and
        // shownButton() would not find it.
        const auto ring = [&screen]() -> QWidget * {
            for (QWidget *control : screen.findChildren<QWidget *>(QStringLiteral("infraFileDownload")))
                if (control->isVisibleTo(&screen))
                    return control;
            return nullptr;
        };
        QTRY_VERIFY(ring() && ring()->toolTip() == tip);
        QVERIFY(!qobject_cast<QPushButton *>(ring()));
        // Lets layout work that is still queued take place before the scroll position is measured.
        testenv::queuedRun();
        // At most what the row's own change of height moves; never the card's whole height.
        const int moved = std::abs(screen.scrollArea()->verticalScrollBar()->value() - scrolled);
        // If the page kept its height, the allowed movement is 0; if it grew by 6 pixels, the
        // position may shift by 6 at most.
        QVERIFY2(moved <= std::abs(pageBefore - screen.scrollArea()->widget()->height()), qPrintable(QString::number(moved)));
        const QImage drawn = ring()->grab().toImage();
        // Hides the fixture's list of the same name: these are the theme's colours.
        const TrelkTokens tokens = TrelkTokens::of(ring()->palette());
        // Adds up the differences in red, green and blue and asks which of two colours is closer.
        // An exact match would fail on the blended pixels of a smoothed arc.
        const auto nearer = [](QColor pixel, QColor to, QColor than) {
            const auto distance = [pixel](QColor other) {
                return std::abs(pixel.red() - other.red()) + std::abs(pixel.green() - other.green()) + std::abs(pixel.blue() - other.blue());
            };
            return distance(to) < distance(than);
        };
        // The grabbed image is in device pixels while the points are in widget units: at a ratio
        // of 2, (14, 4) is read at (28, 8).
        const qreal scale = drawn.devicePixelRatio();
        const auto at = [&](int x, int y) { return drawn.pixelColor(int(x * scale), int(y * scale)); };
        const QColor filled = tokens.legible(runparts::blue);
        // The ring's centre is (9, 9) with a radius of 7: one point on the arc in the first quarter, one in the third.
        QVERIFY(nearer(at(14, 4), filled, tokens.border()));
        QVERIFY(nearer(at(4, 14), tokens.border(), filled));
    }

    // A download beside 3,000 listed entries: each chunk changes that row's control alone, the card and
    // the other rows stay the widgets they were, and the window does not stall.
    void aDownloadAmongThousandsUpdatesItsRow()
    {
        // The listing is built in code as 3,000 files of 1 MiB, the same size as the body served
        // below.
        platform.handle("GET", filesAt("/files"), [](const FakeRequest &) {
            Json items = Json::array();
            for (int i = 0; i < 3000; ++i)
                items.push_back(Json{{"name", "part-" + std::to_string(i) + ".csv"}, {"type", "file"}, {"size", 1024 * 1024}});
            return FakeReply::json(200, Json{{"available", true}, {"items", items}});
        });
        // Pieces of 16 KiB make 64 of them for the 1 MiB body, so progress is reported many times
        // during one download.
        platform.reply("GET", filesAt("/files/content"), FakeReply(200, QByteArray(1024 * 1024, 'd')).chunked(16 * 1024, 2));
        InfraScreen screen(project, Json{{"permission", "view"}}, nullptr);
        QTRY_VERIFY(screen.state()->loaded());
        screen.resize(layoutcheck::windowSize);
        screen.show();
        // Building thousands of rows can outlast the default wait, hence the longer limit.
        QTRY_VERIFY_WITH_TIMEOUT(screen.findChildren<QWidget *>(QStringLiteral("infraFileRow")).size() == 3000, 20000);
        // A QPointer turns null when its widget is deleted, so a card or row rebuilt during the
        // download is noticed at the end. With a plain pointer that check could not be made.
        const QPointer<QWidget> card = screen.findChildren<QWidget *>(QStringLiteral("infraFileRow")).first()->parentWidget();
        const QPointer<QWidget> otherRow = screen.findChildren<QWidget *>(QStringLiteral("infraFileRow")).first();
        const QPointer<QWidget> otherControl = otherRow->findChild<QWidget *>(QStringLiteral("infraFileDownload"));
        const QString name = QStringLiteral("part-2999.csv");
        // What the listing's first layout left queued runs before the meter counts.
        UiStallMeter meter;
        QVERIFY(testenv::queuedRun());
        // Restarted once the queue has drained, so the long first layout is not counted against
        // the download.
        meter.restart();
        QVERIFY(testenv::awaitVoid(screen.state()->files().downloadFile(name)));
        // Finds the row by the label's full text, because the visible text may be shortened, then
        // takes the control that is showing now. It is a function because the control can be
        // replaced when the download's state changes.
        const auto control = [&]() -> QWidget * {
            for (QWidget *row : screen.findChildren<QWidget *>(QStringLiteral("infraFileRow")))
                if (row->findChild<ElidedLabel *>(QStringLiteral("infraFileName"))->fullText() == name)
                    for (QWidget *shown : row->findChildren<QWidget *>(QStringLiteral("infraFileDownload")))
                        if (shown->isVisibleTo(row))
                            return shown;
            return nullptr;
        };
        QTRY_VERIFY_WITH_TIMEOUT(screen.state()->files().downloadOf(name) && screen.state()->files().downloadOf(name)->done, 30000);
        QTRY_VERIFY(control() && control()->toolTip().startsWith(QStringLiteral("Скачано: ")));
        // Printed on success too, so a slow drift can be seen before the limit below is crossed.
        qInfo().noquote() << QStringLiteral("a 1 MB download beside 3,000 entries: the longest stall %1 ms").arg(meter.longest());
        QVERIFY2(meter.longest() < stallBound(250), qPrintable(QStringLiteral("the UI thread stood still for %1 ms").arg(meter.longest())));
        QVERIFY(card && otherRow && otherControl);
        // The other row still has its idle tooltip: progress did not spill over into it.
        QCOMPARE(otherControl->toolTip(), QStringLiteral("Скачать"));
        QCOMPARE(QFile(screen.state()->files().downloadOf(name)->localPath).size(), 1024 * 1024);
    }

    // The control follows the registry: a failed download offers the red retry with its reason.
    void aFailedDownloadOffersRetry()
    {
        // The registry outlives screens: prod's copy of the file has never been downloaded.
        QVERIFY(testenv::awaitVoid(settings->setInfraSection(QStringLiteral("prod"))));
        platform.reply("GET", filesAt("/files/content"), 403, R"({"detail": "нет доступа к тому"})");
        InfraScreen screen(project, Json{{"permission", "edit"}}, nullptr);
        QTRY_VERIFY(screen.state()->loaded());
        // The top listing holds a single file, so the one download button showing belongs to
        // dump.sql.
        QTRY_VERIFY(shownButton(&screen, QStringLiteral("infraFileDownload")));
        QCOMPARE(shownButton(&screen, QStringLiteral("infraFileDownload"))->toolTip(), QStringLiteral("Скачать"));
        QVERIFY(testenv::awaitVoid(screen.state()->files().downloadFile(QStringLiteral("dump.sql"))));
        // The failed state is a push button again, unlike the ring of a running download, so
        // shownButton() finds it.
        QTRY_VERIFY(shownButton(&screen, QStringLiteral("infraFileDownload"))
                    && shownButton(&screen, QStringLiteral("infraFileDownload"))->toolTip().startsWith(QStringLiteral("Не скачалось: ")));
        // The start and the closing hint are fixed; the reason between them is left free here.
        QVERIFY(shownButton(&screen, QStringLiteral("infraFileDownload"))->toolTip().endsWith(QStringLiteral("\nНажмите, чтобы повторить")));
    }

    // Each row gives a repository reply, a membership, the texts that must all be on the screen
    // and those that must not. They are compared as whole texts, so a changed word or full stop on
    // the card needs the same change here.
    void repoCard_data()
    {
        QTest::addColumn<QByteArray>("repo");
        QTest::addColumn<QByteArray>("membership");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("absent");
        QTest::newRow("none, editor") << QByteArray(R"({"exists": false})") << QByteArray(R"({"permission": "edit"})")
                                      << QStringList{"Репозитория ещё нет", "Создать"} << QStringList{"Личный git-токен"};
        // The same reply as in the row before, with view rights: the message stays, the button to
        // create goes.
        QTest::newRow("none, viewer") << QByteArray(R"({"exists": false})") << QByteArray(R"({"permission": "view"})")
                                      << QStringList{"Репозитория ещё нет"} << QStringList{"Создать"};
        // The reply names no default branch and the card falls back to main. In the JSON, an
        // escaped slash reads as a plain one.
        QTest::newRow("built-in") << QByteArray(R"({"exists": true, "clone_url": "https:\/\/git.trelk.app/acme/shop.git"})")
                                  << QByteArray(R"({"permission": "view"})") << QStringList{"ветка по умолчанию: main", "Личный git-токен"}
                                  << QStringList{"Выложить документы в docs/", "Мой доступ к репозиторию — не задан"};
        // Edit rights are enough for the move when the function is lead. The platform cannot push
        // here, so the card asks for access and repeats the mirror's error, and leaves out the
        // line about writing to the repository.
        QTest::newRow("outside, read only, lead")
            << QByteArray(R"({"exists": true, "provider": "external", "clone_url": "https:\/\/github.com/acme/shop.git", "can_push": false,
                             "mirror_error": "authentication failed", "gitea_available": true, "default_branch": "trunk"})")
            << QByteArray(R"({"permission": "edit", "func": "lead"})")
            << QStringList{"ветка по умолчанию: trunk", "Мой доступ к репозиторию — не задан", "Последняя сверка с репозиторием: authentication failed",
                           "Перенести репозиторий в git.trelk.app", "Выложить документы в docs/"}
            << QStringList{"Личный git-токен", "Платформа пишет в репозиторий: документы и план уходят туда сами."};
        // Same rights but another function, so no move is offered. The absent text that ends after
        // its colon would match a line drawn with an empty reason, as this reply has no
        // mirror_error.
        QTest::newRow("outside, developer")
            << QByteArray(R"({"exists": true, "provider": "external", "clone_url": "https:\/\/github.com/acme/shop.git", "can_push": true,
                             "gitea_available": true})")
            << QByteArray(R"({"permission": "edit", "func": "dev"})")
            << QStringList{"Платформа пишет в репозиторий: документы и план уходят туда сами."}
            << QStringList{"Перенести репозиторий в git.trelk.app", "Последняя сверка с репозиторием: "};
        // Administrator rights suffice for the move whatever the function: developer alone would
        // not allow it.
        QTest::newRow("outside, administrator")
            << QByteArray(R"({"exists": true, "provider": "external", "clone_url": "https:\/\/github.com/acme/shop.git", "can_push": true,
                             "gitea_available": true})")
            << QByteArray(R"({"permission": "admin", "func": "developer"})") << QStringList{"Перенести репозиторий в git.trelk.app"}
            << QStringList{"Личный git-токен"};
    }

    void repoCard()
    {
        QFETCH(QByteArray, repo);
        QFETCH(QByteArray, membership);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, absent);
        // Replaces the default reply before the screen exists, so its first load already sees this
        // row's repository.
        platform.replyJson("GET", filesAt("/repo"), 200, Json::parse(repo.constData()));
        InfraScreen screen(project, Json::parse(membership.constData()), nullptr);
        QTRY_VERIFY(screen.state()->loaded());
        QTRY_VERIFY(textsShown(&screen).contains(QStringLiteral("Репозиторий")));
        // One snapshot serves both lists, so the texts present and absent are judged at the same
        // moment.
        const QStringList texts = textsShown(&screen);
        for (const QString &text : shown)
            QVERIFY2(texts.contains(text), qPrintable(text));
        for (const QString &text : absent)
            QVERIFY2(!texts.contains(text), qPrintable(text));
    }

    // Five of twelve commits, hashes padded or cut to eight, the count of all twelve.
    void commits()
    {
        Json commits = Json::array();
        commits.push_back(Json{{"hash", "abc"}, {"message", "short hash"}});
        // Starts at 1 because the short hash above is the first commit: 1 + 11 = 12.
        for (int at = 1; at < 12; ++at)
            commits.push_back(Json{{"hash", "0123456789abcdef" + std::to_string(at)}, {"message", "commit " + std::to_string(at)}});
        platform.replyJson("GET", filesAt("/repo"), 200, Json{{"exists", true}, {"clone_url", "https://git.trelk.app/a/b.git"}, {"commits", commits}});
        auto state = loadedState();
        QCOMPARE(state->repo().commitCount(), 12);
        QCOMPARE(state->repo().commitLines().size(), 5);
        // The hash column is 8 wide and followed by two spaces: abc gets 5 + 2 = 7 spaces, while a
        // longer hash is cut to 01234567 and gets 2.
        QCOMPARE(state->repo().commitLines().value(0), QStringLiteral("abc       short hash"));
        QCOMPARE(state->repo().commitLines().value(1), QStringLiteral("01234567  commit 1"));
    }

    // The repository's reply is changed between loading and moving. The state turns to the
    // built-in one only if it reads the repository again after the POST, which is what the last
    // two checks show.
    void moveToTheBuiltInGit()
    {
        platform.replyJson("GET", filesAt("/repo"), 200, parsed(R"({"exists": true, "provider": "external", "gitea_available": true})"));
        platform.replyJson("POST", filesAt("/repo/move-to-gitea"), 200, parsed(R"({"repo": "acme/shop", "branches": ["local", "dev", "prod"]})"));
        auto state = loadedState();
        QVERIFY(state->repo().mayMoveToGitea());
        platform.replyJson("GET", filesAt("/repo"), 200, parsed(R"({"exists": true, "clone_url": "https:\/\/git.trelk.app/acme/shop.git"})"));
        QVERIFY(testenv::awaitVoid(state->repo().moveToGitea()));
        QCOMPARE(confirmed, QStringList{QStringLiteral("Перенести репозиторий в git.trelk.app?")});
        // The three names in the reply's branches give the 3; the reply says nothing of documents,
        // so that count reads 0.
        QCOMPARE(state->note(), QStringLiteral("Перенесено в git.trelk.app: acme/shop, веток 3, файлов документов 0"));
        QVERIFY(!state->repo().repoExternal());
        QVERIFY(!state->repo().mayMoveToGitea());
    }

    // The token is kept for the repository sync and shown once; the command names the user, never the token.
    void personalToken()
    {
        // The plus and the at sign in the user's name matter: left as they are, the at sign would
        // end the user part of the clone address too early. The expected command has them as %2B
        // and %40.
        QVERIFY(testenv::awaitVoid(settings->setUserEmail(QStringLiteral("anna+dev@example.org"))));
        platform.replyJson("GET", filesAt("/repo"), 200, parsed(R"({"exists": true, "clone_url": "https:\/\/git.trelk.app/acme/shop.git"})"));
        // The spaces around the token are deliberate: both the stored and the displayed value must
        // come without them.
        platform.replyJson("POST", QStringLiteral("/api/git/token"), 200, parsed(R"({"token": " tk-9f8e7d "})"));
        auto state = loadedState();
        // Refusing must not create a token, so the count of POST requests stays at 0.
        confirmYes = false;
        QVERIFY(testenv::awaitVoid(state->repo().gitToken()));
        QCOMPARE(platform.requestCount("POST", QStringLiteral("/api/git/token")), 0);
        confirmYes = true;
        QVERIFY(testenv::awaitVoid(state->repo().gitToken()));
        QCOMPARE(settings->gitToken(), QStringLiteral("tk-9f8e7d"));
        QCOMPARE(tokens.size(), 1);
        QCOMPARE(tokens[0].token, QStringLiteral("tk-9f8e7d"));
        QCOMPARE(tokens[0].command, QStringLiteral("git clone https://anna%2Bdev%40example.org@git.trelk.app/acme/shop.git"));
        QVERIFY(tokens[0].problem.isEmpty());
        QVERIFY(state->error().isEmpty());

        // When the platform fails, the dialog must not open a second time: the list keeps its one
        // entry and the reason goes to error().
        platform.replyJson("POST", QStringLiteral("/api/git/token"), 503, parsed(R"({"detail": "git недоступен"})"));
        QVERIFY(testenv::awaitVoid(state->repo().gitToken()));
        QCOMPARE(tokens.size(), 1);
        QVERIFY(state->error().contains(QStringLiteral("git недоступен")));
    }

    // Feeds the cards texts that are hard to fit, a long address, an error with a line break and a
    // long commit message, then checks the layout and takes a picture of each card.
    void cardsLayout()
    {
        platform.replyJson("GET", filesAt("/repo"), 200,
                           parsed(R"({"exists": true, "provider": "external", "clone_url": "https:\/\/github.com/acme/a-very-long-repository-name-for-the-shop.git",
                                     "can_push": false, "mirror_error": "fatal: could not read Username for https:\/\/github.com: terminal prompts disabled\nsecond line",
                                     "gitea_available": true, "commits": [{"hash": "0123456789", "message": "a commit message that is long enough to be cut with an ellipsis at the end of the row"}]})"));
        InfraScreen screen(project, Json{{"permission", "admin"}}, nullptr);
        QTRY_VERIFY(screen.state()->loaded());
        QTRY_VERIFY(screen.findChild<QWidget *>(QStringLiteral("infraFileRow")));
        LAYOUT_CHECK(&screen, layoutcheck::windowSize, QStringLiteral("infrastructure files and repository"));
        // The size is set again and queued layout work is run, so the positions used for scrolling
        // are final.
        screen.resize(layoutcheck::windowSize);
        testenv::queuedRun();
        // Turns the widget's top into a position within the scrolled page and stops 80 pixels
        // above it; the scroll bar itself keeps the value within its range, so a widget near the
        // top or bottom is fine.
        const auto scrollTo = [&screen](QWidget *widget) {
            QScrollArea *scroll = screen.scrollArea();
            scroll->verticalScrollBar()->setValue(widget->mapTo(scroll->widget(), QPoint()).y() - 80);
        };
        scrollTo(screen.findChild<QLabel *>(QStringLiteral("infraRepoUrl")));
        testshots::shoot(&screen, QStringLiteral("infra-repo"));
        scrollTo(screen.findChild<QWidget *>(QStringLiteral("infraFileRow")));
        testshots::shoot(&screen, QStringLiteral("infra-files"));
    }
};

// The .moc file is included after this because the class with Q_OBJECT is declared in a .cpp;
// without it the test's slots would have no meta-object and linking would fail.
TRELK_TEST_MAIN(TestInfraFilesRepo)
#include "test_infra_files_repo.moc"
