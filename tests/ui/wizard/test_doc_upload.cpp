// A document upload with its review: the accept rules, the title taken from the file name, a screen gone
// before the review, a new version's message, and the review dialog itself on screen.
#include "core/app_settings.h"
#include "fake_platform.h"
#include "layout_check.h"
#include "round_trip.h"
#include "screenshots.h"
#include "test_env.h"
#include "test_files.h"
#include "services/files/upload_review.h"
#include "ui/common/navigator.h"
#include "ui/wizard/doc_upload_dialog.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

namespace {

// Drives an upload from file to verdict against canned replies: the file is posted, the reply says
// whether it yielded text and whether someone must look, and then either the accept or the reject
// path is called. Most tests replace the review with a callback that counts questions and returns
// a preset answer, and then compare the result, the messages and the requests made. The last two
// tests open the real review dialog in a navigator and read its labels, buttons and verdict. Each
// test gets a new window and navigator, and the reply and request records are emptied first.
const QString uploadsPath = QStringLiteral("/api/projects/p1/documents/uploads");
const QString acceptPath = QStringLiteral("/api/projects/p1/documents/uploads/u1/accept");
const QString rejectPath = QStringLiteral("/api/projects/p1/documents/uploads/u1/reject");

// Collects the texts a reader would see as plain labels. The rendered document is skipped by class
// name, since its text is content and not part of the dialog's own wording.
QStringList dialogTexts(QDialog *dialog)
{
    QStringList texts;
    for (QLabel *label : dialog->findChildren<QLabel *>())
        if (!label->text().isEmpty() && label->isVisibleTo(dialog) && !label->inherits("MarkdownView"))
            texts << label->text();
    return texts;
}

} // namespace

class TestDocUpload : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    AppSettings *_settings = nullptr;
    QTemporaryDir _tmp;
    int _asked = 0;
    bool _consent = false;
    // The review dialog's stand-in: counts the questions and answers with `_consent`.
    void reviewed(UploadReview::Request &request)
    {
        // The answer is read from the member when the question is asked, so a test can set it
        // before or after attaching this callback.
        request.review = [this](Json, QString) -> QCoro::Task<bool> {
            ++_asked;
            co_return _consent;
        };
    }
    std::unique_ptr<QStackedWidget> _window;
    std::unique_ptr<Navigator> _navigator;

    QString file(const QString &name)
    {
        const QString path = _tmp.filePath(name);
        // The content has nothing to do with the .docx name: the canned reply, not the file,
        // decides whether the upload counts as readable.
        testfiles::writeFile(path, "текст");
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
    }

    void init()
    {
        // Clearing comes before the defaults below are registered; the other way round it would
        // wipe them. A test may still replace a default, as the accept rules do with their own
        // accept reply.
        _platform.clearReplies();
        _platform.clearRequests();
        _asked = 0;
        _platform.replyJson("POST", acceptPath, 200, Json{{"document_id", "d7"}});
        _platform.replyJson("POST", rejectPath, 200, Json::object());
        _window = std::make_unique<QStackedWidget>();
        _navigator = std::make_unique<Navigator>(_window.get());
        _window->resize(layoutcheck::windowSize);
        _window->show();
    }

    void cleanup()
    {
        // The navigator holds a plain pointer to the window, so it has to go first.
        _navigator.reset();
        _window.reset();
    }

    void acceptRules_data()
    {
        // The first two columns feed the upload reply, the next two are the caller's wish for a
        // review and the reviewer's answer. The rest is what must come out, apart from the accept
        // reply's body.
        QTest::addColumn<bool>("acceptable");
        QTest::addColumn<bool>("needsConfirmation");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<bool>("consent");
        QTest::addColumn<int>("asked");
        QTest::addColumn<QByteArray>("acceptReply");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("failed");
        const QByteArray named = R"({"document_id":"d7"})";
        // Nobody is asked here, so the preset refusal must have no effect: zero questions, one
        // accept request, and the id d7 from its reply.
        QTest::newRow("acceptable, no look needed") << true << false << true << false << 0 << named << true << "d7" << "";
        QTest::newRow("a look, consent") << true << true << true << true << 1 << named << true << "d7" << "";
        // The reviewer is asked once and says no, so the upload is rejected on the platform too
        // and the caller hears the reason.
        QTest::newRow("a look, refused") << true << true << true << false << 1 << named << false << "" << "отклонено";
        // The platform wants a look but the caller switched reviews off, and that wish wins:
        // accepted with no question.
        QTest::newRow("no review wanted") << true << true << false << false << 0 << named << true << "d7" << "";
        QTest::newRow("no text, no review") << false << false << false << false << 0 << named << false << ""
                                            << "из файла не удалось достать текст";
        // Consent cannot rescue a file without text. The reviewer is still shown the result and
        // says yes, yet the upload is rejected with the same message as without a review.
        QTest::newRow("no text, reviewed") << false << true << true << true << 1 << named << false << ""
                                           << "из файла не удалось достать текст";
        // Accepted all the same: a reply without the id is no refusal.
        QTest::newRow("accepted, no id in the reply") << true << false << true << false << 0 << QByteArray("{}") << true << "" << "";
    }
    void acceptRules()
    {
        QFETCH(bool, acceptable);
        QFETCH(bool, needsConfirmation);
        QFETCH(bool, confirm);
        QFETCH(bool, consent);
        QFETCH(int, asked);
        QFETCH(QByteArray, acceptReply);
        QFETCH(bool, accepted);
        QFETCH(QString, result);
        QFETCH(QString, failed);
        _consent = consent;
        // Replaces the default accept reply set in init(), so that the row without an id can be
        // played.
        _platform.replyJson("POST", acceptPath, 200, *json::parse(acceptReply));
        _platform.replyJson("POST", uploadsPath, 200,
                            Json{{"upload_id", "u1"}, {"acceptable", acceptable}, {"needs_confirmation", needsConfirmation}});
        QStringList fails;
        UploadReview::Request request;
        reviewed(request);
        request.projectId = QStringLiteral("p1");
        request.type = QStringLiteral("brd");
        request.path = file(QStringLiteral("brd.docx"));
        request.confirm = confirm;
        request.onFail = [&fails](const QString &text) { fails << text; };
        // Two optionals are nested: the outer one is empty if the wait gave no result, the inner
        // one if the upload was not accepted.
        const std::optional<std::optional<QString>> id = testenv::await(UploadReview::upload(request));
        QVERIFY(id);
        QCOMPARE(bool(*id), accepted);
        // An accepted upload without an id and a refused one both read as an empty string here,
        // which is why acceptance is compared on its own above.
        QCOMPARE(id->value_or(QString()), result);
        QCOMPARE(_asked, asked);
        // An empty text in the table stands for no message at all, not for a message that is
        // empty.
        QCOMPARE(fails, failed.isEmpty() ? QStringList() : QStringList{failed});
        // Each upload must end in exactly one of the two calls, so a refused file is never just
        // left waiting on the platform.
        QCOMPARE(_platform.requestCount("POST", acceptPath), accepted ? 1 : 0);
        QCOMPARE(_platform.requestCount("POST", rejectPath), accepted ? 0 : 1);
    }

    void titles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        // The title loses what follows the last dot and nothing more, so a.b.docx becomes a.b.
        QTest::newRow("two dots") << "a.b.docx" << "a.b";
        QTest::newRow("no dot") << "name" << "name";
        // Nothing follows the dot, so there is no extension to take off and the dot stays in the
        // title.
        QTest::newRow("ends in a dot") << "name." << "name.";
    }
    void titles()
    {
        QFETCH(QString, name);
        QFETCH(QString, title);
        // The title comes from the path alone; no file of that name is created here.
        QCOMPARE(UploadReview::titleFor(_tmp.filePath(name)), title);
    }

    void aNewVersionAndItsMessage()
    {
        _platform.replyJson("POST", uploadsPath, 200, Json{{"upload_id", "u1"}, {"acceptable", true}});
        QStringList messages;
        UploadReview::Request request;
        reviewed(request);
        request.projectId = QStringLiteral("p1");
        request.type = QStringLiteral("brd");
        request.path = file(QStringLiteral("Требования.v2.docx"));
        // Giving the id of an existing document is what turns the upload into a new version of it.
        request.documentId = QStringLiteral("d7");
        request.onMessage = [&messages](const QString &text) { messages << text; };
        QCOMPARE(testenv::await(UploadReview::upload(request)), std::optional<std::optional<QString>>(QStringLiteral("d7")));
        QCOMPARE(messages, QStringList{QStringLiteral("Новая версия принята — аудит изменений идёт")});
        // The form is checked in its raw multipart shape, where a blank line parts a field's
        // header from its value. The title is searched for as UTF-8 bytes.
        const QByteArray body = _platform.lastRequest("POST", uploadsPath).body;
        QVERIFY(body.contains("name=\"document_id\"\r\n\r\nd7"));
        QVERIFY(body.contains(QStringLiteral("Требования.v2").toUtf8()));
    }

    void screenGoneBeforeTheReview()
    {
        // The reply asks for a look, so the flow would reach the review if the screen were still
        // there.
        _platform.replyJson("POST", uploadsPath, 200, Json{{"upload_id", "u1"}, {"acceptable", true}, {"needs_confirmation", true}});
        QStringList fails;
        UploadReview::Request request;
        reviewed(request);
        request.projectId = QStringLiteral("p1");
        request.type = QStringLiteral("brd");
        request.path = file(QStringLiteral("brd.docx"));
        request.onFail = [&fails](const QString &text) { fails << text; };
        // Plays a screen that was closed while the file was on its way.
        request.stillShown = [] { return false; };
        // Nothing decided: no outcome to tell.
        QCOMPARE(testenv::await(UploadReview::upload(request)), std::optional<std::optional<QString>>(std::optional<QString>()));
        // One more exchange with the platform gives a stray accept or reject time to arrive, so
        // the zero counts below mean something.
        QVERIFY(testenv::roundTrip(_platform));
        QCOMPARE(_asked, 0);
        QVERIFY(fails.isEmpty());
        QCOMPARE(_platform.requestCount("POST", acceptPath) + _platform.requestCount("POST", rejectPath), 0);
    }

    void reviewDialog_data()
    {
        QTest::addColumn<QByteArray>("review");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("buttons");
        // An added section may be a plain string or an object with a "section" key; the two end up
        // in one line, "+ Цели, Сроки". Removed and changed sections get lines with their own
        // signs.
        QTest::newRow("changes") << QByteArray(R"({"acceptable":true,"convert_note":"Таблицы упрощены","markdown":"Цели\n\nТекст",
            "diff":{"identical":false,"sections_added":["Цели",{"section":"Сроки"}],"sections_removed":["Старое"],"sections_changed":["Бюджет"]}})")
                                 << QStringList{"Использовать эту версию?",
                                                "Файл «brd.docx» превращён в текст. Именно этот текст прочтут ворота этапа, подготовка к разработке и агент. Проверьте, что заголовки и таблицы на месте.",
                                                "⚠ Таблицы упрощены", "Что изменится относительно текущей версии", "+ Цели, Сроки", "− Старое", "~ Бюджет"}
                                 << QStringList{"Нет, не принимать", "Да, использовать"};
        // The reply lists an added section although it calls the versions identical; the expected
        // texts hold no heading for changes.
        QTest::newRow("identical") << QByteArray(R"({"acceptable":true,"markdown":"x","diff":{"identical":true,"sections_added":["Цели"]}})")
                                   << QStringList{"Использовать эту версию?",
                                                  "Файл «brd.docx» превращён в текст. Именно этот текст прочтут ворота этапа, подготовка к разработке и агент. Проверьте, что заголовки и таблицы на месте."}
                                   << QStringList{"Нет, не принимать", "Да, использовать"};
        // With no text there is nothing to agree to, so the title changes and a single closing
        // button replaces the pair.
        QTest::newRow("no text") << QByteArray(R"({"acceptable":false,"diff":{"identical":false}})")
                                 << QStringList{"Текста не получилось", "Из файла не удалось достать текст — загрузка не станет документом.",
                                                "Что изменится относительно текущей версии"}
                                 << QStringList{"Закрыть"};
    }
    void reviewDialog()
    {
        QFETCH(QByteArray, review);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, buttons);
        // The task is kept and not awaited yet, because it ends only with the dialog, and the
        // dialog is closed further down.
        auto showing = showUploadReview(_navigator.get(), *json::parse(review), QStringLiteral("brd.docx"));
        QDialog *dialog = nullptr;
        // The pointer is assigned inside the retried condition, and the null test in front keeps
        // isVisible() from being called before the dialog exists.
        QTRY_VERIFY((dialog = _window->findChild<QDialog *>(QStringLiteral("doc-upload"))) && dialog->isVisible());
        QCOMPARE(dialog->width(), 720);
        QStringList shown = dialogTexts(dialog);
        // Each listed text must be on view in full; further labels in the dialog do not matter.
        for (const QString &text : texts)
            QVERIFY2(shown.contains(text), qPrintable(text + QStringLiteral(" in ") + shown.join(QLatin1Char('|'))));
        QStringList labels;
        // The name prefix picks out the dialog's own answer buttons and leaves aside others that
        // widgets inside it may bring along.
        for (QPushButton *button : dialog->findChildren<QPushButton *>())
            if (button->isVisibleTo(dialog) && button->objectName().startsWith(QStringLiteral("doc-upload.")))
                labels << button->text();
        QCOMPARE(labels, buttons);
        LAYOUT_CHECK(dialog, dialog->size(), QStringLiteral("upload review"));
        // The row name becomes part of the picture's name with dashes for spaces: "no text" gives
        // doc-upload-no-text.
        testshots::shoot(dialog, QStringLiteral("doc-upload-") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
        // The button count tells which kind of dialog this is: with two the upload is confirmed
        // and the verdict must be true, with one the dialog is dismissed and it must be false.
        if (buttons.size() == 2)
            dialog->findChild<QPushButton *>(QStringLiteral("doc-upload.confirm"))->click();
        else
            dialog->reject();
        QCOMPARE(testenv::await(std::move(showing)), std::optional<bool>(buttons.size() == 2));
    }

    void outsideCloseRefuses()
    {
        auto showing = showUploadReview(_navigator.get(), Json{{"acceptable", true}, {"markdown", "x"}}, QStringLiteral("brd.docx"));
        QDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = _window->findChild<QDialog *>(QStringLiteral("doc-upload"))) && dialog->isVisible());
        // Escape rejects a QDialog without any button being pressed, and that has to count as a
        // refusal, not as a verdict left open.
        QTest::keyClick(dialog, Qt::Key_Escape);
        QCOMPARE(testenv::await(std::move(showing)), std::optional<bool>(false));
    }
};

TRELK_TEST_MAIN(TestDocUpload)
#include "test_doc_upload.moc"
