// The recogniser's installation against a loopback releases server: the pinned release's archive and
// the model with their digests, replies with and without a length and cut short, hostile archives,
// a probe that fails, two installations at once, and the real whisper-cli's "-h".
#include "core/app_settings.h"
#include "services/agents/shell_env.h"
#include "services/meetings/whisper.h"
#include "services/projects/project_paths.h"

#include "off_ui.h"
#include "test_env.h"
#include "test_files.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {

// How much of a body the server declares and sends: `present` gives a Content-Length and the whole
// body, `absent` sends chunks with no total, and `cutHalf` declares the full size but closes the
// connection after half of it.
enum class Length { present, absent, cutHalf };

// The defaults matter: `Route{200, archive}` is a whole reply with its length, so a test names the
// third field only to spoil or omit it.
struct Route {
    int status = 200;
    QByteArray body;
    Length length = Length::present;
};

// Serves fixed replies by path; each connection one request, closed after its reply.
class ReleasesServer {
public:
    // Port 0 lets the system pick a free port, which `url()` reads back. Addresses can therefore
    // be built only once the server exists.
    ReleasesServer()
    {
        _server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&_server, &QTcpServer::newConnection, &_server, [this] {
            // One `newConnection` signal may stand for several waiting connections, so the queue
            // is drained each time.
            while (QTcpSocket *socket = _server.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
        });
    }
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(_server.serverPort()).arg(path); }
    // Keyed by the request target exactly as sent, query string included. A key without
    // `?per_page=30` would not match a request that has it.
    QHash<QString, Route> routes;
    // Targets in the order they were answered, those that got a 404 included, so a test can prove
    // what was not requested as well as what was.
    QStringList asked;

private:
    void answer(QTcpSocket *socket)
    {
        // A request may arrive in several pieces. What has come so far is kept in a property of
        // the socket, and nothing is answered until the blank line that ends the headers. The
        // second property stops later bytes on the same connection from causing a second reply.
        QByteArray request = socket->property("request").toByteArray() + socket->readAll();
        socket->setProperty("request", request);
        if (!request.contains("\r\n\r\n") || socket->property("answered").toBool())
            return;
        socket->setProperty("answered", true);
        // The second word of the request line: "GET /model.bin HTTP/1.1" gives "/model.bin".
        const QString path = QString::fromLatin1(request.split(' ').value(1));
        // The whole request is lowered before the search because header names are
        // case-insensitive. A request without the expected agent is recorded with a suffix, which
        // also breaks any exact comparison of `asked`.
        asked << path + (request.toLower().contains("user-agent: trelkhelper") ? QString() : QStringLiteral(" (no user-agent)"));
        const Route route = routes.value(path, Route{404, "missing", Length::present});
        QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + " X\r\nConnection: close\r\n";
        // No length: the body comes in chunks, as a server that does not know it sends it.
        head += route.length == Length::absent ? QByteArray("Transfer-Encoding: chunked\r\n")
                                               : "Content-Length: " + QByteArray::number(route.body.size()) + "\r\n";
        socket->write(head + "\r\n");
        if (route.length == Length::absent) {
            // Each chunk is its size in hexadecimal, a line break, the bytes and another line
            // break. The 2000000-byte model goes out as 30 chunks of 65536 bytes, headed "10000",
            // and a last one of 33920, headed "8480".
            for (qsizetype at = 0; at < route.body.size(); at += 65536) {
                const QByteArray piece = route.body.mid(at, 65536);
                socket->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
            }
            // The zero-sized chunk marks the end of the body. Without it the client would take the
            // closing connection for a reply cut short. An empty body consists of this chunk
            // alone.
            socket->write("0\r\n\r\n");
        } else {
            // The header above still promises the full size, so for the model 2000000 bytes are
            // announced and 1000000 sent.
            socket->write(route.length == Length::cutHalf ? route.body.left(route.body.size() / 2) : route.body);
        }
        // The connection is closed only when the socket's buffer has drained. This close is also
        // what ends a half-sent reply, as the client would otherwise go on waiting for the rest.
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket] {
            if (socket->bytesToWrite() == 0)
                socket->disconnectFromHost();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
    QTcpServer _server;
};

// One archive member. The default mode is that of a regular file with permissions 0755; a test
// passes 0120777 to make the member a symbolic link, whose content is then the link's target.
struct Entry {
    QString name;
    QByteArray content;
    quint32 mode = 0100755;
};

// Builds the archive in memory. The zip must be closed before the buffer is read, since closing
// writes the central directory that readers look for at the end.
QByteArray zipOfEntries(const QList<Entry> &entries)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    {
        QuaZip zip(&buffer);
        // The ZIP format's host code for Unix, under which the upper half of the external
        // attributes is read as a Unix mode.
        zip.setOsCode(3);
        zip.open(QuaZip::mdCreate);
        for (const Entry &entry : entries) {
            QuaZipNewInfo info(entry.name);
            // The mode sits in the upper 16 bits: 0100755 is 0x81ED, stored as 0x81ED0000.
            info.externalAttr = entry.mode << 16;
            QuaZipFile file(&zip);
            file.open(QIODevice::WriteOnly, info);
            file.write(entry.content);
            file.close();
        }
        zip.close();
    }
    return buffer.data();
}

QString sha(const QByteArray &bytes) { return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()); }

// Ignores its arguments, so it answers "-h" with a usage text and exits with 0, which is enough to
// pass the probe.
const QByteArray goodCli = "#!/bin/sh\necho 'usage: whisper-cli [options] file0.wav'\n";
// Writes to both streams and exits with 2. The test expects the line from the error stream, so the
// two texts must stay different.
const QByteArray mumblingCli = "#!/bin/sh\necho 'hello there'\necho 'no such option' >&2\nexit 2\n";
// Compared letter for letter with the installer's message in several tests, so a change of wording
// there must be repeated here.
const QString manual = QStringLiteral("Можно поставить вручную: укажите в настройках путь к whisper-cli и к файлу модели ggml-*.bin");

// One element of the releases list, with the fields the asset search works on. An empty `asset`
// gives a release whose list of assets is empty.
QJsonObject release(const QString &tag, const QString &asset, const QString &url, bool draft = false, bool pre = false)
{
    QJsonArray assets;
    if (!asset.isEmpty())
        assets.append(QJsonObject{{"name", asset}, {"browser_download_url", url}});
    return QJsonObject{{"tag_name", tag}, {"draft", draft}, {"prerelease", pre}, {"assets", assets}};
}

} // namespace

// The tests share the one `Whisper` instance, its `sources()` and the settings, so each starts
// from the clean state that `init()` restores. Most then call `serve()`, adjust a source or a
// route, and run `install()`.
class TestWhisperInstall : public QObject {
    Q_OBJECT
private:
    QTemporaryDir _dir;
    AppSettings *_settings = nullptr;
    // The installer's own folder, "whisper" inside the support folder. It is removed before each
    // test.
    QString _home;
    // The first folder on the PATH, where a test puts a fake `whisper-cli` to have it found there.
    QString _pathBin;
    QByteArray _model;

    QString home() const { return _home; }

    // Points the installer at `server` with the digests of what it serves.
    void serve(ReleasesServer &server, const QByteArray &archive, Length modelLength = Length::present)
    {
        // A reference to shared state, so the edits last until `init()` resets them. A test that
        // wants a wrong digest or `prebuiltHere` off must set it after this call, which overwrites
        // both.
        Whisper::Sources &sources = Whisper::sources();
        sources.releasesUrl = server.url(QStringLiteral("/repos/ggml-org/whisper.cpp/releases?per_page=30"));
        sources.tag = QStringLiteral("v1.9.2");
        sources.modelUrl = server.url(QStringLiteral("/model.bin"));
        sources.archiveSha256 = sha(archive);
        sources.modelSha256 = sha(_model);
        // The true size, which serves as the hint for measuring progress when the reply carries no
        // length.
        sources.modelSize = _model.size();
        // Makes the release path run on whatever system the tests are on.
        sources.prebuiltHere = true;
        const QString archiveUrl = server.url(QStringLiteral("/download/whisper-bin-x64.zip"));
        server.routes.insert(QStringLiteral("/repos/ggml-org/whisper.cpp/releases?per_page=30"),
                             Route{200, QJsonDocument(QJsonArray{release("v1.9.2", "whisper-bin-x64.zip", archiveUrl)}).toJson()});
        server.routes.insert(QStringLiteral("/download/whisper-bin-x64.zip"), Route{200, archive});
        // Only the model's reply is varied; the archive is sent whole in every test.
        server.routes.insert(QStringLiteral("/model.bin"), Route{200, _model, modelLength});
    }

    struct Run {
        bool ok = false;
        QList<double> progress;
    };
    // Runs one installation to its end and collects the progress reported on the way. If no result
    // comes within 30 seconds, the run counts as failed.
    Run install()
    {
        Run run;
        auto progress = std::make_shared<QList<double>>();
        const auto connection = QObject::connect(&Whisper::instance(), &Notifier::changed, this, [progress] {
            const Whisper &whisper = Whisper::instance();
            // The final phases are left out, so the 1.0 of `ready` or the 0.0 of `failed` does not
            // mix with the reports of the work itself.
            if (whisper.phase() == WhisperPhase::installing || whisper.phase() == WhisperPhase::downloadingModel)
                *progress << whisper.progress();
        });
        run.ok = testenv::await(Whisper::instance().install(), 30000).value_or(false);
        // The instance outlives the run, so a connection left in place would go on recording
        // during later installations.
        QObject::disconnect(connection);
        run.progress = *progress;
        return run;
    }

    // Relative paths of everything under the folder, hidden entries and subfolders included, for
    // example "Release/whisper-cli". They are sorted because the iterator promises no order.
    QStringList leftInHome() const
    {
        // Copied so that the function handed to `offUi` holds its own value and not `this`.
        const QString folder = _home;
        return testenv::offUi([folder] {
            QStringList names;
            QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            while (it.hasNext())
                names << QDir(folder).relativeFilePath(it.next());
            names.sort();
            return names;
        });
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Comes before the settings and the support folder are looked up, so that both are
        // resolved with it in force.
        testenv::isolateUserFolders();
        _pathBin = _dir.filePath(QStringLiteral("pathbin"));
        QVERIFY(QDir().mkpath(_pathBin));
        // Only this folder and the system's: no recogniser of the machine is found by accident.
        qputenv("PATH", (_pathBin + QStringLiteral(":/usr/bin:/bin")).toLocal8Bit());
        _settings = *testenv::await(AppSettings::init());
        QVERIFY(_settings);
        const std::optional<QString> support = testenv::await(ProjectPaths::support());
        QVERIFY(support);
        _home = QDir(*support).filePath(QStringLiteral("whisper"));
        // The fixed seed gives the same model bytes, and so the same digest, on every run.
        QRandomGenerator random(86);
        _model.resize(2000000);
        for (char &byte : _model)
            byte = char(random.bounded(256));
    }

    // QTest calls this before each test function and again before each data row. Paths saved by an
    // earlier installation, its files or a fake program on the PATH would otherwise be found by
    // the next one and change what it fetches.
    void init()
    {
        QVERIFY(testenv::awaitVoid(_settings->setWhisperPath({})));
        QVERIFY(testenv::awaitVoid(_settings->setWhisperModel({})));
        const QString folder = _home;
        const QString pathBin = _pathBin;
        testenv::offUi([folder, pathBin] {
            QDir(folder).removeRecursively();
            QFile::remove(QDir(pathBin).filePath(QStringLiteral("whisper-cli")));
        });
        Whisper::sources() = Whisper::defaultSources();
    }
    void cleanupTestCase() { Whisper::sources() = Whisper::defaultSources(); }

    void assetUrl_data()
    {
        QTest::addColumn<QJsonArray>("releases");
        QTest::addColumn<QString>("url");
        const QString zip = QStringLiteral("whisper-bin-x64.zip");
        // Both releases carry the wanted tag and asset; the draft is passed over although it comes
        // first.
        QTest::newRow("draft first") << QJsonArray{release("v1.9.2", zip, "draft", true), release("v1.9.2", zip, "real")} << "real";
        // Unlike a draft, a pre-release with the pinned tag is accepted.
        QTest::newRow("pre-release") << QJsonArray{release("v1.9.2", zip, "pre", false, true)} << "pre";
        // The asset's name must match in full, and a release without assets is no error: both lead
        // to an empty address.
        QTest::newRow("no asset") << QJsonArray{release("v1.9.2", "whisper-blas-bin-x64.zip", "blas"), release("v1.9.2", {}, {})} << "";
        QTest::newRow("newer tag skipped") << QJsonArray{release("v1.9.3", zip, "newer"), release("v1.9.2", zip, "pinned")} << "pinned";
        // Elements that are not objects are skipped without ending the search.
        QTest::newRow("not an object") << QJsonArray{QJsonValue(3), QJsonValue("x"), release("v1.9.2", zip, "ok")} << "ok";
        QTest::newRow("empty") << QJsonArray{} << "";
    }
    void assetUrl()
    {
        QFETCH(QJsonArray, releases);
        QFETCH(QString, url);
        QCOMPARE(whisperAssetUrl(releases, QStringLiteral("v1.9.2")), url);
    }

    void tail_data()
    {
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::addColumn<QString>("tail");
        // The last line of the error stream that is not blank is taken, with its surrounding
        // spaces removed, and the output is ignored.
        QTest::newRow("error wins") << "out line\n" << "first\n  last one  \n\n" << "last one";
        // An error stream of nothing but whitespace counts as empty, so the output's last line
        // with text is used.
        QTest::newRow("output when no error") << "a\nb\n  \n" << " \n" << "b";
        // With no text in either stream the exit code is all there is to tell; `tail()` passes 7.
        QTest::newRow("neither") << "" << "\n" << "exit 7";
    }
    void tail()
    {
        QFETCH(QString, out);
        QFETCH(QString, err);
        QFETCH(QString, tail);
        QCOMPARE(whisperTail(out, err, 7), tail);
    }

    // The release archive and the model fetched whole, or nothing of a failed step left behind.
    void fromTheRelease_data()
    {
        QTest::addColumn<QByteArray>("archive");
        // A `Length` carried as an int and cast back in the test.
        QTest::addColumn<int>("modelLength");
        QTest::addColumn<bool>("badArchiveDigest");
        QTest::addColumn<bool>("badModelDigest");
        QTest::addColumn<QString>("message"); // empty: installed
        // The program lies in a subfolder beside another file, so the installer has to find it
        // below the top level. The path expected in the settings keeps "Release/".
        const QByteArray good = zipOfEntries({{"Release/whisper-cli", goodCli}, {"Release/whisper.dll", "library"}});
        QTest::newRow("length given") << good << int(Length::present) << false << false << "";
        QTest::newRow("no length: the size hint") << good << int(Length::absent) << false << false << "";
        // "cut" is a marker, not the expected text: the test then asks only that some message is
        // given.
        QTest::newRow("cut at half") << good << int(Length::cutHalf) << false << false << "cut";
        QTest::newRow("archive digest differs") << good << int(Length::present) << true << false
                                                << "Контрольная сумма не совпала: whisper-bin-x64.zip";
        QTest::newRow("model digest differs") << good << int(Length::present) << false << true
                                              << "Контрольная сумма не совпала: ggml-large-v3-turbo-q5_0.bin";
        // One bad name refuses the whole archive, even though the program in it is good. The
        // message names the entry at fault.
        QTest::newRow("entry outside") << zipOfEntries({{"whisper-cli", goodCli}, {"../x", "escape"}}) << int(Length::present) << false
                                       << false << "в архиве файл вне папки программы: ../x";
        // The name "lib" stays inside the folder; the entry is refused for its link mode.
        QTest::newRow("a link") << zipOfEntries({{"whisper-cli", goodCli}, {"lib", "/etc", 0120777}}) << int(Length::present) << false
                                << false << "в архиве файл вне папки программы: lib";
        // The archive opens and its digest matches, but it holds no `whisper-cli`, so the user is
        // told the manual way.
        QTest::newRow("no program in it") << zipOfEntries({{"readme.txt", "nothing"}}) << int(Length::present) << false << false << manual;
        QTest::newRow("probe mumbles") << zipOfEntries({{"whisper-cli", mumblingCli}}) << int(Length::present) << false << false
                                       << "no such option";
    }
    void fromTheRelease()
    {
        QFETCH(QByteArray, archive);
        QFETCH(int, modelLength);
        QFETCH(bool, badArchiveDigest);
        QFETCH(bool, badModelDigest);
        QFETCH(QString, message);
        ReleasesServer server;
        serve(server, archive, Length(modelLength));
        // Replaces the right digest set by `serve()` while the served bytes stay good, so only the
        // comparison can fail.
        if (badArchiveDigest)
            Whisper::sources().archiveSha256 = sha("other");
        if (badModelDigest)
            Whisper::sources().modelSha256 = sha("other");
        const Run run = install();
        const Whisper &whisper = Whisper::instance();
        const QString program = QDir(_home).filePath(QStringLiteral("Release/whisper-cli"));
        const QString model = QDir(_home).filePath(Whisper::defaultModelName);
        for (const QString &asked : std::as_const(server.asked))
            QVERIFY2(!asked.endsWith(QStringLiteral("(no user-agent)")), qPrintable(asked));
        // A download's unfinished bytes go on a worker just after the failure.
        const auto clean = [](const QStringList &names) {
            // `filter` matches substrings, so a leftover is found at any depth; the archive itself
            // is looked for by its exact path at the top of the folder.
            return names.filter(QStringLiteral(".part")).isEmpty() && names.filter(QStringLiteral(".staging")).isEmpty()
                && !names.contains(QStringLiteral("whisper-bin-x64.zip"));
        };
        QTRY_VERIFY2_WITH_TIMEOUT(clean(leftInHome()), qPrintable(leftInHome().join(' ')), 5000);
        // Taken once the leftovers are gone; the failure checks below use this list.
        const QStringList left = leftInHome();
        if (message.isEmpty()) {
            QVERIFY2(run.ok, qPrintable(whisper.message() + '\n' + whisper.log()));
            QCOMPARE(whisper.phase(), WhisperPhase::ready);
            QCOMPARE(whisper.progress(), 1.0);
            QCOMPARE(_settings->whisperPath(), program);
            QCOMPARE(_settings->whisperModel(), model);
            QCOMPARE(testenv::offUi([model] {
                QFile file(model);
                return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            }),
                     _model);
            // The archive has no length and no hint: unmeasured; the model's reports climb to the end.
            QVERIFY(run.progress.contains(-1.0));
            // Keeps only what follows the last unmeasured report: from -1, -1, 0.4, 1.0 it takes
            // 0.4 and 1.0. With the first above 0, the last at most 1 and the order rising, every
            // value lies in that range.
            const QList<double> measured = run.progress.mid(run.progress.lastIndexOf(-1.0) + 1);
            QVERIFY2(!measured.isEmpty() && measured.first() > 0 && measured.last() <= 1.0, qPrintable(QString::number(measured.size())));
            QVERIFY(std::is_sorted(measured.cbegin(), measured.cend()));
            return;
        }
        QVERIFY(!run.ok);
        QCOMPARE(whisper.phase(), WhisperPhase::failed);
        QCOMPARE(whisper.progress(), 0.0);
        // No failed row may leave a file under the model's final name or save its path, since a
        // later run could take it for a finished download.
        QVERIFY(!left.contains(Whisper::defaultModelName));
        QCOMPARE(_settings->whisperModel(), QString());
        if (message == QStringLiteral("cut")) {
            QVERIFY2(!whisper.message().isEmpty(), "a failure text");
        } else
            QCOMPARE(whisper.message(), message);
    }

    // On the PATH already (and off Windows): no release is asked for, only the model is fetched.
    void programOnThePath()
    {
        ReleasesServer server;
        // The empty archive is never fetched, as the list of requests below shows.
        serve(server, {});
        Whisper::sources().prebuiltHere = false;
        const QString program = QDir(_pathBin).filePath(QStringLiteral("whisper-cli"));
        testfiles::writeFile(program, goodCli, true);
        const Run run = install();
        QVERIFY2(run.ok, qPrintable(Whisper::instance().message()));
        // The exact list proves that neither the releases nor the archive was requested, and that
        // the one request carried the user agent.
        QCOMPARE(server.asked, QStringList{QStringLiteral("/model.bin")});
        QCOMPARE(_settings->whisperPath(), program);
        QCOMPARE(_settings->whisperModel(), QDir(_home).filePath(Whisper::defaultModelName));
    }

    // Off Windows the release holds no build for this system: the manual way, and nothing asked for.
    void noBuildForThisSystem()
    {
        ReleasesServer server;
        // A good archive is on offer, so the failure can come only from `prebuiltHere` being off.
        serve(server, zipOfEntries({{"whisper-cli", goodCli}}));
        Whisper::sources().prebuiltHere = false;
        QVERIFY(!install().ok);
        QCOMPARE(Whisper::instance().message(), manual);
        QCOMPARE(server.asked, QStringList());
    }

    void releasesListFails()
    {
        ReleasesServer server;
        serve(server, zipOfEntries({{"whisper-cli", goodCli}}));
        // Replaces the good reply set by `serve()`. The user sees the manual way, while the HTTP
        // status goes to the log.
        server.routes[QStringLiteral("/repos/ggml-org/whisper.cpp/releases?per_page=30")] = Route{503, "busy"};
        QVERIFY(!install().ok);
        QCOMPARE(Whisper::instance().message(), manual);
        QCOMPARE(Whisper::instance().log(), QStringLiteral("github: HTTP 503"));
    }

    void aHugeReleasesListIsNotReadWhole()
    {
        ReleasesServer server;
        serve(server, zipOfEntries({{"whisper-cli", goodCli}}));
        server.routes[QStringLiteral("/repos/ggml-org/whisper.cpp/releases?per_page=30")] =
            Route{200, QByteArray("[") + QByteArray(9 * 1024 * 1024, ' ') + "]"};
        QVERIFY(!install().ok);
        QCOMPARE(Whisper::instance().message(), manual);
        QCOMPARE(Whisper::instance().log(), QStringLiteral("github: release list over 8 MB"));
    }

    void twiceAtOnce()
    {
        ReleasesServer server;
        serve(server, zipOfEntries({{"whisper-cli", goodCli}}));
        // Held, not awaited: it runs on while the second is asked for.
        QCoro::Task<bool> first = Whisper::instance().install();
        QCOMPARE(Whisper::instance().phase(), WhisperPhase::installing);
        const QString logBefore = Whisper::instance().log();
        // The second call must return false within a second, and the checks after it show that it
        // left the phase and log of the first untouched.
        QCOMPARE(testenv::await(Whisper::instance().install(), 1000), std::optional<bool>(false));
        QCOMPARE(Whisper::instance().phase(), WhisperPhase::installing);
        QCOMPARE(Whisper::instance().log(), logBefore);
        // Waiting here turns the event loop, which lets the first installation finish.
        QTRY_COMPARE_WITH_TIMEOUT(Whisper::instance().phase(), WhisperPhase::ready, 30000);
        // A single request for the model shows that the refused call started no download of its
        // own.
        QCOMPARE(server.asked.filter(QStringLiteral("/model.bin")).size(), 1);
    }

    // The program the set-up script builds answers "-h" as the probe expects.
    void realProgramPassesTheProbe()
    {
        const QString program = QDir(testenv::binDir()).absoluteFilePath(QStringLiteral("../whisper/bin/whisper-cli"));
        QVERIFY2(testenv::offUi([program] { return QFileInfo(program).isExecutable(); }),
                 qPrintable(program + QStringLiteral(" is missing: scripts/setup.sh builds it")));
        QVERIFY(testenv::awaitVoid(_settings->setWhisperPath(program)));
        // No loopback server is set up in this test, so a file under the model's final name takes
        // the place of the download.
        testfiles::writeFile(QDir(_home).filePath(Whisper::defaultModelName), "a model already in place");
        QVERIFY2(install().ok, qPrintable(Whisper::instance().message() + '\n' + Whisper::instance().log()));
        // The program chosen in the settings is kept, not replaced by another one.
        QCOMPARE(_settings->whisperPath(), program);
    }
};

// The class has `Q_OBJECT` in a .cpp file, so the generated moc code has to be included here,
// after its definition.
TRELK_TEST_MAIN(TestWhisperInstall)
#include "test_whisper_install.moc"
