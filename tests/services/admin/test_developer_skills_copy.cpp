// The account copy of the global skills against the fake platform: what a copy holds and its limits,
// a restore over differing local files with and without replace, the account's restore and the
// automatic one of a new computer (a stored revision, another owner, twice in a run).
#include "core/app_settings.h"
#include "fake_platform.h"
#include "services/admin/developer_skills.h"
#include "test_env.h"
#include "test_files.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString copyPath = QStringLiteral("/api/me/developer-skills");

// Ends at the closing line, without a body. Name and description both take the slug, as arg()
// fills each %1.
QString copiedSkillMd(const QString &slug) { return QStringLiteral("---\nname: %1\ndescription: Когда нужен %1\n---\n").arg(slug); }

// File contents travel in a copy as base64 text, so tests build and compare entries in that form.
QString copyB64(const QByteArray &bytes) { return QString::fromLatin1(bytes.toBase64()); }

// Keeps the order of the entries; a caller that does not care about it sorts the result.
QStringList pathsOf(const SkillCopy &copy)
{
    QStringList out;
    for (const auto &entry : copy)
        out << entry.first;
    return out;
}

// An empty string means that no AppError was thrown. The result itself is dropped, so tests that
// need the list of differing files await the task directly.
template<typename T>
QString copyFailureOf(QCoro::Task<T> task)
{
    try {
        (void)testenv::await(std::move(task), 60000);
    } catch (const AppError &failure) {
        return failure.text();
    }
    return {};
}

// One skill of `files` files whose sizes add up to `bytes`: its SKILL.md and numbered files.
SkillCopy bulkCopy(int files, qint64 bytes)
{
    // For 500 files and 2,000,000 bytes the SKILL.md takes 59 bytes, which leaves 1,999,941 for
    // 499 files. Division gives 4007 with a remainder of 448, so the first 448 files get 4008
    // bytes and the other 51 get 4007. The total is therefore exact, as the limit tests need.
    SkillCopy copy;
    const QByteArray head = copiedSkillMd(QStringLiteral("bulk")).toUtf8();
    copy.append({QStringLiteral("bulk/SKILL.md"), copyB64(head)});
    const qint64 rest = bytes - head.size();
    const int others = files - 1;
    for (int i = 0; i < others; ++i) {
        const qint64 size = rest / others + (i < rest % others ? 1 : 0);
        copy.append({QStringLiteral("bulk/f%1.txt").arg(i), copyB64(QByteArray(size, 'x'))});
    }
    return copy;
}

} // namespace

// One fake platform and one settings object serve the whole class, so init() has to clear what a
// test leaves in them. The skills lie in the isolated home folder, which a store made without
// further setup uses.
class TestDeveloperSkillsCopy : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    // Filled in once by initTestCase() and only borrowed here; nothing in this class deletes it.
    AppSettings *_settings = nullptr;
    QString _skills;
    // Goes up for each new account and is never reset, so no two tests share an id. The first one
    // is u1.
    int _account = 0;

    QString skillFile(const QString &relative) const { return _skills + QLatin1Char('/') + relative; }

    void writeLocal(const QString &relative, const QByteArray &bytes) { testfiles::writeFile(skillFile(relative), bytes); }

    // A fresh signed-in account: nothing stored for it, never tried in this run.
    void newAccount()
    {
        // The automatic restore remembers which accounts it has tried, and the revision is kept
        // for each account. A new id resets both without touching what earlier tests stored.
        QVERIFY(testenv::awaitVoid(_settings->setUserId(QStringLiteral("u%1").arg(++_account))));
        QVERIFY(testenv::awaitVoid(_settings->setToken(QStringLiteral("t"))));
    }

private Q_SLOTS:
    // The order matters: the folders are isolated first, so the settings and the home path read
    // afterwards belong to the test and not to the real user.
    void initTestCase()
    {
        testenv::isolateUserFolders();
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
        _skills = QDir::homePath() + QStringLiteral("/.agents/skills");
    }

    // Runs before each test and each data row. The skills folder is removed together with .agents,
    // so tests can check that a refused restore did not even create it.
    void init()
    {
        QDir(QDir::homePath() + QStringLiteral("/.agents")).removeRecursively();
        _platform.clearReplies();
        _platform.clearRequests();
        // The owner is cleared by hand, since a value left by an earlier test would keep the
        // automatic restore from running.
        QVERIFY(testenv::awaitVoid(_settings->setDeveloperSkillsOwner(QString())));
        newAccount();
    }

    // Hidden files and folders and links are left out silently, and the rest of the skill is still
    // copied.
    void aCopyLeavesHiddenFilesOut()
    {
        writeLocal(QStringLiteral("one/SKILL.md"), copiedSkillMd(QStringLiteral("one")).toUtf8());
        writeLocal(QStringLiteral("one/scripts/run.sh"), "echo 1");
        writeLocal(QStringLiteral("one/.git/config"), "[core]");
        writeLocal(QStringLiteral("one/.env"), "KEY=1");
        writeLocal(QStringLiteral("two/SKILL.md"), copiedSkillMd(QStringLiteral("two")).toUtf8());
        // The target is a normal file of the same skill that is copied itself, so the link is
        // missed only because it is a link.
        QVERIFY(QFile::link(skillFile(QStringLiteral("one/scripts/run.sh")), skillFile(QStringLiteral("one/linked.sh"))));
        const SkillCopy copy = testenv::await(DeveloperSkills().snapshot(), 30000).value();
        QStringList paths = pathsOf(copy);
        // The comparison is about which paths are in the copy, not about their order.
        paths.sort();
        QCOMPARE(paths, QStringList({"one/SKILL.md", "one/scripts/run.sh", "two/SKILL.md"}));
        for (const auto &[path, data] : copy)
            if (path == QLatin1String("one/scripts/run.sh"))
                QCOMPARE(data, copyB64("echo 1"));
    }

    // Unlike a hidden file, a visible one with an unsupported name fails the whole copy. Leaving
    // it out would give a copy that lacks a file without anyone being told.
    void aPathWithABlankFailsTheCopy()
    {
        writeLocal(QStringLiteral("one/SKILL.md"), copiedSkillMd(QStringLiteral("one")).toUtf8());
        writeLocal(QStringLiteral("one/my notes.md"), "x");
        QCOMPARE(copyFailureOf(DeveloperSkills().snapshot()), QStringLiteral("Копия не поддерживает путь one/my notes.md"));
    }

    // Both limits are inclusive, and each of the later rows goes over just one of them. A copy
    // taken reports one common message, while a restore names the limit that was passed.
    void limits_data()
    {
        QTest::addColumn<int>("files");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("snapshotFailure");
        QTest::addColumn<QString>("restoreFailure");
        QTest::newRow("exactly 500 files and 2,000,000 bytes") << 500 << qint64(2000000) << "" << "";
        QTest::newRow("one file more") << 501 << qint64(2000000) << "Копия больше 2 МБ или 500 файлов" << "Копия содержит больше 500 файлов";
        QTest::newRow("one byte more") << 500 << qint64(2000001) << "Копия больше 2 МБ или 500 файлов" << "Копия больше 2 МБ";
    }
    void limits()
    {
        QFETCH(int, files);
        QFETCH(qint64, bytes);
        const SkillCopy copy = bulkCopy(files, bytes);
        // The decoded files go to disk, so the snapshot and the restore are tested with the same
        // content. The sizes count the file bytes, not the longer base64 text.
        for (const auto &[path, data] : copy)
            writeLocal(path, QByteArray::fromBase64(data.toLatin1()));
        const DeveloperSkills skills;
        QTEST(copyFailureOf(skills.snapshot()), "snapshotFailure");
        // The restore must start from an empty folder, or the files written for the snapshot would
        // hide whether it wrote anything.
        QDir(_skills).removeRecursively();
        QTEST(copyFailureOf(skills.restore(copy, false)), "restoreFailure");
        QFETCH(QString, restoreFailure);
        // A restore over the limit is refused as a whole: even the first file of the copy is
        // missing.
        QCOMPARE(QFileInfo::exists(skillFile(QStringLiteral("bulk/SKILL.md"))), restoreFailure.isEmpty());
        if (restoreFailure.isEmpty())
            QCOMPARE(QDir(skillFile(QStringLiteral("bulk"))).entryList(QDir::Files).size(), files);
    }

    // Refused before anything is written, a skill that would be written only in part among them: a
    // file where another entry needs a folder, in either order, or two names Windows keeps as one.
    void aCopyWithoutItsDescriptionFileIsRefused_data()
    {
        // The paths are added to a copy that already holds a valid one/SKILL.md, so each row
        // spoils an otherwise good copy.
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("no SKILL.md of its skill") << QStringList{"other/notes.md"};
        QTest::newRow("an invalid path") << QStringList{"one/../x"};
        QTest::newRow("a device name") << QStringList{"one/nul"};
        QTest::newRow("a file and a folder of one name") << QStringList{"one/a", "one/a/b"};
        // Here "one/a/b/c" makes "one/a/b" a folder before the same name arrives as a file, the
        // reverse of the row above.
        QTest::newRow("a folder, then a file of its name") << QStringList{"one/a/b/c", "one/a/b"};
        // The clash is with the one/SKILL.md that the test itself puts in front.
        QTest::newRow("SKILL.md as a folder") << QStringList{"one/SKILL.md/x"};
        QTest::newRow("names equal but for case") << QStringList{"one/notes.md", "one/Notes.md"};
    }
    void aCopyWithoutItsDescriptionFileIsRefused()
    {
        QFETCH(QStringList, paths);
        SkillCopy copy{{QStringLiteral("one/SKILL.md"), copyB64(copiedSkillMd(QStringLiteral("one")).toUtf8())}};
        for (const QString &path : paths)
            copy.append({path, copyB64("x")});
        QCOMPARE(copyFailureOf(DeveloperSkills().restore(copy, false)), QStringLiteral("Копия содержит недопустимый путь навыка"));
        // The check covers the skills folder itself, so the valid first entry was not written
        // either.
        QVERIFY(!QFileInfo::exists(_skills));
    }

    // The copy differs from the local skill one in a.txt, adds b.txt and lacks mine.txt, while two
    // does not exist locally. The same copy is restored twice, first without and then with
    // replacing.
    void restoringOverADifferingFile()
    {
        writeLocal(QStringLiteral("one/SKILL.md"), copiedSkillMd(QStringLiteral("one")).toUtf8());
        writeLocal(QStringLiteral("one/a.txt"), "local");
        writeLocal(QStringLiteral("one/mine.txt"), "only here");
        const SkillCopy copy{{QStringLiteral("one/SKILL.md"), copyB64(copiedSkillMd(QStringLiteral("one")).toUtf8())},
                             {QStringLiteral("one/a.txt"), copyB64("copy")},
                             {QStringLiteral("one/b.txt"), copyB64("new")},
                             {QStringLiteral("two/SKILL.md"), copyB64(copiedSkillMd(QStringLiteral("two")).toUtf8())}};
        const DeveloperSkills skills;
        // Conflicts come back as a list of paths and not as an error. They hold up the whole
        // skill: b.txt is not written although nothing stands in its way, so one never ends up as
        // a mix of both versions. The skill two has no conflict and is restored.
        QCOMPARE(testenv::await(skills.restore(copy, false), 30000).value(), QStringList{QStringLiteral("one/a.txt")});
        QCOMPARE(testfiles::readAll(skillFile(QStringLiteral("one/a.txt"))), QStringLiteral("local"));
        QVERIFY(!QFileInfo::exists(skillFile(QStringLiteral("one/b.txt"))));
        QCOMPARE(testfiles::readAll(skillFile(QStringLiteral("two/SKILL.md"))), copiedSkillMd(QStringLiteral("two")));

        QCOMPARE(testenv::await(skills.restore(copy, true), 30000).value(), QStringList());
        QCOMPARE(testfiles::readAll(skillFile(QStringLiteral("one/a.txt"))), QStringLiteral("copy"));
        QCOMPARE(testfiles::readAll(skillFile(QStringLiteral("one/b.txt"))), QStringLiteral("new"));
        // Replacing merges into the folder: a file the copy does not know stays where it is.
        QCOMPARE(testfiles::readAll(skillFile(QStringLiteral("one/mine.txt"))), QStringLiteral("only here"));
        // Hidden entries count too, so no working folder of the restore may remain beside the
        // skills.
        QCOMPARE(QDir(_skills).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), (QStringList{"one", "two"}));
    }

    // The skill one comes first in the copy and has nothing in its way, yet it must not appear.
    // This shows that all targets are checked before the first write, also when replacing is
    // allowed.
    void aLinkInTheWayStopsTheRestoreBeforeWriting()
    {
        const QString outside = QDir::homePath() + QStringLiteral("/outside");
        QDir().mkpath(outside);
        QDir().mkpath(_skills);
        QVERIFY(QFile::link(outside, skillFile(QStringLiteral("two"))));
        const SkillCopy copy{{QStringLiteral("one/SKILL.md"), copyB64(copiedSkillMd(QStringLiteral("one")).toUtf8())},
                             {QStringLiteral("two/SKILL.md"), copyB64(copiedSkillMd(QStringLiteral("two")).toUtf8())}};
        QCOMPARE(copyFailureOf(DeveloperSkills().restore(copy, true)), QStringLiteral("Не записываю навык через ссылку или обычный файл: two"));
        QVERIFY(!QFileInfo::exists(skillFile(QStringLiteral("one"))));
        QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    // The empty list means that nothing differed. Only then do the revision and the owner belong
    // in the settings.
    void theAccountsRestoreStoresItsRevision()
    {
        _platform.replyJson("GET", copyPath, 200,
                            Json{{"revision", 7}, {"files", Json{{"one/SKILL.md", copyB64(copiedSkillMd(QStringLiteral("one")).toUtf8()).toStdString()}}}});
        QCOMPARE(testenv::await(DeveloperSkills::restoreAccount(), 30000).value(), QStringList());
        // The platform sends a number here and a string in other tests; the settings hold it as
        // text.
        QCOMPARE(_settings->developerSkillsRevision(), QStringLiteral("7"));
        QCOMPARE(_settings->developerSkillsOwner(), _settings->developerSkillsAccount());
        QCOMPARE(testfiles::readAll(skillFile(QStringLiteral("one/SKILL.md"))), copiedSkillMd(QStringLiteral("one")));
    }

    // A usable revision decides whether an account has a copy. The first two rows send a file
    // entry as well, and it must not be written.
    void anAccountWithoutACopy_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("no revision") << QByteArray(R"({"files":{"one/SKILL.md":"LS0t"}})");
        QTest::newRow("an empty revision") << QByteArray(R"({"revision":"","files":{"one/SKILL.md":"LS0t"}})");
        // A body of null is valid JSON but no object, and it counts as having no copy too.
        QTest::newRow("a null body") << QByteArray("null");
    }
    void anAccountWithoutACopy()
    {
        QFETCH(QByteArray, reply);
        _platform.reply("GET", copyPath, 200, reply, {{"Content-Type", "application/json"}});
        QCOMPARE(copyFailureOf(DeveloperSkills::restoreAccount()), QStringLiteral("У этого аккаунта ещё нет копии навыков в Gitea"));
        QVERIFY(!QFileInfo::exists(_skills));
        QCOMPARE(_settings->developerSkillsRevision(), QString());
    }

    // The account changes while the reply is on its way. Its files belong to the former account,
    // so the restore ends without an error, writes nothing and stores no revision.
    void aSignOutDuringTheRequestWritesNothing()
    {
        // The delay keeps the request open long enough to change the account in between.
        _platform.reply("GET", copyPath, FakeReply::json(200, Json{{"revision", "r1"}, {"files", Json{{"one/SKILL.md", copyB64("x").toStdString()}}}}))
            .withDelay(300);
        const QString user = _settings->userId();
        auto restoring = DeveloperSkills::restoreAccount();
        // Waits until the request has gone out; otherwise the account could change before the
        // restore had begun under the old one.
        QVERIFY(_platform.waitForRequests("GET", copyPath, 1));
        QVERIFY(testenv::awaitVoid(_settings->setUserId(QStringLiteral("someone-else"))));
        QCOMPARE(testenv::await(std::move(restoring), 30000).value(), QStringList());
        QVERIFY(!QFileInfo::exists(_skills));
        QCOMPARE(_settings->developerSkillsRevision(), QString());
        // The settings are read per account, so the test returns to the first one to show that
        // nothing was stored there either.
        QVERIFY(testenv::awaitVoid(_settings->setUserId(user)));
        QCOMPARE(_settings->developerSkillsRevision(), QString());
        QCOMPARE(_settings->developerSkillsOwner(), QString());
    }

    // The automatic restore runs only without a stored revision and with an owner that is empty or
    // this very account.
    void theNewComputersRestore_data()
    {
        QTest::addColumn<QString>("revision"); // stored before
        QTest::addColumn<QString>("owner");    // "me" for this account
        QTest::addColumn<bool>("restores");
        QTest::newRow("a fresh computer") << "" << "" << true;
        QTest::newRow("owned by this account") << "" << "me" << true;
        QTest::newRow("a stored revision") << "r0" << "" << false;
        QTest::newRow("another owner") << "" << "http://other|u0" << false;
    }
    void theNewComputersRestore()
    {
        QFETCH(QString, revision);
        QFETCH(QString, owner);
        QFETCH(bool, restores);
        QVERIFY(testenv::awaitVoid(_settings->setDeveloperSkillsRevision(revision)));
        // The word "me" is resolved here because the rows are built before init() signs in the
        // account they are run with.
        QVERIFY(testenv::awaitVoid(_settings->setDeveloperSkillsOwner(owner == QLatin1String("me") ? _settings->developerSkillsAccount() : owner)));
        _platform.replyJson("GET", copyPath, 200,
                            Json{{"revision", "r5"}, {"files", Json{{"one/SKILL.md", copyB64(copiedSkillMd(QStringLiteral("one")).toUtf8()).toStdString()}}}});
        QVERIFY(testenv::awaitVoid(DeveloperSkills::hydrateNewMachine(), 30000));
        // Counting the requests shows that the refusal comes before the platform is asked, not
        // after its reply.
        QCOMPARE(_platform.requestCount("GET", copyPath), restores ? 1 : 0);
        QCOMPARE(QFileInfo::exists(skillFile(QStringLiteral("one/SKILL.md"))), restores);
        if (restores) {
            QCOMPARE(_settings->developerSkillsRevision(), QStringLiteral("r5"));
            QCOMPARE(_settings->developerSkillsOwner(), _settings->developerSkillsAccount());
        }
    }

    // The failed reply does not reach the caller, as both calls end normally. The attempt counts
    // and not its success, so the second call sends no request.
    void theNewComputersRestoreRunsOncePerRun()
    {
        _platform.replyJson("GET", copyPath, 500, Json{{"detail", "Нет связи с Gitea"}});
        QVERIFY(testenv::awaitVoid(DeveloperSkills::hydrateNewMachine(), 30000));
        QVERIFY(testenv::awaitVoid(DeveloperSkills::hydrateNewMachine(), 30000));
        QCOMPARE(_platform.requestCount("GET", copyPath), 1);
        QCOMPARE(_settings->developerSkillsRevision(), QString());
    }

    // The automatic restore never replaces local files. With a conflict it also stores neither
    // revision nor owner, so the settings do not claim that this computer holds the copy.
    void theNewComputersRestoreLeavesDifferingFiles()
    {
        writeLocal(QStringLiteral("one/SKILL.md"), "local");
        _platform.replyJson("GET", copyPath, 200,
                            Json{{"revision", "r9"}, {"files", Json{{"one/SKILL.md", copyB64(copiedSkillMd(QStringLiteral("one")).toUtf8()).toStdString()}}}});
        QVERIFY(testenv::awaitVoid(DeveloperSkills::hydrateNewMachine(), 30000));
        QCOMPARE(testfiles::readAll(skillFile(QStringLiteral("one/SKILL.md"))), QStringLiteral("local"));
        QCOMPARE(_settings->developerSkillsRevision(), QString());
        QCOMPARE(_settings->developerSkillsOwner(), QString());
    }
};

TRELK_TEST_MAIN(TestDeveloperSkillsCopy)
#include "test_developer_skills_copy.moc"
