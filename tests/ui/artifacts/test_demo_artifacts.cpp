// The artifacts section against the demo platform: its versions, files, links and documents, and the
// changes the demo keeps for the run.
#include "core/app_settings.h"
#include "demo_platform.h"
#include "fake_platform.h"
#include "layout_check.h"
#include "screenshots.h"
#include "queued_run.h"
#include "test_env.h"
#include "test_files.h"
#include "ui/artifacts/artifact_links_state.h"
#include "ui/artifacts/artifacts_screen.h"
#include "ui/artifacts/artifacts_screen_state.h"
#include "ui/common/app_style.h"
#include "ui/common/native_picker.h"
#include "ui/common/navigator.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Replaces the native file dialogs, so an upload runs without a window: openFiles() answers with
// whatever the test last put in `files`, and the other two calls answer with an empty string.
class UploadPicker final : public NativePicker::Backend {
public:
    QStringList files;
    QCoro::Task<QStringList> openFiles(bool) override
    {
        const QStringList chosen = files;
        co_return chosen;
    }
    QCoro::Task<QString> chooseDirectory() override { co_return QString(); }
    QCoro::Task<QString> saveFile(QString, QString, QString, QStringList) override { co_return QString(); }
};

// Keeps the order in which the state holds the versions, so comparing the result checks the order
// as well as the labels.
QStringList versionLabels(const ArtifactsScreenState &state)
{
    QStringList labels;
    for (const Json &version : state.versions())
        labels << json::string(version, "label");
    return labels;
}

} // namespace

class TestDemoArtifacts : public QObject {
    Q_OBJECT

    QTemporaryDir _scratch;
    // Declared before _demo, which is built from it: members are destroyed in reverse order, so
    // the demo goes first.
    FakePlatform _server;
    std::unique_ptr<DemoPlatform> _demo;
    // Not owned. The backend handed to NativePicker::setBackend() holds the object, and this
    // pointer lets a test set its files.
    UploadPicker *_picker = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        _demo = std::make_unique<DemoPlatform>(_server, _scratch.filePath(QStringLiteral("state.json")));
        QVERIFY(testenv::signedInTo(_server));
        auto picker = std::make_unique<UploadPicker>();
        // Taken before the move, since the unique_ptr is null afterwards.
        _picker = picker.get();
        NativePicker::setBackend(std::move(picker));
    }

    void servesVersionsFilesAndLinks()
    {
        ArtifactsScreenState state(Project{.id = QStringLiteral("demo-shop")});
        // Nothing here calls load(), so the wait relies on construction having started it.
        QVERIFY(QTest::qWaitFor([&] { return !state.loading(); }, 10000));
        QCOMPARE(state.error(), QString());
        // The newest version comes first. The indexes below depend on that: 1 is v2 here, and 0 is
        // v4 once it has been created.
        QCOMPARE(versionLabels(state), QStringList({QStringLiteral("v3"), QStringLiteral("v2"), QStringLiteral("v1")}));
        QCOMPARE(state.storage(), QStringLiteral("s3"));
        // A copy, so it can still be passed to toDev() after the list has changed several times.
        const Json v2 = state.versions()[1];
        QCOMPARE(json::array(v2, "artifacts").size(), 5u);
        QCOMPARE(json::array(json::array(v2, "artifacts")[0], "links").size(), 2u);

        // A new version, a tag, an uploaded file, the development stand and a customer link, kept for the run.
        ArtifactsScreenState::Dialogs dialogs;
        // The dialog answers are fixed in advance: the label becomes v4, the kind becomes "file"
        // and every confirmation is accepted. They must be set before newVersion() and upload()
        // run.
        dialogs.versionLabel = []() -> QCoro::Task<std::optional<QString>> { co_return std::optional<QString>(QStringLiteral("v4")); };
        dialogs.fileKind = []() -> QCoro::Task<std::optional<QString>> { co_return std::optional<QString>(QStringLiteral("file")); };
        dialogs.confirm = [](QString, QString, QString) -> QCoro::Task<bool> { co_return true; };
        state.setDialogs(dialogs);
        QVERIFY(testenv::awaitVoid(state.newVersion()));
        QCOMPARE(state.notice(), QStringLiteral("Версия v4 заведена"));
        // value(0) gives an empty string for an empty list, so a missing version shows up as a
        // failed comparison and not as an index out of range.
        QCOMPARE(versionLabels(state).value(0), QStringLiteral("v4"));
        // This copy predates the tag, so the checks below read state.versions()[0] again instead
        // of looking at v4.
        const Json v4 = state.versions()[0];
        QVERIFY(testenv::awaitVoid(state.tag(v4)));
        QCOMPARE(json::string(state.versions()[0], "git_tag"), QStringLiteral("v4"));
        const QString file = _scratch.filePath(QStringLiteral("notes.txt"));
        testfiles::writeFile(file, "заметки к версии");
        // Must be set before upload(), which gets its file through the picker.
        _picker->files = QStringList{file};
        QVERIFY(testenv::awaitVoid(state.upload(v4)));
        QCOMPARE(state.error(), QString());
        const Json uploaded = json::array(state.versions()[0], "artifacts").at(0);
        QCOMPARE(json::string(uploaded, "file_name"), QStringLiteral("notes.txt"));
        QCOMPARE(json::string(uploaded, "kind"), QStringLiteral("file"));
        QVERIFY(testenv::awaitVoid(state.toDev(v2)));
        QCOMPARE(json::string(state.devVersion(), "label"), QStringLiteral("v2"));
        QStringList copied;
        // The callbacks refer to the local `state` and `copied`; both outlive `links`, which is
        // declared after them.
        ArtifactLinksState links(QStringLiteral("demo-shop"), uploaded, [&state] { return state.load(); },
                                 {[&copied](QString text) { copied << text; }, {}});
        QVERIFY(testenv::awaitVoid(links.create()));
        QCOMPARE(links.error(), QString());
        QCOMPARE(links.links().size(), 1);
        // Compares the whole list, so creating the link must copy its address exactly once.
        QCOMPARE(copied, QStringList{json::string(links.links()[0], "url")});
    }

    void theScreenOnDemoData()
    {
        QStackedWidget window;
        window.resize(layoutcheck::windowSize);
        window.show();
        Navigator navigator(&window);
        auto *screen = new ArtifactsScreen(Project{.id = QStringLiteral("demo-cafe")}, &navigator);
        navigator.push(screen);
        QVERIFY(QTest::qWaitFor([&] { return !screen->state()->loading(); }, 10000));
        // Opened once loading is over and before the layout check, so the check and the shots
        // cover the expanded section.
        screen->state()->setSectionOpen(QStringLiteral("version-operations-ver-2"), true);
        QVERIFY(testenv::queuedRun());
        LAYOUT_CHECK(&window, layoutcheck::windowSize, QStringLiteral("artifacts screen on demo data"));
        testshots::shoot(&window, QStringLiteral("artifacts-demo"));
        // The files of v2 further down.
        auto *scroll = screen->findChild<QScrollArea *>();
        QVERIFY(scroll);
        // Half of the scroll range: a maximum of 800 would give 400. If everything fits, the
        // maximum is 0 and the position stays at the top.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() / 2);
        testshots::shoot(&window, QStringLiteral("artifacts-demo-files"));
    }
};

TRELK_TEST_MAIN(TestDemoArtifacts)
#include "test_demo_artifacts.moc"
