// The files section against the demo platform: its documents and materials, the mirror into the
// project folder, and a document read, approved and edited, each change kept for the run.
#include "core/app_settings.h"
#include "demo_platform.h"
#include "fake_platform.h"
#include "screenshots.h"
#include "services/platform_client/trelk_api.h"
#include "test_env.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"
#include "ui/files/document_editor_state.h"
#include "ui/files/document_viewer_state.h"
#include "ui/files/files_screen.h"
#include "ui/files/files_screen_state.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The cases share one demo platform whose changes last for the run, and Qt Test runs slots in the
// order they are declared, so that order matters: the first case expects 5 documents, and the last
// one adds a sixth by generating it.
class TestDemoFiles : public QObject {
    Q_OBJECT

    QTemporaryDir _scratch;
    FakePlatform _server;
    // Built on _server and on a state file inside _scratch. Members are destroyed in reverse
    // order, so it goes before both.
    std::unique_ptr<DemoPlatform> _demo;
    AppSettings *_settings = nullptr;

private Q_SLOTS:
    // Runs once before the cases; if a check here fails, Qt Test runs none of them.
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        _demo = std::make_unique<DemoPlatform>(_server, _scratch.filePath(QStringLiteral("state.json")));
        _settings = testenv::signedInTo(_server);
        QVERIFY(_settings);
    }

    void servesDocumentsMaterialsAndTheMirror()
    {
        const QString folder = _scratch.filePath(QStringLiteral("delivery"));
        QVERIFY(QDir().mkpath(folder));
        // The folder is set before the screen exists, so the screen opens on a project that
        // already has a place for its mirror.
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(QStringLiteral("p-101"), folder)));
        FilesScreen screen(Project{.id = QStringLiteral("p-101")}, nullptr);
        screen.resize(1280, 720);
        screen.show();
        FilesScreenState *state = screen.state();
        QTRY_VERIFY_WITH_TIMEOUT(state->loads().docs().has_value(), 10000);
        QCOMPARE(state->loads().docs()->size(), 5);
        // The list entries come without the document text; the viewer case below gets content_md
        // by loading one document.
        QVERIFY(!json::field(state->loads().docs()->first(), "content_md"));
        QTRY_VERIFY(state->loads().materials().has_value());
        QCOMPARE(json::integer(*state->loads().materials(), "pending"), 1);
        // Lets the work started by opening the screen finish, so the refresh below starts from an
        // idle state.
        QTRY_VERIFY(!state->busy());
        QVERIFY(testenv::awaitVoid(state->folderSync().refreshDocs()));
        QVERIFY(QFile::exists(QDir(folder).filePath(QStringLiteral("docs/brd.md"))));
        // Covers a document in a nested folder with Cyrillic names, beside the plain one above.
        QVERIFY(QFile::exists(QDir(folder).filePath(QStringLiteral("docs/Встречи/встреча-2026-03-01.md"))));
        testshots::shoot(&screen, QStringLiteral("demo-files"));
    }

    void aDocumentIsReadApprovedAndEdited()
    {
        DocumentViewerOptions options;
        options.canApprove = true;
        options.canEdit = true;
        DocumentViewerState viewer(QStringLiteral("p-101"), QStringLiteral("doc-frs"), options,
                                   [](QString, QString, QString) -> QCoro::Task<bool> { co_return true; });
        QVERIFY(testenv::awaitVoid(viewer.load()));
        QCOMPARE(viewer.contradictions(), 1);
        QVERIFY(viewer.offersEdit());
        QVERIFY(viewer.offersApprove());

        DocumentEditorState editor(QStringLiteral("p-101"), *viewer.document(), [](QString, QString, QString) -> QCoro::Task<bool> { co_return true; });
        // Stays empty unless the signal fires, so the check after the save proves that saved was
        // emitted as well as what it carried.
        std::optional<Json> saved;
        connect(&editor, &DocumentEditorState::saved, this, [&saved](const Json &document) { saved = document; });
        editor.setText(QStringLiteral("# Функциональные требования\n\nНовая редакция."));
        QVERIFY(testenv::awaitVoid(editor.save()));
        QVERIFY(saved);
        QCOMPARE(json::integer(*saved, "version"), 3);

        // The viewer loaded its document before the edit and is not handed the new text here.
        // Finding the new text in it afterwards shows that approving leaves the viewer with the
        // platform's current document.
        QVERIFY(testenv::awaitVoid(viewer.act(DocumentViewerState::Act::approve)));
        QCOMPARE(json::string(*viewer.document(), "status"), QStringLiteral("approved"));
        QCOMPARE(json::string(*viewer.document(), "content_md"), QStringLiteral("# Функциональные требования\n\nНовая редакция."));
    }

    // The customer's visibility and a generated document are kept for the run.
    void visibilityAndGenerationAreKept()
    {
        FilesScreen screen(Project{.id = QStringLiteral("p-101"), .func = QStringLiteral("ba")}, nullptr);
        FilesScreenState *state = screen.state();
        QTRY_VERIFY_WITH_TIMEOUT(state->loads().docs().has_value(), 10000);
        const qsizetype before = state->loads().docs()->size();
        // A copy taken before the toggle, so the old flag is still there to compare with once the
        // list has changed.
        const Json first = state->loads().docs()->first();
        QVERIFY(testenv::awaitVoid(state->actions().toggleVisibility(first)));
        // There is no load() in between: the toggle itself has to bring the list up to date.
        QCOMPARE(json::boolean(state->loads().docs()->first(), "client_visible"), !json::boolean(first, "client_visible"));
        // Goes straight to the API, past the screen, which is why the list is loaded again before
        // it is counted.
        QVERIFY(testenv::await(TrelkApi::generateDocument(QStringLiteral("p-101"), QStringLiteral("srs"))).has_value());
        QVERIFY(testenv::awaitVoid(state->loads().load()));
        QCOMPARE(state->loads().docs()->size(), before + 1);
        QCOMPARE(json::string(state->loads().docs()->last(), "type"), QStringLiteral("srs"));
    }
};

// The moc include after this line is needed because the Q_OBJECT class is defined in a .cpp file.
TRELK_TEST_MAIN(TestDemoFiles)
#include "test_demo_files.moc"
