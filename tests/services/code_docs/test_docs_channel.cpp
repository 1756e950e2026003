/*
 * Runs DocsChannel against a fake platform and checks what it leaves in a temporary project
 * folder: the documents, the local manifest and the reported changes. A test fills `_content`,
 * sets the platform's manifest with serve(), may plant files, pins or an older local manifest, and
 * then calls sync(). The content handler is installed once and reads `_content` at each request,
 * so a test can change the served bytes between two syncs. init() empties the folder, the content
 * and the recorded requests before each test and data row. Reading the local manifest and listing
 * own files happen off the UI thread, while the planning is tested as a plain function on lists.
 */
#include "core/app_error.h"
#include "services/code_docs/docs_channel.h"
#include "services/express/express_delivery.h"
#include "services/repo_sync/git_sync.h"

#include "fake_platform.h"
#include "hostile_files.h"
#include "ui_stall.h"
#include "core/worker.h"
#include "off_ui.h"
#include "test_env.h"
#include "test_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <stdexcept>
#include <type_traits>

namespace {


// Gives the hash as 64 lower-case hex digits, the form in which both manifests of these tests hold
// it.
QString sha(const QByteArray &bytes) { return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()); }

// Builds an entry of the platform's manifest. The hash comes from the content given here, not from
// what `_content` serves, so a test can make the two disagree. A null version and an empty title
// are left out altogether, which lets tests see the defaults that the sync then uses.
Json item(const QString &path, const QByteArray &content, const Json &version = Json(), const QString &title = {})
{
    Json value{{"path", path.toStdString()}, {"hash", sha(content).toStdString()}};
    if (!title.isEmpty())
        value["title"] = title.toStdString();
    // The id is made from the last part of the path, so "docs/roadmap/r2.md" gives "id-r2.md".
    value["doc_id"] = QString("id-" + path.section('/', -1)).toStdString();
    if (!version.is_null())
        value["version"] = version;
    return value;
}

// Builds an entry of the local manifest. It takes a finished hash instead of content, so a test
// can record something other than what lies on disk.
Json entry(const QString &path, const QString &hash, int version = 1)
{
    return Json{{"path", path.toStdString()}, {"hash", hash.toStdString()}, {"version", version}};
}

// Puts the changes into one line, so a single comparison covers their order and all the fields
// shown, as in "docs/a.md «Идея» id-a.md 1→2". The name a file was kept under is not part of it
// and is checked separately.
QString changesOf(const QList<DocChange> &changes)
{
    QStringList out;
    for (const DocChange &change : changes)
        out << QStringLiteral("%1 «%2» %3 %4→%5").arg(change.path, change.title, change.docId).arg(change.fromVersion).arg(change.toVersion);
    return out.join(QStringLiteral("; "));
}

// Reads through DocsChannel's own reader and keeps its order, so both the choice of entries and
// their position can be compared.
QStringList manifestPaths(const QString &folder)
{
    QStringList paths;
    for (const auto &[path, stored] : testenv::offUi([&] { return DocsChannel::readLocal(folder); }))
        paths << path;
    return paths;
}

} // namespace

class TestDocsChannel : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    // The project is a subfolder, which leaves room beside it for "outside", the place where links
    // and climbing paths lead.
    QTemporaryDir _tmp;
    QHash<QString, QByteArray> _content; // what /docs/content serves, by path

    QString folder() const { return _tmp.filePath(QStringLiteral("project")); }
    QString file(const QString &relative) const { return folder() + QLatin1Char('/') + relative; }
    // A later call replaces the earlier manifest, which is how a test plays a second round.
    void serve(const Json &manifest) { _platform.replyJson("GET", "/api/projects/p1/docs/manifest", 200, manifest); }
    // The express build's pins of these documents, as its delivery records them.
    void pin(const QStringList &paths)
    {
        // The value is not a real hash, so it matches no file content. Tests that pin a document
        // rely on the path alone.
        Json hashes = Json::object();
        for (const QString &path : paths)
            hashes[path.toStdString()] = "pinned";
        testfiles::writeFile(ExpressDelivery::pins(folder()), json::dump(Json{{"hashes", hashes}}));
    }
    void writeLocal(const QList<Json> &entries)
    {
        Json items = Json::array();
        for (const Json &stored : entries)
            items.push_back(stored);
        // The outer note and hash are stale on purpose of the comparison: a sync writes its own
        // note and the platform's hash in their place.
        testfiles::writeFile(file("docs/.manifest.json"), json::dump(Json{{"note", "x"}, {"hash", "old"}, {"items", items}}));
    }
    // Waits for the sync and gives an empty list when there is no result. An exception from the
    // sync passes through to the caller. aHostileLocalManifest() awaits the sync directly, because
    // there a result and its absence have to be told apart.
    QList<DocChange> sync()
    {
        const std::optional<QList<DocChange>> changes = testenv::await(DocsChannel::sync("p1", folder()));
        return changes.value_or(QList<DocChange>{});
    }
    int fetches(const QString &path) const
    {
        int count = 0;
        // The path is decoded before it is compared, since it travels encoded in the query.
        for (const FakeRequest &request : _platform.requests("GET", "/api/projects/p1/docs/content"))
            count += request.query().queryItemValue("path", QUrl::FullyDecoded) == path;
        return count;
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        QVERIFY(testenv::signedInTo(_platform));
        // A path that is not in the map gets a 404. An unexpected download of such a path
        // therefore ends the sync with an error instead of passing unnoticed.
        _platform.handle("GET", "/api/projects/p1/docs/content", [this](const FakeRequest &request) {
            const QString path = request.query().queryItemValue("path", QUrl::FullyDecoded);
            return _content.contains(path) ? FakeReply(200, _content.value(path)) : FakeReply(404, R"({"detail":"нет"})");
        });
    }

    void init()
    {
        QDir(folder()).removeRecursively();
        // Tests with links put files here, outside the project, and a leftover could make a later
        // row pass or fail for the wrong reason.
        QDir(_tmp.filePath("outside")).removeRecursively();
        QVERIFY(QDir().mkpath(folder()));
        _platform.clearRequests();
        _content.clear();
    }

    // The main round: changed, new, restored, pinned, tracked and express paths; the changes in server order.
    void mirrorsTheManifest()
    {
        // The pinned document and the roadmap one have content here although neither may be
        // fetched. If the sync asked for them, the download would succeed and show up in the files
        // and the fetch count.
        _content = {{"docs/a.md", "A2"}, {"docs/b.md", "B"}, {"docs/new.md", "N"}, {"docs/p.md", "P2"}, {"docs/roadmap/r2.md", "R2"}};
        // The list also holds a string, which the sync has to step over, and a version with a
        // fraction, 2.9, which is reported as 2.
        serve(Json{{"hash", "m1"},
                   {"tracked", "yes"}, // only the boolean true counts
                   {"items", Json::array({item("docs/a.md", "A2", 2.9, "Идея"), item("docs/b.md", "B", 1), "not an object",
                                          item("docs/new.md", "N"), item("docs/roadmap/r2.md", "R2", 1), item("docs/express/x.md", "X", 1),
                                          item("docs/p.md", "P2", 9)})}});
        // On disk a.md is the mirror's last copy, while b.md is recorded but absent. The files in
        // roadmap and express are recorded and unknown to the server, so they would be deleted if
        // those folders were treated like the rest.
        testfiles::writeFile(file("docs/a.md"), "A1");
        testfiles::writeFile(file("docs/p.md"), "P1");
        testfiles::writeFile(file("docs/roadmap/r.md"), "R");
        testfiles::writeFile(file("docs/express/e.md"), "E");
        pin({"docs/p.md"});
        writeLocal({entry("docs/a.md", sha("A1"), 1), entry("docs/b.md", sha("B")), entry("docs/p.md", sha("P1"), 4),
                    entry("docs/roadmap/r.md", sha("R")), entry("docs/express/e.md", sha("E"))});

        // a.md goes from the recorded 1 to 2. new.md has neither title nor version, so its path
        // serves as the title and both versions read 0.
        QCOMPARE(changesOf(sync()), QStringLiteral("docs/a.md «Идея» id-a.md 1→2; docs/new.md «docs/new.md» id-new.md 0→0"));
        QCOMPARE(testfiles::readAll(file("docs/a.md")), QStringLiteral("A2"));
        QCOMPARE(testfiles::readAll(file("docs/b.md")), QStringLiteral("B")); // missing on disk: restored, not reported
        QCOMPARE(testfiles::readAll(file("docs/p.md")), QStringLiteral("P1"));
        QVERIFY(!QFileInfo::exists(file("docs/roadmap/r2.md")));
        QVERIFY(QFileInfo::exists(file("docs/roadmap/r.md")));
        QVERIFY(QFileInfo::exists(file("docs/express/e.md")));
        // Neither the pinned document nor the two reserved folders cause a download, although the
        // server lists a different version or a new file for them.
        QCOMPARE(fetches("docs/p.md") + fetches("docs/roadmap/r2.md") + fetches("docs/express/x.md"), 0);
        // Pinned entries come first as they were stored, then the server's documents in the
        // server's order. The entries of the reserved folders drop out of the manifest while their
        // files stay on disk.
        QCOMPARE(manifestPaths(folder()), (QStringList{"docs/p.md", "docs/a.md", "docs/b.md", "docs/new.md"}));
        // The server offers version 9 for the pinned document, but the entry keeps the 4 it was
        // stored with.
        QCOMPARE(json::integer(testenv::offUi([&] { return DocsChannel::readLocal(folder()); }).front().second, "version"), 4); // the pinned entry as stored

        // Nothing changed: no download at all.
        _platform.clearRequests();
        // The hashes now agree and the files exist, so the manifest alone is enough to see that
        // there is nothing to do.
        QVERIFY(sync().isEmpty());
        QCOMPARE(_platform.requestCount("GET", "/api/projects/p1/docs/content"), 0);
    }

    // 16,000 documents already mirrored: the manifest and every file are looked at on a worker, so the
    // UI thread keeps turning while the sync finds nothing to do.
    void manyUnchangedDocumentsHoldNoUiThread()
    {
        Json items = Json::array();
        QList<Json> stored;
        for (int i = 0; i < 16000; ++i) {
            const QString path = QStringLiteral("docs/many/%1.md").arg(i);
            const QByteArray text = QByteArray::number(i);
            // Every file holds its own number, and both manifests carry the hash of that text.
            // Nothing differs, so the time goes into looking and not into downloading.
            testfiles::writeFile(file(path), text);
            items.push_back(item(path, text, 1));
            stored << entry(path, sha(text));
        }
        serve(Json{{"hash", "m16k"}, {"items", items}});
        writeLocal(stored);
        // Started after the files and manifests are written, so the long preparation on this
        // thread is not measured.
        UiStallMeter meter;
        meter.restart();
        QVERIFY(sync().isEmpty());
        QVERIFY2(meter.longest() < stallBound(300), qPrintable(QStringLiteral("the UI thread stood still for %1 ms").arg(meter.longest())));
        QCOMPARE(_platform.requestCount("GET", "/api/projects/p1/docs/content"), 0);
        // All entries must survive the round, which also shows that the sync did not pass by
        // leaving early with an empty manifest.
        QCOMPARE(manifestPaths(folder()).size(), 16000);
    }

    // The local manifest is written by agents and git too: whatever stands in its place, the sync settles
    // without holding the UI thread, never reads what a link points at, and writes a manifest of its own
    // in place of the link, the outside file unchanged.
    void aHostileLocalManifest_data()
    {
        QTest::addColumn<int>("shape");
        // One row for each shape the helper knows, so a shape added there is tested here without a
        // change.
        for (const hostile::Shape shape : hostile::allShapes())
            QTest::newRow(hostile::nameOf(shape)) << int(shape);
    }
    void aHostileLocalManifest()
    {
        QFETCH(int, shape);
        const QString manifest = file("docs/.manifest.json");
        // The outside target holds a manifest entry: read through the link, it would keep docs/mine.md.
        const QString outside = hostile::outsideTarget(QFileInfo(manifest).absolutePath());
        // Stopped by reset: a Planted is never assigned over a running writer.
        std::optional<hostile::Planted> planted(std::in_place, hostile::plant(hostile::Shape(shape), manifest, 16 << 20));
        const QByteArray outsideBefore = R"({"items":[{"path":"docs/mine.md","hash":"x"}]})";
        // Written after the planting, so the target holds exactly these bytes when the sync
        // starts, and the last check can compare against them.
        testfiles::writeFile(outside, outsideBefore);
        _content = {{"docs/a.md", "A"}};
        serve(Json{{"hash", "m1"}, {"items", Json::array({item("docs/a.md", "A", 1)})}});
        UiStallMeter meter;
        meter.restart();
        std::optional<QList<DocChange>> changes;
        QString failure;
        // Only a FileError is taken as an expected way to end, and its text is judged below.
        // Another exception leaves the test as a failure.
        try {
            changes = testenv::await(DocsChannel::sync("p1", folder()), 60000);
        } catch (const FileError &error) {
            failure = error.text();
        }
        // The planted thing is let go before the first check, because a failing check returns at
        // once. A writer still running would also disturb the reading of the manifest further
        // down.
        planted.reset();
        QVERIFY(meter.longest() < stallBound(300));
        if (hostile::Shape(shape) == hostile::Shape::folder) {
            // A folder in its place cannot be replaced: the sync fails and says so.
            QVERIFY2(failure.startsWith(QStringLiteral("Не удалось записать")), qPrintable(failure));
        } else {
            QVERIFY(changes);
            // Nothing usable was recorded, so the document counts as new and starts from version
            // 0.
            QCOMPARE(changesOf(*changes), QStringLiteral("docs/a.md «docs/a.md» id-a.md 0→1"));
            QVERIFY(!QFileInfo(manifest).isSymLink());
            // docs/mine.md, which only the outside file names, must not be here. It would show
            // that the link had been read.
            QCOMPARE(manifestPaths(folder()), QStringList{"docs/a.md"});
        }
        QCOMPARE(testfiles::readAll(outside), QString::fromUtf8(outsideBefore));
    }

    // A docs folder that a link puts outside the project: nothing is written there, and the sync fails.
    void aDocsFolderLinkedOutside()
    {
        const QString outside = hostile::plantFolderLink(file("docs"));
        _content = {{"docs/a.md", "A"}};
        serve(Json{{"hash", "m1"}, {"items", Json::array({item("docs/a.md", "A", 1)})}});
        QVERIFY_THROWS_EXCEPTION(FileError, testenv::await(DocsChannel::sync("p1", folder()), 30000));
        // The listing includes hidden entries, since the manifest's own name begins with a dot and
        // would go unseen without them.
        QVERIFY(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    }

    // The counterpart of the untracked round in mirrorsTheManifest(). With the boolean true the
    // roadmap is treated like other documents: a new file is fetched and a recorded one the server
    // no longer lists is deleted.
    void tracksTheRoadmapOnlyWhenTracked()
    {
        _content = {{"docs/roadmap/r2.md", "R2"}};
        serve(Json{{"hash", "m1"}, {"tracked", true}, {"items", Json::array({item("docs/roadmap/r2.md", "R2", 1)})}});
        testfiles::writeFile(file("docs/roadmap/r.md"), "R");
        writeLocal({entry("docs/roadmap/r.md", sha("R"))});
        // Only the fetched document is reported. The deletion of r.md is not in the list of
        // changes.
        QCOMPARE(sync().size(), 1);
        QCOMPARE(testfiles::readAll(file("docs/roadmap/r2.md")), QStringLiteral("R2"));
        QVERIFY(!QFileInfo::exists(file("docs/roadmap/r.md")));
        QCOMPARE(manifestPaths(folder()), QStringList{"docs/roadmap/r2.md"});
    }

    // A download whose bytes do not match the manifest is not written and keeps the old entry, so the
    // next sync asks for it again.
    void aMismatchedDownloadIsFetchedAgain()
    {
        _content = {{"docs/bad.md", "tampered"}, {"docs/fresh.md", "tampered too"}};
        // The manifest carries the hashes of "B2" and "F" while other bytes are served, so both
        // downloads fail the comparison. One path has an older copy and an entry, the other has
        // neither.
        serve(Json{{"hash", "m2"}, {"items", Json::array({item("docs/bad.md", "B2", 3), item("docs/fresh.md", "F", 1)})}});
        testfiles::writeFile(file("docs/bad.md"), "B1");
        writeLocal({entry("docs/bad.md", sha("B1"), 2)});

        // A mismatch is no error for the sync as a whole: it ends normally and reports nothing for
        // these paths.
        QVERIFY(sync().isEmpty());
        QCOMPARE(testfiles::readAll(file("docs/bad.md")), QStringLiteral("B1"));
        QVERIFY(!QFileInfo::exists(file("docs/fresh.md")));
        const DocsChannel::LocalManifest local = testenv::offUi([&] { return DocsChannel::readLocal(folder()); });
        // fresh.md had no entry before and gets none now. Recording it would make the next sync
        // take it for mirrored.
        QCOMPARE(manifestPaths(folder()), QStringList{"docs/bad.md"});
        QCOMPARE(json::string(local.front().second, "hash"), sha("B1"));

        _content = {{"docs/bad.md", "B2"}, {"docs/fresh.md", "F"}};
        // bad.md is reported as 2→3 because its old entry, with version 2, was kept through the
        // failed round.
        QCOMPARE(changesOf(sync()), QStringLiteral("docs/bad.md «docs/bad.md» id-bad.md 2→3; docs/fresh.md «docs/fresh.md» id-fresh.md 0→1"));
        // Once in each of the two syncs.
        QCOMPARE(fetches("docs/bad.md"), 2);
        QCOMPARE(testfiles::readAll(file("docs/bad.md")), QStringLiteral("B2"));
    }

    // The local manifest may come from an agent or from git: a deletion only removes the content that
    // was recorded, and only inside docs.
    void deletesOnlyRecordedFilesInsideDocs_data()
    {
        QTest::addColumn<QString>("path");    // the planted entry
        QTest::addColumn<QString>("onDisk");  // where its content lies, relative to the temporary folder
        QTest::addColumn<bool>("deleted");
        // The one row that deletes. It shows that the set-up does lead to a deletion, so the other
        // rows are held back by their paths alone.
        QTest::newRow("recorded content") << "docs/gone.md" << "project/docs/gone.md" << true;
        // The text begins with "docs/", yet the path resolves to project/outside.txt. A test of
        // the prefix alone would let it through.
        QTest::newRow("climbs out") << "docs/../outside.txt" << "project/outside.txt" << false;
        QTest::newRow("climbs out of the folder") << "docs/../../outside/secret.txt" << "outside/secret.txt" << false;
        QTest::newRow("through a link out of the folder") << "docs/link/secret.txt" << "outside/secret.txt" << false;
        // The link leads back to the project folder, so the target lies inside the project but not
        // inside docs.
        QTest::newRow("through a link to the folder") << "docs/up/main.c" << "project/main.c" << false;
        // Here the last part of the path is itself the link, which the test body creates for this
        // row only.
        QTest::newRow("a link in docs") << "docs/secret.md" << "outside/secret.txt" << false;
        QTest::newRow("reserved character") << "docs/a:b.md" << "project/docs/a:b.md" << false;
        QTest::newRow("not under docs") << "src/main.c" << "project/src/main.c" << false;
    }

    void deletesOnlyRecordedFilesInsideDocs()
    {
        QFETCH(QString, path);
        QFETCH(QString, onDisk);
        QFETCH(bool, deleted);
        const QByteArray content = "recorded";
        // The file holds exactly the content whose hash is recorded below, so a comparison of
        // hashes cannot be what saves it in the rows that expect it to stay.
        testfiles::writeFile(_tmp.filePath(onDisk), content);
        QVERIFY(QDir().mkpath(_tmp.filePath("outside")) && QDir().mkpath(file("docs")));
        QVERIFY(QFile::link(_tmp.filePath("outside"), file("docs/link")));
        QVERIFY(QFile::link(folder(), file("docs/up")));
        if (path == QLatin1String("docs/secret.md"))
            QVERIFY(QFile::link(_tmp.filePath(onDisk), file("docs/secret.md")));
        // The server lists nothing, which makes every recorded path a candidate for deletion.
        serve(Json{{"hash", "m3"}, {"items", Json::array()}});
        writeLocal({entry(path, sha(content))});
        QVERIFY(sync().isEmpty());
        QCOMPARE(!QFileInfo::exists(_tmp.filePath(onDisk)), deleted);
        // The entry goes from the manifest in every row, also where the file was left alone.
        QVERIFY(manifestPaths(folder()).isEmpty());
    }

    // A file the mirror did not write last (the user's own, or a mirrored one the user changed) is never
    // written over: it moves to a free ".local" name beside it and the change says so. The mirror's own
    // last copy, and a file that already holds the platform's bytes, are simply replaced.
    void keepsTheUsersFileBesideTheDocument_data()
    {
        QTest::addColumn<QByteArray>("onDisk");
        QTest::addColumn<QString>("recorded"); // the local manifest's hash for the path, "" for no entry
        QTest::addColumn<QString>("keptAs");
        QTest::newRow("the user's own file") << QByteArray("my notes") << QString() << "meeting.md.local";
        QTest::newRow("a mirrored file the user changed") << QByteArray("my edit") << sha("v1") << "meeting.md.local";
        // The recorded hash equals the one on disk, so the file is the mirror's own and can be
        // replaced without a copy.
        QTest::newRow("the mirror's last copy") << QByteArray("v1") << sha("v1") << QString();
        // There is no entry for the file, but its bytes are already those of version 2, so nothing
        // of the user's would be lost. The document is still reported as a change.
        QTest::newRow("already the platform's bytes") << QByteArray("v2") << QString() << QString();
    }
    void keepsTheUsersFileBesideTheDocument()
    {
        QFETCH(QByteArray, onDisk);
        QFETCH(QString, recorded);
        QFETCH(QString, keptAs);
        const QString path = QStringLiteral("docs/notes/meeting.md");
        testfiles::writeFile(file(path), onDisk);
        if (!recorded.isEmpty())
            writeLocal({entry(path, recorded)});
        _content = {{path, "v2"}};
        serve(Json{{"hash", "m7"}, {"items", Json::array({item(path, "v2", 2)})}});
        const QList<DocChange> changes = sync();
        QCOMPARE(changes.size(), 1);
        // The change carries only the new file name, without the folder, because the copy lies
        // beside the document.
        QCOMPARE(changes.front().keptAs, keptAs);
        QCOMPARE(testfiles::readAll(file(path)), QStringLiteral("v2"));
        if (!keptAs.isEmpty())
            QCOMPARE(testfiles::readAll(file("docs/notes/" + keptAs)), QString::fromUtf8(onDisk));
        else
            QVERIFY(!QFileInfo::exists(file(path + ".local")));

        // A second change of the same document finds the mirror's own copy: nothing more is set aside.
        _content = {{path, "v3"}};
        serve(Json{{"hash", "m8"}, {"items", Json::array({item(path, "v3", 3)})}});
        // The first sync recorded the hash of "v2", which is what lies on disk now. The file is
        // therefore recognised as the mirror's copy and replaced.
        const QList<DocChange> again = sync();
        QCOMPARE(again.size(), 1);
        QVERIFY(again.front().keptAs.isEmpty());
        QCOMPARE(testfiles::readAll(file(path)), QStringLiteral("v3"));
        // The document alone, or the document with the one copy set aside in the first round.
        QCOMPARE(QDir(file("docs/notes")).entryList(QDir::Files).size(), keptAs.isEmpty() ? 1 : 2);
    }

    // A ".local" name already taken is never written over: the next free one is used.
    void aTakenLocalNameIsKept()
    {
        const QString path = QStringLiteral("docs/meeting.md");
        testfiles::writeFile(file(path), "mine");
        testfiles::writeFile(file(path + ".local"), "older copy");
        _content = {{path, "theirs"}};
        serve(Json{{"hash", "m9"}, {"items", Json::array({item(path, "theirs", 1)})}});
        const QList<DocChange> changes = sync();
        QCOMPARE(changes.size(), 1);
        // The numbering begins at 2: after "meeting.md.local" comes "meeting.md.local.2".
        QCOMPARE(changes.front().keptAs, QStringLiteral("meeting.md.local.2"));
        QCOMPARE(testfiles::readAll(file(path + ".local")), QStringLiteral("older copy"));
        QCOMPARE(testfiles::readAll(file(path + ".local.2")), QStringLiteral("mine"));
        QCOMPARE(testfiles::readAll(file(path)), QStringLiteral("theirs"));
    }

    // Both files are recorded and no longer listed by the server, yet both stay. One no longer
    // matches its recorded hash, so the user has changed it. The other has no recorded hash, so
    // nothing shows that its content came from the mirror.
    void keepsAnEditedFile()
    {
        serve(Json{{"hash", "m3"}, {"items", Json::array()}});
        testfiles::writeFile(file("docs/edited.md"), "my own words");
        writeLocal({entry("docs/edited.md", sha("as mirrored")), Json{{"path", "docs/nohash.md"}}});
        testfiles::writeFile(file("docs/nohash.md"), "x");
        QVERIFY(sync().isEmpty());
        QCOMPARE(testfiles::readAll(file("docs/edited.md")), QStringLiteral("my own words"));
        QVERIFY(QFileInfo::exists(file("docs/nohash.md")));
    }

    // A download is never written through a link on its way, whether it leads out of docs or to
    // another folder within it.
    void writesNotThroughALink_data()
    {
        QTest::addColumn<QString>("linked");
        QTest::newRow("out of the folder") << _tmp.filePath("outside");
        // This link stays inside docs, so checking only that the target lies within the folder
        // would not be enough to refuse it.
        QTest::newRow("within docs") << file("docs/real");
    }
    void writesNotThroughALink()
    {
        QFETCH(QString, linked);
        QVERIFY(QDir().mkpath(linked) && QDir().mkpath(file("docs")));
        QVERIFY(QFile::link(linked, file("docs/link")));
        _content = {{"docs/link/x.md", "X"}};
        serve(Json{{"hash", "m4"}, {"items", Json::array({item("docs/link/x.md", "X", 1)})}});
        // The sync ends normally without reporting the document, unlike in
        // aDocsFolderLinkedOutside(), where docs itself is the link and the sync throws.
        QVERIFY(sync().isEmpty());
        QVERIFY(!QFileInfo::exists(linked + "/x.md"));
        // What was not written is not recorded either, so the manifest does not claim a file that
        // is not there.
        QVERIFY(manifestPaths(folder()).isEmpty());
    }

    // The local manifest exactly: key order, numbers as they came, one-space indent, no final line feed.
    void writesTheExactManifest()
    {
        _content = {{"docs/idea.md", "I"}};
        // The version 2.5 must be stored as it came, although a reported change carries whole
        // numbers.
        Json server = item("docs/idea.md", "I", 2.5, "Идея «кратко»");
        serve(Json{{"items", Json::array({server})}, {"hash", "abc"}});
        pin({"docs/pin.md"});
        // The pinned path appears twice. The later entry replaces the earlier one as a whole, so
        // "tags" and "extra" are gone from the expected text and only version 7 remains.
        testfiles::writeFile(file("docs/.manifest.json"),
                             R"({"items":[{"version":1.0,"path":"docs/pin.md","tags":[],"extra":{}},{"path":"docs/pin.md","version":7}]})");
        QCOMPARE(sync().size(), 1);
        const QString hash = sha("I");
        // The pinned entry keeps its own keys, and the server's document is written with path,
        // doc_id, title, version and hash in this order. Letters outside ASCII stand as they are,
        // without escapes. A change in the writer's layout or note has to be repeated here.
        const QString expected = QStringLiteral("{\n"
                                                " \"note\": \"Версии документов платформы в этой папке. Перед изучением сверь с MCP "
                                                "docs_manifest; разошлось — document_changes и read_document.\",\n"
                                                " \"hash\": \"abc\",\n"
                                                " \"items\": [\n"
                                                "  {\n"
                                                "   \"path\": \"docs/pin.md\",\n"
                                                "   \"version\": 7\n"
                                                "  },\n"
                                                "  {\n"
                                                "   \"path\": \"docs/idea.md\",\n"
                                                "   \"doc_id\": \"id-idea.md\",\n"
                                                "   \"title\": \"Идея «кратко»\",\n"
                                                "   \"version\": 2.5,\n"
                                                "   \"hash\": \"%1\"\n"
                                                "  }\n"
                                                " ]\n"
                                                "}")
                                     .arg(hash);
        QCOMPARE(testfiles::readAll(file("docs/.manifest.json")), expected);

        // A float stays a float, empty lists and objects stay short, and a missing hash is null.
        serve(Json{{"items", Json::array({Json{{"path", "docs/idea.md"}, {"hash", hash.toStdString()}, {"version", 1.0}}})}});
        // The recorded hash is that of the file on disk and of the server's entry, so this round
        // downloads nothing. The pinned entry now carries an empty list and an empty object, to
        // see how they are written.
        testfiles::writeFile(file("docs/.manifest.json"),
                             QByteArray(R"({"items":[{"path":"docs/pin.md","tags":[],"extra":{}},{"path":"docs/idea.md","hash":")")
                                 + hash.toUtf8() + "\"}]}");
        // No change is reported, but the manifest is written anew all the same, as the next check
        // shows.
        QVERIFY(sync().isEmpty());
        // Cuts off everything up to the first "hash" key, so the note is not compared again and
        // the text begins with that key's value. The title and the id are absent from the server's
        // entry and are written as null.
        QCOMPARE(testfiles::readAll(file("docs/.manifest.json")).section(QStringLiteral("\"hash\": "), 1),
                 QStringLiteral("null,\n \"items\": [\n  {\n   \"path\": \"docs/pin.md\",\n   \"tags\": [],\n   \"extra\": {}\n  },\n  {\n"
                                "   \"path\": \"docs/idea.md\",\n   \"doc_id\": null,\n   \"title\": null,\n   \"version\": 1.0,\n"
                                "   \"hash\": \"%1\"\n  }\n ]\n}")
                     .arg(hash));
    }

    // The server lists a document that it then answers with 404. The sync throws, the old manifest
    // stays, and a.md is already on disk without an entry. The next sync can still take it over
    // without a ".local" copy, because its bytes are the platform's.
    void failuresEndTheSyncAndLeaveTheManifest()
    {
        testfiles::writeFile(file("docs/.manifest.json"), "{}");
        _platform.replyJson("GET", "/api/projects/p1/docs/manifest", 200,
                            Json{{"hash", "m5"}, {"items", Json::array({item("docs/a.md", "A", 1), item("docs/gone.md", "G", 1)})}});
        _content = {{"docs/a.md", "A"}};
        QVERIFY_THROWS_EXCEPTION(std::exception, sync());
        QCOMPARE(testfiles::readAll(file("docs/a.md")), QStringLiteral("A")); // written before the failure
        QCOMPARE(testfiles::readAll(file("docs/.manifest.json")), QStringLiteral("{}"));

        // An empty folder asks nothing.
        _platform.clearRequests();
        // An empty folder path ends both calls before any request, which the count of zero
        // confirms.
        QVERIFY(testenv::await(DocsChannel::sync("p1", QString()))->isEmpty());
        QVERIFY(testenv::await(DocsChannel::newOwnFiles("p1", QString()))->isEmpty());
        QCOMPARE(_platform.requests().size(), 0);
    }

    void readsTheLocalManifestLeniently_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("not JSON") << QByteArray("{") << QStringList();
        QTest::newRow("a list") << QByteArray("[]") << QStringList();
        QTest::newRow("items not a list") << QByteArray(R"({"items":{}})") << QStringList();
        // Covers three rules at once: the number 3 is no object and is skipped, the path 5 is read
        // as the text "5", and the second docs/a.md takes the place of the first without moving to
        // the end.
        QTest::newRow("later entry replaces")
            << QByteArray(R"({"items":[{"path":"docs/a.md","v":1},3,{"path":"docs/b.md"},{"path":"docs/a.md","v":2},{"path":5}]})")
            << QStringList{"docs/a.md", "docs/b.md", "5"};
    }

    void readsTheLocalManifestLeniently()
    {
        QFETCH(QByteArray, text);
        testfiles::writeFile(file("docs/.manifest.json"), text);
        QTEST(manifestPaths(folder()), "paths");
        // Only the last row has entries. Its first one must carry v 2, so the later value stands
        // in the earlier position.
        if (!testenv::offUi([&] { return DocsChannel::readLocal(folder()); }).empty())
            QCOMPARE(json::integer(testenv::offUi([&] { return DocsChannel::readLocal(folder()); }).front().second, "v"), 2);
    }

    void listsOwnFiles()
    {
        const QString path300 = "docs/" + QString(293, 'n') + ".md"; // 301 characters
        // Three of these are the user's own and new: docs/b.md, docs/deep/er/z.md and
        // docs/notes/my.md. The others each stand for a reason to be left out, such as a dotted
        // name, node_modules, a reserved folder in any case, a reserved character, an entry in the
        // local manifest or a path the server has.
        for (const QString &relative :
             {QStringLiteral("docs/notes/my.md"), QStringLiteral("docs/README.md"), QStringLiteral("docs/.manifest.json"),
              QStringLiteral("docs/.hidden/a.md"), QStringLiteral("docs/x/.b.md"), QStringLiteral("docs/node_modules/m.js"),
              QStringLiteral("docs/roadmap/r.md"), QStringLiteral("docs/express/e.md"), QStringLiteral("docs/known.md"),
              QStringLiteral("docs/server.md"), QStringLiteral("docs/b.md"), QStringLiteral("docs/a|b.md"), path300,
              QStringLiteral("docs/deep/er/z.md"), QStringLiteral("docs/Express/f.md"), QStringLiteral("docs/Roadmap/g.md"),
              QStringLiteral("docs/DOMAINS/h.md")})
            testfiles::writeFile(file(relative), "x");
        testfiles::writeFile(file("docs/.manifest.json"), R"({"items":[{"path":"docs/known.md"}]})");
        QVERIFY(QDir().mkpath(_tmp.filePath("outside")));
        testfiles::writeFile(_tmp.filePath("outside/o.md"), "x");
        // The linked folder holds an ordinary Markdown file, so the listing would show it if links
        // were followed.
        QVERIFY(QFile::link(_tmp.filePath("outside"), file("docs/linked")));
        QCOMPARE(testenv::offUi([&] { return DocsChannel::ownFiles(folder(), {"docs/server.md"}); }),
                 (QStringList{"docs/b.md", "docs/deep/er/z.md", "docs/notes/my.md"}));
        // A folder that does not exist gives an empty list and no error.
        QVERIFY(testenv::offUi([&] { return DocsChannel::ownFiles(_tmp.filePath("none"), {}); }).isEmpty());

        // Now the platform's manifest decides what is known. It lists docs/b.md, which drops out,
        // and no longer docs/server.md, which becomes a new file of the user. The number 7 is no
        // entry and is skipped.
        serve(Json{{"items", Json::array({Json{{"path", "docs/b.md"}}, 7})}});
        QCOMPARE(*testenv::await(DocsChannel::newOwnFiles("p1", folder())), (QStringList{"docs/deep/er/z.md", "docs/notes/my.md", "docs/server.md"}));

        // The folder sync's "ищу новые файлы в папке" asks the mirror for them.
        QVERIFY(GitSync::hooks().newOwnFiles.installed());
        QCOMPARE(*testenv::await(GitSync::hooks().newOwnFiles("p1", folder())), (QStringList{"docs/deep/er/z.md", "docs/notes/my.md", "docs/server.md"}));
    }

    // A server item in "docs/Express/" or an untracked "docs/Roadmap/" is neither fetched nor written.
    void reservedFoldersInAnyCase()
    {
        // The reserved paths have content as well, so a wrong download would succeed and be seen
        // in the count and on disk.
        _content = {{"docs/Express/x.md", "X"}, {"docs/Roadmap/r.md", "R"}, {"docs/a.md", "A"}};
        serve(Json{{"hash", "m1"},
                   {"items", Json::array({item("docs/Express/x.md", "X", 1), item("docs/Roadmap/r.md", "R", 1), item("docs/a.md", "A", 1)})}});
        QCOMPARE(changesOf(sync()), QStringLiteral("docs/a.md «docs/a.md» id-a.md 0→1"));
        QCOMPARE(fetches("docs/Express/x.md") + fetches("docs/Roadmap/r.md"), 0);
        QVERIFY(!QFileInfo::exists(file("docs/Express")) && !QFileInfo::exists(file("docs/Roadmap")));
        QCOMPARE(manifestPaths(folder()), QStringList{"docs/a.md"});
    }

    // The plan is worked out from lists and a question about existence alone, so no file or
    // request is needed. The last argument says whether the roadmap is tracked.
    void plansFetchesAndRemovals()
    {
        const DocsChannel::LocalManifest local{{"docs/a.md", entry("docs/a.md", "h1")},
                                               {"docs/b.md", entry("docs/b.md", "h2")},
                                               {"docs/old.md", entry("docs/old.md", "h3")},
                                               {"docs/roadmap/r.md", entry("docs/roadmap/r.md", "h4")},
                                               {"docs/express/e.md", entry("docs/express/e.md", "h5")}};
        // Each entry stands for one case: a.md has the recorded hash, b.md too but is absent from
        // disk, and c.md is new. "docs/EXPRESS" names the reserved folder itself without anything
        // below it.
        const QList<Json> items{Json{{"path", "docs/a.md"}, {"hash", "h1"}}, Json{{"path", "docs/b.md"}, {"hash", "h2"}},
                                Json{{"path", "docs/c.md"}, {"hash", "h6"}}, Json{{"path", "docs/roadmap/q.md"}, {"hash", "h7"}},
                                // Windows' disks take these for the reserved folders.
                                Json{{"path", "docs/Express/x.md"}, {"hash", "h8"}}, Json{{"path", "docs/EXPRESS"}, {"hash", "h9"}},
                                Json{{"path", "docs/Roadmap/y.md"}, {"hash", "h10"}}};
        // Only b.md counts as absent, so it is the one with an unchanged hash that must be fetched
        // again.
        const auto exists = [](const QString &path) { return path != QLatin1String("docs/b.md"); };
        const auto paths = [](const QList<Json> &list) {
            QStringList out;
            for (const Json &one : list)
                out << json::string(one, "path");
            return out;
        };
        const DocsChannel::Plan untracked = DocsChannel::plan(local, items, exists, false);
        QCOMPARE(paths(untracked.fetch), (QStringList{"docs/b.md", "docs/c.md"}));
        // old.md is the only recorded path outside the reserved folders that the server no longer
        // lists.
        QCOMPARE(untracked.remove, QStringList{"docs/old.md"});
        const DocsChannel::Plan tracked = DocsChannel::plan(local, items, exists, true);
        // Tracking opens the roadmap folder in either spelling, while the express folder stays
        // closed.
        QCOMPARE(paths(tracked.fetch), (QStringList{"docs/b.md", "docs/c.md", "docs/roadmap/q.md", "docs/Roadmap/y.md"}));
        // The recorded r.md is not among the server's roadmap files, so with tracking it is
        // removed. The recorded express document stays out of both plans.
        QCOMPARE(tracked.remove, (QStringList{"docs/old.md", "docs/roadmap/r.md"}));
    }
};

TRELK_TEST_MAIN(TestDocsChannel)
#include "test_docs_channel.moc"
