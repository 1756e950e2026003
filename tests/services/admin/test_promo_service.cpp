// The promotion build service with the fake agent and the fake platform: no project folder, labels
// that are no plain folder name, the prompt and its placeholders, the output check, stale and fresh
// outputs, one run per key and the other kind beside it, the stop of every run, the multipart fields
// read back, the clean-up and the summary lines.
#include "core/app_settings.h"
#include "fake_agent_scenario.h"
#include "fake_platform.h"
#include "round_trip.h"
#include "services/admin/promo_service.h"
#include "services/agents/shell_env.h"
#include "hostile_files.h"
#include "test_env.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A scenario step that prints a result event without an error. It writes no file, so a test can
// pair it with an output or leave the output out.
const char *const promoAgentDone = "out {'type':'result','is_error':false}";

} // namespace

// All cases share one fake platform, one settings object and one temporary folder. They stay apart
// because newProject gives each case an id of its own, and folders, platform paths and
// PromoService::of() all go by that id. stopAll() and workingNow() take no project, so a case must
// not leave a run going for the next one.
class TestPromoService : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    QTemporaryDir _tmp;
    // Set by initTestCase and used without a check afterwards; Qt Test runs no case when
    // initTestCase fails.
    AppSettings *_settings = nullptr;
    // Read when the test object is made, before initTestCase changes the PATH, so that
    // cleanupTestCase can put the same value back.
    QByteArray _path = qgetenv("PATH");
    // Raised before use, so the first project is p1. It is not reset between cases or data rows,
    // which keeps ids, folders and recorded requests from meeting.
    int _count = 0;

    // What the fake agent records: its arguments, its input lines and, after a "task" step, the
    // text of the task file.
    QString received() const { return _tmp.filePath("received.txt"); }

    // A project of its own with a folder (or none) and the platform's replies for version v1.
    Project newProject(bool folder = true, const Json &task = Json{{"prompt", "Сделай {{output}} для {{project}} {{version}}: {{brief}} {{refine}}"},
                                                                   {"material", "# Материалы"}})
    {
        Project project;
        project.id = QStringLiteral("p%1").arg(++_count);
        project.name = QStringLiteral("Магазин");
        const QString dir = _tmp.filePath(project.id);
        // The folder is made on disk even when the project is not given one; only the setting
        // stays empty. A case can then check that nothing appeared in it, or assign it later.
        QDir().mkpath(dir);
        (void)testenv::awaitVoid(_settings->setSyncDir(project.id, folder ? dir : QString()));
        const QString base = QStringLiteral("/api/projects/") + project.id;
        _platform.replyJson("GET", base + "/promo/task", 200, task);
        // Uploads are answered for version id v1 alone, the id that version() gives for any label.
        // The "f1" is what a successful build hands back.
        _platform.replyJson("POST", base + "/artifact-versions/v1/files", 200, Json{{"id", "f1"}, {"variant", 1}});
        return project;
    }
    // Spells the layout out by hand, for example p3/.trelk/promo/1.2/pdf under the temporary
    // folder, so a change of layout in the service shows up as a failing test.
    QString promoDir(const Project &project, const QString &label, const QString &kind) const
    {
        return _tmp.filePath(project.id + QStringLiteral("/.trelk/promo/") + label + QLatin1Char('/') + kind);
    }
    // The label names the folder and the run, while the id goes into the upload address. That is
    // why the label can vary and the id stays v1.
    static Json version(const QString &label = QStringLiteral("1.2")) { return Json{{"id", "v1"}, {"label", label.toStdString()}}; }
    QList<FakeRequest> uploads(const Project &project) const
    {
        return _platform.requests("POST", QStringLiteral("/api/projects/") + project.id + QStringLiteral("/artifact-versions/v1/files"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Comes before the sign-in, so that the settings opened there belong to the test's own
        // folders and not to the user's.
        testenv::isolateUserFolders();
        QVERIFY(testenv::systemPathOnly());
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
        QVERIFY(testenv::fakeAgentAsClaude(*_settings));
    }
    void cleanupTestCase() { qputenv("PATH", _path); }
    void init()
    {
        // The fake agent appends to this file. Left in place, it would show a task from an earlier
        // case, and the check that no agent started could not hold.
        QFile::remove(received());
        // With an empty setting the prompt comes from the platform's task, which most cases rely
        // on. This runs before each data row too, so a prompt set by one row does not reach the
        // next.
        QVERIFY(testenv::awaitVoid(_settings->setPromoPdfPrompt(QString())));
    }

    void withoutAFolderNothingHappens()
    {
        const Project project = newProject(false);
        PromoService &service = PromoService::of(project.id);
        // After the kind come the base variant (0 for a new piece), the brief, the rework note,
        // the orientation, the purpose and the number of the variant to make.
        const auto result = testenv::await(service.build(project, version(), "pdf", 0, "", "", "horizontal", "training", 1));
        // There are two layers: result says that the build came to an end in time, and *result
        // holds the uploaded file's data or is empty when the build failed.
        QVERIFY(result && !*result);
        QCOMPARE(service.runOf("1.2", "pdf")->error, QStringLiteral("выберите папку проекта во «Файлах» — промо живёт в ней"));
        // A refused build still leaves a finished run behind, which is where the message can be
        // read after build() has returned.
        QVERIFY(service.runOf("1.2", "pdf")->done);
        QVERIFY(!QDir(_tmp.filePath(project.id + QStringLiteral("/.trelk"))).exists());
        // The round trip gives a request still on its way time to arrive; without it an empty list
        // could just mean that the test looked too early.
        QVERIFY(testenv::roundTrip(_platform));
        QVERIFY(_platform.requests("GET", QStringLiteral("/api/projects/") + project.id + QStringLiteral("/promo/task")).isEmpty());
    }

    void labels_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("plain");
        QTest::newRow("1.2") << "1.2" << true;
        QTest::newRow("v2_rc-1") << "v2_rc-1" << true;
        QTest::newRow("../x") << "../x" << false;
        QTest::newRow("a/b") << "a/b" << false;
        // An empty label would make the path end at the promo folder itself, which holds every
        // version.
        QTest::newRow("empty") << "" << false;
        // Holds no separator and would still climb: .trelk/promo/.. is .trelk.
        QTest::newRow("..") << ".." << false;
        // Refused on every system, also where a backslash is an ordinary character in a file name.
        QTest::newRow("a backslash") << "a\\b" << false;
    }
    void labels()
    {
        QFETCH(QString, label);
        QFETCH(bool, plain);
        QCOMPARE(PromoService::folderOf(QStringLiteral("/work/shop"), label).has_value(), plain);
        // The folder is dereferenced for accepted labels only. The separators are turned to
        // slashes so that one expected string serves all systems.
        if (plain)
            QCOMPARE(QDir::fromNativeSeparators(*PromoService::kindFolderOf(QStringLiteral("/work/shop"), label, "video")),
                     QStringLiteral("/work/shop/.trelk/promo/") + label + QStringLiteral("/video"));
        // Refused labels go on to a whole build, to show that build() applies the same rule before
        // it makes a folder.
        if (plain)
            return;
        const Project project = newProject();
        PromoService &service = PromoService::of(project.id);
        const auto result = testenv::await(service.build(project, version(label), "pdf", 0, "", "", "horizontal", "training", 1));
        QVERIFY(result && !*result);
        // The message ends with the label as given, so for the empty one it stops after the colon
        // and the space.
        QCOMPARE(service.runOf(label, "pdf")->error, QStringLiteral("Недопустимая метка версии: ") + label);
        QVERIFY(!QDir(_tmp.filePath(project.id + QStringLiteral("/.trelk"))).exists());
    }

    // A promo folder that is a link, at the version or above it, is refused before anything is made or asked.
    void aLinkOnTheWayIsRefused_data()
    {
        QTest::addColumn<QString>("linked");
        QTest::newRow("the version's folder") << ".trelk/promo/1.2";
        QTest::newRow("the promo folder") << ".trelk/promo";
        QTest::newRow("the program's folder") << ".trelk";
    }
    void aLinkOnTheWayIsRefused()
    {
        QFETCH(QString, linked);
        const Project project = newProject();
        const QString root = _tmp.filePath(project.id);
        const QString outside = _tmp.filePath(project.id + QStringLiteral("-outside"));
        QVERIFY(QDir().mkpath(outside));
        // Makes the real folders above the link. For .trelk/promo/1.2 that is .trelk/promo; for
        // .trelk it is the project folder, which exists already, and mkpath accepts that.
        QVERIFY(QDir().mkpath(QFileInfo(QDir(root).filePath(linked)).path()));
        // The target comes first and the link's own path second.
        QVERIFY(QFile::link(outside, QDir(root).filePath(linked)));
        PromoService &service = PromoService::of(project.id);
        const auto result = testenv::await(service.build(project, version(), "pdf", 0, "", "", "horizontal", "training", 1));
        QVERIFY(result && !*result);
        // The label 1.2 is a good one, as the labels case shows; the same message here stands for
        // a folder that may not be used.
        QCOMPARE(service.runOf("1.2", "pdf")->error, QStringLiteral("Недопустимая метка версии: 1.2"));
        // Hidden entries must be listed too, since a build makes names with a leading dot such as
        // .claude, and a plain listing would pass them over.
        QVERIFY(QDir(outside).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty());
        QVERIFY(testenv::roundTrip(_platform));
        QVERIFY(_platform.requests("GET", QStringLiteral("/api/projects/") + project.id + QStringLiteral("/promo/task")).isEmpty());
    }

    void fillRunsKeyByKey()
    {
        // The value of a brings in {{b}}, and the later pair b fills it, so the order of the pairs
        // matters: "{{a}}" becomes "[{{b}}]" and then "[B]". A placeholder without a pair, {{c}},
        // stays as it is.
        const QList<std::pair<QString, QString>> values{{"a", "[{{b}}]"}, {"b", "B"}};
        QCOMPARE(PromoService::fill("{{a}} {{b}} {{c}}", values), QStringLiteral("[B] B {{c}}"));
    }

    void aPresentationGoesUp()
    {
        // The platform's values clash with the service's own on purpose: its project name
        // "Витрина" replaces "Магазин", but its output "x.pdf" must lose to presentation-v1.pdf,
        // the name that the service later looks for.
        const Project project = newProject(true, Json{{"prompt", "P {{output}} {{project}} {{brief}} {{unknown}}"},
                                                      {"values", Json{{"output", "x.pdf"}, {"project", "Витрина"}}},
                                                      {"material", "# Материалы"}});
        // The file is written relative to the agent's working folder, so the upload works only if
        // the agent was started in the folder of this version and kind.
        testenv::fakeAgentScenario(_tmp.path(), {"task", "write presentation-v1.pdf %PDF-1.4", promoAgentDone, "exit 0"});
        PromoService &service = PromoService::of(project.id);
        // The brief of two spaces counts as none: the prompt gets the "команда не уточнила" phrase
        // and the upload an empty brief.
        const auto result = testenv::await(service.build(project, version(), "pdf", 0, "  ", "", "horizontal", "training", 1), 60000);
        QVERIFY(result && *result);
        QCOMPARE(json::string(**result, "id"), QStringLiteral("f1"));
        const PromoRun *run = service.runOf("1.2", "pdf");
        QVERIFY(run->done && run->error.isEmpty() && run->status.isEmpty());
        const QString task = testfiles::readAll(received());
        QVERIFY2(task.contains(QStringLiteral("P presentation-v1.pdf Витрина — (команда не уточнила: на твоё усмотрение по материалам) {{unknown}}")),
                 qPrintable(task));
        const QString folder = promoDir(project, "1.2", "pdf");
        QCOMPARE(testfiles::readAll(QDir(folder).filePath("MATERIALS.md")), QStringLiteral("# Материалы"));
        const Json permissions = json::decode(testfiles::readAll(QDir(folder).filePath(".claude/settings.local.json")).toUtf8());
        // Pins the length of the list of allowed actions; adding or removing a permission in the
        // service means changing this number.
        QCOMPARE(json::array(json::object(permissions, "permissions"), "allow").size(), size_t(20));
        QVERIFY(testfiles::readAll(QDir(folder).filePath(".claude/settings.local.json")).startsWith(QStringLiteral("{\n  \"permissions\"")));
        const QList<FakeRequest> sent = uploads(project);
        QCOMPARE(sent.size(), 1);
        const QByteArray body = sent.first().body;
        // Looks for the parts as raw bytes in the multipart body: the kind, the title, the details
        // as JSON, the file name and the file's content.
        for (const QByteArray &part : {QByteArray("promo_pdf"), QByteArray("Презентация-инструкция"), QByteArray("{\"brief\":\"\"}"),
                                       QByteArray("presentation-v1.pdf"), QByteArray("%PDF-1.4")})
            QVERIFY2(body.contains(part), part.constData());
        // The build was given the purpose "training", but for a presentation it must not be sent.
        QVERIFY(!body.contains("purpose"));
        QVERIFY(PromoService::statusFor(project.id).isEmpty());
    }

    void outputs_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("stale");
        QTest::addColumn<bool>("uploaded");
        QTest::addColumn<QString>("error");
        QTest::newRow("success without output") << QStringList{promoAgentDone, "exit 0"} << false << false
                                                << "агент закончил, но не положил presentation-v1.pdf";
        // The new file decides, not the exit code: the agent prints no result and ends with 1, and
        // the variant is still uploaded without an error.
        QTest::newRow("failure with a new output") << QStringList{"write presentation-v1.pdf %PDF", "exit 1"} << false << true << "";
        // The right file name is not enough. A file left from before the run and not written again
        // counts as no output.
        QTest::newRow("a stale output") << QStringList{promoAgentDone, "exit 0"} << true << false
                                        << "агент закончил, но не положил presentation-v1.pdf";
    }
    void outputs()
    {
        QFETCH(QStringList, steps);
        QFETCH(bool, stale);
        QFETCH(bool, uploaded);
        QFETCH(QString, error);
        const Project project = newProject();
        // Must be written before build() starts, so that it is already there when the agent
        // begins.
        if (stale)
            testfiles::writeFile(QDir(promoDir(project, "1.2", "pdf")).filePath("presentation-v1.pdf"), "%PDF old");
        testenv::fakeAgentScenario(_tmp.path(), steps);
        PromoService &service = PromoService::of(project.id);
        const auto result = testenv::await(service.build(project, version(), "pdf", 0, "", "", "horizontal", "training", 1), 60000);
        QVERIFY(result);
        QCOMPARE(result->has_value(), uploaded);
        QCOMPARE(uploads(project).size(), uploaded ? 1 : 0);
        QCOMPARE(service.runOf("1.2", "pdf")->error, error);
    }

    void aReworkOfAVideo()
    {
        const Project project = newProject();
        // The name follows the variant to make, 3, while the base, 2, gives video-v2.mp4 in the
        // prompt.
        testenv::fakeAgentScenario(_tmp.path(), {"task", "write video-v3.mp4 mp4", promoAgentDone, "exit 0"});
        PromoService &service = PromoService::of(project.id);
        // The rework note is a single space, so the prompt falls back to "улучшить по своему
        // усмотрению".
        const auto result = testenv::await(service.build(project, version(), "video", 2, "кратко", " ", "vertical", "selling", 3), 60000);
        QVERIFY(result && *result);
        const QString task = testfiles::readAll(received());
        QVERIFY2(task.contains(QStringLiteral("ДОРАБОТКА. За основу возьми вариант 2 — файл `video-v2.mp4`")), qPrintable(task));
        QVERIFY(task.contains(QStringLiteral("Что поменять: улучшить по своему усмотрению. Новый вариант — новым файлом `video-v3.mp4`")));
        const QByteArray body = uploads(project).first().body;
        // The details are compared as bytes, so the order of the keys and the lack of spaces
        // count. The title is put together from the purpose and the orientation.
        for (const QByteArray &part : {QByteArray("promo_video"), QByteArray("Видео: продающее · вертикальное 9:16"), QByteArray("доработка варианта 2: "),
                                       QByteArray("{\"purpose\":\"selling\",\"orientation\":\"vertical\",\"brief\":\"кратко\",\"base\":2}")})
            QVERIFY2(body.contains(part), part.constData());
    }

    void aSpacedPromptSettingIsUsedAsTyped_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("prompt");
        // A setting of spaces alone counts as not set, and the platform's prompt is used.
        QTest::newRow("blank") << "   " << "Сделай presentation-v1.pdf";
        // The outer spaces are kept, and {{version}} is filled in as in the platform's prompt.
        QTest::newRow("spaced") << "  свой {{version}}  " << "  свой 1.2  ";
    }
    void aSpacedPromptSettingIsUsedAsTyped()
    {
        QFETCH(QString, setting);
        QFETCH(QString, prompt);
        QVERIFY(testenv::awaitVoid(_settings->setPromoPdfPrompt(setting)));
        const Project project = newProject();
        testenv::fakeAgentScenario(_tmp.path(), {"task", promoAgentDone, "exit 0"});
        PromoService &service = PromoService::of(project.id);
        // The agent writes no output here, so the build itself fails; what matters is that it
        // ended and that the task was recorded.
        QVERIFY(testenv::await(service.build(project, version(), "pdf", 0, "", "", "horizontal", "training", 1), 60000));
        const QString task = testfiles::readAll(received());
        QVERIFY2(task.contains(prompt), qPrintable(task));
    }

    void oneRunPerKeyAndStopAll()
    {
        const Project project = newProject();
        // Both kinds follow this one scenario, each in its own folder. The long sleep keeps them
        // running during the checks, and the half-written files are there to be uploaded by
        // mistake.
        testenv::fakeAgentScenario(_tmp.path(), {"write presentation-v1.pdf half", "write video-v1.mp4 half", "sleep 60", "exit 0"});
        PromoService &service = PromoService::of(project.id);
        auto pdf = service.build(project, version(), "pdf", 0, "", "", "horizontal", "training", 1);
        // Waits for the agent stage, so that the second build meets a run that is well under way.
        QTRY_VERIFY_WITH_TIMEOUT(service.runOf("1.2", "pdf")->status.startsWith(QStringLiteral("агент")), 20000);
        // The same label and kind make the same key, even with another variant number, so this
        // build is refused at once.
        const auto again = testenv::await(service.build(project, version(), "pdf", 0, "", "", "horizontal", "training", 2));
        QVERIFY(again && !*again);
        // The refused build must not overwrite the running one: the variant stays 1, not 2.
        QCOMPARE(service.runOf("1.2", "pdf")->variant, 1);
        auto video = service.build(project, version(), "video", 0, "", "", "horizontal", "training", 1);
        QTRY_VERIFY_WITH_TIMEOUT(service.runOf("1.2", "video")->status.startsWith(QStringLiteral("агент")), 20000);
        QVERIFY(QDir(promoDir(project, "1.2", "pdf")).exists() && QDir(promoDir(project, "1.2", "video")).exists());
        QVERIFY(service.busy());
        QCOMPARE(PromoService::statusFor(project.id),
                 QStringLiteral("промо 1.2: презентация, вариант 1 — агент собирает презентацию; промо 1.2: видео, вариант 1 — агент собирает ролик"));
        QVERIFY(PromoService::workingNow().contains(QStringLiteral("промо 1.2: Видео-презентация")));
        QVERIFY(testenv::awaitVoid(PromoService::stopAll(), 30000));
        // A stopped build still runs to its end, so both are awaited before the error, the uploads
        // and busy() are checked.
        QVERIFY(testenv::await(std::move(pdf), 30000));
        QVERIFY(testenv::await(std::move(video), 30000));
        QCOMPARE(service.runOf("1.2", "pdf")->error, QStringLiteral("агент остановлен"));
        QVERIFY(uploads(project).isEmpty());
        QVERIFY(!service.busy());
    }

    void aStopWhileTheTaskIsPreparedStartsNoAgent()
    {
        const Project project = newProject();
        // Registers the task reply again with a delay of half a second, so that the stop arrives
        // while the build is still waiting for the task.
        _platform.reply("GET", QStringLiteral("/api/projects/") + project.id + "/promo/task", 200,
                        json::dump(Json{{"prompt", "P {{output}}"}, {"material", "# М"}}))
            .withDelay(500);
        testenv::fakeAgentScenario(_tmp.path(), {"task", "write presentation-v1.pdf %PDF", promoAgentDone, "exit 0"});
        PromoService &service = PromoService::of(project.id);
        auto pdf = service.build(project, version(), "pdf", 0, "", "", "horizontal", "training", 1);
        // The run counts as busy as soon as build() returns, before the platform has answered.
        QVERIFY(service.busy());
        QVERIFY(testenv::awaitVoid(PromoService::stopAll(), 30000));
        const auto result = testenv::await(std::move(pdf), 30000);
        QVERIFY(result && !*result);
        QCOMPARE(service.runOf("1.2", "pdf")->error, QStringLiteral("агент остановлен"));
        // The fake agent opens this file before its first step, so a missing file shows that it
        // was never started on the scenario.
        QVERIFY(!QFileInfo::exists(received()));
        QVERIFY(uploads(project).isEmpty());
    }

    void cleanupKeepsOtherVersions()
    {
        // Without a folder both builds fail at once but leave their runs behind, which is all this
        // case needs from them.
        const Project project = newProject(false);
        PromoService &service = PromoService::of(project.id);
        QVERIFY(testenv::await(service.build(project, version("1.1"), "pdf", 0, "", "", "horizontal", "training", 1)));
        // "1.10" begins with "1.1", so a clean-up that matched by prefix would drop this run as
        // well.
        QVERIFY(testenv::await(service.build(project, version("1.10"), "pdf", 0, "", "", "horizontal", "training", 1)));
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(project.id, _tmp.filePath(project.id))));
        testfiles::writeFile(QDir(promoDir(project, "1.1", "pdf")).filePath("presentation-v1.pdf"), "%PDF");
        // The fallback is the wrong answer here and in the later check with true, so a call that
        // does not finish fails the test either way.
        QVERIFY(testenv::await(service.hasFolder("1.1")).value_or(false));
        QVERIFY(testenv::awaitVoid(service.cleanup("1.1")));
        QVERIFY(!service.runOf("1.1", "pdf"));
        QVERIFY(service.runOf("1.10", "pdf"));
        QVERIFY(!QDir(_tmp.filePath(project.id + QStringLiteral("/.trelk/promo/1.1"))).exists());
        QVERIFY(!testenv::await(service.hasFolder("1.1")).value_or(true));
    }

    // With .trelk or .trelk/promo a link (a repository can carry one), the version's folder behind it is
    // not the project's: the tab is not offered the clean-up and a clean-up deletes nothing there.
    void aCleanupThroughALinkDeletesNothing_data()
    {
        // The level is the part of the path that is a link and the rest is what lies behind it;
        // together they make .trelk/promo/1.1.
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("rest");
        QTest::addColumn<bool>("dangling");
        QTest::newRow("linked .trelk") << ".trelk" << "promo/1.1" << false;
        QTest::newRow("linked .trelk/promo") << ".trelk/promo" << "1.1" << false;
        QTest::newRow("dangling .trelk") << ".trelk" << "promo/1.1" << true;
        QTest::newRow("dangling .trelk/promo") << ".trelk/promo" << "1.1" << true;
    }
    void aCleanupThroughALinkDeletesNothing()
    {
        QFETCH(QString, level);
        QFETCH(QString, rest);
        QFETCH(bool, dangling);
        const Project project = newProject();
        const QString root = _tmp.filePath(project.id);
        const QString outside = hostile::plantLevelLink(root, level, rest, dangling);
        PromoService &service = PromoService::of(project.id);
        QVERIFY(!testenv::await(service.hasFolder("1.1")).value_or(true));
        (void)testenv::awaitVoid(service.cleanup("1.1"));
        // A dangling link has no target, so there is no file behind it to look for.
        if (!dangling)
            QVERIFY(QFileInfo::exists(outside + QLatin1Char('/') + rest + QStringLiteral("/keep.txt")));
        // The link itself must survive as well. isSymLink() looks at the link and not at its
        // target, so it also holds for a dangling one.
        QVERIFY(QFileInfo(root + QLatin1Char('/') + level).isSymLink());
    }

    void aProjectWithoutBuildsHasNoStatus() { QVERIFY(PromoService::statusFor(QStringLiteral("never-built")).isEmpty()); }
};

TRELK_TEST_MAIN(TestPromoService)
#include "test_promo_service.moc"
