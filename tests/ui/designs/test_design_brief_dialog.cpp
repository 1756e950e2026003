/*
 * Walks the design brief dialog through its steps as a user would, with FakePlatform as the server
 * and fakes for picking a picture, asking its kind and making a proposal. A test registers its
 * replies first, calls open(), waits with loaded(), then works the widgets by object name and
 * checks both the dialog's state and the requests that arrived. open() runs the dialog as a
 * detached coroutine that leaves its outcome in _result, so a test that saves waits for that value
 * before it looks at the PUT body. init() and cleanup() give each test a new platform, window and
 * navigator.
 */
#include "core/app_settings.h"
#include "core/detached.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"
#include "ui/designs/design_brief_dialog.h"

#include "endpoint_table.h"
#include "fake_platform.h"
#include "layout_check.h"
#include "queued_run.h"
#include "screenshots.h"
#include "shown_widgets.h"
#include "test_env.h"
#include "test_files.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

using testenv::jsonLine;

// Inside a single-quoted value, a real quote has to be written as an escaped one, as in the Comic
// Neue font stack further down.
Json briefJson(const char *text) { return Json::parse(jsonLine(text).toStdString()); }

// Reading and saving the brief share this path and differ in the method.
const QString briefPath = QStringLiteral("/api/projects/p1/design-brief");

} // namespace

class TestDesignBriefDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<FakePlatform> _platform;
    // Declared before the navigator that is built on it. Members are destroyed in reverse order,
    // so the navigator goes first, the same order that cleanup() follows.
    std::unique_ptr<QStackedWidget> _window;
    std::unique_ptr<Navigator> _navigator;
    QTemporaryDir _tmp;
    int _proposals = 0;
    int _kindAsked = 0;
    // What the fake proposal service returns next; a test may change it between two clicks.
    Json _proposal = Json::object();
    // Empty while the dialog is open, then the value that showDesignBrief returned.
    std::optional<bool> _result;

    static Project project()
    {
        Project project;
        project.id = QStringLiteral("p1");
        project.name = QStringLiteral("Кофейня");
        return project;
    }
    // Set before open(): true lets the real kind dialog appear, false counts the question and
    // answers it as cancelled.
    bool _realKindDialog = false;
    // The user's typing while "Думаю…" runs.
    std::function<void()> _whileProposing;

    // Starts the dialog with the fake services and returns it, or null if none is shown.
    // components are the project's other components, from which a shared brief can be chosen.
    // Replies for the first read must be registered before the call.
    BriefDialog *open(const QList<Json> &components = {})
    {
        BriefDialogState::Services services;
        // Answers with this path whether or not the file exists; the test that really uploads a
        // picture creates it first.
        services.picture = [this](bool) -> QCoro::Task<std::optional<QString>> { co_return _tmp.filePath("pick.png"); };
        services.askKind = [this](QString) -> QCoro::Task<std::optional<RefChoice>> {
            ++_kindAsked;
            co_return std::nullopt;
        };
        services.propose = [this](Project, QString, Json, QString) -> QCoro::Task<Json> {
            ++_proposals;
            // Runs inside the proposal, before its result is returned, so whatever it types counts
            // as typed while the dialog is waiting.
            if (_whileProposing)
                _whileProposing();
            co_return _proposal;
        };
        // The folder for downloaded pictures lies one level below _tmp, which lets a test see
        // whether a file name has climbed out of it.
        services.thumbsDir = _tmp.filePath("trelk-design-refs");
        // Replaces the counting fake set above, so _kindAsked stays 0 in this mode.
        if (_realKindDialog) {
            Navigator *navigator = _navigator.get();
            services.askKind = [navigator](QString path) { return showRefKind(navigator, path); };
        }
        // Cleared here and not in init(), so a value from an earlier dialog cannot pass for the
        // outcome of this one.
        _result.reset();
        // The lambda has no captures on purpose: the closure is a temporary that is gone after
        // this statement, while the coroutine lives on until the dialog closes. Parameters are
        // copied into the coroutine's frame and stay valid.
        runDetached([](TestDesignBriefDialog *test, Navigator *navigator, QList<Json> others, BriefDialogState::Services given) -> QCoro::Task<void> {
            auto showing = showDesignBrief(navigator, QStringLiteral("web"), QStringLiteral("Сайт"), others, project(), given);
            const bool saved = co_await std::move(showing);
            test->_result = saved;
        }(this, _navigator.get(), components, services),
                    "the brief dialog");
        // Looked up without waiting, so showDesignBrief has to show the dialog before it first
        // suspends.
        auto *dialog = qobject_cast<BriefDialog *>(testui::shownDialog(QStringLiteral("design-brief")));
        return dialog;
    }
    static QString position(QWidget *dialog) { return dialog->findChild<QLabel *>(QStringLiteral("design-brief.position"))->text(); }
    static QPushButton *button(QWidget *dialog, const char *name) { return dialog->findChild<QPushButton *>(QString::fromLatin1(name)); }
    // findChild, as used by button(), also finds hidden widgets, so whether a control is on the
    // current step has to be asked here.
    static bool shown(QWidget *dialog, const char *name) { return testui::shownChild<QWidget>(dialog, QString::fromLatin1(name)) != nullptr; }
    // Loading also ends when the read fails, so this says nothing about success; tests that care
    // look at error().
    static void loaded(BriefDialog *dialog) { QTRY_VERIFY(!dialog->state()->loading()); }

private Q_SLOTS:
    void initTestCase()
    {
        // Comes before the sign-in in init(), so settings are not written to the real user's
        // folders.
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
    }
    void init()
    {
        _platform = std::make_unique<FakePlatform>();
        QVERIFY(testenv::signedInTo(*_platform));
        // app has a brief of its own and admin has none. That difference decides which of them the
        // "same as" picker offers.
        _platform->replyJson("GET", "/api/projects/p1/design-briefs", 200,
                             briefJson("{'items':[{'component_id':'app','has_design':true,'tokens':{'color':{'primary':'#AA5500'}},"
                                       "'description':'Тёплый и уверенный','refs':2,'status':'approved'},{'component_id':'admin','has_design':false}]}"));
        _platform->replyJson("PUT", briefPath, 200, Json::object());
        _window = std::make_unique<QStackedWidget>();
        _navigator = std::make_unique<Navigator>(_window.get());
        _window->resize(layoutcheck::windowSize);
        _window->show();
        // _proposal is not reset; a test that expects a proposal sets its own.
        _proposals = 0;
        _kindAsked = 0;
        _realKindDialog = false;
        _whileProposing = nullptr;
    }
    void cleanup()
    {
        // Tests that do not save leave the dialog open. It is rejected and waited for, so that it
        // is closed before the navigator, the window and the platform under it are destroyed.
        if (QDialog *dialog = testui::shownDialog(QStringLiteral("design-brief")))
            dialog->reject();
        QTRY_VERIFY(!testui::shownDialog(QStringLiteral("design-brief")));
        _navigator.reset();
        _window.reset();
        _platform.reset();
    }

    // A shared brief: two steps, its own texts not shown, only the reuse and the review flag sent.
    void aSharedBrief()
    {
        // The brief read has a description next to same_as. The field must stay empty, and the
        // text must not come back in the saved body.
        _platform->replyJson("GET", briefPath, 200, briefJson("{'same_as':'app','description':'своё','client_review':true}"));
        BriefDialog *dialog = open({briefJson("{'id':'app','name':'Приложение'}"), briefJson("{'id':'admin','name':'Админка'}")});
        QVERIFY(dialog);
        loaded(dialog);
        QCOMPARE(position(dialog), QStringLiteral("1 / 2 · Словами"));
        QVERIFY(dialog->findChild<QPlainTextEdit *>("design-brief.description")->toPlainText().isEmpty());
        auto *picker = dialog->findChild<QComboBox *>("design-brief.same-as");
        QCOMPARE(picker->currentText(), QStringLiteral("Как у компонента «Приложение»"));
        // Two entries: an own brief, and app. admin is left out because its has_design is false.
        QCOMPARE(picker->count(), 2); // a component without a brief of its own is not offered
        QVERIFY(!shown(dialog, "design-brief.description"));
        QVERIFY(!shown(dialog, "design-brief.propose"));
        LAYOUT_CHECK(dialog, dialog->size(), "the brief dialog, a shared brief");
        testshots::shoot(dialog, "design-brief-shared");

        button(dialog, "design-brief.next")->click();
        QCOMPARE(position(dialog), QStringLiteral("2 / 2 · Итог"));
        QVERIFY(button(dialog, "design-brief.save")->isEnabled());
        button(dialog, "design-brief.save")->click();
        QTRY_VERIFY(_result.has_value());
        QCOMPARE(*_result, true);
        // The whole body is compared, so a description or a token set sent along would fail here,
        // as would another key order.
        QCOMPARE(QString::fromUtf8(json::dump(_platform->lastRequest("PUT", briefPath).json())), jsonLine("{'same_as':'app','client_review':true}"));
    }

    // Back to an own brief: four steps; a component without a brief of its own cannot be shared.
    void switchingTheSharedBrief()
    {
        _platform->replyJson("GET", briefPath, 200, briefJson("{'same_as':'admin'}"));
        BriefDialog *dialog = open({briefJson("{'id':'app','name':'Приложение'}"), briefJson("{'id':'admin','name':'Админка'}")});
        loaded(dialog);
        auto *picker = dialog->findChild<QComboBox *>("design-brief.same-as");
        // A stored choice that is no longer valid is still shown, with the reason in its text, and
        // saving stays off until another one is made.
        QCOMPARE(picker->currentText(), QStringLiteral("Как у компонента «Админка» — своего брифа у него нет"));
        QVERIFY(shown(dialog, "design-brief.shared-missing"));
        button(dialog, "design-brief.next")->click();
        QVERIFY(!button(dialog, "design-brief.save")->isEnabled());
        button(dialog, "design-brief.back")->click();

        // Emitted by hand because a combo box sends activated for a choice by the user and not
        // when the index is set from code. Item 0 is the own brief.
        Q_EMIT picker->activated(0);
        QCOMPARE(dialog->state()->editor().sameAs(), QString());
        QCOMPARE(position(dialog), QStringLiteral("1 / 4 · Словами"));
        QVERIFY(shown(dialog, "design-brief.description"));
        QVERIFY(shown(dialog, "design-brief.propose"));
        // The component left is no longer offered; the one with a brief is.
        QCOMPARE(picker->count(), 2);
        QCOMPARE(picker->itemData(1).toString(), QStringLiteral("app"));
    }

    // No references, a new brief saved unchanged: the empty list, the summary line, the token set of the defaults.
    void aNewBriefWithoutReferences()
    {
        // A 404 means that there is no brief yet, so the dialog opens with the defaults and
        // reports no error.
        _platform->replyJson("GET", briefPath, 404, briefJson("{'message':'нет брифа'}"));
        BriefDialog *dialog = open();
        loaded(dialog);
        QVERIFY(dialog->state()->error().isEmpty());
        // open() was given no other components, so there is nothing to share with and the picker
        // is hidden.
        QVERIFY(!shown(dialog, "design-brief.same-as"));
        button(dialog, "design-brief.next")->click();
        QCOMPARE(position(dialog), QStringLiteral("2 / 4 · Примеры"));
        QVERIFY(shown(dialog, "design-brief.no-refs"));
        LAYOUT_CHECK(dialog, dialog->size(), "the brief dialog, examples");
        button(dialog, "design-brief.next")->click();
        LAYOUT_CHECK(dialog, dialog->size(), "the brief dialog, palette");
        testshots::shoot(dialog, "design-brief-palette");
        button(dialog, "design-brief.next")->click();
        QCOMPARE(position(dialog), QStringLiteral("4 / 4 · Итог"));
        QCOMPARE(dialog->findChild<QLabel *>("design-brief.summary")->text(), QStringLiteral("Примеров: 0. Тема: светлая. "));
        LAYOUT_CHECK(dialog, dialog->size(), "the brief dialog, summary");
        testshots::shoot(dialog, "design-brief-summary");
        button(dialog, "design-brief.save")->click();
        QTRY_VERIFY(_result.has_value());
        const Json body = _platform->lastRequest("PUT", briefPath).json();
        // An untouched radius of 10 is written as the three sizes 6, 10 and 16.
        QCOMPARE(QString::fromUtf8(json::dump(body["tokens"]["radius"])), jsonLine("{'sm':6,'md':10,'lg':16}"));
        // An own brief sends same_as and description even when they are empty, unlike a shared
        // one, which sends two keys in all.
        QCOMPARE(QString::fromUtf8(json::dump(body["same_as"])), QStringLiteral("\"\""));
        QCOMPARE(QString::fromUtf8(json::dump(body["description"])), QStringLiteral("\"\""));
    }

    // What the editor has no control for: a font stack outside the list stays chosen at the end of its
    // picker, a theme other than light and dark selects no segment; both are saved as read.
    void tokensTheEditorCannotShow()
    {
        const QString comic = QStringLiteral("\"Comic Neue\", cursive");
        _platform->replyJson("GET", briefPath, 200, briefJson("{'tokens':{'font':{'heading':'\\\"Comic Neue\\\", cursive'},'theme':'sepia'}}"));
        BriefDialog *dialog = open();
        loaded(dialog);
        button(dialog, "design-brief.next")->click();
        button(dialog, "design-brief.next")->click();
        QCOMPARE(position(dialog), QStringLiteral("3 / 4 · Палитра и шрифты"));
        auto *heading = dialog->findChild<QComboBox *>("design-brief.font.heading");
        auto *body = dialog->findChild<QComboBox *>("design-brief.font.body");
        // The 7 stacks of the table and the stored one, which therefore sits at index 7. The body
        // picker next to it keeps 7 items, so the extra item belongs to one picker alone.
        QCOMPARE(heading->count(), 8);
        QCOMPARE(heading->currentIndex(), 7);
        QCOMPARE(heading->currentData().toString(), comic);
        QCOMPARE(body->count(), 7);
        QCOMPARE(body->currentIndex(), 0);
        QVERIFY(!button(dialog, "design-brief.theme.light")->isChecked());
        QVERIFY(!button(dialog, "design-brief.theme.dark")->isChecked());
        // Emitting the signal does not move the combo box itself. The new current text therefore
        // shows that the dialog took the choice and refreshed the picker from its state.
        Q_EMIT body->activated(4);
        QCOMPARE(body->currentText(), QStringLiteral("PT Sans — строгий"));
        QCOMPARE(heading->currentIndex(), 7);
        LAYOUT_CHECK(dialog, dialog->size(), "the brief dialog, an unknown font");

        button(dialog, "design-brief.next")->click();
        button(dialog, "design-brief.save")->click();
        QTRY_VERIFY(_result.has_value());
        const Json tokens = _platform->lastRequest("PUT", briefPath).json()["tokens"];
        QCOMPARE(json::toQString(tokens["font"]["heading"]), comic);
        QCOMPARE(json::toQString(tokens["font"]["body"]), QStringLiteral("\"PT Sans\", system-ui, sans-serif"));
        QCOMPARE(json::toQString(tokens["theme"]), QStringLiteral("sepia"));
    }

    // A brief that cannot be read is never overwritten with the defaults; "Повторить" reads it again.
    void aBriefThatCannotBeRead()
    {
        // The first read gets the 500; the reply registered after it serves the retry.
        _platform->replyOnce("GET", briefPath, FakeReply::json(500, briefJson("{'message':'сервер занят'}")));
        _platform->replyJson("GET", briefPath, 200, briefJson("{'description':'Тёплый','brief_md':'## Аудитория'}"));
        BriefDialog *dialog = open();
        loaded(dialog);
        QCOMPARE(dialog->state()->error(), QStringLiteral("сервер занят"));
        QVERIFY(shown(dialog, "design-brief.retry"));
        QVERIFY(!dialog->state()->canSave());
        // Typed before the retry: kept; the field left alone takes what was read.
        auto *description = dialog->findChild<QPlainTextEdit *>("design-brief.description");
        // Setting the text from code emits textChanged just as typing does, so the dialog takes it
        // for the user's own words.
        description->setPlainText(QStringLiteral("Моё описание"));
        button(dialog, "design-brief.retry")->click();
        // The brief text was left alone and so takes the value read. Waiting for it shows that the
        // second read has been applied before the typed description is checked.
        QTRY_COMPARE(dialog->findChild<QPlainTextEdit *>("design-brief.brief-md")->toPlainText(), QStringLiteral("## Аудитория"));
        QCOMPARE(description->toPlainText(), QStringLiteral("Моё описание"));
        QCOMPARE(dialog->state()->editor().description(), QStringLiteral("Моё описание"));
        QVERIFY(!shown(dialog, "design-brief.retry"));
        QVERIFY(dialog->state()->canSave());
    }

    // "Сгенерировать ИИ" with nothing to go on asks nothing.
    void nothingToProposeFrom()
    {
        // Material made of blanks counts as none, and there is no description and no reference
        // either.
        _platform->replyJson("GET", briefPath, 200, briefJson("{'material':'  '}"));
        BriefDialog *dialog = open();
        loaded(dialog);
        button(dialog, "design-brief.propose")->click();
        QCOMPARE(dialog->state()->error(),
                 QStringLiteral("В проекте пока нет материалов, а описания и примеров нет — ИИ не из чего составить бриф"));
        // Lets queued work run first, so a proposal started late would still be counted.
        testenv::queuedRun();
        QCOMPARE(_proposals, 0);
    }

    // A proposal for an empty description fills it, takes the brief text and applies the first of three palettes.
    void aProposal()
    {
        _platform->replyJson("GET", briefPath, 200, briefJson("{'material':'Кофейня у дома.','brief_md':'моё'}"));
        // Four entries, three of them palettes: the number 7 is dropped, the one without a name
        // stays, and the note below therefore says 3. The blanks around the description are
        // trimmed when it is filled in.
        _proposal = briefJson("{'description':' Тёплый и спокойный ','brief_md':'## Аудитория','palettes':["
                              "{'name':'Кофе','tokens':{'color':{'primary':'#6F4E37'}}},{'tokens':{}},{'name':'Мята','tokens':{}},7]}");
        BriefDialog *dialog = open();
        loaded(dialog);
        button(dialog, "design-brief.propose")->click();
        QTRY_VERIFY(!dialog->state()->editor().proposing());
        QCOMPARE(_proposals, 1);
        QCOMPARE(dialog->findChild<QPlainTextEdit *>("design-brief.description")->toPlainText(), QStringLiteral("Тёплый и спокойный"));
        QCOMPARE(dialog->findChild<QPlainTextEdit *>("design-brief.brief-md")->toPlainText(), QStringLiteral("## Аудитория"));
        QCOMPARE(dialog->state()->editor().proposeNote(), QStringLiteral("Описание составлено по материалам проекта — поправьте его. Бриф и палитры (3) — на шаге «Палитра и шрифты»."));
        // The colour comes from the first palette, applied without a click.
        QCOMPARE(dialog->state()->editor().tokens().colors["primary"], QStringLiteral("#6F4E37"));
        LAYOUT_CHECK(dialog, dialog->size(), "the brief dialog after a proposal");
        testshots::shoot(dialog, "design-brief-words");

        // Typed words stay; the brief text is replaced.
        auto *description = dialog->findChild<QPlainTextEdit *>("design-brief.description");
        description->setPlainText(QStringLiteral("Моё описание"));
        _proposal = briefJson("{'description':'другое','brief_md':'## Новое'}");
        button(dialog, "design-brief.propose")->click();
        // The count is awaited first. The dialog is idle from the previous proposal, and that idle
        // state could otherwise be taken for the end of this one.
        QTRY_COMPARE(_proposals, 2);
        QTRY_VERIFY(!dialog->state()->editor().proposing());
        QCOMPARE(description->toPlainText(), QStringLiteral("Моё описание"));
        // Without palettes the count is 0, and the sentence about the description is missing
        // because the typed one was kept.
        QCOMPARE(dialog->state()->editor().proposeNote(), QStringLiteral("Бриф и палитры (0) — на шаге «Палитра и шрифты»."));

        // A brief text and a colour typed while the proposal is being made stay.
        auto *briefMd = dialog->findChild<QPlainTextEdit *>("design-brief.brief-md");
        _proposal = briefJson("{'brief_md':'## Третье','palettes':[{'tokens':{'color':{'primary':'#112233'}}}]}");
        // The brief text and the colour change after the request has started. Both have to win
        // over the proposal, although the same fields were replaced by earlier proposals when
        // nobody touched them meanwhile.
        _whileProposing = [&] {
            briefMd->setPlainText(QStringLiteral("Мой бриф"));
            dialog->state()->editor().setColor(QStringLiteral("primary"), QStringLiteral("#445566"));
        };
        button(dialog, "design-brief.propose")->click();
        QTRY_COMPARE(_proposals, 3);
        QTRY_VERIFY(!dialog->state()->editor().proposing());
        QCOMPARE(briefMd->toPlainText(), QStringLiteral("Мой бриф"));
        QCOMPARE(dialog->state()->editor().briefMd(), QStringLiteral("Мой бриф"));
        QCOMPARE(dialog->state()->editor().tokens().colors["primary"], QStringLiteral("#445566"));
        // The palette is still offered for choosing; it is just not applied over the colour picked
        // by hand.
        QCOMPARE(dialog->state()->editor().palettes().size(), 1);
    }

    // A cancelled kind dialog uploads nothing; pictures already kept are not fetched again and stay in their folder.
    void referencesAndPictures()
    {
        const QString thumbs = _tmp.filePath("trelk-design-refs");
        QVERIFY(QDir().mkpath(thumbs));
        QImage kept(60, 40, QImage::Format_RGB32);
        kept.fill(Qt::darkYellow);
        // A kept picture is named by the reference's id, a dash and its file name: r1 and a.png
        // give r1-a.png.
        QVERIFY(kept.save(thumbs + "/r1-a.png"));
        // The second id contains a path separator, and the third entry is no object and is
        // skipped, which leaves two references.
        _platform->replyJson("GET", briefPath, 200,
                             briefJson("{'refs':[{'id':'r1','file_name':'a.png','kind':'logo','note':'Логотип кофейни'},"
                                       "{'id':'../x','file_name':'b.png','kind':'example'},'не объект']}"));
        // A reply is ready although no request is expected, so the count of 0 below means that the
        // kept file was used and not that a download failed.
        _platform->reply("GET", "/api/projects/p1/design-refs/r1/file", 200, "PNG");
        // The slash in the id arrives encoded as %2F, so the id stays one segment of the path.
        _platform->reply("GET", "/api/projects/p1/design-refs/..%2Fx/file", 200, "PNG");
        BriefDialog *dialog = open();
        loaded(dialog);
        QTRY_COMPARE(dialog->state()->references().thumbs().size(), 2);
        QCOMPARE(_platform->requestCount("GET", "/api/projects/p1/design-refs/r1/file"), 0);
        // The kept picture is shown; the downloaded bytes that are no picture keep the placeholder.
        QCOMPARE(dialog->state()->references().pictures().keys(), QStringList{"r1"});
        // 60 by 40 is a ratio of 1.5 and 408 by 240 is 1.7, so the picture is fitted to a fixed
        // size and not scaled evenly.
        QCOMPARE(dialog->state()->references().pictures().value("r1").size(), QSize(408, 240));
        const QString second = dialog->state()->references().thumbs().value("../x");
        QCOMPARE(QFileInfo(second).absolutePath(), QFileInfo(thumbs).absoluteFilePath());
        // The slash becomes an underscore, so "../x" and b.png give .._x-b.png inside the folder.
        // Left as it was, the name would lead one level up to x-b.png in _tmp, which the next
        // check rules out.
        QCOMPARE(QFileInfo(second).fileName(), QStringLiteral(".._x-b.png"));
        QVERIFY(!QFileInfo::exists(_tmp.filePath("x-b.png")));

        button(dialog, "design-brief.next")->click();
        QVERIFY(!shown(dialog, "design-brief.no-refs"));
        QTRY_COMPARE(dialog->findChildren<QFrame *>("design-brief.ref").size(), 2);
        LAYOUT_CHECK(dialog, dialog->size(), "the brief dialog with references");
        testshots::shoot(dialog, "design-brief-examples");
        button(dialog, "design-brief.ref.file")->click();
        // The fake answers that the question was cancelled. Queued work then gets its turn, so
        // that an upload started late would be seen.
        QTRY_COMPARE(_kindAsked, 1);
        testenv::queuedRun();
        QCOMPARE(_platform->requestCount("POST", "/api/projects/p1/design-refs"), 0);
        QVERIFY(!dialog->state()->busy());
    }

    // A picture with its kind and note goes up as a form, and the brief is read again.
    void addingAReference()
    {
        _realKindDialog = true;
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        // The path that the fake picture service returns, so this file is the one uploaded.
        QVERIFY(picture.save(_tmp.filePath("pick.png")));
        _platform->replyJson("GET", briefPath, 200, Json::object());
        _platform->replyJson("POST", "/api/projects/p1/design-refs", 200, briefJson("{'id':'r7'}"));
        BriefDialog *dialog = open();
        loaded(dialog);
        button(dialog, "design-brief.next")->click();
        button(dialog, "design-brief.ref.file")->click();
        QDialog *kind = nullptr;
        // The assignment is repeated on each try until the dialog is there, and its value is the
        // condition.
        QTRY_VERIFY((kind = testui::shownDialog(QStringLiteral("design-ref-kind"))));
        LAYOUT_CHECK(kind, kind->size(), "the picture's kind dialog");
        testshots::shoot(kind, "design-ref-kind");
        kind->findChild<QPushButton *>("design-ref-kind.logo")->click();
        // The blanks and the line break around the note must be gone from the uploaded field.
        kind->findChild<QPlainTextEdit *>("design-ref-kind.note")->setPlainText(QStringLiteral("  крупные фото \n"));
        kind->findChild<QPushButton *>("design-ref-kind.add")->click();
        QVERIFY(_platform->waitForRequests("POST", "/api/projects/p1/design-refs", 1));
        QMap<QString, QString> fields;
        QString fileName;
        for (const endpoint::FormPart &part : endpoint::parseMultipart(_platform->lastRequest("POST", "/api/projects/p1/design-refs"))) {
            // A part with a file name is the picture; the others are plain form fields.
            if (part.fileName.isEmpty())
                fields.insert(part.name, QString::fromUtf8(part.content));
            else
                fileName = part.fileName;
        }
        QCOMPARE(fields.value("component_id"), QStringLiteral("web"));
        QCOMPARE(fields.value("kind"), QStringLiteral("logo"));
        QCOMPARE(fields.value("note"), QStringLiteral("крупные фото"));
        QCOMPARE(fileName, QStringLiteral("pick.png"));
        // One read when the dialog opened and one after the upload.
        QTRY_COMPARE(_platform->requestCount("GET", briefPath), 2);
        // Waits for the second read to be finished, so cleanup() does not close the dialog in the
        // middle of it.
        QTRY_VERIFY(!dialog->state()->busy());
    }
};

TRELK_TEST_MAIN(TestDesignBriefDialog)
#include "test_design_brief_dialog.moc"
