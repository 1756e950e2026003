// The document editor: the text against the text at opening, the save that reads the document again
// (a closed status refuses, a changed version asks), closing with and without changes, the narrow and
// the wide layout, and the dialog at both widths in both themes.
#include "core/app_settings.h"
#include "core/detached.h"
#include "fake_platform.h"
#include "layout_check.h"
#include "screenshots.h"
#include "shown_widgets.h"
#include "test_env.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"
#include "ui/files/document_editor.h"
#include "ui/files/document_editor_state.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>
#include <QTextCursor>

#include <memory>

namespace {

// The save reads and writes at this one path, so replies are set for GET and PATCH separately. It
// has to agree with the project "p1" passed to the editor and the id "d1" in edited().
const QString editorDocumentPath = QStringLiteral("/api/projects/p1/documents/d1");

// With no arguments this is the document as the editor opens it, a draft at version 3. The cases
// pass another status or version to play what the platform holds by the time of the save; the text
// is the same in both.
Json edited(const char *status = "draft", int version = 3)
{
    return Json{{"id", "d1"}, {"title", "Бизнес-требования"}, {"type", "brd"}, {"status", status}, {"version", version},
                {"content_md", "# Цели\n\nСократить время заявки.\n"}};
}

// The answers the editor's questions get, and the questions asked.
struct Answers {
    // One entry for each question, as "title | text"; the third argument is dropped. Comparing the
    // whole list therefore checks the wording and the number of questions together.
    QStringList asked;
    bool yes = false;
    // The callback keeps a pointer to this object, so an Answers has to outlive the state it is
    // given to. The cases declare it before the state, which destroys it after.
    DocumentEditorState::Ask ask()
    {
        // The coroutine reaches yes and asked through the lambda object. It has no co_await, so it
        // is finished by the time the call returns and does not depend on that object afterwards.
        return [this](QString title, QString text, QString) -> QCoro::Task<bool> {
            asked << title + QStringLiteral(" | ") + text;
            co_return yes;
        };
    }
};

} // namespace

// Two kinds of case share the platform. Some build a DocumentEditorState alone, with Answers in
// place of the confirm dialog, and check the rules of saving and closing; the others open the real
// dialog through openEditor() and drive it with keys and clicks. Replies and requests are wiped
// before each case, so a case sets the answers it needs before it triggers a save.
class TestDocumentEditor : public QObject {
    Q_OBJECT
    FakePlatform _platform;
    std::unique_ptr<QStackedWidget> _window;
    // Holds a plain pointer to _window, so it is declared after it and destroyed before it.
    std::unique_ptr<Navigator> _navigator;

    // Opens the dialog and returns while it is still open. The detached coroutine stays suspended
    // until the dialog closes and then stores its outcome in *result, so a case waits for result
    // to learn that a save has closed the dialog. Returns null if the dialog does not appear
    // within 5 seconds.
    DocumentEditorDialog *openEditor(int width, std::optional<Json> *result, Json document = edited())
    {
        // The width under test is given to the window; the dialog itself is not resized here.
        _window->resize(width, 800);
        _window->show();
        // Captures nothing and takes everything as parameters. Parameters are kept in the
        // coroutine's frame, while captures would live in this lambda object, which is gone once
        // openEditor() returns with the dialog still open.
        auto opening = [](Navigator *navigator, Json shown, std::optional<Json> *out) -> QCoro::Task<void> {
            auto editing = showDocumentEditor(navigator, QStringLiteral("p1"), std::move(shown));
            *out = co_await std::move(editing);
        };
        runDetached(opening(_navigator.get(), std::move(document), result), "document editor under test");
        // qWaitFor runs the event loop while it waits, which lets the dialog get created and
        // shown.
        if (!QTest::qWaitFor([] { return testui::shownDialog(QStringLiteral("document-editor")) != nullptr; }, 5000))
            return nullptr;
        // The cast also gives null for a widget of another type under that name, so the caller's
        // one null check covers both failures.
        return qobject_cast<DocumentEditorDialog *>(testui::shownDialog(QStringLiteral("document-editor")));
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        QVERIFY(testenv::signedInTo(_platform));
        _window = std::make_unique<QStackedWidget>();
        _navigator = std::make_unique<Navigator>(_window.get());
    }

    // Qt Test calls this before every data row too, so the request counts below belong to a single
    // row.
    void init()
    {
        _platform.clearReplies();
        _platform.clearRequests();
    }

    // A failed case leaves no dialog behind for the next one.
    void cleanup()
    {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible())
                dialog->done(QDialog::Rejected);
        // The next openEditor() looks the dialog up by name and would find this one if it were
        // still on screen.
        QTRY_VERIFY(!testui::shownDialog(QStringLiteral("document-editor")));
    }

    // "Сохранить" follows whether the text differs from the text at opening.
    void dirtyFollowsTheText()
    {
        Answers answers;
        DocumentEditorState state(QStringLiteral("p1"), edited(), answers.ask());
        QVERIFY(!state.dirty());
        state.setText(state.text() + QLatin1Char('x'));
        QVERIFY(state.dirty());
        // Dropping the added letter gives the opening text back. Dirty has to be a comparison with
        // that text; a flag raised by the first change would stay set here.
        state.setText(state.text().chopped(1));
        QVERIFY(!state.dirty());
        // An emptied text is a change like another, not a missing value.
        state.setText(QString());
        QVERIFY(state.dirty());
    }

    // What the save does with the document as the platform has it at that moment.
    void saveReadsTheDocumentFirst_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("version");
        // yes is the answer given if a question comes, and sent tells whether a PATCH must go out.
        // An empty question or error means that none may appear.
        QTest::addColumn<bool>("yes");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("error");
        const QString refusal = QStringLiteral(" — править его здесь нельзя. Скопируйте правку и внесите запросом на изменение.");
        QTest::newRow("unchanged draft") << "draft" << 3 << false << true << "" << "";
        // A rejected document can still be edited: it is saved like a draft, without a question.
        QTest::newRow("rejected meanwhile") << "rejected" << 3 << false << true << "" << "";
        // The refused rows answer yes and still expect no question and no PATCH, so a closed
        // status stops the save before anything is asked.
        QTest::newRow("signed meanwhile") << "signed" << 3 << true << false << "" << QStringLiteral("Документ уже подписан") + refusal;
        QTest::newRow("approved meanwhile") << "approved" << 3 << true << false << "" << QStringLiteral("Документ уже утверждён") + refusal;
        QTest::newRow("on signature meanwhile") << "pending_signature" << 3 << true << false << "" << QStringLiteral("Документ уже утверждён") + refusal;
        // Built as Answers records it, title and text joined by " | ". The 4 is the version read
        // at the save, the 3 is the version the editor was opened with.
        const QString changed = QStringLiteral("Документ изменился, пока вы правили | Сейчас на платформе версия 4, вы правили v3. Сохранить вашу правку поверх?");
        QTest::newRow("new version, kept") << "draft" << 4 << false << false << changed << "";
        // Review in progress does not close the document. It is the version, 4 against 3, that
        // brings the question here.
        QTest::newRow("new version, saved over") << "pending_review" << 4 << true << true << changed << "";
    }

    void saveReadsTheDocumentFirst()
    {
        QFETCH(QString, status);
        QFETCH(int, version);
        QFETCH(bool, yes);
        QFETCH(bool, sent);
        QFETCH(QString, question);
        QFETCH(QString, error);
        // The caller read the document at v3; the platform has moved on when the save reads it again.
        _platform.replyJson("GET", editorDocumentPath, 200, edited(status.toUtf8().constData(), version));
        // One version above what the GET returns, for example 5 when the platform holds 4. The
        // comparison at the end can then tell the PATCH reply from the document read before it.
        Json reply = edited("draft", version + 1);
        _platform.replyJson("PATCH", editorDocumentPath, 200, reply);
        Answers answers;
        answers.yes = yes;
        DocumentEditorState state(QStringLiteral("p1"), edited(), answers.ask());
        std::optional<Json> saved;
        connect(&state, &DocumentEditorState::saved, this, [&saved](const Json &document) { saved = document; });
        state.setText(QStringLiteral("# Цели\n\nНовая правка.\n"));
        QVERIFY(testenv::awaitVoid(state.save()));
        // Comparing whole lists also fails on a question asked twice.
        QCOMPARE(answers.asked, question.isEmpty() ? QStringList() : QStringList{question});
        QCOMPARE(_platform.requestCount("PATCH", editorDocumentPath), sent ? 1 : 0);
        QCOMPARE(state.error(), error);
        QVERIFY(!state.saving());
        QCOMPARE(saved.has_value(), sent);
        if (sent) {
            // The body holds the text and nothing else: neither the version nor the status is sent
            // along.
            QVERIFY(_platform.lastRequest("PATCH", editorDocumentPath).json() == (Json{{"content_md", "# Цели\n\nНовая правка.\n"}}));
            QVERIFY(*saved == reply);
        } else {
            // When nothing was sent, the user's text has to stay in the editor; the refusal
            // message tells them to copy it from there.
            QCOMPARE(state.text(), QStringLiteral("# Цели\n\nНовая правка.\n"));
        }
    }

    void aFailedSaveShowsItsText()
    {
        // The read succeeds with an unchanged draft, so the failure can come from the PATCH alone.
        _platform.replyJson("GET", editorDocumentPath, 200, edited());
        _platform.replyJson("PATCH", editorDocumentPath, 409, Json{{"detail", "Документ заблокирован"}});
        Answers answers;
        DocumentEditorState state(QStringLiteral("p1"), edited(), answers.ask());
        state.setText(QStringLiteral("x"));
        QVERIFY(testenv::awaitVoid(state.save()));
        // The platform's "detail" is shown word for word.
        QCOMPARE(state.error(), QStringLiteral("Документ заблокирован"));
        QVERIFY(!state.saving());
        // The text survives the failure and saving is off again, so the user can try once more.
        QCOMPARE(state.text(), QStringLiteral("x"));
    }

    // An unchanged editor closes at once; a changed one asks and stays unless confirmed.
    void closing_data()
    {
        QTest::addColumn<bool>("change");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<bool>("closes");
        // The answer here would be no, yet the editor closes, because an unchanged text brings no
        // question.
        QTest::newRow("unchanged") << false << false << true;
        QTest::newRow("changed, kept") << true << false << false;
        QTest::newRow("changed, dropped") << true << true << true;
    }

    void closing()
    {
        QFETCH(bool, change);
        QFETCH(bool, yes);
        QFETCH(bool, closes);
        Answers answers;
        answers.yes = yes;
        DocumentEditorState state(QStringLiteral("p1"), edited(), answers.ask());
        bool closed = false;
        // The state does not close a window itself; it emits closeRequested, so closing can be
        // checked without a dialog.
        connect(&state, &DocumentEditorState::closeRequested, this, [&closed] { closed = true; });
        if (change)
            state.setText(QStringLiteral("другое"));
        QVERIFY(testenv::awaitVoid(state.close()));
        QCOMPARE(closed, closes);
        // A changed text brings exactly one question, whatever the answer; an unchanged one brings
        // none.
        QCOMPARE(answers.asked, change ? QStringList{QStringLiteral("Закрыть без сохранения? | Правки в тексте пропадут.")} : QStringList());
    }

    // At 1100 the toggle chooses one view; from 1101 both views stand side by side. Typing enables the
    // save; a blank text renders as "Пусто"; the save through the conflict question closes the dialog
    // with the platform's reply.
    void theDialogAtBothWidths_data()
    {
        QTest::addColumn<int>("width");
        // The two rows sit on either side of the limit: 1100 is still narrow, 1101 is already
        // wide.
        QTest::newRow("1100") << 1100;
        QTest::newRow("1101") << 1101;
    }

    void theDialogAtBothWidths()
    {
        QFETCH(int, width);
        std::optional<Json> result;
        DocumentEditorDialog *dialog = openEditor(width, &result);
        QVERIFY(dialog);
        const bool wide = width > 1100;
        QWidget *toggle = dialog->findChild<QWidget *>(QStringLiteral("editorToggle"));
        auto *text = dialog->findChild<QPlainTextEdit *>(QStringLiteral("editorText"));
        auto *rendered = dialog->findChild<QScrollArea *>(QStringLiteral("editorRendered"));
        // The toggle shows in the narrow layout alone, since with both views on screen there is
        // nothing to choose. The text is visible at both widths, so the narrow dialog opens on the
        // text and not on the rendered view.
        QCOMPARE(toggle->isVisible(), !wide);
        QVERIFY(text->isVisible());
        QCOMPARE(rendered->isVisible(), wide);
        auto *save = dialog->findChild<QPushButton *>(QStringLiteral("document-editor.save"));
        QVERIFY(!save->isEnabled());
        // The text has the focus at opening, so typing works without a click.
        QCOMPARE(dialog->focusWidget(), text);
        LAYOUT_CHECK(dialog, dialog->size(), QStringLiteral("document editor at ") + QString::number(width));
        testshots::shoot(dialog, QStringLiteral("document-editor-") + QString::number(width));

        // Clearing the whole text serves two checks: the save is enabled for an empty document,
        // and the rendered view has its blank state to show.
        text->selectAll();
        QTest::keyClick(text, Qt::Key_Delete);
        QVERIFY(save->isEnabled());
        // In the narrow layout the rendered view has to be chosen first, and it then takes the
        // place of the text. In the wide layout it is already visible.
        if (!wide) {
            dialog->findChild<QPushButton *>(QStringLiteral("document-editor.rendered"))->click();
            QTRY_VERIFY(rendered->isVisible());
            QVERIFY(!text->isVisible());
        }
        QTRY_VERIFY(dialog->findChild<QLabel *>(QStringLiteral("editorBlank")));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("editorBlank"))->text(), QStringLiteral("Пусто"));
        testshots::shoot(dialog, QStringLiteral("document-editor-blank-") + QString::number(width));

        // The dialog was opened at version 3, so finding 5 forces the question. The reply has 6,
        // so the result cannot be mistaken for the opened document or the one just read.
        _platform.replyJson("GET", editorDocumentPath, 200, edited("draft", 5));
        _platform.replyJson("PATCH", editorDocumentPath, 200, edited("draft", 6));
        save->click();
        // Here the question is a real dialog on top of the editor, and the save waits until it is
        // answered.
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("document-confirm")));
        testui::shownDialog(QStringLiteral("document-confirm"))->findChild<QPushButton *>(QStringLiteral("document-confirm.confirm"))->click();
        QTRY_VERIFY(result.has_value());
        QCOMPARE(json::integer(*result, "version"), 6);
        // The empty text is sent as an empty string; the field is not left out.
        QVERIFY(_platform.lastRequest("PATCH", editorDocumentPath).json() == (Json{{"content_md", ""}}));
        QTRY_VERIFY(!testui::shownDialog(QStringLiteral("document-editor")));
    }

    // No-break spaces, U+2028 and Windows line ends stay as they were loaded: one typed letter changes
    // that letter only, and deleting it again gives the loaded text back and turns "Сохранить" off.
    void typingKeepsTheRestOfTheText_data()
    {
        // The editor counts "\r\n" as one character, so positions and string indexes part after
        // the first line end. In the loaded text a is 0, the no-break space 1, b 2, the line end 3
        // and c 4, while c has index 5 in the string. Position 4 therefore puts the letter right
        // before c.
        QTest::addColumn<int>("position"); // where the cursor goes, in the editor's characters; -1 for the end
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("expected");
        const QString loaded = QStringLiteral("a\u00a0b\r\nc\u2028d\re\u2029f\n");
        QTest::newRow("a letter at the start") << 0 << int(Qt::Key_Z) << 0 << QStringLiteral("z") + loaded;
        QTest::newRow("a letter after the no-break space") << 2 << int(Qt::Key_Z) << 0 << QStringLiteral("a\u00a0zb\r\nc\u2028d\re\u2029f\n");
        QTest::newRow("a letter after the Windows line end") << 4 << int(Qt::Key_Z) << 0 << QStringLiteral("a\u00a0b\r\nzc\u2028d\re\u2029f\n");
        QTest::newRow("a letter at the end") << -1 << int(Qt::Key_Z) << 0 << loaded + QStringLiteral("z");
        // A typed line end is a plain "\n", even in a text that already has Windows line ends, and
        // those keep their "\r\n".
        QTest::newRow("a new line") << 1 << int(Qt::Key_Return) << 0 << QStringLiteral("a\n\u00a0b\r\nc\u2028d\re\u2029f\n");
        // QPlainTextEdit inserts U+2028 for Shift+Return. The saved text gets "\n" for it, while
        // the U+2028 that came with the document stays.
        QTest::newRow("a soft line break") << 1 << int(Qt::Key_Return) << int(Qt::ShiftModifier) << QStringLiteral("a\n\u00a0b\r\nc\u2028d\re\u2029f\n");
    }
    void typingKeepsTheRestOfTheText()
    {
        QFETCH(int, position);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, expected);
        // Must be the same string as in the data function: the expected values there are this text
        // with one change.
        const QString loaded = QStringLiteral("a\u00a0b\r\nc\u2028d\re\u2029f\n");
        Json document = edited();
        document["content_md"] = json::str(loaded);
        std::optional<Json> result;
        DocumentEditorDialog *dialog = openEditor(1280, &result, document);
        QVERIFY(dialog);
        auto *text = dialog->findChild<QPlainTextEdit *>(QStringLiteral("editorText"));
        auto *save = dialog->findChild<QPushButton *>(QStringLiteral("document-editor.save"));
        QTextCursor cursor = text->textCursor();
        if (position < 0)
            cursor.movePosition(QTextCursor::End);
        else
            cursor.setPosition(position);
        // textCursor() returns a copy, so moving it has no effect on the editor until it is set
        // back.
        text->setTextCursor(cursor);
        QTest::keyClick(text, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // Compared through the state, because toPlainText() turns no-break spaces into ordinary
        // ones and both Unicode separators into "\n", which would hide the very differences
        // checked here.
        QCOMPARE(dialog->state()->text(), expected);
        QVERIFY(save->isEnabled());
        // One Backspace has to undo every row, the line breaks included, and leave the text equal
        // to the loaded one down to its separators.
        QTest::keyClick(text, Qt::Key_Backspace);
        QCOMPARE(dialog->state()->text(), loaded);
        QVERIFY(!dialog->state()->dirty());
        QVERIFY(!save->isEnabled());

        // A save sends the loaded text with the one change in it.
        QTest::keyClick(text, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // Still version 3, as opened, so the save goes through without a question.
        _platform.replyJson("GET", editorDocumentPath, 200, edited());
        _platform.replyJson("PATCH", editorDocumentPath, 200, edited("draft", 4));
        save->click();
        QTRY_VERIFY(result.has_value());
        QVERIFY(_platform.lastRequest("PATCH", editorDocumentPath).json() == (Json{{"content_md", json::str(expected)}}));
    }

    // While the text is on its way the editor takes no typing: nothing typed then is lost when the
    // dialog closes on the reply.
    void typingDuringASave()
    {
        std::optional<Json> result;
        DocumentEditorDialog *dialog = openEditor(1280, &result);
        QVERIFY(dialog);
        auto *text = dialog->findChild<QPlainTextEdit *>(QStringLiteral("editorText"));
        auto *save = dialog->findChild<QPushButton *>(QStringLiteral("document-editor.save"));
        text->moveCursor(QTextCursor::End);
        QTest::keyClicks(text, QStringLiteral("Done."));
        // Taken before the save starts, as the measure for the state, the widget and the request
        // body below.
        const QString sent = dialog->state()->text();
        _platform.replyJson("GET", editorDocumentPath, 200, edited());
        // The delay holds the PATCH open for 1.5 seconds, so the checks that follow run while the
        // save is under way. The GET is answered without it.
        _platform.replyJson("PATCH", editorDocumentPath, 200, edited("draft", 4)).withDelay(1500);
        save->click();
        // Once the PATCH has arrived, the read before it is done and the text is already on its
        // way.
        QVERIFY(_platform.waitForRequests("PATCH", editorDocumentPath, 1));
        QCOMPARE(save->text(), QStringLiteral("Сохраняю…"));
        QVERIFY(text->isReadOnly());
        // These keys have to be swallowed: the text was sent without them, and the dialog closes
        // on the reply.
        QTest::keyClicks(text, QStringLiteral(" more"));
        QCOMPARE(dialog->state()->text(), sent);
        // toPlainText() can be compared directly here, since this text has neither no-break spaces
        // nor separators other than "\n".
        QCOMPARE(text->toPlainText(), sent);
        // Allows for the delayed reply on top of the usual wait.
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000);
        QVERIFY(_platform.lastRequest("PATCH", editorDocumentPath).json() == (Json{{"content_md", json::str(sent)}}));
    }

    void theDialogInBothThemes()
    {
        std::optional<Json> result;
        DocumentEditorDialog *dialog = openEditor(1280, &result);
        QVERIFY(dialog);
        dialog->state()->setText(QStringLiteral("# Цели\n\nНовая правка.\n"));
        // A signed document makes the save fail before the PATCH, so no PATCH reply is set. The
        // refusal leaves the dialog open with its error label visible, which is the layout checked
        // next.
        _platform.replyJson("GET", editorDocumentPath, 200, edited("signed"));
        QVERIFY(testenv::awaitVoid(dialog->state()->save()));
        QVERIFY(dialog->findChild<QLabel *>(QStringLiteral("editorError"))->isVisible());
        LAYOUT_CHECK(dialog, dialog->size(), QStringLiteral("document editor"));
        testshots::shoot(dialog, QStringLiteral("document-editor-refused"));
        dialog->done(QDialog::Rejected);
        QTRY_VERIFY(!testui::shownDialog(QStringLiteral("document-editor")));
        // Closing without a save gives an empty result, which is how the caller tells it from a
        // saved document.
        QVERIFY(!result);
    }
};

// As the test class with Q_OBJECT is defined in this .cpp file, the moc output has to be included
// after it.
TRELK_TEST_MAIN(TestDocumentEditor)
#include "test_document_editor.moc"
