// The promotion tab against the fake platform and the stand-in agent: no versions, no folder, the
// next variant number past files left behind, the brief and note dialogs, a rework without "meta",
// opening here and after a clean-up, a cut download, long notes, a build under way, a burst of
// reload requests and the layout in both themes.
#include "core/app_settings.h"
#include "fake_agent_scenario.h"
#include "fake_platform.h"
#include "hostile_files.h"
#include "layout_check.h"
#include "screenshots.h"
#include "services/admin/promo_service.h"
#include "services/agents/shell_env.h"
#include "shown_widgets.h"
#include "queued_run.h"
#include "test_env.h"
#include "test_files.h"
#include "ui/admin/promo_brief_dialog.h"
#include "ui/admin/promo_screen.h"
#include "ui/admin/promo_screen_state.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"

#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Scenario step that prints a closing result with is_error false. The rework test places it after
// the step that writes the file, so the run ends as a success.
const char *const agentDone = "out {'type':'result','is_error':false}";

// Puts a program that does nothing and exits 0 into `folder`, so a search through PATH finds that
// name. setPermissions sets exactly the given bits, which leaves the script executable but no
// longer writable by its owner.
void standIn(const QString &folder, const QString &name)
{
    const QString path = QDir(folder).filePath(name);
    testfiles::writeFile(path, "#!/bin/sh\nexit 0\n");
    QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
}

// One artifact record as the platform would list it. The id is built from kind and number, so
// variant("pdf", 1) has the id "apdf1", the one the download addresses below use. The size of 2048
// is what appears as "2.0 КБ" in a variant's line.
Json variant(const QString &kind, int number, Json extra = Json::object())
{
    Json record{{"id", QStringLiteral("a%1%2").arg(kind).arg(number).toStdString()},
                {"kind", PromoScreenState::artifactKind(kind).toStdString()},
                {"variant", number},
                {"title", kind == QLatin1String("pdf") ? "Презентация-инструкция" : "Видео: обучающее, 16:9"},
                {"size", 2048}};
    // `extra` goes in last and so wins over the defaults: Json{{"id", "cut"}, {"size", 100}}
    // replaces both the built id and 2048, while a new key such as "note" is added.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        record[it.key()] = it.value();
    return record;
}

} // namespace

// Each test gets a fresh window and navigator from init(), describes its project with
// newProject(), puts files on disk if it needs them, and only then calls shown(), because the
// screen scans the folder as it loads. Buttons are then pressed by object name and the outcome is
// read from the state, the widgets, the recorded requests or `_opened`. The platform, the settings
// and the temporary folders are shared by all tests, which is why every project has its own id.
class TestPromoScreen : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    // Holds the project folders, the agent's scenario and received.txt for the whole run.
    QTemporaryDir _tmp;
    QTemporaryDir _bin;
    AppSettings *_settings = nullptr;
    // Taken when the object is constructed, before initTestCase() changes PATH, so that
    // cleanupTestCase() can put it back.
    QByteArray _path = qgetenv("PATH");
    // Declared before the navigator, which holds a raw pointer to it: members are destroyed in
    // reverse order, so the navigator goes first, as it does in cleanup().
    std::unique_ptr<QStackedWidget> _window;
    std::unique_ptr<Navigator> _navigator;
    // Paths the screen asked to open. The replaced `open` dialog appends here, so a test can check
    // the path without any viewer starting.
    QStringList _opened;
    // Never reset between tests: the ids run pp1, pp2 and so on, and no project meets the folder
    // or the replies of an earlier one.
    int _count = 0;

    // The rework test reads this file to see that the note reached the agent.
    QString received() const { return _tmp.filePath("received.txt"); }

    // A project of its own, with a folder or none, whose version v1 "1.2" holds `artifacts`.
    Project newProject(bool folder, const Json &artifacts, bool versions = true)
    {
        Project project;
        project.id = QStringLiteral("pp%1").arg(++_count);
        project.name = QStringLiteral("Магазин");
        const QString dir = _tmp.filePath(project.id);
        // The directory is made even when `folder` is false; what differs then is the setting,
        // which stays an empty string.
        QDir().mkpath(dir);
        (void)testenv::awaitVoid(_settings->setSyncDir(project.id, folder ? dir : QString()));
        const QString base = QStringLiteral("/api/projects/") + project.id;
        Json list = Json::array();
        if (versions)
            list.push_back(Json{{"id", "v1"}, {"label", "1.2"}, {"artifacts", artifacts}});
        // With `versions` false the list is an empty array and not an absent key, so `artifacts`
        // is ignored.
        _platform.replyJson("GET", base + "/artifacts", 200, Json{{"versions", list}});
        // The template carries placeholders for the output, the brief and the rework note.
        _platform.replyJson("GET", base + "/promo/task", 200, Json{{"prompt", "Сделай {{output}}: {{brief}} {{refine}}"}, {"material", "# М"}});
        // The answer to an upload is fixed at variant 2, which fits a project whose platform list
        // ends at variant 1.
        _platform.replyJson("POST", base + "/artifact-versions/v1/files", 200, Json{{"id", "new"}, {"variant", 2}});
        return project;
    }
    // Only builds the path, for example <tmp>/pp3/.trelk/promo/1.2/pdf; callers create the folder
    // themselves. The "1.2" has to match the label given in newProject().
    QString kindDir(const Project &project, const QString &kind) const
    {
        return _tmp.filePath(project.id + QStringLiteral("/.trelk/promo/1.2/") + kind);
    }

    // Builds the screen, puts it in front and returns once its first load is over. The stacked
    // widget takes ownership, so the pointer is good until cleanup() drops the window.
    PromoScreen *shown(const Project &project)
    {
        auto *screen = new PromoScreen(project, _navigator.get());
        PromoScreenState::Dialogs dialogs = promoDialogs(_navigator.get());
        // A test that later passes a fresh promoDialogs() set and presses an open button has to
        // put this recorder in again.
        dialogs.open = [this](QString path) { _opened << path; };
        screen->state()->setDialogs(dialogs);
        _window->addWidget(screen);
        _window->setCurrentWidget(screen);
        // QVERIFY leaves its function with a plain return, which does not compile where a pointer
        // is returned, hence the lambda. On a timeout the failure is recorded but shown() still
        // carries on and returns the screen. All three conditions matter: list loaded, tools known
        // and folder scanned each decide which buttons appear or are enabled.
        [&] { QVERIFY(QTest::qWaitFor([screen] { return !screen->state()->loading() && !screen->state()->tools().isEmpty() && screen->state()->scanned(); }, 20000)); }();
        // The state is ready before the widgets are redrawn from it, so queued work runs before a
        // test looks for children.
        testenv::queuedRun();
        return screen;
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        standIn(_bin.path(), QStringLiteral("chromium"));
        standIn(_bin.path(), QStringLiteral("ffmpeg"));
        standIn(_bin.path(), QStringLiteral("espeak-ng"));
        qputenv("PATH", (_bin.path() + QStringLiteral(":/usr/bin:/bin")).toUtf8());
        // A change of PATH is followed by a refresh here and in aMissingProgramKeepsItsKindOff(),
        // as the tool check works from what ShellEnv has read.
        QVERIFY(testenv::await(ShellEnv::refresh()).has_value());
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
        QVERIFY(testenv::fakeAgentAsClaude(*_settings));
    }
    void cleanupTestCase() { qputenv("PATH", _path); }

    // Qt Test runs this before every test and every data row, so paths and recorded requests are
    // counted from zero each time.
    void init()
    {
        _opened.clear();
        _platform.clearRequests();
        _window = std::make_unique<QStackedWidget>();
        _window->resize(layoutcheck::windowSize);
        _window->show();
        _navigator = std::make_unique<Navigator>(_window.get());
    }
    // Runs after a failed test as well. A failed check returns at once and may leave a dialog open
    // with a task waiting on it, so dialogs are rejected and queued work is run while the
    // navigator and window still exist.
    void cleanup()
    {
        testui::rejectShownDialogs();
        testenv::queuedRun();
        _navigator.reset();
        _window.reset();
    }

    // The project does have a folder here, so the missing versions alone must hide the kinds and
    // the version selector.
    void withoutVersionsTheLineExplains()
    {
        PromoScreen *screen = shown(newProject(true, Json::array(), false));
        QVERIFY(testui::shownChild<QLabel>(screen, "promo.noVersions"));
        QVERIFY(!testui::shownChild<QWidget>(screen, "promoPdf"));
        QVERIFY(!testui::shownChild<QComboBox>(screen, "promo.version"));
    }

    void withoutAFolderTheAmberBannerShows()
    {
        PromoScreen *screen = shown(newProject(false, Json::array({variant("pdf", 1)})));
        QVERIFY(testui::shownChild<QLabel>(screen, "promo.noFolder"));
        QVERIFY(!testui::shownChild<QWidget>(screen, "promoPdf"));
        QVERIFY(!testui::shownChild<QLabel>(screen, "promo.noVersions"));
        // Numbering does not depend on a folder: the platform's variant 1 is enough to make the
        // next one 2.
        QCOMPARE(screen->state()->_nextVariant("pdf"), 2);
        testshots::shoot(_window.get(), QStringLiteral("promo-no-folder"));
    }

    void theNextVariantSkipsFilesLeftBehind()
    {
        // Listed newest first on purpose: the check below that variants.first() is number 1 then
        // shows that the state sorts them.
        const Project project = newProject(true, Json::array({variant("pdf", 2), variant("pdf", 1)}));
        // Number 3 exists only on disk. The platform's highest is 2, so the next number is one
        // past the larger of the two, 4, and a file left behind is not overwritten.
        testfiles::writeFile(QDir(kindDir(project, "pdf")).filePath("presentation-v3.pdf"), "%PDF");
        PromoScreen *screen = shown(project);
        auto *build = testui::shownChild<QPushButton>(screen, "promo.pdf.build");
        QVERIFY(build);
        QCOMPARE(build->text(), QStringLiteral("Новый вариант 4…"));
        QVERIFY(build->isEnabled());
        // Numbers are kept per kind: the pdf files and records do not move the video's count from
        // 1.
        QCOMPARE(screen->state()->_nextVariant("video"), 1);
        QCOMPARE(testui::shownChild<QPushButton>(screen, "promo.video.build")->text(), QStringLiteral("Новый вариант 1…"));
        const QList<Json> variants = screen->state()->_variants("pdf");
        QCOMPARE(variants.size(), 2);
        QCOMPARE(json::number(variants.first(), "variant"), 1.0);
        QVERIFY(testui::shownChild<QPushButton>(screen, "promo.cleanup"));
    }

    // With .trelk or .trelk/promo a link, what lies behind it is not the project's: the clean-up is not
    // offered and a variant found there is not opened from it.
    void aLinkedPromoFolderIsNotOffered_data()
    {
        // `level` is the part replaced by a link and `rest` the path below it; joined, both rows
        // spell .trelk/promo/1.2.
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("rest");
        QTest::newRow("linked .trelk") << ".trelk" << "promo/1.2";
        QTest::newRow("linked .trelk/promo") << ".trelk/promo" << "1.2";
    }
    void aLinkedPromoFolderIsNotOffered()
    {
        QFETCH(QString, level);
        QFETCH(QString, rest);
        const Project project = newProject(true, Json::array({variant("pdf", 1)}));
        // The link has to be in place before shown(), since the folder is scanned during the first
        // load.
        const QString outside = hostile::plantLevelLink(_tmp.filePath(project.id), level, rest, false);
        testfiles::writeFile(outside + QLatin1Char('/') + rest + QStringLiteral("/pdf/presentation-v3.pdf"), "%PDF");
        PromoScreen *screen = shown(project);
        QVERIFY(!screen->state()->folderExists());
        QVERIFY(!testui::shownChild<QPushButton>(screen, "promo.cleanup"));
        // A scan that followed the link would find presentation-v3.pdf and give 4. The answer 2
        // comes from the platform's variant 1 alone.
        QCOMPARE(screen->state()->_nextVariant("pdf"), 2);
    }

    void aBlankBriefKeepsStartOff()
    {
        // The task is started but not awaited yet: it finishes only when the dialog is answered,
        // so the test works the dialog first and awaits at the end.
        auto asking = showPromoBrief(_navigator.get(), "video", "1.2");
        QDialog *dialog = nullptr;
        // The assignment sits inside the macro so that it is repeated until the dialog appears;
        // `dialog` is then not null.
        QTRY_VERIFY((dialog = testui::shownDialog("promo-brief")));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Новое видео по версии 1.2"));
        auto *field = dialog->findChild<QPlainTextEdit *>("promo-brief.text");
        auto *start = dialog->findChild<QPushButton *>("promo-brief.start");
        QVERIFY(!start->isEnabled());
        // Spaces alone do not count as a brief, so the start button stays disabled.
        QTest::keyClicks(field, "   ");
        QVERIFY(!start->isEnabled());
        // Nothing has been picked yet, so this also fixes "training" as the purpose the dialog
        // starts with.
        QCOMPARE(field->placeholderText(), promoBriefHint("video", "training"));
        dialog->findChild<QPushButton *>("promo-brief.purpose.selling")->click();
        QCOMPARE(field->placeholderText(), promoBriefHint("video", "selling"));
        dialog->findChild<QPushButton *>("promo-brief.orientation.vertical")->click();
        QVERIFY(dialog->findChild<QLabel *>("promo-brief.format")->text().startsWith(QStringLiteral("Shorts")));
        // The field now holds three spaces, the word and a trailing space; the result below is
        // "ролик", trimmed at both ends.
        field->insertPlainText(QStringLiteral("ролик "));
        QVERIFY(start->isEnabled());
        LAYOUT_CHECK(dialog, dialog->size(), QStringLiteral("promo-brief"));
        testshots::shoot(dialog, QStringLiteral("promo-brief"));
        start->click();
        const auto brief = testenv::await(std::move(asking));
        // Two layers are checked: the outer says the wait ended with a result, the inner that the
        // dialog was accepted and not cancelled.
        QVERIFY(brief && *brief);
        QCOMPARE((*brief)->brief, QStringLiteral("ролик"));
        QCOMPARE((*brief)->purpose, QStringLiteral("selling"));
        QCOMPARE((*brief)->orientation, QStringLiteral("vertical"));
        QVERIFY((*brief)->note.isEmpty());
    }

    void aBlankNoteKeepsTheDialogOpen()
    {
        auto asking = askPromoNote(_navigator.get(), QStringLiteral("Доработать вариант 2"));
        QDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = testui::shownDialog("promo-note")));
        auto *field = dialog->findChild<QPlainTextEdit *>("promo-note.text");
        QTest::keyClicks(field, "  ");
        dialog->findChild<QPushButton *>("promo-note.ok")->click();
        // Gives a dialog that wrongly accepted the blank note the chance to close before its
        // visibility is checked.
        testenv::queuedRun();
        QVERIFY(dialog->isVisible());
        field->insertPlainText(QStringLiteral("короче"));
        dialog->findChild<QPushButton *>("promo-note.ok")->click();
        const auto note = testenv::await(std::move(asking));
        QVERIFY(note && *note);
        QCOMPARE(**note, QStringLiteral("короче"));
    }

    void aReworkWithoutMetaTakesTheNote()
    {
        // The record has a note but no "meta". The upload must then fall back to training and
        // horizontal, and take the old note "старое" as the brief.
        const Project project = newProject(true, Json::array({variant("video", 1, Json{{"note", "старое"}})}));
        // Rework is disabled when the local folder is gone, so it has to exist before the screen
        // is shown.
        QDir().mkpath(kindDir(project, "video"));
        testenv::fakeAgentScenario(_tmp.path(), {"task", "write video-v2.mp4 mp4", agentDone, "exit 0"});
        PromoScreen *screen = shown(project);
        PromoScreenState::Dialogs dialogs = promoDialogs(_navigator.get());
        QString asked;
        // Answers in place of the dialog and keeps the title, which shows which variant the rework
        // was asked for.
        dialogs.note = [&asked](QString title) -> QCoro::Task<std::optional<QString>> {
            asked = title;
            co_return QStringLiteral("короче");
        };
        screen->state()->setDialogs(dialogs);
        testui::shownChild<QPushButton>(screen, "promo.video.1.rework")->click();
        // Waits for either outcome, so a failed build ends the wait at once and its error text is
        // printed below instead of a bare timeout.
        QTRY_VERIFY_WITH_TIMEOUT(!screen->state()->message().isEmpty() || !screen->state()->error().isEmpty(), 60000);
        QCOMPARE(asked, QStringLiteral("Доработать вариант 1"));
        QVERIFY2(screen->state()->error().isEmpty(), qPrintable(screen->state()->error()));
        QVERIFY(screen->state()->message().contains(QStringLiteral(" — вариант 2 готов и лежит в «Артефактах» версии 1.2")));
        const QList<FakeRequest> sent = _platform.requests("POST", QStringLiteral("/api/projects/") + project.id + "/artifact-versions/v1/files");
        QCOMPARE(sent.size(), 1);
        // "base" names the variant being reworked, 1, not the new one. The comparison is on raw
        // text, so it depends on the order of the keys as well.
        QVERIFY2(sent.first().body.contains("{\"purpose\":\"training\",\"orientation\":\"horizontal\",\"brief\":\"старое\",\"base\":1}"),
                 sent.first().body.constData());
        // The new note goes to the agent, while the uploaded brief keeps the old text.
        QVERIFY(testfiles::readAll(received()).contains(QStringLiteral("короче")));
    }

    void openHereThenAfterACleanUp()
    {
        // The size of 8 equals the length of "%PDF-1.4", so both the local file and the download
        // count as whole. The file_name climbs out of its folder and must have no influence on
        // where the copy is written.
        const Project project = newProject(true, Json::array({variant("pdf", 1, Json{{"size", 8}, {"file_name", "../../evil.exe"}})}));
        const QString local = QDir(kindDir(project, "pdf")).filePath("presentation-v1.pdf");
        testfiles::writeFile(local, "%PDF-1.4");
        _platform.reply("GET", QStringLiteral("/api/projects/") + project.id + "/artifacts/apdf1/file", 200, "%PDF-1.4");
        PromoScreen *screen = shown(project);
        testui::shownChild<QPushButton>(screen, "promo.pdf.1.open")->click();
        // While the local build file exists it is opened in place, without a download.
        QTRY_COMPARE(_opened, QStringList{local});
        PromoScreenState::Dialogs dialogs = promoDialogs(_navigator.get());
        dialogs.open = [this](QString path) { _opened << path; };
        // Stands for a user who confirms the clean-up.
        dialogs.cleanup = [](QString) -> QCoro::Task<bool> { co_return true; };
        screen->state()->setDialogs(dialogs);
        testui::shownChild<QPushButton>(screen, "promo.cleanup")->click();
        QTRY_COMPARE(screen->state()->message(), QStringLiteral("Вспомогательные файлы промо 1.2 убраны с машины"));
        QVERIFY(!QFileInfo::exists(local));
        // Waited for separately, because the message may appear before the folder has been scanned
        // again.
        QTRY_VERIFY(!screen->state()->folderExists());
        testenv::queuedRun();
        auto *rework = testui::shownChild<QPushButton>(screen, "promo.pdf.1.rework");
        QVERIFY(!rework->isEnabled());
        QCOMPARE(rework->toolTip(), QStringLiteral("Вспомогательные файлы убраны — доработка недоступна"));
        QVERIFY(!testui::shownChild<QPushButton>(screen, "promo.cleanup"));
        // Asked with a record that has no file_name, yet the screen's own copy must land on the
        // same path: the name comes from the id, kind and number, giving
        // apdf1-presentation-v1.pdf.
        const QString copy = PromoScreenState::downloadPath(variant("pdf", 1), "pdf");
        // A copy already at this path would be opened as it is, and the download would go
        // untested.
        QFile::remove(copy);
        QVERIFY(copy.endsWith(QStringLiteral("apdf1-presentation-v1.pdf")));
        testui::shownChild<QPushButton>(screen, "promo.pdf.1.open")->click();
        QTRY_COMPARE(_opened.size(), 2);
        QCOMPARE(_opened.last(), copy);
        QCOMPARE(testfiles::readAll(copy), QStringLiteral("%PDF-1.4"));
        // A copy already here opens without a second download.
        _platform.clearRequests();
        testui::shownChild<QPushButton>(screen, "promo.pdf.1.open")->click();
        QTRY_COMPARE(_opened.size(), 3);
        QVERIFY(_platform.requests("GET", QStringLiteral("/api/projects/") + project.id + "/artifacts/apdf1/file").isEmpty());
        QFile::remove(copy);
    }

    void aCutDownloadOpensNothing()
    {
        // The record promises 100 bytes and the reply brings 10, so the size check has to reject a
        // transfer that ended with status 200.
        const Project project = newProject(true, Json::array({variant("video", 1, Json{{"id", "cut"}, {"size", 100}})}));
        _platform.reply("GET", QStringLiteral("/api/projects/") + project.id + "/artifacts/cut/file", 200, "0123456789");
        PromoScreen *screen = shown(project);
        const QString copy = PromoScreenState::downloadPath(variant("video", 1, Json{{"id", "cut"}}), "video");
        QFile::remove(copy);
        testui::shownChild<QPushButton>(screen, "promo.video.1.open")->click();
        QTRY_VERIFY(!screen->state()->error().isEmpty());
        QVERIFY(_opened.isEmpty());
        QVERIFY(!QFileInfo::exists(copy));
        // The partial file must go too, not only the final name.
        QVERIFY(!QFileInfo::exists(copy + ".part"));
        testenv::queuedRun();
        QVERIFY(testui::shownChild<QLabel>(screen, "promo.error"));
    }

    void longNotesAreCut()
    {
        // Ninety Cyrillic letters take 180 bytes in UTF-8, so a limit counted in bytes would cut
        // this note and fail the first check.
        const QString ninety(90, QChar(0x43D));
        QCOMPARE(PromoScreenState::variantLine(variant("pdf", 1, Json{{"note", ninety.toStdString()}}), "pdf"),
                 QStringLiteral("Вариант 1 · 2.0 КБ · ") + ninety);
        // At 91 characters the note is cut to its first 90 and gets the ellipsis; exactly 90, as
        // above, stays whole.
        QCOMPARE(PromoScreenState::variantLine(variant("video", 2, Json{{"note", QString(ninety + QStringLiteral("x")).toStdString()}, {"accepted", true}}), "video"),
                 QStringLiteral("Вариант 2 · обучающее, 16:9 · 2.0 КБ · принят · ") + ninety + QStringLiteral("…"));
    }

    void aPresentationBuildingLeavesTheVideoFree()
    {
        const Project project = newProject(true, Json::array({variant("pdf", 1)}));
        QDir().mkpath(kindDir(project, "pdf"));
        // One message and then a long sleep keep the build under way while the buttons are
        // checked; stopAll() ends it well before the minute is over.
        testenv::fakeAgentScenario(_tmp.path(), {"out {'type':'assistant','message':{'content':[{'type':'text','text':'Пишу сценарий'}]}}", "sleep 60",
                                                 "exit 0"});
        PromoScreen *screen = shown(project);
        PromoScreenState::Dialogs dialogs = promoDialogs(_navigator.get());
        // Only the brief is given; the other fields keep their defaults.
        dialogs.brief = [](QString, QString) -> QCoro::Task<std::optional<PromoBrief>> { co_return PromoBrief{QStringLiteral("для всех")}; };
        screen->state()->setDialogs(dialogs);
        testui::shownChild<QPushButton>(screen, "promo.pdf.build")->click();
        QTRY_VERIFY_WITH_TIMEOUT(screen->state()->promo().busy(), 20000);
        testenv::queuedRun();
        auto *pdf = testui::shownChild<QPushButton>(screen, "promo.pdf.build");
        QCOMPARE(pdf->text(), QStringLiteral("Собирается…"));
        QVERIFY(!pdf->isEnabled());
        QVERIFY(testui::shownChild<QPushButton>(screen, "promo.video.build")->isEnabled());
        // The version and the clean-up are shared by both kinds, so one running build locks them
        // although the video button stays free. A clean-up now would remove files from the folder
        // being built in.
        QVERIFY(!testui::shownChild<QComboBox>(screen, "promo.version")->isEnabled());
        QVERIFY(!testui::shownChild<QPushButton>(screen, "promo.cleanup")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(testui::shownChild<QLabel>(screen, "promo.pdf.status"), 10000);
        testshots::shoot(_window.get(), QStringLiteral("promo-building"));
        QVERIFY(testenv::awaitVoid(PromoService::stopAll(), 30000));
        QTRY_VERIFY_WITH_TIMEOUT(!screen->state()->promo().busy(), 30000);
        QTRY_COMPARE(screen->state()->error(), QStringLiteral("агент остановлен"));
        QTRY_VERIFY(testui::shownChild<QLabel>(screen, "promo.pdf.failed"));
        // The failed build keeps the number it was started with: variant 1 is on the platform, so
        // this one was 2.
        QCOMPARE(testui::shownChild<QLabel>(screen, "promo.pdf.failed")->text(), QStringLiteral("Вариант 2 не собрался: агент остановлен"));
        QVERIFY(testui::shownChild<QLabel>(screen, "promo.error"));
    }

    // While a build runs the page is redrawn at every agent note: a press on a variant's buttons
    // before a redraw and the release after it still click.
    void aClickSurvivesARedrawWhileBuilding()
    {
        const Project project = newProject(true, Json::array({variant("pdf", 1)}));
        QDir().mkpath(kindDir(project, "pdf"));
        testenv::fakeAgentScenario(_tmp.path(), {"out {'type':'assistant','message':{'content':[{'type':'text','text':'Пишу сценарий'}]}}", "sleep 60",
                                                 "exit 0"});
        PromoScreen *screen = shown(project);
        PromoScreenState::Dialogs dialogs = promoDialogs(_navigator.get());
        dialogs.brief = [](QString, QString) -> QCoro::Task<std::optional<PromoBrief>> { co_return PromoBrief{QStringLiteral("для всех")}; };
        screen->state()->setDialogs(dialogs);
        testui::shownChild<QPushButton>(screen, "promo.pdf.build")->click();
        QTRY_VERIFY_WITH_TIMEOUT(testui::shownChild<QLabel>(screen, "promo.pdf.status"), 20000);
        testenv::queuedRun();
        for (const char *name : {"promo.pdf.1.open", "promo.pdf.1.publish"}) {
            // QPointer turns null if the redraw deletes the button, which is how a rebuilt widget
            // is told from one that was kept.
            const QPointer<QPushButton> button = testui::shownChild<QPushButton>(screen, name);
            QVERIFY(button);
            QSignalSpy clicked(button.data(), &QPushButton::clicked);
            QTest::mousePress(button, Qt::LeftButton);
            // A full load between press and release forces the redraw at the worst moment, without
            // waiting for the agent to speak.
            QVERIFY(testenv::awaitVoid(screen->state()->load()));
            testenv::queuedRun();
            // Checked before the release, as sending a mouse event to a null widget would not be a
            // usable test result.
            QVERIFY2(button, "the redraw made the button again");
            QTest::mouseRelease(button, Qt::LeftButton);
            QCOMPARE(clicked.size(), 1);
        }
        // Ends the sleeping agent here, so that no build runs on into the next test.
        QVERIFY(testenv::awaitVoid(PromoService::stopAll(), 30000));
        QTRY_VERIFY_WITH_TIMEOUT(!screen->state()->promo().busy(), 30000);
    }

    void aBurstOfReloadsIsOneLoad()
    {
        const Project project = newProject(true, Json::array());
        PromoScreen *screen = shown(project);
        // The load made by shown() is already counted, so the test compares with this number and
        // not with zero.
        const int before = screen->state()->loadCount();
        for (int call = 0; call < 5; ++call)
            screen->state()->scheduleLoad();
        // scheduleLoad() only asks for a load: after five calls in a row none has started yet.
        QCOMPARE(screen->state()->loadCount(), before);
        QTRY_COMPARE_WITH_TIMEOUT(screen->state()->loadCount(), before + 1, 2000);
        // Lets a second load, if one were queued, show itself before the count is checked again.
        testenv::queuedRun();
        QCOMPARE(screen->state()->loadCount(), before + 1);
    }

    void aMissingProgramKeepsItsKindOff()
    {
        QTemporaryDir bare;
        standIn(bare.path(), QStringLiteral("chromium"));
        // PATH is the bare folder alone, so an ffmpeg installed on the machine cannot be found and
        // hide the case.
        qputenv("PATH", bare.path().toUtf8());
        QVERIFY(testenv::await(ShellEnv::refresh()).has_value());
        const Project project = newProject(true, Json::array({variant("video", 1)}));
        // With the folder present, the disabled rework button below can only be down to the
        // missing program.
        QDir().mkpath(kindDir(project, "video"));
        PromoScreen *screen = shown(project);
        // Put back before the widgets are checked, so a failing check does not leave later tests
        // without their programs. The screen keeps the tool list it took when shown, so ffmpeg is
        // still missing there.
        qputenv("PATH", (_bin.path() + QStringLiteral(":/usr/bin:/bin")).toUtf8());
        QVERIFY(testenv::await(ShellEnv::refresh()).has_value());
        QVERIFY(testui::shownChild<QPushButton>(screen, "promo.pdf.build")->isEnabled());
        QVERIFY(!testui::shownChild<QPushButton>(screen, "promo.video.build")->isEnabled());
        QVERIFY(!testui::shownChild<QPushButton>(screen, "promo.video.1.rework")->isEnabled());
        QCOMPARE(testui::shownChild<QLabel>(screen, "promo.video.missing")->text(), QStringLiteral("Не хватает: ffmpeg — см. выше, как поставить."));
        QVERIFY(testui::shownChild<QLabel>(screen, "promo.tools.again"));
        QCOMPARE(testui::shownChild<QLabel>(screen, "promo.tool.ffmpeg")->text(), QStringLiteral("ffmpeg — ") + screen->state()->missing("video").first().role
                                                                                     + QStringLiteral(" (нужно для: видео)"));
        // Python 3 is listed as missing but optional, and the presentation can still be built
        // without it.
        QCOMPARE(testui::shownChild<QLabel>(screen, "promo.tool.Python 3")->text(), QStringLiteral("Python 3 — вспомогательные скрипты агента (необязательно)"));
        auto *copy = testui::shownChild<QPushButton>(screen, "promo.tool.ffmpeg.copy");
        QVERIFY(copy);
        copy->click();
        QCOMPARE(QApplication::clipboard()->text(), screen->state()->missing("video").first().install);
        testshots::shoot(_window.get(), QStringLiteral("promo-missing"));
    }

    void layout_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void layout()
    {
        QFETCH(bool, dark);
        // Set before the screen is built, so all its widgets are created under the theme being
        // checked.
        applyTrelkTheme(dark);
        // Covers an accepted variant with a note, a plain one and a video, so long and short lines
        // are laid out together.
        const Project project = newProject(true, Json::array({variant("pdf", 1, Json{{"accepted", true}, {"note", "для заказчика, коротко"}}),
                                                              variant("pdf", 2), variant("video", 1)}));
        QDir().mkpath(kindDir(project, "pdf"));
        shown(project);
        LAYOUT_CHECK(_window.get(), layoutcheck::windowSize, QStringLiteral("promo"));
        if (!dark)
            testshots::shoot(_window.get(), QStringLiteral("promo"));
        // The theme belongs to the whole application, so the light one is restored for whatever
        // runs next.
        applyTrelkTheme(false);
    }
};

TRELK_TEST_MAIN(TestPromoScreen)
#include "test_promo_screen.moc"
