// Saving a prototype version as a file: the suggested name and the typed extension, the remembered
// folder, the platform's and the file system's failures, a second export while one runs, and the PDF
// as poppler reads it back.
#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/files.h"
#include "ui/common/native_picker.h"
#include "ui/files/system_opener.h"
#include "ui/prototypes/mockup_export.h"
#include "ui/prototypes/mockup_screen_state.h"
#include "ui_kit/document.h"

#include "fake_platform.h"
#include "mockup_fixture.h"
#include "off_ui.h"
#include "hostile_files.h"
#include "test_env.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Gives the program's standard output, or a marker such as "<pdfinfo failed>" when it does not
// finish within 60 seconds or exits with a code other than 0. The marker is never empty, so a
// check that a PDF holds no text cannot pass just because the tool failed, and checks that print
// the output name the tool.
QString exportRun(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QStringLiteral("<%1 failed>").arg(program);
    return QString::fromUtf8(process.readAllStandardOutput());
}

struct Picked {
    QString suggested;
    QString title;
    QString directory;
    QStringList extensions;
};

// The save dialog answers what the test typed; it records what it was asked.
struct PickerStandIn : NativePicker::Backend {
    // Raw pointers to the test object's own fields, read again on each call, so a test changes the
    // next answer by assigning _typed or _broken. They must be set before the backend is
    // installed, and the backend must not outlive the test object.
    QList<Picked> *asked = nullptr;
    QString *typed = nullptr;
    bool *broken = nullptr;
    QCoro::Task<QStringList> openFiles(bool) override { co_return {}; }
    QCoro::Task<QString> chooseDirectory() override { co_return {}; }
    QCoro::Task<QString> saveFile(QString suggestedName, QString title, QString directory, QStringList extensions) override
    {
        Picked picked;
        picked.suggested = suggestedName;
        picked.title = title;
        picked.directory = directory;
        picked.extensions = extensions;
        asked->append(picked);
        // The question is recorded before the answer is made, so a dialog that fails is still
        // counted in what was asked.
        return answer(*broken, *typed);
    }
    // A coroutine of its own, so that the exception is kept in the task and comes out where the
    // caller awaits it. Thrown from the plain function saveFile, it would leave the call before
    // any task existed. The path is taken by value and lives in the coroutine's frame.
    static QCoro::Task<QString> answer(bool broken, QString typed)
    {
        if (broken)
            throw AppError(QStringLiteral("нет портала"));
        co_return typed;
    }
};

// Records the files an export opens instead of launching a program for them; requests for folders
// are dropped.
struct OpenerStandIn : SystemOpener::Backend {
    QStringList *opened = nullptr;
    void openFile(const QString &path) override { opened->append(path); }
    void openFolder(const QString &) override {}
};

// One flat colour encoded as PNG in memory: the bytes a snapshot would deliver, with a size and
// colour the caller picks.
QByteArray pngOf(QColor colour, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Finished by the time it is returned, as a QCoro task starts running at once. An empty optional
// stands for a picture that could not be taken.
QCoro::Task<std::optional<QByteArray>> shot(std::optional<QByteArray> bytes) { co_return bytes; }
QCoro::Task<void> none() { co_return; }
// The picture once `first` ran while it was being taken.
QCoro::Task<std::optional<QByteArray>> shotAfter(QCoro::Task<void> first, std::optional<QByteArray> bytes)
{
    // The task is already running when it arrives here; the wait only holds the picture back until
    // it has ended.
    co_await std::move(first);
    co_return bytes;
}

} // namespace

// Each test serves a project, starts a MockupScreenState on it, sets _typed as the dialog's answer
// and awaits an export, then looks at the questions, messages, opened files and pane left behind.
// The fake platform, the temporary folder and both backends are shared by all tests, so only
// init() separates one test from the next.
class TestMockupExport : public QObject {
    Q_OBJECT
    FakePlatform _platform;
    QTemporaryDir _tmp;
    QList<Picked> _asked;
    QString _typed;
    bool _broken = false;
    QStringList _opened;
    QStringList _snaps; // pane and screen at each snapshot
    QStringList _snacks;
    // Goes up for each project and is not reset by init(): the platform keeps its replies between
    // tests, and a fresh id such as x4 keeps them from meeting those of an earlier project.
    int _count = 0;

    // Serves a single mockup, m1 at version 3, under a new project id. The project's name is
    // always "Магазин", which is what an empty title falls back to in a suggested name.
    Project project(const QString &title, const Json &document)
    {
        Project project;
        project.id = QStringLiteral("x%1").arg(++_count);
        project.name = QStringLiteral("Магазин");
        const Json mockup{{"id", "m1"}, {"version", 3}, {"title", title.toStdString()}, {"format", "blocks"}, {"status", "draft"}, {"document", document}};
        mockuptest::serveMockups(_platform, project.id, Json::array({mockup}));
        return project;
    }

    // For tests that do not look at the pictures: ui.snap is left unset. Tests that follow the
    // snapshots build their own state with a snap function. Messages are collected in _snacks in
    // the order shown.
    MockupScreenState *state(const Project &p)
    {
        MockupScreenState::Services services = MockupScreenState::Services::global();
        services.catalog = nullptr;
        services.viewerOpen = [] { return false; };
        MockupScreenState::Ui ui;
        ui.links = [](Project, Mockup) { return none(); };
        auto *made = new MockupScreenState(p, QStringLiteral("u1"), ui, services, this);
        connect(made, &MockupScreenState::snackShown, this, [this](const QString &text) { _snacks << text; });
        return made;
    }

    // The order of the screens matters: the PDF test expects snapshots and pages as s1, s2, s3
    // after the map. The document's own title differs from the mockup's, so a check can tell which
    // of the two was used.
    static Json threeScreens()
    {
        return Json::parse(testenv::jsonLine("{'title':'Магазин','screens':[{'id':'s1','title':'Каталог'},{'id':'s2','title':'Корзина'},"
                                             "{'id':'s3','title':'Оплата'}]}").toStdString());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Comes before anything touches the settings, as the exports below write the remembered
        // folder.
        testenv::isolateUserFolders();
        QVERIFY(_tmp.isValid());
        QVERIFY(testenv::signedInTo(_platform));
        // pdftotext and pdffonts come in the same package, so looking for pdfinfo stands for all
        // three. Failing here gives one clear message instead of a failed marker in a later test.
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty(), "poppler-utils is needed (scripts/setup.sh)");
        auto picker = std::make_unique<PickerStandIn>();
        picker->asked = &_asked;
        picker->typed = &_typed;
        picker->broken = &_broken;
        NativePicker::setBackend(std::move(picker));
        auto opener = std::make_unique<OpenerStandIn>();
        opener->opened = &_opened;
        SystemOpener::setBackend(std::move(opener));
    }
    void cleanupTestCase()
    {
        NativePicker::setBackend(nullptr);
        SystemOpener::setBackend(nullptr);
    }
    // _typed is not reset here and keeps the path of the previous test; a test that reaches the
    // dialog sets or clears it itself.
    void init()
    {
        _asked.clear();
        _opened.clear();
        _snacks.clear();
        _snaps.clear();
        _broken = false;
    }

    // A title from outside suggests a name Windows holds in the folder offered, with the version kept.
    void hostileTitlesGiveWindowsNames()
    {
        for (const auto &[row, title] : hostile::windowsNames()) {
            const QString name = mockupexport::suggestedName(title, QStringLiteral("Магазин"), 3, QStringLiteral("html"), _tmp.path());
            QVERIFY2(hostile::isWindowsName(name), qPrintable(QString::fromLatin1(row) + QStringLiteral(": ") + name));
            // The whole ending is compared, so a title that has to be shortened must lose its own
            // characters and not the version or the extension.
            QVERIFY2(name.endsWith(QStringLiteral(", версия 3.html")), qPrintable(name));
        }
    }

    void names_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("suggested");
        QTest::addColumn<QString>("written");
        // The typed name has no extension, so one is added: a becomes a.html.
        QTest::newRow("plain") << "Каталог" << "a" << "Прототип — Каталог, версия 3.html" << "a.html";
        // The forbidden characters vanish and leave nothing between the dash and the comma. The
        // project's name does not step in, since the title itself was not empty.
        QTest::newRow("only forbidden characters") << "\\/:*?\"<>|" << "b.html" << "Прототип — , версия 3.html" << "b.html";
        // The extension is recognised whatever its case: c.HTML stays as typed and does not become
        // c.HTML.html.
        QTest::newRow("no title: the project") << "" << "c.HTML" << "Прототип — Магазин, версия 3.html" << "c.HTML";
        // Only the last extension counts, so .PDF in the middle is part of the name. In the title
        // a/b the slash turns into a space.
        QTest::newRow("kept once in capitals") << "a/b" << "Proto.PDF.html" << "Прототип — a b, версия 3.html" << "Proto.PDF.html";
    }
    void names()
    {
        QFETCH(QString, title);
        QFETCH(QString, typed);
        const Project p = project(title, threeScreens());
        _platform.reply("GET", QStringLiteral("/api/projects/%1/mockups/m1/export.html").arg(p.id), 200, QByteArray("<html>прототип</html>"));
        MockupScreenState *s = state(p);
        QVERIFY(testenv::awaitVoid(s->start()));
        _typed = QDir(_tmp.path()).filePath(typed);
        QVERIFY(testenv::awaitVoid(s->exports().exportHtml(*s->selectedMockup())));
        QCOMPARE(_asked.size(), 1);
        QTEST(_asked[0].suggested, "suggested");
        QCOMPARE(_asked[0].title, QStringLiteral("Сохранить прототип в HTML"));
        QCOMPARE(_asked[0].extensions, QStringList{QStringLiteral("html")});
        QFETCH(QString, written);
        const QString file = QDir(_tmp.path()).filePath(written);
        // The message names the file really written, with the added extension, and not the path
        // the dialog returned.
        QCOMPARE(_snacks, QStringList{QStringLiteral("HTML сохранён: ") + file});
        // The system's opener takes known documents only.
        QCOMPARE(_opened, SystemOpener::mayOpen(file) ? QStringList{file} : QStringList());
        // The platform's reply must reach the disk unchanged, Cyrillic included.
        QCOMPARE(testenv::offUi([file] { return files::readText(file, files::Cap::document); }), QStringLiteral("<html>прототип</html>"));
        // The folder of the saved file becomes the remembered one, without a call to setExportDir
        // in this test.
        QCOMPARE(AppSettings::instance()->exportDir(), _tmp.path());
    }

    void cancelledAndBrokenDialogs()
    {
        const Project p = project(QStringLiteral("Каталог"), threeScreens());
        MockupScreenState *s = state(p);
        QVERIFY(testenv::awaitVoid(s->start()));
        // Set beforehand, so that the dialog's starting folder can be compared with a known value.
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setExportDir(_tmp.path())));
        const QString elsewhere = QDir(_tmp.path()).filePath(QStringLiteral("sub"));
        QVERIFY(QDir().mkpath(elsewhere));
        // An empty path is how the dialog reports that the user cancelled.
        _typed.clear();
        QVERIFY(testenv::awaitVoid(s->exports().exportPdf(*s->selectedMockup())));
        QCOMPARE(_asked.size(), 1);
        QCOMPARE(_asked[0].directory, _tmp.path());
        QCOMPARE(_asked[0].extensions, QStringList{QStringLiteral("pdf")});
        QCOMPARE(AppSettings::instance()->exportDir(), _tmp.path());
        QVERIFY(!s->exports().exporting());
        _broken = true;
        QVERIFY(testenv::awaitVoid(s->exports().exportPdf(*s->selectedMockup())));
        QCOMPARE(_snacks, QStringList{QStringLiteral("Диалог сохранения не открылся: нет портала")});
        QVERIFY(_opened.isEmpty());
        QCOMPARE(s->pane().pane(), QStringLiteral("info"));
    }

    void failuresRestoreThePane_data()
    {
        QTest::addColumn<bool>("platformFails");
        QTest::newRow("platform error (html)") << true;
        QTest::newRow("unwritable folder (pdf)") << false;
    }
    void failuresRestoreThePane()
    {
        QFETCH(bool, platformFails);
        const Project p = project(QStringLiteral("Каталог"), threeScreens());
        // Served for both rows, but only the HTML export asks for it; the PDF row fails later,
        // when writing.
        _platform.replyJson("GET", QStringLiteral("/api/projects/%1/mockups/m1/export.html").arg(p.id), 500, Json{{"detail", "сервер устал"}});
        MockupScreenState *s = state(p);
        QVERIFY(testenv::awaitVoid(s->start()));
        // Not the pane a state starts with, which is "info", so going back to the start would not
        // pass for restoring.
        s->pane().setPane(QStringLiteral("edit"));
        // A file where the folder should be: no write goes through, whoever runs the test.
        const QString locked = QDir(_tmp.path()).filePath(QStringLiteral("locked"));
        QFile plain(locked);
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        // In the second row the path is locked/out, where locked is a plain file and can hold no
        // entries.
        _typed = QDir(platformFails ? _tmp.path() : locked).filePath(QStringLiteral("out"));
        if (platformFails) {
            QVERIFY(testenv::awaitVoid(s->exports().exportHtml(*s->selectedMockup())));
        } else {
            // A missing font does not stop a PDF, as pdfOfThreeScreens shows with its second row,
            // so the failure here comes from the folder.
            s->exports().pdfFontFiles = {QStringLiteral("/nowhere.ttf")};
            QVERIFY(testenv::awaitVoid(s->exports().exportPdf(*s->selectedMockup())));
        }
        QCOMPARE(_snacks.size(), 1);
        QVERIFY2(_snacks[0].startsWith(QStringLiteral("Экспорт не получился: ")), qPrintable(_snacks[0]));
        // Something must follow the prefix: the user is told a reason, not just that the export
        // failed.
        QVERIFY(_snacks[0].size() > QStringLiteral("Экспорт не получился: ").size());
        QVERIFY(_opened.isEmpty());
        QCOMPARE(s->pane().pane(), QStringLiteral("edit"));
        QVERIFY(!s->exports().exporting());
    }

    void pdfOfThreeScreens_data()
    {
        QTest::addColumn<bool>("font");
        QTest::newRow("with the font") << true;
        QTest::newRow("no font file") << false;
    }
    void pdfOfThreeScreens()
    {
        QFETCH(bool, font);
        const Project p = project(QStringLiteral("Каталог"), threeScreens());
        MockupScreenState::Services services = MockupScreenState::Services::global();
        services.catalog = nullptr;
        MockupScreenState::Ui ui;
        ui.links = [](Project, Mockup) { return none(); };
        // Declared before the snap function, which captures it by reference, because the state is
        // built from a Ui that already holds that function. It is null until the constructor
        // returns, so no snapshot may be taken earlier.
        MockupScreenState *s = nullptr;
        ui.snap = [this, &s](QString key) {
            // Written as key:pane:screen, with ":idle" added if no export is marked as running.
            // The expected list has no ":idle", so exporting() must hold during every snapshot.
            _snaps << key + u':' + s->pane().pane() + u':' + s->pane().screenId() + (s->exports().exporting() ? QString() : QStringLiteral(":idle"));
            // A wide blue picture for the map and a tall green one for a screen, so both shapes
            // have to be fitted on a page.
            return shot(pngOf(key == s->exports().mapKey() ? Qt::blue : Qt::green, key == s->exports().mapKey() ? QSize(1130, 300) : QSize(390, 844)));
        };
        s = new MockupScreenState(p, QStringLiteral("u1"), ui, services, this);
        connect(s, &MockupScreenState::snackShown, this, [this](const QString &text) { _snacks << text; });
        QVERIFY(testenv::awaitVoid(s->start()));
        s->pane().setPane(QStringLiteral("view"));
        if (!font)
            s->exports().pdfFontFiles = {QDir(_tmp.path()).filePath(QStringLiteral("missing.ttf"))};
        // Proto.PDF already has its extension in capitals and is kept as it is; bare becomes
        // bare.pdf.
        const QString file = QDir(_tmp.path()).filePath(font ? QStringLiteral("Proto.PDF") : QStringLiteral("bare"));
        _typed = file;
        QVERIFY(testenv::awaitVoid(s->exports().exportPdf(*s->selectedMockup())));
        const QString written = font ? file : file + QStringLiteral(".pdf");
        QCOMPARE(_snacks, QStringList{QStringLiteral("PDF сохранён: ") + written});
        QCOMPARE(_opened, QStringList{written});
        // The map comes first with no screen chosen, then the view pane steps through the screens
        // in document order.
        QCOMPARE(_snaps, (QStringList{"mockup-map:map:", "mockup-frame:view:s1", "mockup-frame:view:s2", "mockup-frame:view:s3"}));
        QCOMPARE(s->pane().pane(), QStringLiteral("view"));
        // The screen is put back too: none was chosen before the export, though the last snapshot
        // was of s3.
        QCOMPARE(s->pane().screenId(), QString());
        QVERIFY(!s->exports().exporting());

        const QString info = exportRun(QStringLiteral("pdfinfo"), {written});
        // One page for the map and three for the screens. The line break after the 4 keeps 40
        // pages from matching.
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+4\\n"))), qPrintable(info));
        QVERIFY2(info.contains(QStringLiteral(" pts (A4)")), qPrintable(info));
        // The dash sends the text to standard output, where pdftotext ends each page with a form
        // feed. Four pages thus split into five parts, the last one empty, which is why the check
        // below asks for at least four.
        const QStringList pages = exportRun(QStringLiteral("pdftotext"), {written, QStringLiteral("-")}).split(u'\f');
        const QString fonts = exportRun(QStringLiteral("pdffonts"), {written});
        if (font) {
            QVERIFY2(pages.size() >= 4, qPrintable(pages.join(u'|')));
            QVERIFY2(pages[0].contains(QStringLiteral("Магазин — версия 3 · карта экранов")), qPrintable(pages[0]));
            QVERIFY(pages[0].contains(MockupPdf::siteName));
            QVERIFY2(pages[1].contains(QStringLiteral("Магазин — версия 3 · Каталог")), qPrintable(pages[1]));
            QVERIFY(pages[2].contains(QStringLiteral("Корзина")));
            QVERIFY(pages[3].contains(QStringLiteral("Оплата")));
            QVERIFY2(fonts.contains(QStringLiteral("DejaVuSans")) && fonts.contains(QStringLiteral(" yes ")), qPrintable(fonts));
        } else {
            // Without a font the captions are left out, but the file is still written and still
            // has its four A4 pages, as checked above.
            QVERIFY2(pages.join(QString()).trimmed().isEmpty(), qPrintable(pages.join(u'|')));
        }
    }

    // Another version chosen while the pictures are taken: every page still shows the exported one.
    void pdfHoldsItsVersion()
    {
        Project p;
        p.id = QStringLiteral("x%1").arg(++_count);
        p.name = QStringLiteral("Магазин");
        const Json other = Json::parse(testenv::jsonLine("{'screens':[{'id':'a1','title':'Вход'}]}").toStdString());
        // Two versions with no screen ids in common: s1 to s3 in m1 and a1 in m2. An id looked up
        // in the wrong version finds nothing.
        mockuptest::serveMockups(_platform, p.id,
                                 Json::array({Json{{"id", "m1"}, {"version", 3}, {"format", "blocks"}, {"document", threeScreens()}},
                                              Json{{"id", "m2"}, {"version", 2}, {"format", "blocks"}, {"document", other}}}));
        MockupScreenState::Services services = MockupScreenState::Services::global();
        services.catalog = nullptr;
        MockupScreenState::Ui ui;
        ui.links = [](Project, Mockup) { return none(); };
        MockupScreenState *s = nullptr;
        QStringList painted;
        ui.snap = [&](QString key) {
            // The map is the first picture, and the export waits for it, so m2 is already selected
            // before any screen is taken.
            if (key == s->exports().mapKey())
                return shotAfter(s->_select(QStringLiteral("m2")), std::nullopt);
            const std::shared_ptr<const MockupDoc> shown = s->_document();
            std::optional<MockupDoc> read;
            // A copy local to this call, so the screen pointer taken from it stays valid until the
            // title is read.
            if (shown)
                read = *shown;
            const MockupScreen *screen = read ? read->screenById(s->pane().screenId()) : nullptr;
            // Had the tab moved on to m2, looking up s1 there would give null and "none" would be
            // listed instead of "Каталог".
            painted << (screen ? screen->title : QStringLiteral("none"));
            return shot(std::nullopt);
        };
        s = new MockupScreenState(p, QStringLiteral("u1"), ui, services, this);
        QVERIFY(testenv::awaitVoid(s->start()));
        QCOMPARE(s->selectedId(), QStringLiteral("m1"));
        _typed = QDir(_tmp.path()).filePath(QStringLiteral("held.pdf"));
        QVERIFY(testenv::awaitVoid(s->exports().exportPdf(*s->selectedMockup())));
        QCOMPARE(painted, (QStringList{"Каталог", "Корзина", "Оплата"}));
        // Once done, the tab shows what was chosen meanwhile.
        QCOMPARE(s->selectedId(), QStringLiteral("m2"));
        QCOMPARE(s->_document()->screens.front().title, QStringLiteral("Вход"));
    }

    void secondExportWhileOneRuns()
    {
        const Project p = project(QStringLiteral("Каталог"), threeScreens());
        MockupScreenState::Services services = MockupScreenState::Services::global();
        services.catalog = nullptr;
        MockupScreenState::Ui ui;
        ui.links = [](Project, Mockup) { return none(); };
        MockupScreenState *s = nullptr;
        // -1 means not tried yet, -2 that the second export was still running when its call
        // returned; any other value is the number of dialogs it opened.
        int second = -1;
        ui.snap = [&](QString) {
            // Only the first snapshot tries a second export; the later ones find the result
            // already set.
            if (second < 0) {
                // Asked while the first export takes its pictures: it ends at once, asking nothing.
                const qsizetype before = _asked.size();
                QCoro::Task<void> again = s->exports().exportPdf(*s->selectedMockup());
                second = again.isReady() ? int(_asked.size() - before) : -2;
            }
            return shot(std::nullopt);
        };
        s = new MockupScreenState(p, QStringLiteral("u1"), ui, services, this);
        QVERIFY(testenv::awaitVoid(s->start()));
        _typed = QDir(_tmp.path()).filePath(QStringLiteral("twice.pdf"));
        QVERIFY(testenv::awaitVoid(s->exports().exportPdf(*s->selectedMockup())));
        QCOMPARE(second, 0);
        // Counted over the whole run: the single question belongs to the first export.
        QCOMPARE(_asked.size(), 1);
    }

    void emptyPrototypeExportsNothing()
    {
        // The mockup exists and can be selected, but its list of screens is empty, so the export
        // has to stop before the dialog opens.
        const Project p = project(QStringLiteral("Каталог"), Json{{"title", "x"}, {"screens", Json::array()}});
        MockupScreenState *s = state(p);
        QVERIFY(testenv::awaitVoid(s->start()));
        QVERIFY(testenv::awaitVoid(s->exports().exportPdf(*s->selectedMockup())));
        QVERIFY(_asked.isEmpty());
    }
};

// A Q_OBJECT class defined in a .cpp needs the .moc include that follows, or its meta-object has
// no definition and linking fails.
TRELK_TEST_MAIN(TestMockupExport)
#include "test_mockup_export.moc"
