/*
 * Drives LocalStore against a temporary project folder and a fake platform, checking both the HTTP
 * requests it makes and the files it leaves under ".trelk". Recordings go from pending to
 * uploaded, documents are cached by stamp, and both are recorded in one index.json, which the
 * checks read straight from disk. The later cases overlap updates, put links in place of the
 * store, and move a project between folders while marks arrive. Settings, platform and temporary
 * root are shared by the whole class, so each case works under its own project id.
 */
#include "core/app_settings.h"
#include "services/projects/local_store.h"
#include "services/projects/project_paths.h"

#include "fake_platform.h"
#include "test_env.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>


namespace {

// Creates missing parent folders and replaces earlier content, so a case can call it again to put
// a prepared index in place of the store's own.
void write(const QString &path, const QByteArray &content = "RIFF")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Recordings count as pending only when nothing touched them for 120 s.
void age(const QString &path, int seconds)
{
    QFile file(path);
    // ReadWrite keeps the content, whereas WriteOnly alone would truncate the file; the file has
    // to be open for its time to be set.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-seconds), QFileDevice::FileModificationTime));
}

// A file that is missing or does not parse comes back as a null value, not as a failure of its
// own, so the checks on keys that follow are what report it.
Json readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    return json::parse(file.readAll()).value_or(nullptr);
}

// Reads one value from a multipart body: it starts after the blank line that ends the part's
// header and runs to the next line break. With name="kind", a blank line and then "answer", the
// result is "answer". A field that is not there gives "<absent>", which keeps it apart from a
// field sent empty.
QString formField(const QByteArray &body, const QByteArray &name)
{
    const QByteArray marker = "name=\"" + name + "\"\r\n\r\n";
    const qsizetype at = body.indexOf(marker);
    if (at < 0)
        return QStringLiteral("<absent>");
    const qsizetype start = at + marker.size();
    return QString::fromUtf8(body.mid(start, body.indexOf("\r\n", start) - start));
}

} // namespace

class TestLocalStore : public QObject {
    Q_OBJECT

    QTemporaryDir _tmp;
    AppSettings *_settings = nullptr;
    FakePlatform _platform;

    // The folder is created before it is stored as the sync folder, because a stored folder that
    // does not exist is passed over in favour of the support folder, as
    // storeWithoutFolderLivesUnderSupport shows.
    QString folderFor(const QString &projectId)
    {
        const QString folder = _tmp.filePath(projectId);
        QDir().mkpath(folder);
        (void)testenv::awaitVoid(_settings->setSyncDir(projectId, folder));
        return folder;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Comes before the sign-in and before any case asks for the support folder, which several
        // cases write into.
        testenv::isolateUserFolders();
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
    }

    void storeWithoutFolderLivesUnderSupport()
    {
        // "gone" is stored but not created, so dirFor falls back to a folder named after the
        // project id under the support path.
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir("s-none", _tmp.filePath("gone"))));
        const QString support = *testenv::await(ProjectPaths::support());
        QCOMPARE(*testenv::await(LocalStore::dirFor("s-none")), QDir::toNativeSeparators(support + "/.trelk/s-none"));
    }

    void pendingRecordingsUploadOnceWithTheirKind()
    {
        const QString folder = folderFor("s-up");
        const QString media = folder + "/.trelk/media";
        // Two of these names are meant to qualify. "x.WAV" fails on the case of its extension,
        // "x.mp3" on the extension itself, and "fresh.wav" on its age; "folder.wav", made below,
        // is a directory.
        for (const char *name : {"answer-1.wav", "interview.wav", "x.WAV", "x.mp3", "fresh.wav"})
            write(media + "/" + name);
        QDir().mkpath(media + "/folder.wav");
        // 121 s is just past the 120 s limit, while the 60 s given to "fresh.wav" is well inside
        // it. Ages are set after writing, since a write renews the modification time.
        for (const char *name : {"answer-1.wav", "interview.wav", "x.WAV", "x.mp3"})
            age(media + "/" + name, 121);
        age(media + "/fresh.wav", 60);

        // The result holds paths in an order the test does not rely on, so they are cut to file
        // names and sorted before comparing.
        QStringList pending = *testenv::await(LocalStore::pendingMedia("s-up"));
        for (QString &path : pending)
            path = QFileInfo(path).fileName();
        pending.sort();
        QCOMPARE(pending, (QStringList{"answer-1.wav", "interview.wav"}));

        // The first reply carries an id and the second is an empty object. Both count as
        // successful uploads, but the index can keep a recording_id for one of them only, which
        // withId checks below.
        int replies = 0;
        _platform.handle("POST", "/api/projects/s-up/interview/recordings", [&](const FakeRequest &) {
            return ++replies == 1 ? FakeReply::json(200, Json{{"id", 42}}) : FakeReply::json(200, Json::object());
        });
        QCOMPARE(*testenv::await(LocalStore::uploadPending("s-up")), 2);
        const auto uploads = _platform.requests("POST", "/api/projects/s-up/interview/recordings");
        QCOMPARE(uploads.size(), 2);
        QStringList kinds;
        for (const FakeRequest &upload : uploads) {
            kinds << formField(upload.body, "kind");
            QCOMPARE(formField(upload.body, "apply"), QStringLiteral("0"));
            // An empty expected value still proves that the field was sent, because formField
            // would return "<absent>" if it were not.
            QCOMPARE(formField(upload.body, "question_id"), QString());
            QCOMPARE(formField(upload.body, "duration_s"), QStringLiteral("0"));
        }
        // Upload order is left open, so the kinds are compared as a sorted pair: one recording
        // goes out as "answer" and the other as "full".
        kinds.sort();
        QCOMPARE(kinds, (QStringList{"answer", "full"}));

        const Json index = readJson(folder + "/.trelk/index.json");
        const Json uploadedMedia = index["media"];
        QCOMPARE(uploadedMedia.size(), size_t(2));
        int withId = 0;
        for (auto it = uploadedMedia.begin(); it != uploadedMedia.end(); ++it) {
            QVERIFY(it.value()["at"].is_string());
            withId += it.value().contains("recording_id") ? 1 : 0;
        }
        QCOMPARE(withId, 1);
        // The files are still old enough and still in place; their entries in the index are what
        // keep them from being sent a second time.
        QCOMPARE(*testenv::await(LocalStore::uploadPending("s-up")), 0);
    }

    void firstFailureEndsThePass()
    {
        const QString folder = folderFor("s-fail");
        write(folder + "/.trelk/media/a.wav");
        write(folder + "/.trelk/media/b.wav");
        age(folder + "/.trelk/media/a.wav", 200);
        age(folder + "/.trelk/media/b.wav", 200);
        // Each request would get status 500, so a request count of 1 with two files waiting shows
        // that the pass stops at the first failure. Both files stay pending for a later pass.
        _platform.reply("POST", "/api/projects/s-fail/interview/recordings", 500, "{}");
        QCOMPARE(*testenv::await(LocalStore::uploadPending("s-fail")), 0);
        QCOMPARE(_platform.requestCount("POST", "/api/projects/s-fail/interview/recordings"), 1);
        QCOMPARE(testenv::await(LocalStore::pendingMedia("s-fail"))->size(), 2);
    }

    void cacheNamesAndStamps_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stamp");
        // The name is the first 8 characters of the id, a dash and the trimmed file name. The
        // stamp joins version, updated_at and file_size with colons.
        QTest::newRow("long id and file name") << R"({"id":"0123456789abcdef01234567","file_name":" plan.pdf ","version":3,"updated_at":"2026-01-01","file_size":10})"
                                               << "01234567-plan.pdf" << "3:2026-01-01:10";
        // A title has its separators turned into dashes and gets ".md". Missing stamp parts stay
        // empty but keep their colons, which gives "::".
        QTest::newRow("title with separators") << R"({"id":"d1","title":"a/b:c"})" << "d1-a-b-c.md" << "::";
        // A numeric id is accepted as well and is written out as text.
        QTest::newRow("no title nor file name") << R"({"id":7})" << "7-документ.md" << "::";
        // Slashes become dashes while the dots stay, so "../../evil.exe" turns into
        // "..-..-evil.exe": a single path component that cannot lead out of the files folder.
        QTest::newRow("file name that climbs out") << R"({"id":"d2","file_name":"../../evil.exe"})" << "d2-..-..-evil.exe" << "::";
    }

    void cacheNamesAndStamps()
    {
        QFETCH(QString, document);
        QFETCH(QString, name);
        QFETCH(QString, stamp);
        const Json record = *json::parse(document.toUtf8());
        QCOMPARE(LocalStore::cacheName(record), name);
        QCOMPARE(LocalStore::stamp(record), stamp);
    }

    void documentsDownloadedOnlyWhenStale()
    {
        const QString folder = folderFor("s-doc");
        _platform.reply("GET", "/api/projects/s-doc/documents/d1/file", 200, "v1 text");
        // With neither updated_at nor file_size, the stamp of this record is "1::", the value the
        // index is checked for below.
        Json document{{"id", "d1"}, {"title", "Бриф"}, {"version", 1}};
        const QString file = *testenv::await(LocalStore::ensure("s-doc", document));
        QCOMPARE(file, QDir::toNativeSeparators(folder + "/.trelk/files/d1-Бриф.md"));
        QCOMPARE(_platform.requestCount("GET", "/api/projects/s-doc/documents/d1/file"), 1);
        // The request count tells a cached answer from a download: it stays at 1 for a second
        // plain call and rises to 2 when the third argument forces a new one.
        QVERIFY(*testenv::await(LocalStore::isFresh("s-doc", document)));
        (void)testenv::await(LocalStore::ensure("s-doc", document));
        QCOMPARE(_platform.requestCount("GET", "/api/projects/s-doc/documents/d1/file"), 1);
        (void)testenv::await(LocalStore::ensure("s-doc", document, true));
        QCOMPARE(_platform.requestCount("GET", "/api/projects/s-doc/documents/d1/file"), 2);

        const Json entry = readJson(folder + "/.trelk/index.json")["d1"];
        QCOMPARE(QString::fromStdString(entry["stamp"].get<std::string>()), QStringLiteral("1::"));
        QCOMPARE(QString::fromStdString(entry["file"].get<std::string>()), QStringLiteral("d1-Бриф.md"));
        QCOMPARE(QString::fromStdString(entry["title"].get<std::string>()), QStringLiteral("Бриф"));

        // A newer version whose download fails leaves the index as it was.
        document["version"] = 2;
        // Version 2 makes the stamp "2::", which no longer matches the stored "1::", so the copy
        // counts as stale before any request is made.
        QVERIFY(!*testenv::await(LocalStore::isFresh("s-doc", document)));
        _platform.reply("GET", "/api/projects/s-doc/documents/d1/file", 503, "down");
        QVERIFY_THROWS_EXCEPTION(std::exception, testenv::await(LocalStore::ensure("s-doc", document)));
        // The old stamp has to survive the failed download: had "2::" been stored, the old text
        // would pass as the new version and would not be fetched again.
        QCOMPARE(QString::fromStdString(readJson(folder + "/.trelk/index.json")["d1"]["stamp"].get<std::string>()),
                 QStringLiteral("1::"));
    }

    void documentsNeverShareACachedCopy()
    {
        const QString folder = folderFor("s-twin");
        // Both ids begin with "01234567" and both files are called "plan.pdf", so cacheName alone
        // gives the same name twice. The store has to tell the two apart by the full id.
        const Json first{{"id", "0123456789abcdef01234567"}, {"file_name", "plan.pdf"}, {"version", 1}};
        const Json second{{"id", "01234567ffffffffffffffff"}, {"file_name", "plan.pdf"}, {"version", 1}};
        _platform.reply("GET", "/api/projects/s-twin/documents/0123456789abcdef01234567/file", 200, "first");
        _platform.reply("GET", "/api/projects/s-twin/documents/01234567ffffffffffffffff/file", 200, "second");
        const QString a = *testenv::await(LocalStore::ensure("s-twin", first));
        const QString b = *testenv::await(LocalStore::ensure("s-twin", second));
        QCOMPARE(a, QDir::toNativeSeparators(folder + "/.trelk/files/01234567-plan.pdf"));
        QVERIFY(a != b);
        QVERIFY(*testenv::await(LocalStore::isFresh("s-twin", first)));
        QVERIFY(*testenv::await(LocalStore::isFresh("s-twin", second)));
        // A repeated call has to give each document the path it got the first time, whichever of
        // the two was fetched last.
        QCOMPARE(*testenv::await(LocalStore::ensure("s-twin", first)), a);
        QCOMPARE(*testenv::await(LocalStore::ensure("s-twin", second)), b);
        QFile fa(a), fb(b);
        QVERIFY(fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly));
        QCOMPARE(fa.readAll(), QByteArray("first"));
        QCOMPARE(fb.readAll(), QByteArray("second"));
        QCOMPARE(_platform.requestCount("GET", "/api/projects/s-twin/documents/0123456789abcdef01234567/file"), 1);

        // An index from before, with both entries on one file: the later download holds it.
        write(folder + "/.trelk/files/01234567-x.md", "later");
        write(folder + "/.trelk/index.json", R"({"01234567aa":{"stamp":"1::","file":"01234567-x.md","at":"2026-01-01T10:00:00.000"},)"
                                             R"("01234567bb":{"stamp":"1::","file":"01234567-x.md","at":"2026-01-02T10:00:00.000"}})");
        // Both records have the stamp "1::" and both entries name a file that exists, so the stamp
        // cannot decide. The "at" of "01234567bb" is a day later, so that entry owns the file and
        // the other counts as stale.
        QVERIFY(!*testenv::await(LocalStore::isFresh("s-twin", Json{{"id", "01234567aa"}, {"file_name", "x.md"}, {"version", 1}})));
        QVERIFY(*testenv::await(LocalStore::isFresh("s-twin", Json{{"id", "01234567bb"}, {"file_name", "x.md"}, {"version", 1}})));
    }

    void corruptIndexReadsEmptyAndOverlappingUpdatesKeepBoth()
    {
        const QString folder = folderFor("s-both");
        write(folder + "/.trelk/index.json", "{not json");
        // The 100 ms delay leaves the download unfinished while the mark below is made. If ensure
        // wrote back an index it had read before the download, "r.wav" would be lost.
        _platform.reply("GET", "/api/projects/s-both/documents/d9/file", FakeReply(200, "doc").withDelay(100));
        bool downloaded = false;
        bool marked = false;
        // Parameters are kept in the coroutine frame, but this reference points at a local of the
        // test, so the test has to wait for both tasks before it returns.
        auto download = [](bool &done) -> QCoro::Task<void> {
            Json document = Json::object();
            document["id"] = "d9";
            const QString file = co_await LocalStore::ensure(QStringLiteral("s-both"), document);
            done = !file.isEmpty();
        };
        auto mark = [](bool &done) -> QCoro::Task<void> {
            // The entry is keyed by the file name alone, "r.wav", and the recording itself does
            // not have to exist at that path.
            co_await LocalStore::markUploaded(QStringLiteral("s-both"), QStringLiteral("C:/rec/r.wav"), QString());
            done = true;
        };
        // A QCoro task starts running when it is called and goes on after its Task object is
        // dropped, so the two calls overlap without being awaited.
        download(downloaded);
        mark(marked);
        QVERIFY(QTest::qWaitFor([&] { return downloaded && marked; }, 10000));
        const Json index = readJson(folder + "/.trelk/index.json");
        QVERIFY(index.contains("d9"));
        QVERIFY(index["media"].contains("r.wav"));
        // An empty recording id leaves the key out instead of storing an empty string.
        QVERIFY(!index["media"]["r.wav"].contains("recording_id"));
    }

    // A link in place of the index is replaced by the store's own file, never written through; a hidden
    // folder that is a link leading outside the project is not written into.
    void linksInPlaceOfTheIndexAreNotWrittenThrough_data()
    {
        QTest::addColumn<bool>("folderLink");
        QTest::newRow("the index is a link") << false;
        QTest::newRow("the hidden folder is a link") << true;
    }
    void linksInPlaceOfTheIndexAreNotWrittenThrough()
    {
        QFETCH(bool, folderLink);
        const QString project = folderLink ? QStringLiteral("s-link-dir") : QStringLiteral("s-link-file");
        const QString folder = folderFor(project);
        const QString outside = _tmp.filePath(project + "-outside");
        // Known content outside the project; the checks below compare it after the call to see
        // that nothing was written through the link.
        write(outside + "/index.json", R"({"mine":{"file":"x"}})");
        QDir().mkpath(folder + "/.trelk");
        if (folderLink) {
            // The folder made just above has to go first, because a link cannot be created where
            // something already exists.
            QDir(folder + "/.trelk").removeRecursively();
            QVERIFY(QFile::link(outside, folder + "/.trelk"));
        } else {
            QVERIFY(QFile::link(outside + "/index.json", folder + "/.trelk/index.json"));
        }
        bool marked = false;
        QString failure;
        // The linked folder makes markUploaded throw. The message is kept in a variable so that
        // the checks on the outside folder run in both rows.
        try {
            marked = testenv::awaitVoid(LocalStore::markUploaded(project, QStringLiteral("C:/rec/r.wav"), QString()), 20000);
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
        QCOMPARE(json::dump(readJson(outside + "/index.json")), QByteArray(R"({"mine":{"file":"x"}})"));
        // The listing takes in hidden entries too, so a temporary or lock file left beside the
        // index would also fail the row.
        QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"index.json"});
        if (!folderLink) {
            QVERIFY(marked);
            QVERIFY(!QFileInfo(folder + "/.trelk/index.json").isSymLink());
            const Json index = readJson(folder + "/.trelk/index.json");
            QVERIFY(index["media"].contains("r.wav"));
            // The content behind the link is not merged in either; the new index starts without
            // "mine".
            QVERIFY(!index.contains("mine"));
        } else {
            // Refused as the store itself, before anything is read or written through it.
            QVERIFY2(failure.contains(QStringLiteral("ведёт по ссылке")), qPrintable(failure));
        }
    }

    void adoptCombinesTheLegacyStore()
    {
        const QString support = *testenv::await(ProjectPaths::support());
        // Legacy data sits in two places under the support folder: an index under ".trelk" and
        // bare recordings under "recordings". One piece goes into each, to see that both are
        // picked up.
        write(support + "/.trelk/s-old/index.json", R"({"media":{"a.wav":{"at":"old"}}})");
        write(support + "/recordings/s-old/b.wav");
        const QString folder = folderFor("s-old");
        // The project folder already has an index of its own, so adoption has to merge the two:
        // "a.wav" from the legacy one must join "c.wav", not replace it.
        write(folder + "/.trelk/index.json", R"({"media":{"c.wav":{"at":"new"}}})");
        const QString store = *testenv::await(LocalStore::dirFor("s-old"));
        QCOMPARE(store, QDir::toNativeSeparators(folder + "/.trelk"));
        const Json index = readJson(folder + "/.trelk/index.json");
        QVERIFY(index["media"].contains("a.wav"));
        QVERIFY(index["media"].contains("c.wav"));
        QVERIFY(QFileInfo::exists(folder + "/.trelk/media/b.wav"));
        // Adopting again returns 0, since the first pass left nothing to take over.
        QCOMPARE(*testenv::await(LocalStore::adopt("s-old", store, "")), 0);
    }

    // Marks every 2 ms while the folder changes back and forth: the migration combines the old index
    // and adopts the legacy store while the marks rewrite the new one.
    void marksDuringFolderChangesAreAllKept()
    {
        const QString a = _tmp.filePath("race-a");
        const QString b = _tmp.filePath("race-b");
        QDir().mkpath(b);
        Json carried = Json::object();
        // The 2000 old and 500 legacy entries make every rewrite of the index larger, which gives
        // the marks more time to overlap with the migration.
        for (int i = 0; i < 2000; ++i)
            carried["old-" + std::to_string(i) + ".wav"] = Json{{"at", "2026-01-01T00:00:00.000"}};
        write(a + "/.trelk/index.json", json::dump(Json{{"media", carried}}, 1));
        const QString support = *testenv::await(ProjectPaths::support());
        Json legacy = Json::object();
        for (int i = 0; i < 500; ++i)
            legacy["legacy-" + std::to_string(i) + ".wav"] = Json{{"at", "2025-01-01T00:00:00.000"}};
        write(support + "/.trelk/s-race/index.json", json::dump(Json{{"media", legacy}}, 1));
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir("s-race", a)));

        int started = 0;
        int marked = 0;
        int failed = 0;
        // The name is taken by value so that the coroutine frame owns it after the timer's
        // temporary string is gone. Exceptions are counted here, since nobody awaits the task to
        // receive them.
        auto mark = [](QString name, int &done, int &failures) -> QCoro::Task<void> {
            try {
                co_await LocalStore::markUploaded(QStringLiteral("s-race"), name, QString());
                ++done;
            } catch (...) {
                ++failures;
            }
        };
        QTimer marks;
        marks.setInterval(2);
        // started++ gives every mark its own name, "new-0.wav", "new-1.wav" and so on, so one lost
        // entry can be found by its number.
        connect(&marks, &QTimer::timeout, this,
                [&] { mark(QStringLiteral("new-%1.wav").arg(started++), marked, failed); });

        QString from = a;
        QString to = b;
        for (int round = 0; round < 4; ++round) {
            // The setting changes before folderChosen runs, so marks already go to the new folder
            // while the old index is still being carried over.
            QVERIFY(testenv::awaitVoid(_settings->setSyncDir("s-race", to)));
            marks.start();
            bool chosen = false;
            auto choose = [](QString previous, bool &done) -> QCoro::Task<void> {
                const auto report = co_await ProjectPaths::folderChosen(QStringLiteral("s-race"), previous, QString());
                Q_UNUSED(report);
                done = true;
            };
            choose(from, chosen);
            QVERIFY(QTest::qWaitFor([&] { return chosen; }, 30000));
            // Five more marks are started after the migration has reported back: if 40 were
            // started by then, the timer runs on until 45.
            const int after = started + 5;
            QVERIFY(QTest::qWaitFor([&] { return started >= after; }, 30000));
            marks.stop();
            // Stopping the timer does not end marks already under way. Each one ends in marked or
            // failed, so the sum reaches started when the last is through; reading the index
            // earlier could miss its entry.
            QVERIFY(QTest::qWaitFor([&] { return marked + failed == started; }, 30000));
            QCOMPARE(failed, 0);

            const Json media = readJson(to + "/.trelk/index.json")["media"];
            int missing = 0;
            for (int i = 0; i < 2000; ++i)
                missing += media.contains("old-" + std::to_string(i) + ".wav") ? 0 : 1;
            for (int i = 0; i < 500; ++i)
                missing += media.contains("legacy-" + std::to_string(i) + ".wav") ? 0 : 1;
            // Counts from 0 and not from the start of the round, so marks made in earlier rounds
            // must survive the later moves as well.
            for (int i = 0; i < started; ++i)
                missing += media.contains("new-" + std::to_string(i) + ".wav") ? 0 : 1;
            QCOMPARE(missing, 0);
            // The old folder must not keep its index, or the next round, which moves back there,
            // would meet an outdated copy.
            QVERIFY(!QFileInfo::exists(from + "/.trelk/index.json"));
            std::swap(from, to);
        }
    }
};

TRELK_TEST_MAIN(TestLocalStore)
#include "test_local_store.moc"
