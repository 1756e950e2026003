// The documents pane of the files section against the fake platform: the rows and their controls, the
// status menu with its confirmation, opening, downloading and caching, the preview's actions, the typed
// upload (one file, eight files, samples with a failure), the materials offer, generation, the banners,
// and the list with chips and banners at its sizes in both themes.
#include "services/files/doc_vocabulary.h"
#include "core/app_settings.h"
#include "core/detached.h"
#include "fake_platform.h"
#include "endpoint_table.h"
#include "layout_check.h"
#include "screenshots.h"
#include "shown_widgets.h"
#include "test_env.h"
#include "ui/common/app_style.h"
#include "ui/common/native_picker.h"
#include "ui/common/navigator.h"
#include "ui/files/document_list.h"
#include "ui/files/files_banners.h"
#include "ui/files/files_screen.h"
#include "ui/files/files_screen_state.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// rowsSayAndOffer() has a column of QList<RowControl>, and QTest stores columns by their
// meta-type. The macro specialises a Qt template, so it has to stand at global scope and ahead of
// the first use.
Q_DECLARE_METATYPE(RowControl)

namespace {

// The list is a GET on this path and a sample is a POST on it. A document, its file, its status,
// the typed uploads and the generation are addressed by appending to it.
const QString listPath = QStringLiteral("/api/projects/p1/documents");

// Finds a button by its exact text and returns null when there is none, which several tests use as
// their answer. isVisibleTo() ignores whether `root` itself is on screen, but skips a button that
// is hidden or sits in a hidden part of it.
QPushButton *docsButton(QWidget *root, const QString &text)
{
    for (QPushButton *button : root->findChildren<QPushButton *>())
        if (button->text() == text && button->isVisibleTo(root))
            return button;
    return nullptr;
}

// An empty `name` takes buttons of any object name. Buttons without text are left out, while
// hidden ones are included, unlike in docsButton().
QStringList docsButtonTexts(QWidget *root, const QString &name = {})
{
    QStringList out;
    for (QPushButton *button : root->findChildren<QPushButton *>())
        if (!button->text().isEmpty() && (name.isEmpty() || button->objectName() == name))
            out << button->text();
    return out;
}

// Wraps the records as the list reply. It starts from an explicit array so that no documents gives
// {"items": []}; a default Json would be null there.
Json docsList(const QList<Json> &docs)
{
    Json items = Json::array();
    for (const Json &one : docs)
        items.push_back(one);
    return Json{{"items", items}};
}

// Free coroutines with their values: g++ 12 lost a member coroutine's field on its second call.
QCoro::Task<QString> docsPicked(QString path) { co_return path; }
// The paths come in by value, so the coroutine's frame owns its copy and does not depend on the
// picker living on.
QCoro::Task<QStringList> docsPickedFiles(QStringList paths) { co_return paths; }

// Picks what the test says instead of showing the system's dialogs.
struct DocsPicker : NativePicker::Backend {
    // The answer of openFiles(), in the order in which the test expects the files to be uploaded.
    QStringList files;
    // The answer of chooseDirectory(); usePicker() leaves it empty when a test only picks files.
    QString directory;
    QCoro::Task<QStringList> openFiles(bool) override { return docsPickedFiles(files); }
    QCoro::Task<QString> chooseDirectory() override { return docsPicked(directory); }
    // No test here prepares a path for this dialog: they save through chooseDirectory() or hand
    // the folder to saveTo() themselves.
    QCoro::Task<QString> saveFile(QString, QString, QString, QStringList) override { return docsPicked(QString()); }
};

} // namespace

// Qt Test runs initTestCase() once, then init(), the test and cleanup() for each data row. The
// platform, the settings, the window and the temporary folder are shared by the whole run, so
// init() has to reset what one row could leave to the next. Each screen belongs to its test
// function and is destroyed on return from it, before cleanup() runs.
class TestFilesDocuments : public QObject {
    Q_OBJECT
    FakePlatform _platform;
    // Handed out by signedInTo() and not deleted here. A null stops initTestCase(), and Qt Test
    // then runs none of the tests.
    AppSettings *_settings = nullptr;
    // One folder for the whole run, not one per test: a file written by one data row is still
    // there for the next, so tests use their own subfolders or clear them first.
    QTemporaryDir _tmp;
    // Declared before the navigator, which is given a raw pointer to it. Members are destroyed in
    // reverse order, so the navigator goes first.
    std::unique_ptr<QStackedWidget> _window;
    std::unique_ptr<Navigator> _navigator;
    // The messages of the screens in order of arrival. Tests compare the whole list or its size,
    // so an extra message fails them as well as a missing one.
    QStringList _told;

    // Registers the list reply before building the screen, because the screen asks for the list by
    // itself. It returns before that reply has been handled, so callers wait with QTRY_ for the
    // rows or for loads() before they touch anything. A test that needs another reply for a route
    // has to register it before calling this.
    std::unique_ptr<FilesScreen> screen(const QList<Json> &docs, Project project = Project{.id = QStringLiteral("p1"), .func = QStringLiteral("ba")})
    {
        _platform.replyJson("GET", listPath, 200, docsList(docs));
        auto shown = std::make_unique<FilesScreen>(std::move(project), _navigator.get());
        shown->resize(1280, 720);
        shown->show();
        // Connected after show(), so `_told` holds what is said from here on. The connection ends
        // with the screen's state, and the list itself outlives every screen.
        connect(shown->state(), &FilesScreenState::message, this, [this](const QString &text) { _told << text; });
        return shown;
    }

    // Replaces the system dialogs with fixed answers. NativePicker takes ownership of the backend,
    // and cleanup() removes it. It has to be called before the step that opens a dialog.
    void usePicker(QStringList files, QString directory = {})
    {
        auto picker = std::make_unique<DocsPicker>();
        picker->files = std::move(files);
        picker->directory = std::move(directory);
        NativePicker::setBackend(std::move(picker));
    }

    // Clicks the row's control, or the row's text when `control` is none.
    static void clickRow(FilesScreen *view, int row, RowControl control)
    {
        // The boxes come from the delegate's own controlRects(), so the click follows the layout
        // instead of repeating its numbers. The row must be laid out and visible in the viewport,
        // since the mouse event is sent to viewport coordinates.
        QListView *list = view->list();
        const QModelIndex index = list->model()->index(row, 0);
        const QRect rect = list->visualRect(index);
        // The starting point lies on the row's text: 60 pixels from the left edge, at half height.
        // It stays there when no box matches, so asking for a control that the row lacks acts like
        // a click on the text and does not fail here.
        QPoint at(rect.left() + 60, rect.center().y());
        for (const auto &[kind, box] : DocumentRowDelegate::controlRects(rect, index, list->font()))
            if (kind == control)
                at = box.center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    }

    static QList<RowControl> controlsOf(FilesScreen *view, int row)
    {
        QList<RowControl> out;
        QListView *list = view->list();
        const QModelIndex index = list->model()->index(row, 0);
        for (const auto &[kind, box] : DocumentRowDelegate::controlRects(list->visualRect(index), index, list->font()))
            out << kind;
        return out;
    }

    // Writes a file for the upload tests and returns its path, or an empty string if it cannot be
    // opened. An existing file of that name is overwritten. The bytes are on disk when the caller
    // gets the path, as QFile closes on leaving the function.
    QString writeFile(const QString &name, const QByteArray &bytes = "содержимое")
    {
        const QString path = _tmp.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(bytes);
        return path;
    }

private Q_SLOTS:
    // The order counts: the user folders are switched before signedInTo() hands out the settings,
    // and the window exists before the navigator that is built on it.
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
        _window = std::make_unique<QStackedWidget>();
        _window->resize(1280, 720);
        _window->show();
        _navigator = std::make_unique<Navigator>(_window.get());
    }

    // Forgets replies, requests and messages, because tests compare absolute request counts and
    // whole message lists.
    void init()
    {
        _platform.clearReplies();
        _platform.clearRequests();
        _told.clear();
        // The default is a project with nothing pending and no materials. A test that wants a
        // banner or an archive registers this route again before screen().
        _platform.replyJson("GET", QStringLiteral("/api/projects/p1/materials"), 200, Json{{"pending", 0}, {"materials", Json::array()}, {"can_act", true}});
        _platform.replyJson("POST", QStringLiteral("/api/projects/p1/app-events"), 200, Json::object());
        // The settings object outlives the tests, so a folder set for p1 would carry over; an
        // empty one is written before each row.
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(QStringLiteral("p1"), QString())));
    }

    // Qt Test calls this after a failed test too, so dialogs that the test left open are rejected
    // here. The wait turns the event loop until the navigator has let go of them; otherwise the
    // next test could find an old dialog under the object name it looks for.
    void cleanup()
    {
        NativePicker::setBackend(nullptr);
        testui::rejectShownDialogs();
        QTRY_VERIFY(!_navigator->hasOpenDialog());
    }

    // What a row says under its title and which controls it carries, for a team member and a client.
    void rowsSayAndOffer_data()
    {
        // `controls` is compared as an ordered list, so the rows fix the sequence of the controls
        // as well as their presence.
        QTest::addColumn<QString>("record");
        QTest::addColumn<bool>("client");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QList<RowControl>>("controls");
        using C = RowControl;
        // There is no file_name, so the document is markdown: it shows no size and has no cache
        // button.
        QTest::newRow("draft markdown") << R"({"id":"1","title":"BRD","type":"brd","status":"draft","version":3,"author":"Анна"})" << false
                                        << "Бизнес-требования (BRD) · v3 · Анна" << QList<C>{C::menu, C::visibility};
        // Three fallbacks in one row: a type without a label is shown as its code, a missing
        // version reads as v1, and 2048 bytes become 2 КБ (2048 / 1024). A rejected file still has
        // its menu.
        QTest::newRow("file without version, unknown type") << R"({"id":"2","title":"a","type":"scan","status":"rejected","file_name":"a.pdf","file_size":2048,"folder":"in"})"
                                                            << false << "scan · v1 · 2 КБ · 📁 in" << QList<C>{C::cache, C::menu, C::visibility};
        // Approval removes only the cache button. Without file_size the subtitle has no size part
        // at all, not a zero.
        QTest::newRow("approved file has no cache button") << R"({"id":"3","title":"a","type":"upload","status":"approved","file_name":"a.pdf"})"
                                                           << false << "Файл · v1" << QList<C>{C::menu, C::visibility};
        // A signed document has no status left to move to, so the visibility eye is all that
        // remains.
        QTest::newRow("signed has no menu") << R"({"id":"4","title":"a","type":"work_plan","status":"signed"})" << false << "План работ · v1"
                                            << QList<C>{C::visibility};
        // The archive mark comes before the type, and restore comes before the other controls. Ten
        // bytes stay in bytes and are not rounded to 0 КБ.
        QTest::newRow("archived material") << R"({"id":"5","title":"a","type":"upload","status":"draft","archived":true,"file_name":"m.txt","file_size":10})"
                                           << false << "🗄 архив · Файл · v1 · 10 Б" << QList<C>{C::restore, C::cache, C::menu, C::visibility};
        // The same kind of record seen by a client: restore and menu go, while cache and
        // visibility stay.
        QTest::newRow("client: no menu, no restore") << R"({"id":"5","title":"a","type":"upload","status":"draft","archived":true,"file_name":"m.txt"})"
                                                     << true << "🗄 архив · Файл · v1" << QList<C>{C::cache, C::visibility};
    }

    void rowsSayAndOffer()
    {
        QFETCH(QString, record);
        QFETCH(bool, client);
        QFETCH(QString, subtitle);
        QFETCH(QList<RowControl>, controls);
        // json::parse() gives an optional that is dereferenced unchecked, so every record in the
        // table has to be valid JSON.
        const Json document = *json::parse(record.toUtf8());
        QCOMPARE(DocumentListModel::subtitle(document, false), subtitle);
        // Only `client` is set. The rest of the context keeps its defaults, and the expected
        // control lists hold for those defaults.
        DocumentRowContext context;
        context.client = client;
        QCOMPARE(DocumentListModel::controls(document, context), controls);
    }

    // The status menu: "to review" changes the status at once, "approve" asks first; the eye opens the
    // file to the customer; a tap on the row previews the document.
    void rowControlsAct()
    {
        // The fake list and the fake document go on saying "draft" whatever is posted. That is why
        // the menu offers the same two actions the second time, and why the preview at the end
        // still offers approval.
        const QString d1 = listPath + QStringLiteral("/d1");
        _platform.replyJson("POST", d1 + QStringLiteral("/status"), 200, Json::object());
        _platform.replyJson("POST", d1 + QStringLiteral("/visibility"), 200, Json::object());
        _platform.replyJson("GET", d1, 200, Json{{"id", "d1"}, {"title", "BRD"}, {"status", "draft"}, {"version", 2}, {"content_md", "# Цели\n"}});
        const std::unique_ptr<FilesScreen> view = screen({Json{{"id", "d1"}, {"title", "BRD"}, {"type", "brd"}, {"status", "draft"}, {"version", 2}}});
        QTRY_COMPARE(view->list()->model()->rowCount(), 1);
        // The model has its row, but posted layout events may still be waiting. One turn of the
        // event loop settles them before clickRow() takes its position from the row's rectangle.
        QCoreApplication::processEvents();

        clickRow(view.get(), 0, RowControl::menu);
        QMenu *menu = nullptr;
        // The lookup is inside the condition, so it is repeated on every poll: the menu appears
        // some time after the click, and the pointer kept is the one that was seen visible.
        QTRY_VERIFY((menu = view->findChild<QMenu *>(QStringLiteral("files.doc.menu"))) && menu->isVisible());
        QCOMPARE(menu->actions().size(), 2);
        QCOMPARE(menu->actions()[0]->text(), QStringLiteral("Отправить на проверку"));
        menu->actions()[0]->trigger();
        QTRY_COMPARE(_told, QStringList{QStringLiteral("Статус документа изменён")});
        // Checked after the message has arrived, when the action is over; before that a missing
        // dialog would prove nothing.
        QVERIFY(!testui::shownDialog(QStringLiteral("doc-action-confirm")));
        QVERIFY(_platform.lastRequest("POST", d1 + QStringLiteral("/status")).json() == (Json{{"status", "pending_review"}}));

        // trigger() runs an action without closing its menu, so the menu is closed by hand before
        // the row is clicked again.
        menu->close();
        clickRow(view.get(), 0, RowControl::menu);
        QTRY_VERIFY((menu = view->findChild<QMenu *>(QStringLiteral("files.doc.menu"))) && menu->isVisible());
        menu->actions()[1]->trigger();
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("doc-action-confirm")));
        QDialog *confirm = testui::shownDialog(QStringLiteral("doc-action-confirm"));
        QCOMPARE(confirm->windowTitle(), QStringLiteral("Утвердить документ?"));
        confirm->findChild<QPushButton *>(QStringLiteral("doc-action-confirm.yes"))->click();
        // Waits for the second message. Only the confirmation leads to it, so the approval was not
        // sent by the menu action alone.
        QTRY_COMPARE(_told.size(), 2);
        QCOMPARE(_told.last(), QStringLiteral("Готово. Документ уедет в репозиторий при синхронизации"));
        QVERIFY(_platform.lastRequest("POST", d1 + QStringLiteral("/status")).json() == (Json{{"status", "approved"}}));
        QVERIFY(!view->state()->busy());

        // The record has no client_visible, which counts as closed, so the click asks for true.
        clickRow(view.get(), 0, RowControl::visibility);
        QTRY_COMPARE(_told.size(), 3);
        QCOMPARE(_told.last(), QStringLiteral("Файл открыт заказчику"));
        QVERIFY(_platform.lastRequest("POST", d1 + QStringLiteral("/visibility")).json() == (Json{{"client_visible", true}}));

        // `none` sends the click to the row's text. The preview takes its content from the GET on
        // the document, not from the list's record.
        clickRow(view.get(), 0, RowControl::none);
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("file-preview")));
        QDialog *preview = testui::shownDialog(QStringLiteral("file-preview"));
        QCOMPARE(preview->windowTitle(), QStringLiteral("BRD"));
        QVERIFY(docsButton(preview, QStringLiteral("Править")));
        QVERIFY(docsButton(preview, QStringLiteral("Утвердить")));
        QVERIFY(!docsButton(preview, QStringLiteral("Подписать")));
    }

    // The preview of a markdown document offers what its status allows, nothing to a client, and the way
    // to its prototype only when the document names one.
    void markdownPreviewActions_data()
    {
        // `mockup` is the prototype the document names, and `lead` tells whether the preview has a
        // button to it. The two go together in each row, whatever the status or the role.
        QTest::addColumn<QString>("func");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("mockup");
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<bool>("lead");
        QTest::newRow("draft") << "ba" << "draft" << "" << QStringList{"Править", "Утвердить"} << false;
        // Approval swaps editing and approving for signing.
        QTest::newRow("approved") << "ba" << "approved" << "m1" << QStringList{"Подписать"} << true;
        QTest::newRow("rejected") << "ba" << "rejected" << "" << QStringList{"Править"} << false;
        QTest::newRow("signed") << "ba" << "signed" << "" << QStringList{} << false;
        // A client gets none of the three actions on a draft, yet keeps the way to the prototype.
        QTest::newRow("client") << "client" << "draft" << "m1" << QStringList{} << true;
    }

    void markdownPreviewActions()
    {
        QFETCH(QString, func);
        QFETCH(QString, status);
        QFETCH(QString, mockup);
        QFETCH(QStringList, actions);
        QFETCH(bool, lead);
        // The row deliberately carries no version, while the detail reply says 4. The "· v4"
        // expected in the title can therefore only come from the loaded document; the list would
        // show v1.
        const Json row{{"id", "d1"}, {"title", "BRD"}, {"type", "brd"}, {"status", status.toStdString()}};
        Json detail{{"id", "d1"}, {"title", "BRD"}, {"status", status.toStdString()}, {"version", 4}, {"content_md", "текст"}};
        // Without a prototype the reply still has an "interface" object, with an empty mockup_id.
        // The row thus covers a key that is present but empty, not one that is absent.
        if (!mockup.isEmpty())
            detail["interface"] = Json{{"mockup_id", mockup.toStdString()}};
        else
            detail["interface"] = Json{{"mockup_id", ""}};
        _platform.replyJson("GET", listPath + QStringLiteral("/d1"), 200, detail);
        const std::unique_ptr<FilesScreen> view = screen({row}, Project{.id = QStringLiteral("p1"), .func = func});
        QStringList opened;
        view->state()->links().setOnOpenPrototype([&opened](QString id) { opened << id; });
        QTRY_VERIFY(view->state()->loads().docs());
        // Started detached so that the test function goes on and can look for the dialog that
        // open() brings up.
        runDetached(view->state()->actions().open(row), "preview under test");
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("file-preview")));
        QDialog *preview = testui::shownDialog(QStringLiteral("file-preview"));
        QStringList shown;
        // The labels are tried in a fixed order that matches the table's lists, so this compares
        // which buttons are there, not how they are arranged.
        for (const QString &label : {QStringLiteral("Править"), QStringLiteral("Утвердить"), QStringLiteral("Подписать")})
            if (docsButton(preview, label))
                shown << label;
        QCOMPARE(shown, actions);
        auto *leadButton = preview->findChild<QPushButton *>(QStringLiteral("file-preview.lead"));
        // Absence means that the button was not created at all, since findChild() would also
        // return a hidden one.
        QCOMPARE(leadButton != nullptr, lead);
        QVERIFY(preview->findChild<QLabel *>(QStringLiteral("previewTitle"))->text().contains(docListStatusLabel(status) + QStringLiteral(" · v4")));
        if (leadButton) {
            leadButton->click();
            QTRY_COMPARE(opened, QStringList{mockup});
        }
    }

    // A long press on a draft file asks before caching it for viewing; on an approved file or any markdown
    // document it saves a copy into a chosen folder, under a name with the slash replaced.
    void longPressDownloads()
    {
        // The file routes of the two file documents are separate, so the request count of the
        // draft's download is not mixed with the approved one's.
        const QString draftFile = listPath + QStringLiteral("/d2/file");
        const QString approvedFile = listPath + QStringLiteral("/d3/file");
        _platform.reply("GET", draftFile, 200, "черновик");
        _platform.reply("GET", approvedFile, 200, "утверждён");
        _platform.replyJson("GET", listPath + QStringLiteral("/d1"), 200, Json{{"id", "d1"}, {"content_md", "# План\n"}});
        const std::unique_ptr<FilesScreen> view =
            screen({Json{{"id", "d1"}, {"title", "План/итог"}, {"type", "work_plan"}, {"status", "draft"}},
                    Json{{"id", "d2"}, {"title", "Скан"}, {"type", "upload"}, {"status", "draft"}, {"file_name", "скан.txt"}, {"updated_at", "1"}},
                    Json{{"id", "d3"}, {"title", "Смета"}, {"type", "estimate"}, {"status", "approved"}, {"file_name", "смета.txt"}}});
        QTRY_COMPARE(view->list()->model()->rowCount(), 3);
        QCoreApplication::processEvents();
        // This folder does not exist yet; the checks below rely on saving to create it.
        const QString target = _tmp.filePath(QStringLiteral("копии"));
        usePicker({}, target);

        // Presses and leaves the button down. The long press needs time in the event loop, which
        // the QTRY_ after each call provides. The point is returned so that the release lands on
        // the same spot.
        const auto press = [&view](int row) {
            QListView *list = view->list();
            const QPoint at(list->visualRect(list->model()->index(row, 0)).left() + 60, list->visualRect(list->model()->index(row, 0)).center().y());
            QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
            return at;
        };
        QPoint at = press(1);
        // The release comes only after the dialog has appeared. An earlier one would make the
        // gesture a plain click, which opens the preview.
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("file-unapproved")));
        QTest::mouseRelease(view->list()->viewport(), Qt::LeftButton, {}, at);
        QDialog *ask = testui::shownDialog(QStringLiteral("file-unapproved"));
        QCOMPARE(ask->windowTitle(), QStringLiteral("Файл ещё не утверждён"));
        // The release that ends a long press must not count as a click on the row as well.
        QVERIFY(!testui::shownDialog(QStringLiteral("file-preview")));
        ask->findChild<QPushButton *>(QStringLiteral("file-unapproved.download"))->click();
        QTRY_COMPARE(_platform.requestCount("GET", draftFile), 1);
        // The draft's bytes go into the cache for viewing, fetched by a single GET. The comparison
        // is with an optional holding true, so having no answer yet does not pass.
        QTRY_COMPARE(view->state()->loads().cached(QStringLiteral("d2")), std::optional<bool>(true));

        at = press(2);
        // The copy is named after file_name (смета.txt), not after the title (Смета).
        QTRY_VERIFY(QFile::exists(QDir(target).filePath(QStringLiteral("смета.txt"))));
        QTest::mouseRelease(view->list()->viewport(), Qt::LeftButton, {}, at);
        // An approved file is saved without the question that the draft raised.
        QVERIFY(!testui::shownDialog(QStringLiteral("file-unapproved")));

        at = press(0);
        // Markdown has no file name, so the title gives one: "План/итог" becomes "План-итог.md".
        // Left as it was, the slash would point into a subfolder.
        const QString markdown = QDir(target).filePath(QStringLiteral("План-итог.md"));
        // On a timeout the failure text shows the messages so far, the number of document requests
        // and the folder's entries, which tells a failed request from a wrong file name.
        QTRY_VERIFY2(QFile::exists(markdown), qPrintable(_told.join(QLatin1Char('|')) + QString::number(_platform.requestCount("GET", listPath + QStringLiteral("/d1"))) + QDir(target).entryList().join(QLatin1Char(','))));
        QTest::mouseRelease(view->list()->viewport(), Qt::LeftButton, {}, at);
        QFile saved(markdown);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // The file holds content_md byte for byte, without a header or a changed line end.
        QCOMPARE(saved.readAll(), QByteArray("# План\n"));
        QTRY_VERIFY(_told.contains(QStringLiteral("Сохранено: ") + QDir::toNativeSeparators(markdown)));
    }

    // A title that names a Windows device, ends in dots or holds separators is saved under a name that
    // is a plain file on every system, and the notice names that file.
    void savesUnderAFileName_data()
    {
        // `title` is what the document is called, `file` the single entry expected in the folder
        // after saving it as title + ".md".
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("file");
        // Windows reserves device names even with an extension, so "CON.md" would still mean the
        // console; the underscore makes it an ordinary name.
        QTest::newRow("CON") << "CON" << "_CON.md";
        // Device names are matched without regard to case, and the title's own case is kept.
        QTest::newRow("com1") << "com1" << "_com1.md";
        // The blank before the extension does not hide the device name, so the prefix is added
        // here too. The blank itself stays, because ".md" follows it.
        QTest::newRow("lpt3 with a blank") << "Lpt3 " << "_Lpt3 .md";
        // What counts is the part before the first dot: "aux" in "aux.notes.md".
        QTest::newRow("aux with an extension") << "aux.notes" << "_aux.notes.md";
        // The slash and the colon each become a dash and the blank stays, which gives "План-итог-
        // v2".
        QTest::newRow("separators") << "План/итог: v2" << "План-итог- v2.md";
        // A control character is dropped rather than replaced, so a tab between two letters leaves
        // "ab".
        QTest::newRow("a control character") << "a\tb" << "ab.md";
        // The counter-case: a name that merely begins with "con" is left as it is.
        QTest::newRow("a plain title") << "console" << "console.md";
    }
    void savesUnderAFileName()
    {
        QFETCH(QString, title);
        QFETCH(QString, file);
        _platform.replyJson("GET", listPath + QStringLiteral("/d1"), 200, Json{{"id", "d1"}, {"content_md", "# План\n"}});
        // The list stays empty, since the document is handed to saveTo() directly; the screen is
        // needed for its actions and its messages.
        const std::unique_ptr<FilesScreen> view = screen({});
        const QString target = _tmp.filePath(QStringLiteral("names"));
        // The folder is shared by all data rows. Without clearing it the listing below would also
        // hold the files of earlier rows. Clearing a folder that does not exist yet is harmless.
        QDir(target).removeRecursively();
        const Json document{{"id", "d1"}, {"title", title.toStdString()}, {"status", "approved"}};
        // awaitVoid() returns when the coroutine has finished, so the checks after it need no
        // QTRY_.
        QVERIFY(testenv::awaitVoid(view->state()->actions().saveTo(document, target, title + QStringLiteral(".md"))));
        QCOMPARE(QDir(target).entryList(QDir::Files), QStringList{file});
        QVERIFY(_told.contains(QStringLiteral("Сохранено: ") + QDir::toNativeSeparators(QDir(target).filePath(file))));
    }

    // Opening a file that is cached and fresh downloads nothing; the cache button downloads it anew; a
    // failed download says so.
    void openingAndCachingFiles()
    {
        const QString file = listPath + QStringLiteral("/d2/file");
        _platform.reply("GET", file, 200, "строки");
        // file_size agrees with the reply: six Cyrillic letters at two bytes each in UTF-8 make
        // 12. The record stays the same throughout the test, so the downloaded copy remains fresh.
        const Json row{{"id", "d2"}, {"title", "Заметки"}, {"type", "upload"}, {"status", "draft"}, {"file_name", "заметки.txt"}, {"version", 1}, {"updated_at", "t1"}, {"file_size", 12}};
        const std::unique_ptr<FilesScreen> view = screen({row});
        QTRY_COMPARE(view->list()->model()->rowCount(), 1);
        QCoreApplication::processEvents();
        clickRow(view.get(), 0, RowControl::none);
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("file-preview")));
        QCOMPARE(_platform.requestCount("GET", file), 1);
        testui::shownDialog(QStringLiteral("file-preview"))->reject();
        // Waits until the first preview is gone, because the next lookup by the same object name
        // could otherwise return the old dialog.
        QTRY_VERIFY(!testui::shownDialog(QStringLiteral("file-preview")));
        clickRow(view.get(), 0, RowControl::none);
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("file-preview")));
        // Still one request: the second preview was served from the cached copy.
        QCOMPARE(_platform.requestCount("GET", file), 1);
        testui::shownDialog(QStringLiteral("file-preview"))->reject();
        QTRY_VERIFY(!testui::shownDialog(QStringLiteral("file-preview")));

        // The cache button skips the freshness check that opening makes, so the count rises to 2
        // with an unchanged record.
        clickRow(view.get(), 0, RowControl::cache);
        QTRY_COMPARE(_platform.requestCount("GET", file), 2);
        // The download has to be over before the reply is swapped for the failing one and the
        // button is clicked again.
        QTRY_VERIFY(!view->state()->busy());
        _platform.reply("GET", file, 500, R"({"detail":"нет файла"})");
        clickRow(view.get(), 0, RowControl::cache);
        // Exactly one message in the whole test: previews and the successful download said
        // nothing, so the first text is the failure's.
        QTRY_COMPARE(_told.size(), 1);
        QVERIFY2(_told.first().startsWith(QStringLiteral("Не скачалось: ")), qPrintable(_told.first()));
        QTRY_VERIFY(!view->state()->busy());
    }

    // One file: the single-file dialog, the review step's acceptance, no progress label. Eight files of
    // materials: six names and the rest counted, the progress from 1 to 8, a rejected file in the
    // failure dialog, the count, and the materials offer that opens the review with the new documents.
    void typedUpload_data()
    {
        // Eight is two more than the six names that the dialog lists, so the counting line
        // appears; one file takes the singular texts and no progress label.
        QTest::addColumn<int>("count");
        QTest::newRow("one file") << 1;
        QTest::newRow("eight files") << 8;
    }

    // Each file is staged by a POST to /uploads and then accepted or rejected by the id it was
    // given. Both data rows share this path and part after the confirmation: eight files end in
    // the failure dialog and the offer, one file in a single message.
    void typedUpload()
    {
        QFETCH(int, count);
        QStringList paths;
        for (int i = 0; i < count; ++i)
            paths << writeFile(QStringLiteral("файл-%1.txt").arg(i + 1));
        // Gives the ids u1, u2 and so on in the order of arrival. The third id belongs to the
        // third file only because files are sent one after another in the picked order.
        int staged = 0;
        _platform.handle("POST", listPath + QStringLiteral("/uploads"), [&staged](const FakeRequest &) {
            ++staged;
            // The third file's text cannot be extracted.
            return FakeReply::json(200, Json{{"upload_id", QStringLiteral("u%1").arg(staged).toStdString()}, {"acceptable", staged != 3},
                                             {"needs_confirmation", false}});
        });
        // Both outcomes get a reply for every id, so the test and not a missing route decides
        // which one is used. An accepted upload u4 becomes document n4.
        for (int i = 1; i <= count; ++i) {
            _platform.replyJson("POST", listPath + QStringLiteral("/uploads/u%1/accept").arg(i), 200,
                                Json{{"document_id", QStringLiteral("n%1").arg(i).toStdString()}});
            _platform.replyJson("POST", listPath + QStringLiteral("/uploads/u%1/reject").arg(i), 200, Json::object());
        }
        // Declared before the screen, so it outlives the wizard function that writes to it through
        // a reference.
        QSet<QString> preselected;
        usePicker(paths);
        const std::unique_ptr<FilesScreen> view = screen({});
        FilesScreenState *state = view->state();
        // Stands in for the materials review and records which documents it would open with. As a
        // coroutine it reaches its captures through the stored lambda, not through its own frame;
        // it never suspends, so they are valid when it uses them.
        state->intake().materialsWizard = [&preselected](QString, bool, QSet<QString> ids) -> QCoro::Task<QString> {
            preselected = ids;
            co_return QString();
        };
        QTRY_VERIFY(state->loads().materials());
        QStringList labels;
        // `changed` fires for other reasons too, so only a non-empty label that differs from the
        // last one is kept. Eight files then leave exactly eight entries.
        connect(state, &Notifier::changed, this, [state, &labels] {
            if (!state->uploads().uploadLabel().isEmpty() && (labels.isEmpty() || labels.last() != state->uploads().uploadLabel()))
                labels << state->uploads().uploadLabel();
        });
        view->findChild<QPushButton *>(QStringLiteral("files.upload"))->click();
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("upload-type")));
        QDialog *typeDialog = testui::shownDialog(QStringLiteral("upload-type"));
        const bool many = count > 1;
        QCOMPARE(typeDialog->windowTitle(), many ? QStringLiteral("Загрузка файлов: 8") : QStringLiteral("Загрузка файла"));
        QStringList files;
        for (QLabel *label : typeDialog->findChildren<QLabel *>(QStringLiteral("upload-type.file")))
            files << label->text();
        // Eight files give six names and one line for the rest (8 − 6 = 2), seven labels in all.
        QCOMPARE(files.size(), many ? 7 : 1);
        if (many)
            QCOMPARE(files.last(), QStringLiteral("… и ещё 2"));
        QStringList texts;
        for (QLabel *label : typeDialog->findChildren<QLabel *>())
            texts << label->text();
        QVERIFY(texts.contains(many ? QStringLiteral("Что это за документы") : QStringLiteral("Что это за документ")));
        auto *confirm = typeDialog->findChild<QPushButton *>(QStringLiteral("upload-type.confirm"));
        QCOMPARE(confirm->text(), many ? QStringLiteral("Загрузить (8)") : QStringLiteral("Загрузить"));
        auto *type = typeDialog->findChild<QComboBox *>(QStringLiteral("upload-type.type"));
        QCOMPARE(type->currentData().toString(), QStringLiteral("upload"));
        // The single file is switched to another type, which shows that the chosen type is the one
        // sent and that the offer depends on it. The eight keep the default "upload", which counts
        // as materials.
        if (!many)
            type->setCurrentIndex(type->findData(QStringLiteral("brd")));
        confirm->click();

        if (many) {
            QTRY_VERIFY(testui::shownDialog(QStringLiteral("upload-result")));
            QDialog *result = testui::shownDialog(QStringLiteral("upload-result"));
            QCOMPARE(result->windowTitle(), QStringLiteral("Не загрузилось: 1"));
            QCOMPARE(result->findChild<QPlainTextEdit *>(QStringLiteral("upload-result.text"))->toPlainText(),
                     QStringLiteral("файл-3.txt: из файла не удалось достать текст"));
            // The progress counts files tried, not files accepted, so it runs through the third
            // one and ends at 8 while the message says 7.
            QCOMPARE(labels.first(), QStringLiteral("загружаю 1 из 8"));
            QCOMPARE(labels.last(), QStringLiteral("загружаю 8 из 8"));
            QCOMPARE(labels.size(), 8);
            QCOMPARE(_told, QStringList{QStringLiteral("Загружено 7 из 8")});
            // The offer follows only after the failure dialog has been closed; until then there is
            // nothing to wait for.
            docsButton(result, QStringLiteral("Понятно"))->click();
            QTRY_VERIFY(testui::shownDialog(QStringLiteral("materials-offer")));
            QDialog *offer = testui::shownDialog(QStringLiteral("materials-offer"));
            QCOMPARE(offer->windowTitle(), QStringLiteral("Разобрать загруженное (7)?"));
            offer->findChild<QPushButton *>(QStringLiteral("materials-offer.confirm"))->click();
            // The ids are those of the accepted documents: n1, n2 and n4 to n8. The third upload
            // was rejected, so n3 was never made.
            QTRY_COMPARE(preselected.size(), 7);
            QVERIFY(!preselected.contains(QStringLiteral("n3")));
        } else {
            QTRY_COMPARE(_told, QStringList{QStringLiteral("Документ принят")});
            QVERIFY(labels.isEmpty());
            // The multipart body has three parts, and the order is part of the check: the type,
            // the title taken from the file's name, then the file.
            const QList<endpoint::FormPart> parts = endpoint::parseMultipart(_platform.lastRequest("POST", listPath + QStringLiteral("/uploads")));
            QCOMPARE(parts.size(), 3);
            QCOMPARE(parts[0].name + QLatin1Char('=') + QString::fromUtf8(parts[0].content), QStringLiteral("type=brd"));
            QCOMPARE(parts[1].name + QLatin1Char('=') + QString::fromUtf8(parts[1].content), QStringLiteral("title=файл-1.txt"));
            // A BRD is not a material: no offer follows.
            QTRY_VERIFY(!state->busy());
            QVERIFY(!testui::shownDialog(QStringLiteral("materials-offer")));
        }
        // One event per file tried, the rejected one included, so eight files give 8 and not 7.
        // The posts may still be under way here, hence the waiting compare.
        QTRY_COMPARE(_platform.requestCount("POST", QStringLiteral("/api/projects/p1/app-events")), count);
        QVERIFY(_platform.lastRequest("POST", QStringLiteral("/api/projects/p1/app-events")).json()["action"] == "app.file.upload");
        // The label is cleared at the end, so no stale progress remains after either path.
        QVERIFY(state->uploads().uploadLabel().isEmpty());
        QVERIFY(!state->busy());
    }

    // Samples go straight to the documents as multipart "type", "title", "folder" and an octet-stream
    // "file"; one failing sample of three leaves the count of two and a failure dialog of one line.
    void samplesUploadDirectly()
    {
        // The third name is long: it is cut in the dialog, and the hint under the type stays whole.
        const QString longName = QStringLiteral("выгрузка-заказов-за-квартал-").repeated(4) + QStringLiteral(".csv");
        // The long name is 4 × 28 + 4 = 116 characters, or 212 bytes in UTF-8. A fifth repeat
        // would make 264 and pass the usual limit of 255 bytes for a file name, and writeFile()
        // would return an empty path.
        const QStringList paths{writeFile(QStringLiteral("отчёт.xlsx"), "xlsx"), writeFile(QStringLiteral("сломан.xlsx"), "bad"),
                                writeFile(longName, "a;b")};
        // Counts the posts so that the second one fails. Files are sent in the picked order, so
        // that is сломан.xlsx, and the third is still uploaded after it.
        int uploads = 0;
        _platform.handle("POST", listPath, [&uploads](const FakeRequest &) {
            ++uploads;
            return uploads == 2 ? FakeReply::json(422, Json{{"detail", "Файл повреждён"}})
                                : FakeReply::json(200, Json{{"id", QStringLiteral("e%1").arg(uploads).toStdString()}});
        });
        usePicker(paths);
        const std::unique_ptr<FilesScreen> view = screen({});
        QTRY_VERIFY(view->state()->loads().docs());
        runDetached(view->state()->uploads().upload(), "upload under test");
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("upload-type")));
        QDialog *typeDialog = testui::shownDialog(QStringLiteral("upload-type"));
        auto *type = typeDialog->findChild<QComboBox *>(QStringLiteral("upload-type.type"));
        type->setCurrentIndex(type->findData(QStringLiteral("example")));
        // setCurrentIndex() does not emit activated(), which QComboBox keeps for a choice made by
        // the user. It is emitted by hand so that the dialog reacts as to a real choice before the
        // hint is read.
        Q_EMIT type->activated(type->currentIndex());
        QVERIFY(typeDialog->findChild<QLabel *>(QStringLiteral("upload-type.hint"))->text().startsWith(QStringLiteral("Настоящий отчёт")));
        // The label may show the name cut short; the tooltip has to hold all of it.
        QCOMPARE(typeDialog->findChildren<QLabel *>(QStringLiteral("upload-type.file")).last()->toolTip(), longName);
        LAYOUT_CHECK(typeDialog, typeDialog->size(), QStringLiteral("upload dialog with a long file name"));
        typeDialog = testui::shownDialog(QStringLiteral("upload-type"));
        typeDialog->findChild<QPushButton *>(QStringLiteral("upload-type.confirm"))->click();
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("upload-result")));
        QCOMPARE(testui::shownDialog(QStringLiteral("upload-result"))->findChild<QPlainTextEdit *>(QStringLiteral("upload-result.text"))->toPlainText(),
                 QStringLiteral("сломан.xlsx: Файл повреждён"));
        // Two of three were stored. This is the only message, as the failure is reported in the
        // dialog.
        QCOMPARE(_told, QStringList{QStringLiteral("Образцы загружены (2) — уже в docs/examples/ репозитория; синхронизация принесёт в папку")});
        const QList<endpoint::FormPart> parts = endpoint::parseMultipart(_platform.requests("POST", listPath).first());
        QStringList shape;
        // Flattens each part to one line: name=value for a field, name=file|type for a file. One
        // comparison then covers the names, the order, the empty folder that is still sent, and
        // the type, which stays octet-stream even for a spreadsheet.
        for (const endpoint::FormPart &part : parts)
            shape << part.name + QLatin1Char('=') + (part.fileName.isEmpty() ? QString::fromUtf8(part.content) : part.fileName + QLatin1Char('|') + QString::fromLatin1(part.contentType));
        QCOMPARE(shape, (QStringList{"type=example", "title=отчёт.xlsx", "folder=", "file=отчёт.xlsx|application/octet-stream"}));
        QCOMPARE(parts.last().content, QByteArray("xlsx"));
        // Samples are no materials: no offer.
        docsButton(testui::shownDialog(QStringLiteral("upload-result")), QStringLiteral("Понятно"))->click();
        // In the typed upload the offer comes after this dialog closes, so its absence is checked
        // only once the dialog is gone.
        QTRY_VERIFY(!testui::shownDialog(QStringLiteral("upload-result")));
        QVERIFY(!testui::shownDialog(QStringLiteral("materials-offer")));
    }

    // The generation button follows the project role; its dialog asks the platform for the chosen type.
    void generation_data()
    {
        // `func` is the person's function and `role` the role in the workgroup; either can bring
        // the button.
        QTest::addColumn<QString>("func");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("offered");
        QTest::newRow("analyst") << "ba" << "" << true;
        // The same function as in the next row: being the owner is what makes the difference.
        QTest::newRow("workgroup owner") << "dev" << "owner" << true;
        QTest::newRow("developer") << "dev" << "member" << false;
    }

    void generation()
    {
        QFETCH(QString, func);
        QFETCH(QString, role);
        QFETCH(bool, offered);
        _platform.replyJson("POST", listPath + QStringLiteral("/generate"), 200, Json{{"id", "g1"}});
        const std::unique_ptr<FilesScreen> view = screen({}, Project{.id = QStringLiteral("p1"), .wgRole = role, .func = func});
        QTRY_VERIFY(view->state()->loads().docs());
        QCoreApplication::processEvents();
        auto *button = view->findChild<QPushButton *>(QStringLiteral("files.generate"));
        // For a developer the button must not exist at all. findChild() would return a hidden one
        // too and fail the comparison.
        QCOMPARE(button != nullptr, offered);
        if (!offered)
            return;
        button->click();
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("doc-generate")));
        QDialog *dialog = testui::shownDialog(QStringLiteral("doc-generate"));
        auto *type = dialog->findChild<QComboBox *>(QStringLiteral("doc-generate.type"));
        QCOMPARE(type->currentText(), QStringLiteral("Итоговый документ требований"));
        // Chosen by its code rather than its label, and the same code is expected in the request.
        // It differs from the preselected type, so sending the default would not pass.
        type->setCurrentIndex(type->findData(QStringLiteral("srs")));
        dialog->findChild<QPushButton *>(QStringLiteral("doc-generate.confirm"))->click();
        QTRY_COMPARE(_told, QStringList{QStringLiteral("Документ собирается — текст появится через минуту")});
        QVERIFY(_platform.lastRequest("POST", listPath + QStringLiteral("/generate")).json() == (Json{{"type", "srs"}}));
        QVERIFY(!view->state()->busy());
    }

    void materialsBanner_data()
    {
        // An empty text with an empty button stands for no banner at all.
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("button");
        // A finished run counts as no run, so with nothing pending nothing is said.
        QTest::newRow("nothing pending, run done") << R"({"pending":0,"run":{"state":"done"}})" << "" << "";
        // Both a count and a finished analysis are present, and the decision wins: the three
        // pending materials are not mentioned.
        QTest::newRow("ready outranks the count") << R"({"pending":3,"run":{"state":"ready"}})"
                                                  << "📚 Материалы разобраны — решение за вами: что в архив, какие правки внести" << "Решить";
        // An empty progress leaves out the colon too, so the text does not end in a dangling ": ".
        QTest::newRow("applying without progress") << R"({"pending":0,"run":{"state":"applying","progress":""}})" << "📚 Разбор материалов" << "Открыть";
        QTest::newRow("analyzing with progress") << R"({"run":{"state":"analyzing","progress":"2 из 5"}})" << "📚 Разбор материалов: 2 из 5" << "Открыть";
        // Without a run the count alone decides. The number goes into the text, and the button
        // starts the review instead of opening one.
        QTest::newRow("pending") << R"({"pending":4})"
                                 << "📚 Новые материалы: 4 — модель читает их целиком при каждом шаге. Разбор оставит выжимку, предложит правки "
                                    "основных документов, исходники уберёт в архив"
                                 << "Разобрать";
    }

    void materialsBanner()
    {
        QFETCH(QString, record);
        QFETCH(QString, text);
        QFETCH(QString, button);
        // The parsed optional is passed on as it is; the last check shows that having no record at
        // all also means no banner.
        const std::optional<MaterialsBannerText> said = materialsBannerText(json::parse(record.toUtf8()));
        QCOMPARE(said ? said->text : QString(), text);
        QCOMPARE(said ? said->button : QString(), button);
        QVERIFY(!materialsBannerText(std::nullopt));
    }

    // The updated banner offers the change summary only for a document that had an earlier version and
    // an id; the summary lists section names (also given as objects) and the line counts; a failure
    // shows its text in the dialog.
    void updatedDocuments()
    {
        // The parent handed to the banner, which is also held by a unique_ptr. The banner is
        // declared later, so it is deleted first and leaves the host's children, and the host does
        // not delete it again.
        QWidget host;
        QList<DocChange> opened;
        // The fields are path, title, document id, earlier version and new version. The first
        // entry is complete, the second has no earlier version (0), and the third has no id to ask
        // the platform about.
        const QList<DocChange> changes{{QStringLiteral("docs/brd.md"), QStringLiteral("BRD"), QStringLiteral("d1"), 2, 3},
                                       {QStringLiteral("docs/new.md"), QStringLiteral("Новый"), QStringLiteral("d2"), 0, 1},
                                       {QStringLiteral("docs/x.md"), QStringLiteral("Без id"), QString(), 1, 2}};
        std::unique_ptr<QWidget> banner(updatedBanner(changes, [] {}, [&opened](DocChange change) { opened << change; }, &host));
        QCOMPARE(banner->findChild<QLabel *>(QStringLiteral("updatedBanner.title"))->text(), QStringLiteral("📑 Документы обновлены: <b>3</b>"));
        QStringList entries;
        for (QLabel *label : banner->findChildren<QLabel *>(QStringLiteral("updatedBanner.entry")))
            entries << label->text();
        // An earlier version of 0 reads as "новый" and not as "v0 → v1".
        QCOMPARE(entries, (QStringList{"BRD — v2 → v3", "Новый — новый", "Без id — v1 → v2"}));
        const QList<QPushButton *> what = banner->findChildren<QPushButton *>(QStringLiteral("files.updated.changes"));
        // Three entries but one button: the second has nothing to compare with and the third has
        // no id.
        QCOMPARE(what.size(), 1);
        what.first()->click();
        QCOMPARE(opened.size(), 1);

        const QString changesPath = QStringLiteral("/api/projects/p1/docs/changes");
        // The reply mixes both forms of a section, an object and a plain string. The empty
        // "sections_added" must produce no line, and the absent count of removed lines must read
        // as 0.
        _platform.replyJson("GET", changesPath, 200,
                            Json{{"diff", {{"sections_changed", Json::array({Json{{"section", "Цели"}}, "Роли"})}, {"sections_added", Json::array()},
                                           {"sections_removed", Json::array({"Старое"})}, {"lines_added", 12}}}});
        const std::unique_ptr<FilesScreen> view = screen({});
        runDetached(view->state()->uploads().showChanges(changes.first()), "changes under test");
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("doc-changes")));
        QDialog *dialog = testui::shownDialog(QStringLiteral("doc-changes"));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("BRD: v2 → v3"));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("doc-changes.body"))->text(), QStringLiteral("Изменены разделы: Цели, Роли\nУдалены: Старое"));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("doc-changes.footer"))->text(),
                 QStringLiteral("Строк: +12 / −0. Файл уже обновлён в docs/ — агент увидит новую редакцию."));
        // `since` is the version the reader had before (2), not the new one, so the summary covers
        // the step from v2 to v3.
        QCOMPARE(_platform.lastRequest("GET", changesPath).rawQuery, QByteArray("document_id=d1&since=2"));
        dialog->reject();
        // The failing case opens a dialog of the same name, so the first has to be gone before
        // that one is looked for.
        QTRY_VERIFY(!testui::shownDialog(QStringLiteral("doc-changes")));

        // The same request now fails, and the platform's own text takes the place of the section
        // list.
        _platform.replyJson("GET", changesPath, 500, Json{{"detail", "Сводки нет"}});
        runDetached(view->state()->uploads().showChanges(changes.first()), "changes under test");
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("doc-changes")));
        QCOMPARE(testui::shownDialog(QStringLiteral("doc-changes"))->findChild<QLabel *>(QStringLiteral("doc-changes.body"))->text(), QStringLiteral("Сводки нет"));
    }

    // The folder chips filter the rows; the archive chip swaps in the archived materials; the rows, chips
    // and banners at the section's sizes in both themes.
    void theListAtItsSizes_data()
    {
        // 1101 and 1100 lie one pixel apart, so a layout that changes between these widths is
        // checked on both sides.
        QTest::addColumn<QSize>("size");
        QTest::newRow("wide") << QSize(1101, 720);
        QTest::newRow("narrow") << QSize(1100, 720);
        QTest::newRow("window") << layoutcheck::windowSize;
        QTest::newRow("1000") << QSize(1000, 720);
    }

    void theListAtItsSizes()
    {
        QFETCH(QSize, size);
        // Replaces the reply from init(), and has to come before screen(). Two pending materials
        // bring the banner, whose height is then part of the layout under test.
        _platform.replyJson("GET", QStringLiteral("/api/projects/p1/materials"), 200,
                            Json{{"pending", 2}, {"materials", Json::array({Json{{"id", "m"}}})}, {"can_act", true}});
        const std::unique_ptr<FilesScreen> view = screen(
            {Json{{"id", "d1"}, {"title", "Бизнес-требования к системе учёта заказов и складских остатков"}, {"type", "brd"}, {"status", "pending_review"}, {"version", 3}, {"author", "Анна Петрова"}, {"client_visible", true}},
             Json{{"id", "d2"}, {"title", "Запись встречи с заказчиком"}, {"type", "conference_transcript"}, {"status", "draft"}, {"file_name", "встреча.m4a"}, {"file_size", 3145728}, {"folder", "встречи"}},
             Json{{"id", "d3"}, {"title", "Смета"}, {"type", "estimate"}, {"status", "signed"}, {"folder", "финансы"}},
             Json{{"id", "d4"}, {"title", "ТЗ от заказчика (старое)"}, {"type", "upload"}, {"status", "draft"}, {"archived", true}, {"file_name", "тз.docx"}, {"file_size", 800}},
             Json{{"id", "d5"}, {"title", "Требования к системе"}, {"type", "srs"}, {"status", "approved"}, {"generating", true}},
             Json{{"id", "d6"}, {"title", "REQ-4 Оплата"}, {"type", "requirements"}, {"status", "draft"}}});
        FilesScreenState *state = view->state();
        QTRY_VERIFY(state->loads().materials());
        QCoreApplication::processEvents();
        // Four of the six records become rows. The archived d4 is among those left out; it is
        // shown behind the archive chip further down.
        QCOMPARE(view->list()->model()->rowCount(), 4);
        QStringList chips = docsButtonTexts(view.get(), QStringLiteral("files.folder"));
        // The chip for all files comes first, then one for each folder. Records without a folder
        // add none.
        QCOMPARE(chips, (QStringList{"Все файлы", "📁 встречи", "📁 финансы"}));
        QVERIFY(view->findChild<QWidget *>(QStringLiteral("materialsBanner")));
        QCOMPARE(view->findChild<QPushButton *>(QStringLiteral("files.archive"))->text(), QStringLiteral("🗄 Архив материалов (1)"));

        LAYOUT_CHECK(view.get(), size, QStringLiteral("files list"));
        // The data tag is part of the name, so the sizes do not overwrite each other's picture.
        testshots::shoot(view.get(), QStringLiteral("files-list-") + QString::fromLatin1(QTest::currentDataTag()));

        state->marks().chooseFolder(QStringLiteral("финансы"));
        QTRY_COMPARE(view->list()->model()->rowCount(), 1);
        // Choosing the same folder again lifts the filter, so the rows go from 4 to 1 and back to
        // 4.
        state->marks().chooseFolder(QStringLiteral("финансы"));
        QTRY_COMPARE(view->list()->model()->rowCount(), 4);
        view->findChild<QPushButton *>(QStringLiteral("files.archive"))->click();
        QTRY_COMPARE(view->list()->model()->rowCount(), 1);
        // The chips are built from the rows in view. The one archived document has no folder, so
        // only the chip for all files remains.
        QTRY_COMPARE(docsButtonTexts(view.get(), QStringLiteral("files.folder")), QStringList{"Все файлы"});
        QVERIFY(state->marks().showArchive());
    }

    // A message of the screen reads on one or two lines and lies over no row's controls, however full
    // the list is.
    void aMessageLeavesTheRowsControlsFree_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1280") << layoutcheck::windowSize;
        QTest::newRow("1000") << QSize(1000, 720);
    }
    void aMessageLeavesTheRowsControlsFree()
    {
        QFETCH(QSize, size);
        QList<Json> docs;
        // Draft files are used because such a row carries cache, menu and visibility, so the bar
        // has the more boxes to stay clear of.
        for (int n = 1; n <= 14; ++n)
            docs << Json{{"id", QStringLiteral("d%1").arg(n).toStdString()}, {"title", QStringLiteral("Протокол встречи %1").arg(n).toStdString()},
                         {"type", "upload"}, {"status", "draft"}, {"file_name", QStringLiteral("встреча-%1.md").arg(n).toStdString()}, {"file_size", 2048}};
        const std::unique_ptr<FilesScreen> view = screen(docs);
        view->resize(size);
        QTRY_COMPARE(view->list()->model()->rowCount(), 14);
        QCoreApplication::processEvents();
        // Emitted directly, without an action behind it. The bar is looked up at once, so it has
        // to be created within the signal's own call.
        Q_EMIT view->state()->message(QStringLiteral("Статус документа «Протокол встречи 3»: на согласовании"));
        auto *bar = view->findChild<QLabel *>(QStringLiteral("snackBar"));
        QVERIFY(bar);
        // The height without margins must stay below three line spacings. With a spacing of 16,
        // two lines take 32 and pass, while three take 48 and fail.
        QVERIFY2(bar->height() - 2 * bar->margin() < 3 * bar->fontMetrics().lineSpacing(),
                 qPrintable(QStringLiteral("the bar is %1×%2").arg(bar->width()).arg(bar->height())));
        QListView *list = view->list();
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            const QModelIndex index = list->model()->index(row, 0);
            const QRect rect = list->visualRect(index);
            // Rows scrolled out of the viewport still have rectangles, but nothing of them can be
            // covered.
            if (!rect.intersects(list->viewport()->rect()))
                continue;
            for (const auto &[kind, box] : DocumentRowDelegate::controlRects(rect, index, list->font())) {
                // The boxes are in viewport coordinates and the bar's geometry is in those of its
                // parent. Mapping the box to the screen puts both in one system, which holds as
                // long as the bar is a direct child of the screen.
                const QRect shown(list->viewport()->mapTo(view.get(), box.topLeft()), box.size());
                QVERIFY2(!bar->geometry().intersects(shown), qPrintable(QStringLiteral("the bar covers a control of row %1").arg(row)));
            }
        }
        testshots::shoot(view.get(), QStringLiteral("files-message-") + QString::fromLatin1(QTest::currentDataTag()));
    }
};

// The class with Q_OBJECT is defined in a .cpp, so its meta-object code has to be included at the
// end of it; without that the test slots could not be found and the program would not link.
TRELK_TEST_MAIN(TestFilesDocuments)
#include "test_files_documents.moc"
