// The developer skills store: its name, path and front matter rules, and the listing, saving and
// removal on real folders with real git (links and plain files on the way, a folder that is no
// repository, tracked, untracked, ignored and excluded skills).
#include "git_repos.h"
#include "off_ui.h"
#include "services/admin/developer_skills.h"
#include "hostile_files.h"
#include "test_env.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The marker %1 stands twice, and arg() fills both places at once, so the name field and the
// description carry the same slug.
const QString skillText = QStringLiteral("---\nname: %1\ndescription: Когда нужен %1\n---\nШаги\n");

QString skillMd(const QString &slug) { return skillText.arg(slug); }

// Keeps the order of the records, so one comparison checks which skills are listed and how they
// are sorted.
QString slugsOf(const QList<SkillRecord> &records)
{
    QStringList out;
    for (const SkillRecord &record : records)
        out << record.slug;
    return out.join(QLatin1Char(','));
}

// Turns the outcome of a task into text: an empty string is success, so comparing with QString()
// asserts that the call went through. A task that does not end within 30 seconds gives its own
// text and cannot pass for success. Only AppError is caught; another exception fails the test.
QString failureOf(QCoro::Task<void> task)
{
    try {
        if (!testenv::awaitVoid(std::move(task), 30000))
            return QStringLiteral("timed out");
    } catch (const AppError &failure) {
        return failure.text();
    }
    return {};
}

// The same for tasks with a result. The value is dropped, as the callers only want the error text;
// an empty string means that no AppError was thrown.
template<typename T>
QString failureOfValue(QCoro::Task<T> task)
{
    try {
        (void)testenv::await(std::move(task), 30000);
    } catch (const AppError &failure) {
        return failure.text();
    }
    return {};
}

} // namespace

// Each test gets its own temporary folder with a home and a project inside. Skills are put there
// directly or through the store, and the results are read back from disk as well as from the
// listing.
class TestDeveloperSkills : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    QString _home;
    QString _project;

    // Home and project share one layout below their base, so the same helper serves global skills
    // and those of a project.
    QString skillsIn(const QString &base) const { return base + QStringLiteral("/.agents/skills"); }

    // Writes past the store and its checks, which lets a test set up states that saving would
    // refuse, such as a folder with a capital in its name.
    void writeSkill(const QString &base, const QString &slug)
    {
        testfiles::writeFile(skillsIn(base) + QLatin1Char('/') + slug + QStringLiteral("/SKILL.md"), skillMd(slug).toUtf8());
    }

    // The home folder is replaced before the first call, so no test reads or changes the skills of
    // the person running it.
    DeveloperSkills store() const
    {
        DeveloperSkills skills;
        skills.home = _home;
        return skills;
    }

    // An empty folder name asks for the global skills. Errors are not turned into text here, so
    // tests that expect a refusal call list() through failureOfValue instead.
    QList<SkillRecord> listed(const QString &folder)
    {
        auto records = testenv::await(store().list(folder), 30000);
        return records.value_or(QList<SkillRecord>());
    }

    // Not part of init(), because one test needs a project folder that is no repository.
    void makeRepository()
    {
        gitrepo::must(_project, {QStringLiteral("init"), QStringLiteral("-q")});
    }

private Q_SLOTS:
    // Runs before each test and each data row. Assigning the new folder destroys the previous one
    // with its content. The skills folders are left uncreated on purpose of the tests that start
    // without them.
    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        _home = _dir->filePath(QStringLiteral("home"));
        _project = _dir->filePath(QStringLiteral("project"));
        QDir().mkpath(_home);
        QDir().mkpath(_project);
    }

    // The rows fix both ends of the length, 1 and 64 characters, and the first character, which
    // may be a letter or a digit but neither a dash nor an underscore.
    void slugs_data()
    {
        QTest::addColumn<QString>("slug");
        QTest::addColumn<bool>("valid");
        QTest::newRow("one letter") << "a" << true;
        QTest::newRow("64 characters") << QString(64, QLatin1Char('b')) << true;
        QTest::newRow("65 characters") << QString(65, QLatin1Char('b')) << false;
        QTest::newRow("a capital") << "My-skill" << false;
        QTest::newRow("a leading dash") << "-x" << false;
        QTest::newRow("an underscore") << "_x" << false;
        QTest::newRow("digits and dashes") << "0-a-1" << true;
    }
    void slugs()
    {
        QFETCH(QString, slug);
        QTEST(DeveloperSkills::slugPattern().match(slug).hasMatch(), "valid");
    }

    // A path begins with the slug of the skill, so it needs at least two segments, and the slug
    // rules hold for the first one.
    void paths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("valid");
        // One slug and d0 to d8 make ten segments, the longest path allowed; the later row adds
        // "/x" to reach eleven.
        QStringList ten{QStringLiteral("s")};
        for (int i = 0; i < 9; ++i)
            ten << QStringLiteral("d%1").arg(i);
        QTest::newRow("the description file") << "my-skill/SKILL.md" << true;
        // Device names of Windows are refused in either case, with an extension, at depth and as
        // the slug. A longer name that merely begins like one, such as console, stays valid.
        QTest::newRow("con") << "s/con" << false;
        QTest::newRow("CON.txt") << "s/CON.txt" << false;
        QTest::newRow("lpt1.md") << "s/lpt1.md" << false;
        QTest::newRow("nul at depth") << "s/a/b/nul" << false;
        QTest::newRow("a device name as slug") << "aux/SKILL.md" << false;
        QTest::newRow("console") << "s/console" << true;
        QTest::newRow("ends with a dot") << "s/x." << false;
        QTest::newRow("starts with a dot") << "s/.x" << false;
        QTest::newRow("a blank") << "s/my file.md" << false;
        QTest::newRow("Cyrillic") << QStringLiteral("s/файл.md") << false;
        QTest::newRow("one segment") << "s" << false;
        QTest::newRow("10 segments") << ten.join(QLatin1Char('/')) << true;
        QTest::newRow("11 segments") << (ten.join(QLatin1Char('/')) + QStringLiteral("/x")) << false;
        QTest::newRow("an empty segment") << "s//x" << false;
        QTest::newRow("a capital slug") << "S/SKILL.md" << false;
        QTest::newRow("port 0") << "s/COM0.md" << false;
        // The hostile names of the local-name rule, each as a file of a skill.
        for (const auto &[row, name] : hostile::windowsNames())
            QTest::addRow("hostile: %s", row) << QStringLiteral("s/") + name << false;
    }
    void paths()
    {
        QFETCH(QString, path);
        QTEST(DeveloperSkills::validPath(path), "valid");
    }

    // The name and the description follow different rules. A name counts only inside front matter
    // that is closed, while a description is also found without a closing line or in the body.
    void frontMatter_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("name"); // "-" for none
        QTest::addColumn<QString>("description");
        QTest::newRow("apostrophes") << "---\nname: 'my-skill'\ndescription: 'Когда правят CSS'\n---\nТело\n" << "my-skill" << "Когда правят CSS";
        QTest::newRow("double quotes") << "---\nname: \"a-b\"  \ndescription: \"Для сборки\"\n---\n" << "a-b" << "Для сборки";
        // The same text gives no name but still a description, which shows that the two are read
        // independently.
        QTest::newRow("no closing line") << "---\nname: x\ndescription: d\n" << "-" << "d";
        QTest::newRow("leading blanks") << "\n\n   \n---\nname: x\n---\n" << "x" << "";
        QTest::newRow("CRLF") << "---\r\nname: x\r\ndescription: d\r\n---\r\nТело\r\n" << "x" << "d";
        QTest::newRow("an empty description") << "---\nname: x\ndescription:\n---\nТело\n" << "x" << "";
        QTest::newRow("an empty quoted description") << "---\nname: x\ndescription: \"\"\n---\n" << "x" << "";
        QTest::newRow("a description in the body") << "---\nname: x\n---\ndescription: из тела\n" << "x" << "из тела";
        // The search does not stop at the first name line: "Big" breaks the slug rules, so the
        // next line supplies "ok".
        QTest::newRow("a name that is no slug is passed over") << "---\nname: Big\nname: ok\n---\n" << "ok" << "";
        // The second line of dashes ends the front matter at once, so the name below it belongs to
        // the body.
        QTest::newRow("a name after the closing line") << "---\n---\nname: x\n" << "-" << "";
        QTest::newRow("no front matter") << "name: x\n" << "-" << "";
        QTest::newRow("the template") << DeveloperSkills::draft() << "my-skill" << "";
    }
    void frontMatter()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, name);
        // A missing name becomes "-". The slug rules refuse a leading dash, so no real name can be
        // mistaken for it.
        QCOMPARE(DeveloperSkills::nameOf(markdown).value_or(QStringLiteral("-")), name);
        QTEST(DeveloperSkills::descriptionOf(markdown), "description");
    }

    // The exact text matters, blank lines included: its name is a valid slug and its description
    // is empty, as the front matter rows also expect.
    void theTemplate()
    {
        QCOMPARE(DeveloperSkills::draft(), QStringLiteral("---\nname: my-skill\ndescription: \"\"\n---\n\n\n"));
    }

    // Each unwanted entry breaks one condition: Caps is no valid slug, empty has no SKILL.md,
    // linked is a link and plain is a file. All are passed over without an error.
    void theGlobalListingKeepsOnlySkillFolders()
    {
        writeSkill(_home, QStringLiteral("zeta"));
        writeSkill(_home, QStringLiteral("alpha"));
        writeSkill(_home, QStringLiteral("Caps"));
        QDir().mkpath(skillsIn(_home) + QStringLiteral("/empty"));
        // The target of the link is a complete skill outside the home folder, so being a link is
        // the only reason to leave it out.
        writeSkill(_dir->path(), QStringLiteral("elsewhere"));
        QVERIFY(QFile::link(skillsIn(_dir->path()) + QStringLiteral("/elsewhere"), skillsIn(_home) + QStringLiteral("/linked")));
        testfiles::writeFile(skillsIn(_home) + QStringLiteral("/plain"), "x");
        const QList<SkillRecord> records = listed(QString());
        // zeta was written before alpha, so this also proves that the listing is sorted.
        QCOMPARE(slugsOf(records), QStringLiteral("alpha,zeta"));
        QCOMPARE(records.first().scope, SkillScope::global);
        QCOMPARE(records.first().markdown, skillMd(QStringLiteral("alpha")));
        QCOMPARE(store().folder(QString()), QDir::toNativeSeparators(skillsIn(_home)));
    }

    void noSkillsFolderListsNothing() { QCOMPARE(listed(QString()).size(), 0); }

    // A folder without SKILL.md is skipped, but one where SKILL.md is itself a folder fails the
    // whole listing, even with a good skill beside it.
    void aDescriptionFileThatIsAFolderFailsTheListing()
    {
        writeSkill(_home, QStringLiteral("good"));
        QDir().mkpath(skillsIn(_home) + QStringLiteral("/bad/SKILL.md"));
        QCOMPARE(failureOfValue(store().list(QString())), QStringLiteral("Нельзя изменить файл навыка: bad/SKILL.md"));
    }

    // An empty home is reported as an error and not taken as a listing without skills.
    void noHomeFolder()
    {
        DeveloperSkills skills;
        skills.home.clear();
        QCOMPARE(failureOfValue(skills.list(QString())), QStringLiteral("Не найдена домашняя папка"));
    }

    // Each row puts a link or a plain file at one level of the path, from .agents down to a folder
    // inside the skill.
    void aLinkOrFileOnTheWayIsRefused_data()
    {
        QTest::addColumn<QString>("level"); // what stands in place of a folder level
        QTest::addColumn<bool>("link");
        QTest::newRow(".agents is a link") << ".agents" << true;
        QTest::newRow("skills is a link") << ".agents/skills" << true;
        QTest::newRow("the skill folder is a link") << ".agents/skills/x" << true;
        QTest::newRow("a sub folder is a link") << ".agents/skills/x/scripts" << true;
        QTest::newRow(".agents is a plain file") << ".agents" << false;
    }
    void aLinkOrFileOnTheWayIsRefused()
    {
        QFETCH(QString, level);
        QFETCH(bool, link);
        const QString outside = _dir->filePath(QStringLiteral("outside"));
        QDir().mkpath(outside);
        const QString place = _home + QLatin1Char('/') + level;
        // Creates only the parents, so the level itself is still free for the link or the file.
        QDir().mkpath(QFileInfo(place).absolutePath());
        if (link)
            QVERIFY(QFile::link(outside, place));
        else
            testfiles::writeFile(place, "x");
        // The refusal names just the offending segment: for ".agents/skills/x" that is "x".
        const QString segment = level.section(QLatin1Char('/'), -1);
        // The path asked for has to run through the replaced level. Only the scripts row needs a
        // deeper file; in the others SKILL.md already lies below it.
        const QString relative = level.endsWith(QLatin1String("scripts")) ? QStringLiteral("x/scripts/run.sh") : QStringLiteral("x/SKILL.md");
        QString refusal;
        try {
            testenv::offUi([&] { (void)store()._safeFile(QString(), relative, true); });
        } catch (const SkillError &failure) {
            refusal = failure.text();
        }
        QCOMPARE(refusal, QStringLiteral("Не записываю навык через ссылку или обычный файл: ") + segment);
        // save() writes SKILL.md, whose path does not touch scripts, so that row cannot be checked
        // this way. The others must give the same refusal as the direct call.
        if (!level.endsWith(QLatin1String("scripts")))
            QCOMPARE(failureOf(store().save(QString(), QStringLiteral("x"), skillMd(QStringLiteral("x")), SkillScope::global, false)), refusal);
        // Hidden entries are included, so anything written through the link would show up here.
        QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    // The path is refused for its form, before links matter: nothing exists on disk here. The
    // message repeats the path as it was given.
    void anInvalidPathIsRefused()
    {
        QString refusal;
        try {
            testenv::offUi([&] { (void)store()._safeFile(QString(), QStringLiteral("x/../../etc"), true); });
        } catch (const SkillError &failure) {
            refusal = failure.text();
        }
        QCOMPARE(refusal, QStringLiteral("Недопустимый путь навыка: x/../../etc"));
    }

    // The last argument of save() allows replacing. The steps build on each other: a refused name,
    // a first save, a refused and an allowed replacement, then the removal.
    void savingGlobalSkills()
    {
        const DeveloperSkills skills = store();
        QCOMPARE(failureOf(skills.save(QString(), QStringLiteral("other"), skillMd(QStringLiteral("x")), SkillScope::global, false)),
                 QStringLiteral("Имя папки и поле name в SKILL.md должны совпадать"));
        // A folder that exists without SKILL.md does not count as an existing skill, so the save
        // below succeeds without permission to replace.
        QDir().mkpath(skillsIn(_home) + QStringLiteral("/x/scripts"));
        QCOMPARE(failureOf(skills.save(QString(), QStringLiteral("x"), skillMd(QStringLiteral("x")), SkillScope::global, false)), QString());
        QCOMPARE(testfiles::readAll(skillsIn(_home) + QStringLiteral("/x/SKILL.md")), skillMd(QStringLiteral("x")));
        QCOMPARE(failureOf(skills.save(QString(), QStringLiteral("x"), skillMd(QStringLiteral("x")) + QStringLiteral("новое"), SkillScope::global, false)),
                 QStringLiteral("Навык с таким именем уже существует"));
        QCOMPARE(failureOf(skills.save(QString(), QStringLiteral("x"), skillMd(QStringLiteral("x")) + QStringLiteral("новое"), SkillScope::global, true)),
                 QString());
        QCOMPARE(testfiles::readAll(skillsIn(_home) + QStringLiteral("/x/SKILL.md")), skillMd(QStringLiteral("x")) + QStringLiteral("новое"));
        // A second file in a sub folder makes the removal prove that it takes the whole folder and
        // not just SKILL.md.
        testfiles::writeFile(skillsIn(_home) + QStringLiteral("/x/scripts/run.sh"), "echo");
        const SkillRecord global{skillMd(QStringLiteral("x")), SkillScope::global, QStringLiteral("x")};
        QCOMPARE(failureOf(skills.remove(QString(), global)), QString());
        QVERIFY(!QFileInfo::exists(skillsIn(_home) + QStringLiteral("/x")));
    }

    // Git matters only once there is a skill to classify. A project without a skills folder, or
    // with a folder that lacks SKILL.md, lists nothing and raises no error.
    void aFolderThatIsNoRepository()
    {
        QCOMPARE(listed(_project).size(), 0);
        QDir().mkpath(skillsIn(_project) + QStringLiteral("/nothing-here"));
        QCOMPARE(listed(_project).size(), 0);
        writeSkill(_project, QStringLiteral("one"));
        QCOMPARE(failureOfValue(store().list(_project)), QStringLiteral("Папка проекта не является репозиторием Git"));
    }

    // Covers the four states a skill can have in a repository: tracked, untracked, ignored by
    // .gitignore and excluded in .git/info/exclude. The first two are shared, the other two
    // personal.
    void scopesByGitState()
    {
        makeRepository();
        // Written before the commit, so that Git tracks it; the skills written after it stay
        // untracked.
        writeSkill(_project, QStringLiteral("team"));
        gitrepo::commit(_project, {{QStringLiteral("README.md"), QStringLiteral("x")}}, QStringLiteral("first"));
        writeSkill(_project, QStringLiteral("fresh"));
        writeSkill(_project, QStringLiteral("ignored"));
        testfiles::writeFile(_project + QStringLiteral("/.gitignore"), "/.agents/skills/ignored/\n");
        const DeveloperSkills skills = store();
        // Saving as personal adds the folder to .git/info/exclude. The second save replaces the
        // skill and must not add the line again, hence the count of 1 below.
        QCOMPARE(failureOf(skills.save(_project, QStringLiteral("mine"), skillMd(QStringLiteral("mine")), SkillScope::personal, false)), QString());
        QCOMPARE(failureOf(skills.save(_project, QStringLiteral("mine"), skillMd(QStringLiteral("mine")), SkillScope::personal, true)), QString());
        const QString exclude = testfiles::readAll(_project + QStringLiteral("/.git/info/exclude"));
        QCOMPARE(exclude.count(QStringLiteral("/.agents/skills/mine/\n")), 1);
        const QList<SkillRecord> records = listed(_project);
        // The listing is sorted by slug, so the indexes used from here on are 0 fresh, 1 ignored,
        // 2 mine and 3 team.
        QCOMPARE(slugsOf(records), QStringLiteral("fresh,ignored,mine,team"));
        QCOMPARE(records.at(0).scope, SkillScope::shared);
        QCOMPARE(records.at(1).scope, SkillScope::personal);
        QCOMPARE(records.at(2).scope, SkillScope::personal);
        QCOMPARE(records.at(3).scope, SkillScope::shared);

        // An exclude line has no effect on files Git already tracks, so a tracked skill cannot be
        // made personal.
        QCOMPARE(failureOf(skills.save(_project, QStringLiteral("team"), skillMd(QStringLiteral("team")), SkillScope::personal, true)),
                 QStringLiteral("Навык уже отслеживается Git и не может стать личным"));
        // The reverse case: a skill saved as shared would never reach the team while Git ignores
        // its path.
        QCOMPARE(failureOf(skills.save(_project, QStringLiteral("ignored"), skillMd(QStringLiteral("ignored")), SkillScope::shared, true)),
                 QStringLiteral("Git исключает этот путь. Выберите личный навык или другое имя"));
        QCOMPARE(failureOf(skills.remove(_project, records.at(0))), QStringLiteral("Общий навык удаляется обычным коммитом"));
        // The record claims a personal scope for the tracked skill. The removal has to ask Git
        // again and not rely on the record, or it would delete a file of the team.
        SkillRecord forged = records.at(3);
        forged.scope = SkillScope::personal;
        QCOMPARE(failureOf(skills.remove(_project, forged)), QStringLiteral("Этот навык уже не личный"));
        QVERIFY(QFileInfo::exists(skillsIn(_project) + QStringLiteral("/team/SKILL.md")));
        QCOMPARE(failureOf(skills.remove(_project, records.at(2))), QString());
        QVERIFY(!QFileInfo::exists(skillsIn(_project) + QStringLiteral("/mine")));
        // Removing a personal skill leaves its exclude line in place, so the file is the same as
        // before.
        QCOMPARE(testfiles::readAll(_project + QStringLiteral("/.git/info/exclude")), exclude);
        QCOMPARE(slugsOf(listed(_project)), QStringLiteral("fresh,ignored,team"));
    }
};

TRELK_TEST_MAIN(TestDeveloperSkills)
#include "test_developer_skills.moc"
