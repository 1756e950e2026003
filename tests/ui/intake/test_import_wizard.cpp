// The import wizard driven through its state on the fake platform: drops rescanned only for new paths,
// unticked files kept through a rescan, a drop while a scan runs, uploads one at a time with their
// fields, a failure among three, the files screen's hook through the program's navigator, and the
// wizard under the layout check.
#include "core/detached.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"
#include "ui/files/files_screen_state.h"
#include "ui/intake/import_wizard.h"
#include "ui/intake/import_wizard_state.h"

#include "endpoint_table.h"
#include "fake_platform.h"
#include "layout_check.h"
#include "off_ui.h"
#include "screenshots.h"
#include "shown_widgets.h"
#include "test_env.h"
#include "test_files.h"
#include "navigator_host.h"

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

// One path serves both the list of documents (GET) and the uploads (POST), so replies and request
// counts are told apart by method.
const QString importDocs = QStringLiteral("/api/projects/p1/documents");

} // namespace

// The fake platform is signed in to once and shared by the tests, while its replies, its recorded
// requests and the temporary folder are renewed before each one.
class TestImportWizard : public QObject {
    Q_OBJECT
private:
    FakePlatform _platform;
    std::unique_ptr<QTemporaryDir> _dir;

    // Writes a small file under the test's folder and returns its full path, the form that add()
    // and setTicked() take. The lambda holds its own copies of the path and bytes.
    QString make(const QString &relative, const QByteArray &bytes = "x")
    {
        const QString path = _dir->filePath(relative);
        testenv::offUi([path, bytes] { testfiles::writeFile(path, bytes); });
        return path;
    }

    // Reduces files to their relative paths, in order, so comparisons do not depend on where the
    // temporary folder lies.
    static QStringList rels(const QList<ImportFile> &files)
    {
        QStringList out;
        for (const ImportFile &file : files)
            out << file.rel;
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        // A failure here stops the run: Qt Test executes no test function after a failed
        // initTestCase().
        QVERIFY(testenv::signedInTo(_platform));
    }

    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        // dropsAndTicks() compares an exact request count, and others read the first or last
        // request, so nothing may be left from the test before.
        _platform.clearReplies();
        _platform.clearRequests();
        // The project already holds "Папка/было.md", given as a folder and a file name.
        // dropsAndTicks() drops a file with that same path to see it skipped.
        _platform.replyJson("GET", importDocs, 200, Json{{"items", Json::array({Json{{"folder", "Папка"}, {"file_name", "было.md"}}})}});
        _platform.replyJson("POST", "/api/projects/p1/app-events", 200, Json::object());
    }

    // The same drop twice scans once; a folder added after an untick keeps the file unticked.
    void dropsAndTicks()
    {
        const QString a = make(QStringLiteral("a.md"));
        const QString b = make(QStringLiteral("b.md"));
        make(QStringLiteral("Папка/было.md"));
        make(QStringLiteral("Папка/новое.md"));
        ImportWizardState state(QStringLiteral("p1"));
        state.add({a, b});
        // Both conditions are needed: scan() is empty until a first result exists, and scanning()
        // tells that no further scan is under way.
        QTRY_VERIFY(state.scan() && !state.scanning());
        QCOMPARE(rels(state.chosen()), (QStringList{"a.md", "b.md"}));
        state.add({b, a});
        // A scan is marked from before it asks for the documents: not scanning, nothing was asked.
        QVERIFY(!state.scanning());
        // A second scan would have asked for the documents again and made this 2.
        QCOMPARE(_platform.requestCount("GET", importDocs), 1);
        state.setTicked(a, false);
        state.add({_dir->filePath(QStringLiteral("Папка"))});
        // The count of 2 shows that the new folder did cause another scan, rather than the state
        // merely being idle after the first.
        QTRY_VERIFY(!state.scanning() && state.scanCount() == 2);
        // The unticked a.md is still listed and is missing just from chosen(). "Папка/было.md" is
        // not listed at all, because the project has it.
        QCOMPARE(rels(state.scan()->files), (QStringList{"a.md", "b.md", "Папка/новое.md"}));
        QCOMPARE(rels(state.chosen()), (QStringList{"b.md", "Папка/новое.md"}));
        QCOMPARE(state.scan()->skipped.last().reason, QStringLiteral("уже есть в проекте"));
        state.setTicked(b, false);
        state.setTicked(_dir->filePath(QStringLiteral("Папка/новое.md")), false);
        QCOMPARE(state.chosen().size(), 0);
        QVERIFY(!state.canStart());
        // A second wizard with a state of its own checks the button. Its label and enabled state
        // are compared right after setTicked(), with no wait, so the view has to follow a tick
        // synchronously.
        ImportWizard view(new ImportWizardState(QStringLiteral("p1")));
        view.state()->setParent(&view);
        view.state()->add({a});
        QTRY_VERIFY(view.state()->scan());
        view.state()->setTicked(a, false);
        auto *start = view.findChild<QPushButton *>(QStringLiteral("import.start"));
        QCOMPARE(start->text(), QStringLiteral("Перенести (0)"));
        QVERIFY(!start->isEnabled());
        view.state()->setTicked(a, true);
        QCOMPARE(start->text(), QStringLiteral("Перенести (1)"));
        QVERIFY(start->isEnabled());
    }

    // Paths dropped while a scan runs wait for it and are scanned with the rest; none is lost.
    void dropDuringScan()
    {
        const QString a = make(QStringLiteral("a.md"));
        const QString b = make(QStringLiteral("b.md"));
        const QString c = make(QStringLiteral("c.md"));
        // The delay of 300 ms holds the first scan open while the next two drops arrive. The empty
        // list keeps any file from being skipped as already there.
        _platform.reply("GET", importDocs, FakeReply::json(200, Json{{"items", Json::array()}}).withDelay(300));
        ImportWizardState state(QStringLiteral("p1"));
        state.add({a});
        QVERIFY(state.scanning());
        state.add({b});
        // b is dropped a second time while it is still waiting, and must not be queued twice.
        state.add({c, b});
        // Idle alone is not enough: the wait also asks for three paths, so it cannot end on a scan
        // of a by itself.
        QTRY_VERIFY(!state.scanning() && state.paths().size() == 3);
        // The four drops a, b, c, b leave three paths, in the order they first came.
        QCOMPARE(state.paths(), (QStringList{a, b, c}));
        QCOMPARE(rels(state.scan()->files), (QStringList{"a.md", "b.md", "c.md"}));
    }

    // Every upload goes through: one at a time with its fields, then the event, then the ids.
    void allSucceed()
    {
        const QString a = make(QStringLiteral("Заказ/ТЗ.md"));
        make(QStringLiteral("Заказ/план.md"));
        int uploads = 0;
        // Ids follow the order of the requests: the first upload gets d1, the second d2.
        _platform.handle("POST", importDocs, [&uploads](const FakeRequest &) {
            ++uploads;
            return FakeReply::json(200, Json{{"id", json::str(QStringLiteral("d%1").arg(uploads))}});
        });
        ImportWizardState state(QStringLiteral("p1"));
        // The spy is connected before anything starts, so an early finished signal could not be
        // missed.
        QSignalSpy finished(&state, &ImportWizardState::finished);
        state.add({_dir->filePath(QStringLiteral("Заказ"))});
        QTRY_VERIFY(state.scan() && !state.scanning());
        state.start();
        // The step changes inside start() itself, before any upload has been answered.
        QCOMPARE(state.step(), QStringLiteral("upload"));
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toStringList(), (QStringList{"d1", "d2"}));
        QStringList shape;
        // Each part becomes "name=value", with the file name standing in for the content where a
        // part has one. This pins down the order of the fields as well as their values.
        for (const endpoint::FormPart &part : endpoint::parseMultipart(_platform.requests("POST", importDocs).first()))
            shape << part.name + QLatin1Char('=') + (part.fileName.isEmpty() ? QString::fromUtf8(part.content) : part.fileName);
        // план.md goes first although ТЗ.md was written first. It is not plain code point order
        // either, where the capital Т comes before the small п.
        QCOMPARE(shape, (QStringList{"type=upload", "title=план.md", "folder=Заказ", "origin=Заказ/план.md", "file=план.md"}));
        // The event is waited for separately, since finished may be seen before the request
        // reaches the platform.
        QVERIFY(_platform.waitForRequests("POST", "/api/projects/p1/app-events", 1));
        const Json event = _platform.lastRequest("POST", "/api/projects/p1/app-events").json();
        QCOMPARE(json::string(event, "action"), QStringLiteral("app.import.upload"));
        QCOMPARE(json::string(event, "title"), QStringLiteral("2 из 2"));
        // The path itself is not needed, but the call that returned it created the file.
        Q_UNUSED(a);
    }

    // One failure of three: the wizard stays on the summary with two ids to review.
    void oneOfThreeFails()
    {
        // The names hold the order a, b, c, so the second upload, the one refused below, is b.md.
        for (const char *name : {"a.md", "b.md", "c.md"})
            make(QStringLiteral("Три/") + QString::fromUtf8(name));
        int uploads = 0;
        _platform.handle("POST", importDocs, [&uploads](const FakeRequest &) {
            ++uploads;
            // The counter also rises for the refused upload, so the ids that come back are d1 and
            // d3, with no d2.
            return uploads == 2 ? FakeReply::json(422, Json{{"detail", "Файл повреждён"}}) : FakeReply::json(200, Json{{"id", json::str(QStringLiteral("d%1").arg(uploads))}});
        });
        ImportWizard view(new ImportWizardState(QStringLiteral("p1")));
        ImportWizardState &state = *view.state();
        state.setParent(&view);
        QSignalSpy finished(&state, &ImportWizardState::finished);
        state.add({_dir->filePath(QStringLiteral("Три"))});
        QTRY_VERIFY(state.scan() && !state.scanning());
        view.findChild<QPushButton *>(QStringLiteral("import.start"))->click();
        // finishedUploads() becomes true even with a failure among the files, whereas the finished
        // signal must stay silent: the wizard waits on its summary for the user to choose.
        QTRY_VERIFY(state.finishedUploads());
        QCOMPARE(finished.size(), 0);
        QCOMPARE(state.uploaded(), (QStringList{"d1", "d3"}));
        // A failure line joins the file's relative path with the detail text of the platform's
        // reply.
        QCOMPARE(state.failed(), QStringList{"Три/b.md: Файл повреждён"});
        QVERIFY(_platform.waitForRequests("POST", "/api/projects/p1/app-events", 1));
        QCOMPARE(json::string(_platform.lastRequest("POST", "/api/projects/p1/app-events").json(), "title"), QStringLiteral("2 из 3"));
        view.resize(900, 720);
        // The view has to be shown before the checks below, because isVisible() is false for every
        // child of a hidden window.
        view.show();
        QCOMPARE(view.findChild<QPushButton *>(QStringLiteral("import.review"))->text(), QStringLiteral("К разбору (2)"));
        QVERIFY(view.findChild<QPushButton *>(QStringLiteral("import.close"))->isVisible());
        QVERIFY(!view.findChild<QPushButton *>(QStringLiteral("import.start"))->isVisible());
        QCOMPARE(view.findChild<QLabel *>(QStringLiteral("importDone"))->text(), QStringLiteral("Загружено: 2 из 3"));
        QCOMPARE(view.findChild<QLabel *>(QStringLiteral("importFailedTitle"))->text(), QStringLiteral("Не загрузилось (1)"));
        LAYOUT_CHECK(&view, QSize(900, 720), QStringLiteral("import wizard after a failed upload"));
    }

    void sizes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // One byte short of 1024 × 1024 still counts in the smaller unit: 1048575 / 1024 is
        // 1023.999, which rounds to 1024. In the same way 500 / 1024 is 0.49 and rounds to 0.
        QTest::newRow("1,048,575") << qint64(1048575) << QStringLiteral("1024 КБ");
        QTest::newRow("1,048,576") << qint64(1048576) << QStringLiteral("1.0 МБ");
        QTest::newRow("500 bytes") << qint64(500) << QStringLiteral("0 КБ");
    }
    void sizes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(ImportWizardState::sizeText(bytes), text);
    }

    // The files screen's hook opens the wizard over the program's navigator and gets what it ends
    // with: nothing for "Отмена" or "Закрыть", the ids when every upload went through or for "К разбору".
    void throughTheFilesHook_data()
    {
        QTest::addColumn<bool>("failSecond");
        // The button is the object name to click. Two values differ: an empty one clicks nothing
        // after the start, and "escape" selects a branch of its own in the test.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("cancelled") << false << QStringLiteral("import.cancel") << QStringList();
        // No button is pressed once the uploads have started, so the wizard must close by itself
        // with both ids.
        QTest::newRow("all went up") << false << QString() << QStringList{"d1", "d2"};
        QTest::newRow("one failed, to the review") << true << QStringLiteral("import.review") << QStringList{"d1"};
        QTest::newRow("one failed, closed") << true << QStringLiteral("import.close") << QStringList();
        // Escape and the window's close between the two uploads: the second still goes up, and both reach the review.
        QTest::newRow("escape during the uploads") << false << QStringLiteral("escape") << QStringList{"d1", "d2"};
    }
    void throughTheFilesHook()
    {
        QFETCH(bool, failSecond);
        QFETCH(QString, button);
        QFETCH(QStringList, ids);
        const QString a = make(QStringLiteral("a.md"));
        const QString b = make(QStringLiteral("b.md"));
        int uploads = 0;
        _platform.handle("POST", importDocs, [&uploads, failSecond](const FakeRequest &) {
            ++uploads;
            if (failSecond && uploads == 2)
                return FakeReply::json(422, Json{{"detail", "Файл повреждён"}});
            // The 400 ms on the second answer leave a gap in which one upload is done and the
            // other still runs; the escape row acts inside it.
            return FakeReply::json(200, Json{{"id", json::str(QStringLiteral("d%1").arg(uploads))}}).withDelay(uploads == 2 ? 400 : 0);
        });
        testui::NavigatorHost host;
        QStackedWidget &window = host.stack;
        window.resize(layoutcheck::windowSize);
        window.show();
        // Checks that the hook is set at all before it is called below.
        QVERIFY(FilesScreenState::defaultIntake().importWizard);
        // Stays empty until the hook returns, which keeps a wizard that is still open apart from
        // one that ended with an empty list.
        std::optional<QStringList> result;
        // The coroutine reads its captures through this lambda object, so the lambda has to be a
        // named local that outlives it, not a temporary in the call to runDetached().
        auto opening = [&]() -> QCoro::Task<void> {
            auto showing = FilesScreenState::defaultIntake().importWizard(QStringLiteral("p1"), QStringList{a, b});
            result = co_await std::move(showing);
        };
        runDetached(opening(), "import under test");
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("importWizard")));
        auto *dialog = qobject_cast<ImportWizard *>(testui::shownDialog(QStringLiteral("importWizard")));
        // The files must be scanned first, as there is nothing to start before that.
        QTRY_VERIFY(dialog->state()->scan() && !dialog->state()->scanning());
        if (button != QLatin1String("import.cancel")) {
            dialog->findChild<QPushButton *>(QStringLiteral("import.start"))->click();
            // With a failure the button to press belongs to the summary, so the uploads have to be
            // over before it is clicked.
            if (failSecond)
                QTRY_VERIFY(dialog->state()->finishedUploads());
        }
        if (button == QLatin1String("escape")) {
            // Exactly one id means the second upload is still held by its delay.
            QTRY_COMPARE(dialog->state()->uploaded().size(), 1);
            QTest::keyClick(dialog, Qt::Key_Escape);
            dialog->close();
            // Neither the key nor close() may end the wizard during the uploads: it stays visible
            // and the hook has not returned.
            QVERIFY(dialog->isVisible());
            QVERIFY(!result);
        } else if (!button.isEmpty() && !result)
            dialog->findChild<QPushButton *>(button)->click();
        QTRY_VERIFY(result);
        // The cancelled and closed rows expect an empty list here, not a missing result, as the
        // wait above needs one to be set.
        QCOMPARE(*result, ids);
    }

    // The choosing view with a list and its skipped section, light and dark.
    void layout()
    {
        // Twelve files with long names in a long nested folder put the list's rows under pressure
        // in the layout check.
        for (int i = 0; i < 12; ++i)
            make(QStringLiteral("Материалы заказчика/Договоры и приложения/документ-%1 с довольно длинным названием.md").arg(i));
        // These two are not accepted for import and make up the "(2)" of the skipped section.
        make(QStringLiteral("Материалы заказчика/старый.doc"));
        make(QStringLiteral("Материалы заказчика/архив.zip"));
        ImportWizard view(new ImportWizardState(QStringLiteral("p1")));
        view.state()->setParent(&view);
        view.state()->add({_dir->filePath(QStringLiteral("Материалы заказчика"))});
        QTRY_VERIFY(view.state()->scan() && !view.state()->scanning());
        auto *list = view.findChild<QListView *>(QStringLiteral("importList"));
        view.resize(900, 720);
        view.show();
        // The skipped section opens under the files.
        const QModelIndex folded = list->model()->index(list->model()->rowCount() - 1, 0);
        QCOMPARE(folded.data().toString(), QStringLiteral("Не переносим (2)"));
        // The signal is emitted directly, so the row opens without a mouse position having to be
        // worked out.
        Q_EMIT list->clicked(folded);
        // 1 + 12 + 1 + 2 is 16: one row besides the files, the twelve files, the section's own row
        // and the two skipped files it has just unfolded.
        QCOMPARE(list->model()->rowCount(), 1 + 12 + 1 + 2);
        LAYOUT_CHECK(&view, QSize(900, 720), QStringLiteral("import wizard"));
        testshots::shoot(&view, QStringLiteral("import-wizard"));
    }
};

TRELK_TEST_MAIN(TestImportWizard)
#include "test_import_wizard.moc"
