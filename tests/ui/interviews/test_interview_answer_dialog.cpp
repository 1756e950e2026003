// The answer dialog against the fake platform: the text, the file and its comment, the attachment-only
// form, dictation appended, drops, a failed send, the dialog locked while dictating, the spoken answer,
// the ways it does not close; and the express actions reach it through their hook.
#include "core/detached.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"
#include "ui/express/express_actions_state.h"
#include "ui/interviews/interview_answer_dialog.h"
#include "ui/interviews/interview_answer_state.h"

#include "fake_platform.h"
#include "interview_fixture.h"
#include "layout_check.h"
#include "off_ui.h"
#include "queued_run.h"
#include "screenshots.h"
#include "test_env.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

using namespace interviewtest;

namespace {

// Searches the whole tree under root, not just its direct children; null when no QPushButton there
// has that object name.
QPushButton *named(QWidget *root, const char *name) { return root->findChild<QPushButton *>(QString::fromLatin1(name)); }

// Sends the target the enter and drop events that end a drag from another program, without the
// window system. The mime data lives in this stack frame, which is enough because sendEvent()
// returns only after the target has handled the event; a posted event would outlive it.
void dropOn(QWidget *target, const QStringList &paths)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
}

} // namespace

// Each test makes its own dialog, works its widgets or its state directly, and then reads what the
// fake platform was sent. init() puts the two successful replies back, so a test that needs a
// refusal sets it over them before it sends.
class TestInterviewAnswerDialog : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    QTemporaryDir _files;
    QString _sample;

    // A plain text and a file go to different addresses, so a test can also check that the other
    // one stayed silent.
    const QString answerPath = at("/interview/questions/q1/answer");
    const QString filePath = at("/interview/questions/q1/answer-file");

    std::unique_ptr<InterviewAnswerDialog> dialog(bool attachmentOnly = false)
    {
        return std::make_unique<InterviewAnswerDialog>(QStringLiteral("p1"), QStringLiteral("q1"), QStringLiteral("Кто ваши клиенты?"),
                                                       QStringLiteral("Чтобы понять рынок"), attachmentOnly);
    }

    // True once the dialog has accepted itself. A refused send, or a disabled button, on which
    // click() does nothing, runs into the ten seconds and gives false.
    bool sent(InterviewAnswerDialog &shown)
    {
        named(&shown, "answer-by-hand.send")->click();
        return testenv::waitFor([&] { return shown.result() == QDialog::Accepted; }, 10000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        QVERIFY(testenv::signedInTo(_platform));
        _sample = QDir(_files.path()).filePath(QStringLiteral("sample.pdf"));
        const QString sample = _sample;
        testenv::offUi([sample] {
            QFile file(sample);
            // QVERIFY returns from the function it stands in, here the lambda: a failed open is
            // recorded as a failure, but it does not leave initTestCase() itself.
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("%PDF-1.4 образец");
        });
    }

    void init()
    {
        // The sign-in and the sample file serve the whole class; replies and requests are dropped
        // so that lastRequest() and requestCount() see this test's traffic alone.
        _platform.clearReplies();
        _platform.clearRequests();
        _platform.replyJson("POST", answerPath, 200, Json::object());
        _platform.reply("POST", filePath, 200, "{}");
    }

    // A text goes trimmed to the answer; the dictation buttons and their note are there while the answer is empty.
    void textAnswer()
    {
        auto shown = dialog();
        shown->show();
        QVERIFY(!named(shown.get(), "answer-by-hand.send")->isEnabled());
        QVERIFY(shown->findChild<QWidget *>(QStringLiteral("answer-by-hand.record"))->isVisible());
        shown->textField()->setPlainText(QStringLiteral("  Кофейни у метро  "));
        QVERIFY(shown->findChild<QWidget *>(QStringLiteral("answer-by-hand.dictate"))->isVisible());
        QVERIFY(sent(*shown));
        // The two spaces at each end are gone, those between the words stay.
        QCOMPARE(json::string(_platform.lastRequest("POST", answerPath).json(), "text"), QStringLiteral("Кофейни у метро"));
    }

    void fileAnswer_data()
    {
        QTest::addColumn<bool>("attachmentOnly");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("comment");
        QTest::newRow("a file with an empty text") << false << QString() << QByteArray();
        QTest::newRow("attachment only, comment trimmed") << true << QStringLiteral(" меню на лето ") << QByteArray("меню на лето");
    }

    // A file goes as the multipart "answer-file" with the trimmed text as its comment.
    void fileAnswer()
    {
        QFETCH(bool, attachmentOnly);
        QFETCH(QString, text);
        QFETCH(QByteArray, comment);
        auto shown = dialog(attachmentOnly);
        shown->show();
        shown->textField()->setPlainText(text);
        shown->state().attach(_sample);
        // The button shows the name alone, although attach() was given the full path.
        QCOMPARE(named(shown.get(), "answer-by-hand.attach")->text(), QStringLiteral("sample.pdf"));
        QVERIFY(sent(*shown));
        const FakeRequest request = _platform.lastRequest("POST", filePath);
        QVERIFY(request.header("Content-Type").startsWith("multipart/form-data"));
        // In the first row the comment is empty, so the bytes looked for are the part's header,
        // the blank line and at once the line end: the part is sent even with nothing in it.
        QVERIFY(request.body.contains(QByteArray("name=\"comment\"\r\n\r\n" + comment + "\r\n")));
        QVERIFY(request.body.contains("name=\"file\"; filename=\"sample.pdf\""));
        QVERIFY(request.body.contains("%PDF-1.4 образец"));
        // A file with a text is one request: the text travels as the file's comment and is not
        // posted a second time as an answer.
        QCOMPARE(_platform.requestCount("POST", answerPath), 0);
    }

    // Attachment only: a text without a file cannot be sent, and there is no dictation.
    void attachmentOnlyNeedsAFile()
    {
        auto shown = dialog(true);
        shown->show();
        shown->textField()->setPlainText(QStringLiteral("ещё образец"));
        QVERIFY(!named(shown.get(), "answer-by-hand.send")->isEnabled());
        QVERIFY(!shown->findChild<QWidget *>(QStringLiteral("answer-by-hand.record"))->isVisible());
        QVERIFY(!shown->findChild<QWidget *>(QStringLiteral("answer-by-hand.dictate"))->isVisible());
        // The disabled button cannot start a send, so send() is called directly: the state has to
        // hold back a text without a file by itself, not rely on the button.
        QVERIFY(testenv::awaitVoid(shown->state().send(shown->textField()->toPlainText())));
        QCOMPARE(_platform.requestCount("POST", answerPath), 0);
    }

    // The second piece is joined to the first with a single space; the first one, put into an
    // empty field, gets none in front.
    void dictatedTwice()
    {
        auto shown = dialog();
        shown->addDictated(QStringLiteral("Кофейни"));
        shown->addDictated(QStringLiteral("у метро"));
        QCOMPARE(shown->textField()->toPlainText(), QStringLiteral("Кофейни у метро"));
    }

    // A drop of two files is refused with a text and attaches nothing; one file is attached.
    void drops()
    {
        auto shown = dialog();
        shown->show();
        // The second path has no file behind it; the refusal expected here is about the number of
        // paths, two instead of one.
        dropOn(shown.get(), {_sample, _sample + QStringLiteral(".2")});
        QCOMPARE(shown->state().error(), QStringLiteral("Выберите один образец для этого ответа"));
        QVERIFY(!shown->state().file());
        dropOn(shown.get(), {_sample});
        QVERIFY(shown->state().file());
        QCOMPARE(*shown->state().file(), _sample);
        // An accepted drop also clears the refusal that the previous one left on show.
        QVERIFY(shown->state().error().isEmpty());
    }

    // A failed send shows the platform's text and keeps the text and the file for another try.
    void failedSend()
    {
        _platform.reply("POST", filePath, 413, R"({"detail": "Файл слишком большой"})");
        auto shown = dialog();
        shown->show();
        shown->textField()->setPlainText(QStringLiteral("образец"));
        shown->state().attach(_sample);
        // sent() waits for the dialog to be accepted, which must not happen here, so the button is
        // clicked directly and the error text is what ends the wait.
        named(shown.get(), "answer-by-hand.send")->click();
        QVERIFY(testenv::waitFor([&] { return !shown->state().error().isEmpty(); }, 10000));
        QCOMPARE(shown->state().error(), QStringLiteral("Файл слишком большой"));
        QVERIFY(shown->isVisible());
        QCOMPARE(shown->textField()->toPlainText(), QStringLiteral("образец"));
        QVERIFY(shown->state().file());
        QVERIFY(named(shown.get(), "answer-by-hand.send")->isEnabled());
    }

    // While a dictation runs the field is read-only and every button is disabled; nothing closes it.
    void lockedWhileDictating()
    {
        auto shown = dialog();
        shown->show();
        shown->state().setDictating(true);
        // The widgets follow the state within the setDictating() call: nothing between it and
        // these checks runs the event loop.
        QVERIFY(shown->textField()->isReadOnly());
        QVERIFY(!named(shown.get(), "answer-by-hand.cancel")->isEnabled());
        QVERIFY(!named(shown.get(), "answer-by-hand.send")->isEnabled());
        QVERIFY(!named(shown.get(), "answer-by-hand.attach")->isEnabled());
        // Escape is QDialog's own way to reject, independent of the cancel button, so disabling
        // that button does not cover it.
        QTest::keyClick(shown.get(), Qt::Key_Escape);
        QVERIFY(shown->isVisible());
        shown->state().setDictating(false);
        QVERIFY(!shown->textField()->isReadOnly());
    }

    // The spoken answer goes to the platform to transcribe and closes the dialog.
    void spokenAnswer()
    {
        _platform.replyJson("POST", at("/interview/recordings/server"), 200, Json{{"id", "r1"}});
        const QString wav = QDir(_files.path()).filePath(QStringLiteral("spoken.wav"));
        testenv::offUi([wav] {
            QFile file(wav);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, '\x01'));
        });
        auto shown = dialog();
        shown->show();
        QVERIFY(testenv::awaitVoid(shown->state().sendSpoken(wav)));
        // No further wait is needed: by the time sendSpoken() has finished, the dialog has
        // accepted itself.
        QCOMPARE(shown->result(), int(QDialog::Accepted));
        const FakeRequest request = _platform.lastRequest("POST", at("/interview/recordings/server"));
        // The address names no question, so the form fields have to say what the sound is: an
        // answer, and to q1.
        QVERIFY(request.body.contains("name=\"kind\"\r\n\r\nanswer\r\n"));
        QVERIFY(request.body.contains("name=\"question_id\"\r\n\r\nq1\r\n"));
    }

    // Over the window, a click beside the dialog leaves it open; "Отмена" closes it without an answer.
    // The express actions open the same dialog.
    void outsideClickAndCancel()
    {
        QWidget window;
        window.resize(900, 640);
        auto *stack = new QStackedWidget(&window);
        stack->resize(900, 640);
        Navigator navigator(stack);
        window.show();
        QVERIFY(ExpressActionsPanelState::hooks().showInterviewAnswer.installed());
        // Empty while the dialog is open, then true or false by its outcome. It is shared with the
        // detached coroutine, so it stays valid even if a failed check ends the test early.
        auto result = std::make_shared<std::optional<bool>>();
        // Everything comes in as a parameter, since a coroutine copies its parameters into its
        // frame, while captures stay in the lambda object and would be lost with it.
        auto showing = [](Navigator *nav, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<void> {
            auto asking = ExpressActionsPanelState::hooks().showInterviewAnswer(nav, QStringLiteral("p1"), QStringLiteral("q1"), QStringLiteral("Кто?"));
            *out = co_await std::move(asking);
        };
        runDetached(showing(&navigator, result), "answer dialog");
        QVERIFY(testenv::waitFor([&] { return navigator.hasOpenDialog(); }, 5000));
        QTest::mouseClick(stack, Qt::LeftButton, {}, QPoint(5, 5));
        // Lets calls queued by the click run first; a dialog that was only about to close would
        // otherwise still count as open.
        QVERIFY(testenv::queuedRun());
        QVERIFY(navigator.hasOpenDialog());
        QVERIFY(!result->has_value());
        // The dialog was made behind the hook, so it is taken from the navigator's last route; the
        // cast gives null for a widget of another type.
        auto *shown = qobject_cast<InterviewAnswerDialog *>(navigator.routes().last().widget.data());
        QVERIFY(shown);
        LAYOUT_CHECK(shown, QSize(640, 560), QStringLiteral("answer dialog"));
        testshots::shoot(shown, QStringLiteral("interview-answer-dialog"));
        named(shown, "answer-by-hand.cancel")->click();
        QVERIFY(testenv::waitFor([&] { return result->has_value(); }, 5000));
        // One star for the shared pointer, one for the optional: there is an outcome, and it is
        // "not answered".
        QVERIFY(!**result);
    }
};

TRELK_TEST_MAIN(TestInterviewAnswerDialog)
#include "test_interview_answer_dialog.moc"
