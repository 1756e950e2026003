/*
 * Checks how coding chats and lane files are kept on disk, from the exact JSON of one chat up to
 * the services that load and save whole folders. The lower tests call ChatFiles and CodingChat
 * directly with files planted by put; the upper ones go through CodingRegistry and CodingService
 * and then look at the folder under support(). User folders are set apart once before the tests,
 * and a test that opens a service uses its own project id and closes that project at the end. The
 * service limits, with their clock, are shared by the whole process, so a test that changes them
 * sets them back. One test starts this same executable twice more to get real writers in other
 * processes.
 */
#include "core/app_settings.h"
#include "core/detached.h"
#include "services/coding_chats/chat_files.h"
#include "services/coding_chats/coding_service.h"
#include "services/projects/project_paths.h"
#include "core/files.h"
#include "core/worker.h"
#include "services/coding_chats/work_folder_paths.h"
#include "services/repo_sync/git_sync.h"

#include "hostile_files.h"
#include "test_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <memory>

namespace {

// Creates the missing parent folders and replaces what the file held. A failed open records a test
// failure but returns only from this helper, so the calling test goes on.
void put(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A missing file and an empty one both give empty bytes, so compare with non-empty content when
// the file has to exist.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Keeps the order of the list, so comparing the result checks the sorting as well as which chats
// are there.
QStringList idsOf(const QList<ChatPtr> &chats)
{
    QStringList ids;
    for (const ChatPtr &chat : chats)
        ids << chat->id;
    return ids;
}

QStringList idsOf(const QList<CodingChat> &chats)
{
    QStringList ids;
    for (const CodingChat &chat : chats)
        ids << chat.id;
    return ids;
}

// Only the id differs between tests: it names the project's folder, coding/<id> under support(),
// so two tests with one id would share files.
Project project(const QString &id)
{
    Project made;
    made.id = id;
    made.slug = QStringLiteral("shop");
    made.name = QStringLiteral("Магазин");
    return made;
}

// The chats of a folder, read as the program reads them: on a worker.
QList<CodingChat> readChats(const QString &folder)
{
    // An await that brings no value becomes an empty list, so a comparison with expected ids fails
    // instead of reading an empty optional.
    return testenv::await(onWorker([folder] { return ChatFiles::readNow(folder); })).value_or(QList<CodingChat>());
}

// Hidden and system entries are included so that dot files, broken links and other special entries
// count too when a folder is compared before and after.
QStringList listing(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Which reader a data row exercises. It travels through the test table as an int and is cast back
// in the test.
enum class Reader { chats, lane, workFolder };

// The await is dereferenced unchecked, and the path must be asked for only after initTestCase has
// set the user folders apart.
QString support()
{
    return *testenv::await(ProjectPaths::support());
}

// The time given to a message whose own time can't be read. It is fixed so that the expected text,
// 2026-03-01T09:30:00.000, can be written in the table.
const QDateTime loadTime = QDateTime(QDate(2026, 3, 1), QTime(9, 30));

} // namespace

// Qt Test runs initTestCase first and then the other private slots. A slot ending in _data is no
// test: it fills the rows that the slot of the same name fetches.
class TestChatFiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Must come before the settings are opened, or they would be set up before the user
        // folders are isolated.
        testenv::isolateUserFolders();
        QVERIFY(testenv::await(AppSettings::init()).value_or(nullptr));
    }

    // Compares whole byte strings, so the order of keys is part of the check. Unset tool, label,
    // epic, kind and rework_for are left out, while an empty session_id is still written.
    void writesKeysInOrderAndOnlyWhatIsSet()
    {
        // The arguments are epic, id, kind, title, session id and the rework reference; the dev
        // chat below fills in all six.
        CodingChat chat(QString(), QStringLiteral("1767225600000"), QString(), QStringLiteral("Чат «один»"));
        CodingMsg user(QStringLiteral("user"), QStringLiteral("привет"), {}, QStringLiteral("Автопродолжение после лимита"),
                       QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 678)));
        // A time on a whole second is still written with three decimals, 03:04:06.000, next to the
        // 03:04:05.678 of the message before it.
        CodingMsg tool(QStringLiteral("tool"), QStringLiteral("{\"command\":\"ls\"}"), QStringLiteral("Bash"), {},
                       QDateTime(QDate(2026, 1, 2), QTime(3, 4, 6)));
        chat.messages << user << tool;
        const QByteArray expected =
            "{\"id\":\"1767225600000\",\"title\":\"Чат «один»\",\"session_id\":\"\",\"messages\":[{\"role\":\"user\",\"text\":\"привет\",\"label\":\"Автопродолжение после лимита\",\"at\":\"2026-01-02T03:04:05.678\"},{\"role\":\"tool\",\"text\":\"{\\\"command\\\":\\\"ls\\\"}\",\"tool\":\"Bash\",\"at\":\"2026-01-02T03:04:06.000\"}]}";
        QCOMPARE(ChatFiles::encode(chat), expected);

        // The other half of the rule: optional keys appear once they are set, and a chat without
        // messages still writes an empty list.
        CodingChat dev(QStringLiteral("e7"), QStringLiteral("2"), QStringLiteral("dev"), QStringLiteral("t"),
                       QStringLiteral("codex:abc"), QStringLiteral("r1"));
        const QByteArray expectedDev =
            R"({"id":"2","title":"t","session_id":"codex:abc","epic":"e7","kind":"dev","rework_for":"r1","messages":[]})";
        QCOMPARE(ChatFiles::encode(dev), expectedDev);
    }

    void readsWhatOthersWroteTolerantly_data()
    {
        // When readable is false the test returns before it looks at the later columns, so their
        // values in such a row mean nothing.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("messages");
        QTest::addColumn<QString>("firstAt");

        // A numeric id turns into the text 5, and null counts as absent for both the title and the
        // messages.
        QTest::newRow("numeric id, null title") << QByteArray(R"({"id":5,"title":null,"messages":null})") << true << "5" << "" << 0 << "";
        // Unlike null, messages of a wrong type make the whole chat unreadable, since taking them
        // as empty would hide that the history was lost.
        QTest::newRow("messages as text") << QByteArray(R"({"id":"1","messages":"no"})") << false << "" << "" << 0 << "";
        // An entry that is no object is dropped alone: of the two entries here one message
        // remains.
        QTest::newRow("a number and an object") << QByteArray(R"({"id":"1","messages":[7,{"role":"user","text":"x","at":"2026-02-03T04:05:06.007"}]})")
                                                << true << "1" << "" << 1 << "2026-02-03T04:05:06.007";
        QTest::newRow("time that is no time") << QByteArray(R"({"id":"1","messages":[{"role":"user","at":"вчера"}]})")
                                              << true << "1" << "" << 1 << "2026-03-01T09:30:00.000";
        // QDateTime holds milliseconds only, so six decimals survive only if the time's text isn't
        // rebuilt from a QDateTime.
        QTest::newRow("microseconds kept") << QByteArray(R"({"id":"1","messages":[{"role":"user","at":"2026-02-03T04:05:06.007008"}]})")
                                           << true << "1" << "" << 1 << "2026-02-03T04:05:06.007008";
    }

    void readsWhatOthersWroteTolerantly()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, readable);
        // Dereferenced directly because each row is valid JSON; what varies is the shape of the
        // value, not its syntax.
        const Json value = *json::parse(file);
        if (!readable) {
            QVERIFY_THROWS_EXCEPTION(std::exception, CodingChat::fromJson(value, loadTime));
            return;
        }
        const CodingChat chat = CodingChat::fromJson(value, loadTime);
        QTEST(chat.id, "id");
        QTEST(chat.title, "title");
        QTEST(int(chat.messages.size()), "messages");
        if (!chat.messages.isEmpty())
            QTEST(chat.messages.first().atText(), "firstAt");
    }

    // Two copies of the program writing one chat at the same time: every read in between finds a
    // whole chat file, and every write succeeds.
    void twoWritersNeverLeaveATornFile()
    {
        QTemporaryDir shared;
        QVERIFY(shared.isValid());
        const QString folder = shared.path();
        // QProcess can be neither copied nor moved, so the vector holds pointers.
        std::vector<std::unique_ptr<QProcess>> writers;
        for (const char *name : {"a", "b"}) {
            auto writer = std::make_unique<QProcess>();
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            // These two variables turn the started copy into a writer. The argument below makes it
            // run the childWrites slot alone, which skips itself when the name is missing.
            environment.insert(QStringLiteral("TRELK_CHAT_WRITER"), QString::fromLatin1(name));
            environment.insert(QStringLiteral("TRELK_CHAT_FOLDER"), folder);
            writer->setProcessEnvironment(environment);
            // The child's output goes straight to this process's output, so its failure messages
            // are visible and no unread pipe can fill up.
            writer->setProcessChannelMode(QProcess::ForwardedChannels);
            writer->start(QCoreApplication::applicationFilePath(), {QStringLiteral("childWrites")});
            QVERIFY(writer->waitForStarted(10000));
            writers.push_back(std::move(writer));
        }
        const QString path = ChatFiles::chatPath(folder, QStringLiteral("1767225600000"));
        int reads = 0;
        // True while at least one writer lives, so reads go on through the stretch where only one
        // is left.
        const auto running = [&] {
            return std::any_of(writers.begin(), writers.end(),
                               [](const auto &writer) { return writer->state() != QProcess::NotRunning; });
        };
        QDeadlineTimer deadline(120000);
        while (running() && !deadline.hasExpired()) {
            // QProcess learns of a child's end through the event loop; without this the state
            // would stay at running until the deadline.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // Open once: a rename between a failed read and a look at the name is no torn file.
            QFile file(path);
            // Before the first write there is no file to open. Such a round is tried again and not
            // counted as a read.
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = file.readAll();
            const std::optional<Json> parsed = json::parse(bytes);
            QVERIFY2(parsed && parsed->is_object(), qPrintable(QStringLiteral("a torn chat file of %1 bytes").arg(bytes.size())));
            ++reads;
        }
        for (const auto &writer : writers) {
            // After the deadline each writer gets ten more seconds. The exit code below then tells
            // whether the checks inside the child held, so a failed write there fails this test
            // too.
            QVERIFY(writer->state() == QProcess::NotRunning || writer->waitForFinished(10000));
            QCOMPARE(writer->exitStatus(), QProcess::NormalExit);
            QCOMPARE(writer->exitCode(), 0);
        }
        // Without this the test would pass even if no read had ever met the file.
        QVERIFY(reads > 0);
        QCOMPARE(idsOf(readChats(folder)), QStringList{"1767225600000"});
        // No temporary file is left beside it.
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"1767225600000.json"});
    }

    // The child side of twoWritersNeverLeaveATornFile; skipped in an ordinary run.
    void childWrites()
    {
        const QString name = qEnvironmentVariable("TRELK_CHAT_WRITER");
        if (name.isEmpty())
            QSKIP("runs only as a child of twoWritersNeverLeaveATornFile");
        const QString folder = qEnvironmentVariable("TRELK_CHAT_FOLDER");
        // In round 10, for example, writer a sends 40070 characters and writer b 40130, so a mix
        // of both writes wouldn't parse as one whole chat.
        for (int round = 0; round < 150; ++round) {
            CodingChat chat(QString(), QStringLiteral("1767225600000"), QString(), name);
            // Long enough that a write takes a while; the two writers' lengths differ.
            chat.messages << CodingMsg(QStringLiteral("user"), QString(40000 + round * (name == "a" ? 7 : 13), QLatin1Char('x')));
            // The writer takes a root and a path below it, so the folder is split into its parent
            // and its last name. The lambda holds copies because it runs on another thread.
            QVERIFY(testenv::awaitVoid(onWorker([folder, chat] { ChatFiles::writeNow(QFileInfo(folder).path(), QFileInfo(folder).fileName(), chat); })));
        }
    }

    void folderSkipsBadDuplicateAndHalfWrittenFiles()
    {
        QTemporaryDir dir;
        const QString folder = dir.path();
        // A folder that doesn't exist reads as no chats, not as an error.
        QCOMPARE(readChats(folder + "/missing").size(), 0);
        put(folder + "/1767225600001.json", R"({"id":"1767225600001","title":"old","messages":[]})");
        put(folder + "/1767225600002.json", R"({"id":"1767225600002","title":"new","messages":[]})");
        // Repeats the id of the first file under another name. Digits sort before letters, so
        // 1767225600001.json is met first and this copy is dropped.
        put(folder + "/copy.json", R"({"id":"1767225600001","title":"copy","messages":[]})");
        put(folder + "/lane.json", R"({"title":"Помощник","dir":"C:\\w"})");
        put(folder + "/half.json", "{\"id\":\"9\",\"title\":\"cut\",\"messa");
        put(folder + "/list.json", R"([1,2])");
        // Only names ending in lower-case .json directly in the folder are read, so this leftover,
        // UPPER.JSON and the file in sub are passed over although their content is a valid chat.
        put(folder + "/9.json.tmp", R"({"id":"9","title":"left over","messages":[]})");
        put(folder + "/UPPER.JSON", R"({"id":"8","messages":[]})");
        put(folder + "/sub/7.json", R"({"id":"7","messages":[]})");
        put(folder + "/bad-messages.json", R"({"id":"6","messages":{}})");

        const QList<CodingChat> chats = readChats(folder);
        // Of the ten planted files two remain, the one with the higher id first.
        QCOMPARE(idsOf(chats), (QStringList{"1767225600002", "1767225600001"}));
        QCOMPARE(chats.last().title, QStringLiteral("old")); // the first file of the name order wins
    }

    // The id names the chat's file: a planted id that is no plain file name would make a save or a delete
    // reach outside the folder, or fail silently.
    void idsThatAreNoPlainFileNamesAreRefused_data()
    {
        // The rows mix the path rules of Windows and Unix, and each must be refused on whichever
        // platform the test runs, since nothing here depends on it.
        QTest::addColumn<QString>("id");
        QTest::newRow("step up") << "../victim";
        QTest::newRow("two steps up") << "../../victim2";
        QTest::newRow("windows step up") << "..\\victim";
        QTest::newRow("absolute") << "/tmp/victim";
        QTest::newRow("drive") << "C:victim";
        QTest::newRow("subfolder") << "a/b";
        QTest::newRow("dots only") << "..";
        QTest::newRow("device name") << "NUL";
        QTest::newRow("line break") << "1\n2";
    }
    void idsThatAreNoPlainFileNamesAreRefused()
    {
        QFETCH(QString, id);
        QTemporaryDir dir;
        const QString folder = dir.filePath("chats");
        // The id is escaped by the JSON writer, so backslashes and the line break give a valid
        // file and the refusal is about the id, not the syntax. The plain chat beside it must
        // still be read.
        put(folder + "/planted.json", "{\"id\":" + json::dump(json::str(id)) + ",\"messages\":[]}");
        put(folder + "/1767225600003.json", R"({"id":"1767225600003","messages":[]})");
        QCOMPARE(idsOf(readChats(folder)), QStringList{"1767225600003"});
    }

    void serviceLoadsOnceAndKeepsChatsMadeBefore()
    {
        const QString folder = support() + "/coding/p-load";
        // Planted before the service exists but not read until load() is called below.
        put(folder + "/100.json", R"({"id":"100","title":"a","messages":[{"role":"assistant-live","text":"half"}]})");
        CodingService &service = CodingRegistry::of(project("p-load"));
        QCOMPARE(service.store().current(), ChatPtr());
        // A new chat takes its id from this clock in milliseconds, so 200 puts it after the
        // planted chat 100.
        CodingService::limits().clock = [] { return QDateTime::fromMSecsSinceEpoch(200); };
        const ChatPtr made = *testenv::await(service.newChat());
        QCOMPARE(made->id, QStringLiteral("200"));
        // Numbered from the chats the service knows. The one on disk isn't loaded yet, so this is
        // still number one.
        QCOMPARE(made->title, QStringLiteral("Чат 1"));
        QVERIFY(testenv::awaitVoid(service.load()));
        // Loading adds the chats of the disk to those already made, highest id first, and leaves
        // the current chat as it was.
        QCOMPARE(idsOf(service.store().chats()), (QStringList{"200", "100"}));
        QCOMPARE(service.store().current()->id, QStringLiteral("200"));
        // A live entry saved by an earlier run is finished: nothing streams before a session starts.
        QCOMPARE(service.store().chat("100")->messages.first().role, QStringLiteral("assistant"));

        put(folder + "/300.json", R"({"id":"300","messages":[]})");
        QVERIFY(testenv::awaitVoid(service.load()));
        QCOMPARE(service.store().chats().size(), 2); // read once
        // The limits belong to the whole process; left in place, the fixed clock would give later
        // tests their ids.
        CodingService::limits() = {};
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject("p-load")));
    }

    void chatsOfOneMillisecondGetTheirOwnFiles()
    {
        CodingService &service = CodingRegistry::of(project("p-ms"));
        // The clock stands still, so both chats ask for the same id. The second must move on to
        // 1767225600001, or its file would replace the first one's.
        CodingService::limits().clock = [] { return QDateTime::fromMSecsSinceEpoch(1767225600000); };
        const ChatPtr first = *testenv::await(service.newChat());
        const ChatPtr second = *testenv::await(service.newChat({}, {}, QStringLiteral("второй")));
        CodingService::limits() = {};
        QCOMPARE(first->id, QStringLiteral("1767225600000"));
        QCOMPARE(second->id, QStringLiteral("1767225600001"));
        QCOMPARE(second->title, QStringLiteral("второй"));
        QCOMPARE(service.store().current(), second);
        const QString folder = support() + "/coding/p-ms";
        QVERIFY(QFileInfo::exists(folder + "/1767225600000.json"));
        QVERIFY(QFileInfo::exists(folder + "/1767225600001.json"));
        // The temporary name used while writing must be gone once newChat has returned.
        QVERIFY(!QFileInfo::exists(folder + "/1767225600001.json.tmp"));
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject("p-ms")));
    }

    void deletedChatStaysGoneAfterQueuedWrites()
    {
        CodingService &service = CodingRegistry::of(project("p-del"));
        const ChatPtr keep = *testenv::await(service.newChat({}, {}, QStringLiteral("keep")));
        const ChatPtr gone = *testenv::await(service.newChat({}, {}, QStringLiteral("gone")));
        const QString file = support() + "/coding/p-del/" + gone->id + ".json";
        // Writes queued without waiting, as the send path and the event handlers do.
        const QString folder = support() + "/coding/p-del";
        for (int i = 0; i < 5; ++i) {
            gone->messages << CodingMsg(QStringLiteral("status"), QString::number(i));
            runDetached(ChatFiles::write(support(), "coding/p-del", *gone), "test write");
        }
        // The delete has to take effect after the five writes queued above. If it overtook them, a
        // late write would bring the file back.
        QVERIFY(testenv::awaitVoid(service.deleteChat(gone->id)));
        QVERIFY(!QFileInfo::exists(file));
        QCOMPARE(idsOf(service.store().chats()), QStringList{keep->id});
        // The deleted chat was the current one, being made last, so the remaining chat takes its
        // place.
        QCOMPARE(service.store().current(), keep);
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject("p-del")));
    }

    // A folder has one turn, whoever asks and by whatever path: chat writes reached through a link wait
    // for the git work on the folder itself.
    void aFolderThroughALinkSharesTheFoldersTurn()
    {
        QTemporaryDir temp;
        const QString real = temp.path() + "/chats";
        const QString link = temp.path() + "/link";
        QVERIFY(QDir().mkpath(real));
        QVERIFY(QFile::link(real, link));
        QTimer gate;
        // The timer isn't started here; it serves as a gate that stays shut until the test calls
        // start(0).
        gate.setSingleShot(true);
        auto hold = [&gate]() -> QCoro::Task<void> { co_await qCoro(&gate, &QTimer::timeout); };
        bool held = false;
        runDetached(GitSync::queued(real, [&held, hold]() -> QCoro::Task<void> {
            held = true;
            co_await hold();
        }), "test hold");
        bool drained = false;
        // The folder and the flag are parameters, not captures: the lambda is a temporary that is
        // gone once the coroutine suspends, while parameters live in the coroutine's frame.
        runDetached([](QString folder, bool &done) -> QCoro::Task<void> {
            co_await ChatFiles::drain(folder);
            done = true;
        }(link, drained), "test drain");
        // Makes sure the git job really has the folder's turn before the drain is expected to
        // wait.
        QTRY_VERIFY(held);
        // Gives the drain many chances to finish too early; otherwise the check below could pass
        // just because nothing had run yet.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        QVERIFY(!drained);
        gate.start(0);
        QTRY_VERIFY_WITH_TIMEOUT(drained, 10000);
    }

    // What an agent or another program may leave where a chat, a lane file or a verdict is read: each
    // reader settles at once, keeps nothing of it and logs the refusal.
    void readersRefuseHostileFiles_data()
    {
        QTest::addColumn<int>("reader");
        QTest::addColumn<int>("shape");
        const std::pair<Reader, const char *> readers[] = {
            {Reader::chats, "chat"}, {Reader::lane, "lane"}, {Reader::workFolder, "verdict"}};
        // Each reader meets each shape, so a shape added to the list is tried on all three.
        for (const auto &[reader, name] : readers)
            for (const hostile::Shape shape : hostile::allShapes())
                QTest::addRow("%s: %s", name, hostile::nameOf(shape)) << int(reader) << int(shape);
    }
    void readersRefuseHostileFiles()
    {
        QFETCH(int, reader);
        QFETCH(int, shape);
        const auto planted = hostile::Shape(shape);
        QTemporaryDir dir;
        const Reader which = Reader(reader);
        // Each reader has its own size cap, and the file is planted against that cap.
        const files::Cap cap = which == Reader::chats ? files::Cap::chat : which == Reader::lane ? files::Cap::settings : files::Cap::evidence;
        const char *logged = which == Reader::chats ? "coding chat file" : which == Reader::lane ? "lane file" : "work folder file";
        // Reader and shape are part of the id, so no row finds the service or the files of
        // another.
        const Project shop = project(QStringLiteral("p-hostile-%1-%2").arg(reader).arg(shape));
        // Lanes are found through the project, so their folder must lie under support(). The other
        // two readers are handed a path and can use the temporary folder.
        const QString folder = which == Reader::chats ? dir.filePath("chats")
                               : which == Reader::lane ? support() + "/coding/" + shop.id + "/lanes/lx"
                                                       : dir.filePath("work");
        const QString file = folder + (which == Reader::chats ? "/1767225600009.json" : which == Reader::lane ? "/lane.json" : "/verdict.json");
        put(folder + "/1767225600003.json", R"({"id":"1767225600003","messages":[]})");
        const hostile::Planted running = hostile::plant(planted, file, files::capOf(cap));
        // A growing file may be read before it passes the cap: then it is no JSON, and nothing is refused.
        if (planted != hostile::Shape::growing)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^%1 failed: ").arg(QLatin1String(logged))));

        QElapsedTimer clock;
        clock.start();
        if (which == Reader::chats) {
            const QList<CodingChat> chats = readChats(folder);
            QCOMPARE(idsOf(chats), QStringList{"1767225600003"});
        } else if (which == Reader::lane) {
            const std::optional<QList<CodingService *>> loaded = testenv::await(CodingRegistry::loadLanes(shop), 20000);
            QVERIFY(loaded);
            // A refused lane file doesn't lose the lane: it is still loaded, with its folder name
            // as title and no work folder.
            QCOMPARE(loaded->size(), 1);
            QCOMPARE(loaded->first()->laneTitle(), QStringLiteral("lx"));
            QCOMPARE(loaded->first()->laneDir(), QString());
            QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(shop.id)));
        } else {
            // Two optionals are nested here: the outer one is empty when the read didn't settle in
            // time, the inner one when the file was refused.
            const std::optional<std::optional<QByteArray>> read = testenv::await(onWorker([folder, file] { return WorkFolderPaths::read(folder, file); }), 20000);
            QVERIFY(read);
            QVERIFY(!*read);
        }
        // Generous: a pipe that blocked or a read of the whole 50 MB would not settle in this.
        QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
    }

    // The program's own chat and lane files are written through a temporary name: a link in place of
    // the file is replaced, never written through, and a chats folder that is a link, or one reached
    // through a linked level below the project folder, is refused.
    void writersNeverWriteThroughALink_data()
    {
        QTest::addColumn<bool>("lane");
        QTest::addColumn<bool>("folderLink");
        // The part of the path below the project folder that is a link; empty when the link is the
        // chats folder or the file itself.
        QTest::addColumn<QString>("level");
        QTest::newRow("chat file link") << false << false << QString();
        QTest::newRow("chat folder link") << false << true << QString();
        QTest::newRow("chat folder behind a linked .trelk") << false << true << QStringLiteral(".trelk");
        QTest::newRow("lane file link") << true << false << QString();
        QTest::newRow("lane folder link") << true << true << QString();
        QTest::newRow("lane folder behind a linked .trelk/chats") << true << true << QStringLiteral(".trelk/chats");
    }
    void writersNeverWriteThroughALink()
    {
        QFETCH(bool, lane);
        QFETCH(bool, folderLink);
        QFETCH(QString, level);
        QTemporaryDir dir;
        // With a linked level the path has to lead through it, so it runs down to a lane folder
        // below .trelk/chats.
        const QString relative = level.isEmpty() ? QStringLiteral("chats") : QStringLiteral(".trelk/chats/lanes/l1");
        const QString folder = dir.filePath(relative);
        const QString file = folder + (lane ? "/lane.json" : "/1767225600005.json");
        QString outside;
        if (!level.isEmpty()) {
            const QString root = dir.filePath(QStringLiteral("project"));
            QVERIFY(QDir().mkpath(root));
            outside = hostile::plantLevelLink(root, level, QString(), false);
        } else if (folderLink) {
            outside = hostile::plantFolderLink(folder);
        } else {
            const hostile::Planted planted = hostile::plant(hostile::Shape::linkOutside, file, 0);
            outside = QFileInfo(file).symLinkTarget();
        }
        // Taken after planting and before the write, so a difference later can only come from the
        // write.
        const QStringList before = listing(outside);
        CodingChat chat(QString(), QStringLiteral("1767225600005"), QString(), QStringLiteral("Чат"));
        bool refused = false;
        try {
            const QString root = level.isEmpty() ? dir.path() : dir.filePath(QStringLiteral("project"));
            // The root is what the caller vouches for and the relative part is what gets checked
            // for links, so the planted link always lies in the relative part.
            const bool done = lane ? testenv::awaitVoid(ChatFiles::writeLane(root, relative, LaneFile{QStringLiteral("Помощник"), QStringLiteral("C:\\w")}))
                                   : testenv::awaitVoid(ChatFiles::write(root, relative, chat));
            QVERIFY(done);
        } catch (const FileError &) {
            // Only FileError counts as a refusal; another exception goes on and fails the test.
            refused = true;
        }
        if (folderLink) {
            QVERIFY(refused);
            QCOMPARE(listing(outside), before);
        } else {
            QVERIFY(!refused);
            // The link's target keeps the text it was planted with, and the name in the folder is
            // now a plain file holding the new content.
            QCOMPARE(contentOf(outside), QByteArray("outside the folder\n"));
            QVERIFY(!QFileInfo(file).isSymLink());
            QVERIFY(contentOf(file).contains(lane ? "Помощник" : "1767225600005"));
        }
    }

    void lanesFromDisk()
    {
        const Project shop = project("p-lanes");
        const QString lanes = support() + "/coding/p-lanes/lanes";
        CodingService &named = CodingRegistry::forLane(shop, QStringLiteral("l1"));
        // Sets the names in the service and writes lane.json, whose exact bytes are checked next.
        QVERIFY(testenv::awaitVoid(named.setLane(QStringLiteral("Помощник «API»"), QStringLiteral("C:\\work\\api"))));
        QCOMPARE(contentOf(lanes + "/l1/lane.json"), QByteArray(R"({"title":"Помощник «API»","dir":"C:\\work\\api"})"));
        // Has a chat but no lane.json, so the folder name becomes the title.
        put(lanes + "/l2/5.json", R"({"id":"5","messages":[]})");
        // A null title also falls back to the folder name, while a number for the folder is taken
        // as its text, 7.
        put(lanes + "/l3/lane.json", R"({"title":null,"dir":7})");
        // A file directly in the lanes folder is no lane, so three are loaded.
        put(lanes + "/stray.json", "{}");

        const QList<CodingService *> loaded = *testenv::await(CodingRegistry::loadLanes(shop));
        QCOMPARE(loaded.size(), 3);
        // The same object as before, not a second service for l1: two services on one folder would
        // each hold their own chats.
        QCOMPARE(loaded.at(0), &named);
        QCOMPARE(loaded.at(1)->laneTitle(), QStringLiteral("l2"));
        QCOMPARE(idsOf(loaded.at(1)->store().chats()), QStringList{"5"});
        QCOMPARE(loaded.at(2)->laneTitle(), QStringLiteral("l3"));
        QCOMPARE(loaded.at(2)->laneDir(), QStringLiteral("7"));
        // The lane file is no chat.
        QCOMPARE(named.store().chats().size(), 0);
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject("p-lanes")));
        // Closing the project also drops its lanes from the registry.
        QCOMPARE(CodingRegistry::lanesOf("p-lanes").size(), 0);
    }
};

// The moc output is included after it because the Q_OBJECT class is declared in a source file, not
// in a header.
TRELK_TEST_MAIN(TestChatFiles)
#include "test_chat_files.moc"
