// The document viewer: which actions a document offers, the confirmed actions with their platform calls,
// the contradictions count and the critic read, the asked-for section boxed and lit, a blank text, a
// failed read, and the dialog at the window's size in both themes.
#include "core/detached.h"
#include "fake_platform.h"
#include "layout_check.h"
#include "screenshots.h"
#include "shown_widgets.h"
#include "test_env.h"
#include "ui/common/app_style.h"
#include "ui/common/markdown_view.h"
#include "ui/common/navigator.h"
#include "ui/files/document_viewer.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>

#include <memory>

namespace {

// The ids in this path are the ones open() hands to the viewer, so replies registered here answer
// its reads. The contradictions and status requests use the same path with a suffix.
const QString documentPath = QStringLiteral("/api/projects/p1/documents/d1");

// "Роли" stands under two parents on purpose: the bare heading would be ambiguous, so a section
// has to be found by its whole path. The line before the first heading gives the viewer some text
// that belongs to no section.
const char *const requirementsText = "Вступление\n# Экраны\n## Роли\nэкранные роли\n# Требования\n## Роли\nнужные роли\n## Сроки\nмесяц\n";

// Builds the server's answer for one document. The id, title and version are fixed, and tests vary
// the type, status, signing block and text, which are what the viewer's behaviour is checked
// against.
Json record(const char *type, const char *status, Json signing = Json(), const char *text = requirementsText)
{
    Json out{{"id", "d1"}, {"title", "Требования к системе"}, {"type", type}, {"status", status}, {"version", 4}, {"content_md", text}};
    // A null signing leaves the key out altogether, so the viewer meets a document without signing
    // data rather than one with a null field.
    if (!signing.is_null())
        out["signing"] = signing;
    return out;
}

// Sums up the offered actions as short words, so that a whole table row compares as one list. The
// order is that of the names below and not of the layout: edit, approve, to-sign, sign, then hint.
// Expected lists have to keep that order.
QStringList actionsOf(QWidget *dialog)
{
    QStringList out;
    // mid(9) cuts off "document.", which is nine characters long, so "document.to-sign" becomes
    // "to-sign". The button's text decides the suffix: a "document.sign" button that reads
    // "Подписать за заказчика" is listed as "sign(ba)", with another text as plain "sign".
    for (const char *name : {"document.edit", "document.approve", "document.to-sign", "document.sign"})
        if (auto *button = dialog->findChild<QPushButton *>(QString::fromLatin1(name)))
            out << QString::fromLatin1(name).mid(9) + (button->text() == QStringLiteral("Подписать за заказчика") ? QStringLiteral("(ba)") : QString());
    if (dialog->findChild<QLabel *>(QStringLiteral("viewerSignHint")))
        out << QStringLiteral("hint");
    return out;
}

} // namespace

// One platform, window and navigator serve all rows; each row opens its own dialog through open()
// and cleanup() closes it. Replies and request counts start afresh in init(), so a test registers
// just what differs from the empty defaults.
class TestDocumentViewer : public QObject {
    Q_OBJECT
    FakePlatform _platform;
    std::unique_ptr<QStackedWidget> _window;
    // Holds a plain pointer to the window's widget, so it is declared after _window: members are
    // destroyed in reverse order and the navigator goes first.
    std::unique_ptr<Navigator> _navigator;

    // Starts the viewer without awaiting its task, then polls until the dialog is up and its first
    // read has ended. Gives null after five seconds without either, or when the dialog is of
    // another class, so callers check the result before using it.
    DocumentViewerDialog *open(DocumentViewerOptions options)
    {
        runDetached(showDocumentViewer(_navigator.get(), QStringLiteral("p1"), QStringLiteral("d1"), std::move(options)), "viewer under test");
        if (!QTest::qWaitFor([] { return testui::shownDialog(QStringLiteral("document")) != nullptr; }, 5000))
            return nullptr;
        auto *dialog = qobject_cast<DocumentViewerDialog *>(testui::shownDialog(QStringLiteral("document")));
        // An error ends the wait as well as a document does, so a test of a failed first read gets
        // its dialog back instead of a timeout.
        if (dialog && !QTest::qWaitFor([dialog] { return dialog->state()->document().has_value() || !dialog->state()->error().isEmpty(); }, 5000))
            return nullptr;
        // Lets events already queued by the finished read run, so that the widgets have a chance
        // to follow the state before the caller looks at them.
        QCoreApplication::processEvents();
        return dialog;
    }

    static Json gate(const char *status) { return Json{{"stage_name", "Проектирование"}, {"status", status}}; }

private Q_SLOTS:
    // Qt Test runs this once, before the first test. If a check in it fails, the test functions
    // are not run, so they can rely on the sign-in and the window.
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        QVERIFY(testenv::signedInTo(_platform));
        _window = std::make_unique<QStackedWidget>();
        _window->resize(1280, 720);
        _window->show();
        _navigator = std::make_unique<Navigator>(_window.get());
    }

    // Runs before each data row. The two empty lists let tests that do not care about
    // contradictions or the critic open a viewer; a test that does care registers its own reply
    // for the same path afterwards. Clearing the requests makes exact counts such as 1 or 0 hold
    // for a single row.
    void init()
    {
        _platform.clearReplies();
        _platform.clearRequests();
        _platform.replyJson("GET", documentPath + QStringLiteral("/contradictions"), 200, Json{{"items", Json::array()}});
        _platform.replyJson("GET", QStringLiteral("/api/projects/p1/critic"), 200, Json{{"items", Json::array()}});
    }

    // Runs after each row, a failed one included. It closes whatever dialogs are visible, so a
    // confirmation left open goes too, and waits for the viewer to vanish: open() finds its dialog
    // by name and could otherwise pick up the one from the row before.
    void cleanup()
    {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible())
                dialog->done(QDialog::Rejected);
        QTRY_VERIFY(!testui::shownDialog(QStringLiteral("document")));
        // The hook installed by contradictionsAndCritic captures a local variable by reference, so
        // it must not stay for the viewers of later tests.
        DocumentViewerDialog::hooks().criticChip.remove();
    }

    // An empty gateStatus means that no gate is passed, and an empty signing that the document
    // carries no signing block. Each row streams its values in the order of the columns.
    void actionsFollowTheDocument_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("gateStatus");
        QTest::addColumn<bool>("canApprove");
        QTest::addColumn<bool>("canEdit");
        QTest::addColumn<QString>("signing");
        QTest::addColumn<QStringList>("actions");
        QTest::newRow("draft for an editor who approves") << "brd" << "draft" << "" << true << true << "" << QStringList{"edit", "approve"};
        QTest::newRow("draft, no rights") << "brd" << "draft" << "" << false << false << "" << QStringList{};
        QTest::newRow("signed shows nothing") << "brd" << "signed" << "signed" << true << true << "" << QStringList{};
        QTest::newRow("estimate shows nothing") << "estimate" << "draft" << "signed" << true << true << "" << QStringList{};
        // The signing column holds JSON text, which the test parses. Here signer "ba" turns the
        // sign button into the one for signing on the customer's behalf, hence "sign(ba)". Edit is
        // absent although canEdit is true, since the document is already approved.
        QTest::newRow("approved, gate wants signed") << "brd" << "approved" << "signed" << true << true << R"({"can_sign":true,"signer":"ba"})"
                                                     << QStringList{"to-sign", "sign(ba)"};
        // With can_sign false the hint takes the place of the sign button, while sending to
        // signature stays on offer.
        QTest::newRow("approved, cannot sign") << "brd" << "approved" << "signed" << false << true << R"({"can_sign":false,"hint":"Подписывает заказчик"})"
                                               << QStringList{"to-sign", "hint"};
        // A document already on signature offers signing with no gate, no rights and no signing
        // block, so the status alone is enough here.
        QTest::newRow("on signature") << "brd" << "pending_signature" << "" << false << false << "" << QStringList{"sign"};
        // The gate asks for approval and the document has it, so no step is left to offer even to
        // a user with both rights.
        QTest::newRow("approved, gate wants approval") << "brd" << "approved" << "approved" << true << true << "" << QStringList{};
    }

    void actionsFollowTheDocument()
    {
        QFETCH(QString, type);
        QFETCH(QString, status);
        QFETCH(QString, gateStatus);
        QFETCH(bool, canApprove);
        QFETCH(bool, canEdit);
        QFETCH(QString, signing);
        QFETCH(QStringList, actions);
        _platform.replyJson("GET", documentPath, 200,
                            record(type.toUtf8().constData(), status.toUtf8().constData(),
                                   signing.isEmpty() ? Json() : json::parse(signing.toUtf8()).value()));
        DocumentViewerOptions options;
        options.canApprove = canApprove;
        options.canEdit = canEdit;
        // Leaving the option unset is a case of its own, different from a gate whose status is an
        // empty string.
        if (!gateStatus.isEmpty())
            options.gate = gate(gateStatus.toUtf8().constData());
        DocumentViewerDialog *dialog = open(options);
        QVERIFY(dialog);
        // actionsOf() is called anew on each try, so buttons that appear a little after open()
        // returns are still counted.
        QTRY_COMPARE(actionsOf(dialog), actions);
    }

    // Approval asks first, then sets the status, tells, calls the caller back and reads again; a failure
    // is told and leaves the document as it was.
    void confirmedActions_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("done") << false;
        QTest::newRow("refused") << true;
    }

    void confirmedActions()
    {
        QFETCH(bool, fails);
        _platform.replyJson("GET", documentPath, 200, record("brd", "draft"));
        // One path answers both rows. The refusal carries its reason in "detail", and that very
        // text is expected to reach the user below.
        _platform.replyJson("POST", documentPath + QStringLiteral("/status"), fails ? 403 : 200,
                            fails ? Json{{"detail", "Нет прав"}} : Json{{"status", "approved"}});
        int changed = 0;
        DocumentViewerOptions options;
        options.canApprove = true;
        options.onChanged = [&changed] { ++changed; };
        DocumentViewerDialog *dialog = open(options);
        QVERIFY(dialog);
        QStringList told;
        connect(dialog->state(), &DocumentViewerState::message, this, [&told](const QString &text) { told << text; });
        // The baseline is taken after the first read, so the final comparison sees just what
        // approval caused: with one read so far, success gives two and a refusal leaves one.
        const int reads = _platform.requestCount("GET", documentPath);
        QTRY_VERIFY(dialog->findChild<QPushButton *>(QStringLiteral("document.approve")));
        dialog->findChild<QPushButton *>(QStringLiteral("document.approve"))->click();
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("document-confirm")));
        QDialog *confirm = testui::shownDialog(QStringLiteral("document-confirm"));
        QCOMPARE(confirm->windowTitle(), QStringLiteral("Утвердить документ?"));
        confirm->findChild<QPushButton *>(QStringLiteral("document-confirm.confirm"))->click();
        // The message comes after the server has answered, which makes it the point from which the
        // recorded POST can be inspected.
        QTRY_COMPARE(told.size(), 1);
        QVERIFY(_platform.lastRequest("POST", documentPath + QStringLiteral("/status")).json() == (Json{{"status", "approved"}}));
        QCOMPARE(told.first(), fails ? QStringLiteral("Нет прав") : QStringLiteral("Документ утверждён"));
        // The message may come before the work is over. Waiting for busy to end gives the callback
        // and the second read time to happen, or to be shown not to have happened.
        QTRY_VERIFY(!dialog->state()->busy());
        QCOMPARE(changed, fails ? 0 : 1);
        QCOMPARE(_platform.requestCount("GET", documentPath), reads + (fails ? 0 : 1));
    }

    // Open and answered contradictions are counted for an editor only; the critic is read for a main
    // document only, and its chip gets this document's summary.
    void contradictionsAndCritic_data()
    {
        // The count is the number expected on screen and in the state. For a reader it is 0
        // although the server would report two.
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("canEdit");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("critic");
        QTest::newRow("editor, main document") << "srs" << true << 2 << true;
        QTest::newRow("reader, main document") << "brd" << false << 0 << true;
        QTest::newRow("editor, other document") << "upload" << true << 2 << false;
    }

    void contradictionsAndCritic()
    {
        QFETCH(QString, type);
        QFETCH(bool, canEdit);
        QFETCH(int, count);
        QFETCH(bool, critic);
        _platform.replyJson("GET", documentPath, 200, record(type.toUtf8().constData(), "draft"));
        // Of the four items two count: "open" and "answered". "resolved" is left out, and the bare
        // number 7 checks that an entry that is not an object is passed over without upsetting the
        // count.
        _platform.replyJson("GET", documentPath + QStringLiteral("/contradictions"), 200,
                            Json{{"items", Json::array({Json{{"state", "open"}}, Json{{"state", "answered"}}, Json{{"state", "resolved"}}, 7})}});
        // The other document comes first, so taking the first item instead of matching the id
        // would give score 1 rather than 4.
        _platform.replyJson("GET", QStringLiteral("/api/projects/p1/critic"), 200,
                            Json{{"items", Json::array({Json{{"document_id", "d2"}, {"critic", {{"score", 1}}}},
                                                        Json{{"document_id", "d1"}, {"critic", {{"score", 4}}}}})},
                                 {"can_edit", false}});
        Json chipSummary;
        // The factory keeps the summary it is given and returns a plain label, so the chip's input
        // can be checked without the real chip. The label gets the given parent, which then owns
        // it.
        DocumentViewerDialog::hooks().criticChip.install([&chipSummary](const Json &summary, std::function<void()>, QWidget *parent) {
            chipSummary = summary;
            return new QLabel(QStringLiteral("Критик: 4"), parent);
        });
        DocumentViewerOptions options;
        options.canEdit = canEdit;
        DocumentViewerDialog *dialog = open(options);
        QVERIFY(dialog);
        QCOMPARE(dialog->state()->contradictions(), count);
        // A reader's viewer does not even ask: the expected count is zero requests, not merely a
        // hidden line.
        QCOMPARE(_platform.requestCount("GET", documentPath + QStringLiteral("/contradictions")), canEdit ? 1 : 0);
        QTRY_COMPARE(dialog->findChild<QLabel *>(QStringLiteral("viewerContradictionsText")) != nullptr, count > 0);
        if (count > 0)
            QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("viewerContradictionsText"))->text(),
                     QStringLiteral("Документ противоречит ответам заказчика: 2. Решите — исправить, уточнить у заказчика или оставить с пояснением."));
        QCOMPARE(_platform.requestCount("GET", QStringLiteral("/api/projects/p1/critic")), critic ? 1 : 0);
        QCOMPARE(dialog->state()->criticShown(), critic);
        if (critic) {
            // The chip gets the inner "critic" object, without the item around it that names the
            // document.
            QVERIFY(chipSummary == (Json{{"score", 4}}));
            QVERIFY(!dialog->state()->criticMayEdit());
        }
    }

    // The section the path names is boxed, lit for a while and lit again by every reload.
    void theAskedForSectionIsLit()
    {
        _platform.replyJson("GET", documentPath, 200, record("brd", "draft"));
        DocumentViewerOptions options;
        // The parent picks the second "Роли"; the one under "Экраны" has the same heading and
        // comes earlier in the text.
        options.section = QStringLiteral("Требования > Роли");
        DocumentViewerDialog *dialog = open(options);
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->targetBox());
        // Counted from 0 with the introduction as its own part: introduction 0, Экраны 1, its Роли
        // 2, Требования 3, its Роли 4.
        QCOMPARE(dialog->state()->target(), 4);
        QVERIFY(dialog->targetBox()->findChild<MarkdownView *>());
        // The text before the section, the section, the text after it.
        QCOMPARE(dialog->body()->widget()->findChildren<MarkdownView *>().size(), 3);
        QVERIFY(dialog->state()->highlight());
        QVERIFY(dialog->highlightTimerRunning());
        // Ends the light by hand, so the test need not wait for the timer. The state is then dark,
        // and the light seen after load() can come only from the reload.
        dialog->state()->endHighlight();
        QVERIFY(!dialog->state()->highlight());
        QVERIFY(testenv::awaitVoid(dialog->state()->load()));
        QVERIFY(dialog->state()->highlight());
        QVERIFY(dialog->highlightTimerRunning());
        testshots::shoot(dialog, QStringLiteral("document-viewer-section"));
    }

    // A document of ten thousand sections (1 MB) is shown in as few views as one of thirty: the UI
    // thread lays out only what is on screen.
    void aLongDocumentIsFewViews_data()
    {
        // Views depend on the section asked for and not on the length. None asked for gives 1; one
        // in the middle gives 3, for the text before, the section and the text after; the last one
        // gives 2, as nothing follows it.
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("section");
        QTest::addColumn<int>("views");
        QTest::newRow("30 sections") << 30 << QString() << 1;
        QTest::newRow("10,000 sections") << 10000 << QString() << 1;
        QTest::newRow("10,000 sections, one asked for") << 10000 << QStringLiteral("Раздел 5000") << 3;
        QTest::newRow("the last one asked for") << 30 << QStringLiteral("Раздел 29") << 2;
    }
    void aLongDocumentIsFewViews()
    {
        QFETCH(int, count);
        QFETCH(QString, section);
        QFETCH(int, views);
        QString text;
        // Numbering starts at 0, so the last of 30 sections is "Раздел 29". A single arg() fills
        // both %1 places, in the heading and in the body.
        for (int i = 0; i < count; ++i)
            text += QStringLiteral("# Раздел %1\nТекст раздела %1: требования, роли и сроки, описанные подробно, чтобы набрать объём.\n").arg(i);
        _platform.replyJson("GET", documentPath, 200, record("brd", "draft", Json(), text.toUtf8().constData()));
        DocumentViewerOptions options;
        options.section = section;
        DocumentViewerDialog *dialog = open(options);
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->body());
        QCOMPARE(dialog->body()->widget()->findChildren<MarkdownView *>().size(), views);
        QCOMPARE(bool(dialog->targetBox()), !section.isEmpty());
    }

    void blankAndFailedReads()
    {
        // Spaces and a line break count as blank, so the notice appears although the text is not
        // an empty string.
        _platform.replyJson("GET", documentPath, 200, record("brd", "draft", Json(), "  \n"));
        DocumentViewerDialog *dialog = open({});
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->findChild<QLabel *>(QStringLiteral("viewerEmpty")));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("viewerEmpty"))->text(), QStringLiteral("Документ пока пустой."));
        // Replaces the reply for the same path while the dialog stays open, so the failure meets a
        // viewer that has already shown a document.
        _platform.replyJson("GET", documentPath, 500, Json{{"detail", "Сервер упал"}});
        QVERIFY(testenv::awaitVoid(dialog->state()->load()));
        QTRY_VERIFY(dialog->findChild<QLabel *>(QStringLiteral("viewerError")));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("viewerError"))->text(), QStringLiteral("Сервер упал"));
        // The header keeps the document last read.
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("viewerTitle"))->text(), QStringLiteral("Требования к системе"));
    }

    // The dialog takes its size from the window it opens over: at both sides of the 1100 px line.
    void theDialogInBothThemes_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("1100") << 1100;
        QTest::newRow("1101") << 1101;
    }

    void theDialogInBothThemes()
    {
        QFETCH(int, width);
        // Resized before open(), because the dialog is measured against the window as it opens.
        _window->resize(width, 720);
        // Together with the "signed" gate this is the case that offers both sending to signature
        // and signing for the customer. With the contradictions line added, the layout is checked
        // with a well-filled dialog.
        _platform.replyJson("GET", documentPath, 200, record("brd", "approved", Json{{"can_sign", true}, {"signer", "ba"}}));
        _platform.replyJson("GET", documentPath + QStringLiteral("/contradictions"), 200, Json{{"items", Json::array({Json{{"state", "open"}}})}});
        DocumentViewerOptions options;
        options.canEdit = true;
        options.canApprove = true;
        options.gate = gate("signed");
        DocumentViewerDialog *dialog = open(options);
        QVERIFY(dialog);
        // Waits for the contradictions line, so that the layout check and the screenshot include
        // it.
        QTRY_VERIFY(dialog->findChild<QLabel *>(QStringLiteral("viewerContradictionsText")));
        LAYOUT_CHECK(dialog, dialog->size(), QStringLiteral("document viewer at ") + QString::number(width));
        testshots::shoot(dialog, QStringLiteral("document-viewer-") + QString::number(width));
        // The window is shared by all tests, so it goes back to the size initTestCase() gave it.
        _window->resize(1280, 720);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its generated meta-object code has to be
// included here, after the class.
TRELK_TEST_MAIN(TestDocumentViewer)
#include "test_document_viewer.moc"
