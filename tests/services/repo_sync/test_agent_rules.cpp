/*
 * Checks the files kept in a project folder for agents, first the ignore file's correction as
 * plain text, then the writing step on real temporary folders. Each test and data row gets a new
 * fake platform, and signIn points the settings at its address before the step asks it for the
 * skill. The step treats its parts as independent: a skill that cannot be fetched or written, or
 * an ignore file that is refused, is logged as a warning, and AGENTS.md is still written. That is
 * why several tests end by looking for AGENTS.md after something else has failed.
 */
#include "services/repo_sync/agent_rules.h"
#include "services/repo_sync/git_sync.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/files.h"
#include "core/worker.h"
#include "services/repo_sync/express_git.h"
#include "fake_platform.h"
#include "hostile_files.h"
#include "git_repos.h"
#include "sync_fixture.h"
#include "test_env.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

namespace {

// Ends the last line with a newline too, which is the form the corrected file has.
QString lines(const QStringList &list) { return list.join(QLatin1Char('\n')) + QLatin1Char('\n'); }

// What a reader could have changed at a path: its type and size, without following a link.
QString entryOf(const QString &path)
{
    // For a link the size is given as 0, because QFileInfo::size() would report the target's. A
    // plain file of 12 bytes gives "0 0 12".
    const QFileInfo info(path);
    return QStringLiteral("%1 %2 %3").arg(info.isSymLink()).arg(info.isDir()).arg(info.isSymLink() ? 0 : info.size());
}

} // namespace

// The rules files and the ignore file the sync keeps in a project folder for the agents.
class TestAgentRules : public QObject
{
    Q_OBJECT
    std::unique_ptr<FakePlatform> platform;

private Q_SLOTS:
    // Opens the settings once for the class; a null result or a timeout both arrive here as
    // nullptr and fail the check.
    void initTestCase() { QVERIFY(testenv::await(AppSettings::init()).value_or(nullptr)); }

    void init()
    {
        // A new server for each row drops the replies and requests of the previous one. It has to
        // exist before signIn, which stores its address.
        platform = std::make_unique<FakePlatform>();
        signIn(platform->baseUrl(), QStringLiteral("dev@example.ru"));
    }

    void cleanup()
    {
        // The hook is shared by the whole process and its lambda refers to a local of the test
        // that installed it. Cleanup runs after a failed check as well, so no later test can call
        // into that dead variable.
        GitSync::hooks().writeDesignSkills.remove();
        platform.reset();
    }

    void ignoreFileCorrection_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("isPlatform");
        QTest::addColumn<QString>("fixed");
        QTest::newRow("empty, platform") << QString() << true
                                         << lines({".trelk/*", "!.trelk/express/", "docs/*", ".provisioning/", "node_modules/", ".venv/",
                                                   "__pycache__/", ".DS_Store", "!docs/express/"});
        // Outside the platform four docs folders are let back in and .provisioning/ is not listed;
        // the platform row has it the other way round.
        QTest::newRow("empty, outside") << QString() << false
                                        << lines({".trelk/*", "!.trelk/express/", "docs/*", "!docs/roadmap/", "!docs/domains/",
                                                  "!docs/requirements/", "!docs/components/", "node_modules/", ".venv/", "__pycache__/",
                                                  ".DS_Store", "!docs/express/"});
        QTest::newRow("outside, docs ignored whole") << lines({"node_modules/", "docs/", "*.log"}) << false
                                                     << lines({"node_modules/", "docs/*", "!docs/roadmap/", "!docs/domains/",
                                                               "!docs/requirements/", "!docs/components/", "*.log", ".trelk/*",
                                                               "!.trelk/express/", ".venv/", "__pycache__/", ".DS_Store", "!docs/express/"});
        QTest::newRow("platform drops the preparation exceptions")
            << lines({"/docs", "!docs/roadmap/", "build/", "!docs/express/", "/.trelk", ".express/PLAN.md"}) << true
            << lines({"docs/*", "build/", ".trelk/*", "!.trelk/express/", ".trelk/express/PLAN.md", ".provisioning/", "node_modules/",
                      ".venv/", "__pycache__/", ".DS_Store", "!docs/express/"});
    }

    void ignoreFileCorrection()
    {
        QFETCH(QString, content);
        QFETCH(bool, isPlatform);
        QFETCH(QString, fixed);
        // An empty optional means that nothing has to change, and the placeholder makes that case
        // readable in a failed comparison.
        QCOMPARE(agentRules::fixGitignore(content, isPlatform).value_or(QStringLiteral("<unchanged>")), fixed);
        // A corrected file must need no further correction, or each sync would rewrite it and
        // leave the user with a changed file.
        QCOMPARE(agentRules::fixGitignore(fixed, isPlatform).value_or(QStringLiteral("<unchanged>")), QStringLiteral("<unchanged>"));
        // Trailing blank lines and spaces alone make no change either.
        QVERIFY(!agentRules::fixGitignore(fixed + QStringLiteral("\n\n  "), isPlatform));
    }

    void theRulesTexts()
    {
        const QString agents = agentRules::agentsText();
        // Counts UTF-16 units, not bytes, and the Cyrillic text is longer in UTF-8. Only the
        // beginning and the end are compared word for word, so an edit in the middle shows up
        // through this number, which has to be updated with the text.
        QCOMPARE(agents.size(), 5120);
        QVERIFY(agents.startsWith(QStringLiteral("# Работа над проектом\n\nЭтот файл — инструкция агенту разработки, общая для всех: Codex и Cursor\n")));
        QVERIFY(agents.endsWith(QStringLiteral("`.trelk/express/`: это план, решения и отчёт сборки экспресс-методом, они\nв git и правятся только по заданию сборки.\n")));
        QCOMPARE(agentRules::claudeText(),
                 QStringLiteral("@AGENTS.md\n\nИнструкция проекта — в `AGENTS.md`, общем для всех агентов; этот файл\nлишь подключает её для Claude "
                                "Code. Своё для Claude Code дописывайте ниже.\n"));
    }

    void rulesAreWrittenIntoTheFolder()
    {
        platform->reply("GET", QStringLiteral("/api/ui-kit/skill"), 200, QStringLiteral("# Навык\n").toUtf8());
        QStringList designCalls;
        // Stands in for the design skills step and records its arguments as "project|folder", so
        // the test can tell both whether it ran and for which folder.
        GitSync::hooks().writeDesignSkills.install([&designCalls](QString project, QString dir) -> QCoro::Task<void> {
            designCalls << project + QLatin1Char('|') + dir;
            co_return;
        });
        QTemporaryDir dir;
        // An existing CLAUDE.md is kept even when it is empty: the file's presence counts, not its
        // content.
        gitrepo::writeFile(dir.filePath(QStringLiteral("CLAUDE.md")), QString());
        QVERIFY(testenv::awaitVoid(GitAgentRules::_writeAgentRules(dir.path(), true, QStringLiteral("p1"))));
        QCOMPARE(designCalls, QStringList{QStringLiteral("p1|") + dir.path()});
        QCOMPARE(gitrepo::readFile(dir.filePath(QStringLiteral("AGENTS.md"))), agentRules::agentsText());
        QCOMPARE(gitrepo::readFile(dir.filePath(QStringLiteral("CLAUDE.md"))), QString());
        // The same skill text goes to both agent homes.
        for (const char *home : {".claude", ".agents"})
            QCOMPARE(gitrepo::readFile(dir.filePath(QLatin1String(home) + QStringLiteral("/skills/mockup-to-ui/SKILL.md"))), QStringLiteral("# Навык\n"));
        QVERIFY(gitrepo::readFile(dir.filePath(QStringLiteral(".gitignore"))).startsWith(QStringLiteral(".trelk/*\n!.trelk/express/\ndocs/*\n.provisioning/")));

        // The second run leaves .gitignore alone, and an edited AGENTS.md stays the user's.
        const QDateTime old = QDateTime::currentDateTime().addDays(-3);
        // The time is moved three days back so that a rewrite with identical content would still
        // show. ReadWrite opens the file without emptying it, and setFileTime needs it open.
        QFile ignore(dir.filePath(QStringLiteral(".gitignore")));
        QVERIFY(ignore.open(QIODevice::ReadWrite));
        QVERIFY(ignore.setFileTime(old, QFileDevice::FileModificationTime));
        ignore.close();
        gitrepo::writeFile(dir.filePath(QStringLiteral("AGENTS.md")), QStringLiteral("своё"));
        // The empty project id skips the design skills step, so the number of recorded calls stays
        // at one.
        QVERIFY(testenv::awaitVoid(GitAgentRules::_writeAgentRules(dir.path(), true, QString())));
        QCOMPARE(QFileInfo(dir.filePath(QStringLiteral(".gitignore"))).lastModified(), old);
        QCOMPARE(gitrepo::readFile(dir.filePath(QStringLiteral("AGENTS.md"))), QStringLiteral("своё"));
        QCOMPARE(designCalls.size(), 1);
    }

    // The folder's ignore file is the user's and git's: a link, a pipe, a folder or a file past the cap in
    // its place is never read whole, replaced or followed, and the step says why.
    void ignoreFileReadersRefuseHostileFiles_data()
    {
        QTest::addColumn<bool>("express");
        QTest::addColumn<int>("shape");
        // Each shape is tried on both readers of .gitignore, the rules step and the express one.
        for (const bool express : {false, true})
            for (const hostile::Shape shape : hostile::allShapes())
                if (shape != hostile::Shape::growing) // read before it passes the cap, it is a file like any other
                    QTest::addRow("%s: %s", express ? "express ignore" : "agent rules", hostile::nameOf(shape)) << express << int(shape);
    }
    void ignoreFileReadersRefuseHostileFiles()
    {
        QFETCH(bool, express);
        QFETCH(int, shape);
        // The failing skill keeps this test to the ignore file and accounts for the first of the
        // two warnings expected below.
        platform->reply("GET", QStringLiteral("/api/ui-kit/skill"), 500, QByteArray("{}"));
        QTemporaryDir dir;
        // One level below the temporary folder, so that a link leading out of the work folder
        // still ends inside the test's own space.
        const QString folder = dir.filePath(QStringLiteral("work"));
        const QString ignore = folder + QStringLiteral("/.gitignore");
        const hostile::Planted planted = hostile::plant(hostile::Shape(shape), ignore, files::capOf(files::Cap::manifest));
        // Taken before the step runs and compared afterwards, which shows a replaced link, a
        // changed type or a different size.
        const QString before = entryOf(ignore);
        const QString outside = QFileInfo(folder).absolutePath() + QStringLiteral("/outside-work.txt");
        // Opening a pipe that nobody writes to can block without end, so the time is checked as
        // well as the outcome.
        QElapsedTimer clock;
        clock.start();
        if (express) {
            // Here the refusal reaches the caller as a FileError. The call runs on a worker, so a
            // blocked read would not hold the test's thread and the 20 s limit could still act.
            QVERIFY_THROWS_EXCEPTION(FileError, testenv::await(onWorker([folder] { ExpressGit::_ensureVenvIgnore(folder); return true; }), 20000));
        } else {
            // An expected message that does not come fails the test in Qt Test, so these lines
            // also demand that both failures are logged, the second one naming the file.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^ui-kit skill failed: ")));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^agent rules files failed: .*\\.gitignore")));
            // In contrast to the express call, the step finishes normally and the refusal is seen
            // only in the log.
            QVERIFY(testenv::awaitVoid(GitAgentRules::_writeAgentRules(folder, false, QString()), 20000));
            QVERIFY(QFileInfo::exists(folder + QStringLiteral("/AGENTS.md")));
        }
        QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(entryOf(ignore), before);
        // Not each shape leads out of the folder, so the neighbour file is compared just where it
        // exists.
        if (QFileInfo::exists(outside))
            QCOMPARE(gitrepo::readFile(outside), QStringLiteral("outside the folder\n"));
    }

    // The skill goes into the folder's agent homes only: a link in place of the file is replaced, and a
    // link in place of its folder, or of the home above it, leaves the folder it leads to untouched, even
    // one inside the work folder.
    void skillIsNeverWrittenThroughALink_data()
    {
        QTest::addColumn<QString>("linked");
        QTest::addColumn<bool>("within");
        QTest::newRow("skill file") << QStringLiteral(".claude/skills/mockup-to-ui/SKILL.md") << false;
        QTest::newRow("skill folder") << QStringLiteral(".claude/skills/mockup-to-ui") << false;
        QTest::newRow("agent home") << QStringLiteral(".claude") << false;
        // The link's target lies inside the work folder, so a test for "outside the folder" alone
        // would let this one pass.
        QTest::newRow("agent home to a folder within") << QStringLiteral(".claude") << true;
    }
    void skillIsNeverWrittenThroughALink()
    {
        QFETCH(QString, linked);
        QFETCH(bool, within);
        platform->reply("GET", QStringLiteral("/api/ui-kit/skill"), 200, QStringLiteral("# Навык\n").toUtf8());
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("work"));
        const QString place = folder + QLatin1Char('/') + linked;
        // The file row expects a replaced link and success, the folder rows a warning and an
        // untouched target.
        const bool file = linked.endsWith(QStringLiteral(".md"));
        QString outside;
        if (file) {
            const hostile::Planted planted = hostile::plant(hostile::Shape::linkOutside, place, 0);
            // Read before the step runs, because afterwards the link is gone and its target could
            // no longer be found through it.
            outside = QFileInfo(place).symLinkTarget();
        } else {
            // Outside the work folder itself, where the kit's folder beside the link would still be inside.
            outside = within ? folder + QStringLiteral("/elsewhere") : dir.filePath(QStringLiteral("elsewhere"));
            // The parents of the link are created first; QFile::link does not make missing
            // folders.
            QVERIFY(QDir().mkpath(outside) && QDir().mkpath(QFileInfo(place).absolutePath()));
            QVERIFY(QFile::link(outside, place));
        }
        if (!file)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^ui-kit skill files failed: ")));
        QVERIFY(testenv::awaitVoid(GitAgentRules::_writeAgentRules(folder, false, QString())));
        if (file) {
            QCOMPARE(gitrepo::readFile(outside), QStringLiteral("outside the folder\n"));
            // The link itself was replaced by a plain file holding the skill, while the text it
            // pointed to stayed as it was.
            QVERIFY(!QFileInfo(place).isSymLink());
            QCOMPARE(gitrepo::readFile(place), QStringLiteral("# Навык\n"));
        } else {
            // Hidden entries are included, so even a leftover temporary file starting with a dot
            // would be noticed.
            QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        }
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/AGENTS.md")));
    }

    void aBlankOrFailedSkillLeavesTheOldOne_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // A successful reply of nothing but white space counts as no skill, just like the error in
        // the next row.
        QTest::newRow("blank") << 200 << QByteArray(" \n ");
        QTest::newRow("error") << 500 << QByteArray("{}");
    }

    void aBlankOrFailedSkillLeavesTheOldOne()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        platform->reply("GET", QStringLiteral("/api/ui-kit/skill"), status, body);
        QTemporaryDir dir;
        // Only one of the two homes has an old skill: it must survive, and the other must not
        // receive a blank or failed one.
        gitrepo::writeFile(dir.filePath(QStringLiteral(".claude/skills/mockup-to-ui/SKILL.md")), QStringLiteral("старый"));
        QVERIFY(testenv::awaitVoid(GitAgentRules::_writeAgentRules(dir.path(), false, QString())));
        QCOMPARE(gitrepo::readFile(dir.filePath(QStringLiteral(".claude/skills/mockup-to-ui/SKILL.md"))), QStringLiteral("старый"));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral(".agents/skills/mockup-to-ui/SKILL.md"))));
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("AGENTS.md"))));
        // The false passed above selects the rules for a folder outside the platform, so the docs
        // exceptions are present.
        QVERIFY(gitrepo::readFile(dir.filePath(QStringLiteral(".gitignore"))).contains(QStringLiteral("!docs/roadmap/\n")));
    }
};

TRELK_TEST_MAIN(TestAgentRules)
#include "test_agent_rules.moc"
