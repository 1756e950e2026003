/*
 * Runs the platform client over real loopback connections and checks both what a call gives back
 * and what arrived at the server. A test prepares replies on a fake platform, awaits an operation
 * through testenv and then reads the request log, because a needless retry or a leaked header
 * shows up there and not in the result. The fake platform and the client's limits are renewed
 * before a test or data row, while the settings object and the account live on, so a test that
 * changes those puts them back. Timing checks tell a pause, a refusal and a time-out apart. The
 * later tests work with files on disk: uploads, downloads and links planted in their way.
 */
#include "core/app_settings.h"
#include "core/json.h"
#include "core/net_caps.h"
#include "core/app_error.h"
#include "core/worker.h"
#include "fake_platform.h"
#include "hostile_files.h"
#include "services/files/audio_cache.h"
#include "services/platform_client/account.h"
#include "services/platform_client/telemetry.h"
#include "services/platform_client/trelk_api.h"
#include "test_env.h"
#include "test_files.h"
#include "ui_stall.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <limits>
#include <memory>

Q_DECLARE_METATYPE(Json)

namespace {

// A port on 127.0.0.1 where nothing listens.
quint16 closedPort()
{
    // Listening without a port number makes the system choose a free one. Closing the probe
    // releases it, so connections are refused until something listens there again, as the late
    // server in retryAfterRefusedConnection does.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

QByteArray dump(const Json &value) { return json::dump(value); }

// Writes the certificate as PEM text when one is given and the private key otherwise, so the key
// argument plays no part when cert is set. The key is written without a passphrase.
QByteArray pem(EVP_PKEY *key, X509 *cert)
{
    BIO *bio = BIO_new(BIO_s_mem());
    if (cert)
        PEM_write_bio_X509(bio, cert);
    else
        PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char *data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    // BIO_get_mem_data hands out a pointer into the BIO's own buffer. The bytes are copied into
    // the result here, before BIO_free releases that buffer.
    QByteArray out(data, length);
    BIO_free(bio);
    return out;
}

// A TLS server on 127.0.0.1 with a fresh self-signed certificate, which no client trusts.
struct SelfSignedServer {
    QSslServer server;
    // Counts handshakes begun, including those the client then breaks off. A second connection
    // attempt would raise it to 2, which is how tlsFailureIsNotRetried sees a retry.
    int handshakes = 0;

    // Makes a key and a certificate in memory, hands both to the server as PEM and listens on a
    // free port. The result tells whether listening worked; the port is then read from server.
    bool start()
    {
        // An elliptic curve key, so the QSslKey further down has to be read with QSsl::Ec.
        EVP_PKEY *key = EVP_EC_gen("P-256");
        X509 *cert = X509_new();
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        // Valid from now on for 3600 seconds, so the dates give the client no ground to refuse;
        // the missing trust does.
        X509_gmtime_adj(X509_getm_notBefore(cert), 0);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        // The name belongs to the certificate: the entry added next changes the certificate
        // itself, and the pointer must not be freed.
        X509_NAME *name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("127.0.0.1"), -1, -1, 0);
        // The issuer equals the subject, which makes the certificate self-signed. The signature
        // covers the fields set so far, so signing has to come last.
        X509_set_issuer_name(cert, name);
        X509_sign(cert, key, EVP_sha256());
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        // The PEM text carries the certificate and the key over into Qt's own objects, so the
        // OpenSSL ones can be freed right after.
        config.setLocalCertificate(QSslCertificate(pem(key, cert)));
        config.setPrivateKey(QSslKey(pem(key, nullptr), QSsl::Ec));
        X509_free(cert);
        EVP_PKEY_free(key);
        // The configuration has to be in place before listening, as it supplies the certificate
        // for incoming connections.
        server.setSslConfiguration(config);
        QObject::connect(&server, &QSslServer::startedEncryptionHandshake, &server, [this] { ++handshakes; });
        return server.listen(QHostAddress::LocalHost);
    }
};

// The headers the program chose: everything but what Qt adds to every request.
QMap<QString, QString> ownHeaders(const FakeRequest &request)
{
    // Names are lowered before the lookup, so entries here must be in lower case. A header missing
    // from this set counts as the program's own and makes exactHeaders fail.
    static const QSet<QByteArray> qtOwn{"host", "connection", "accept-encoding", "accept-language", "user-agent",
                                        "content-length"};
    // Keyed by the lower-case name, so a header sent twice leaves just its last value.
    QMap<QString, QString> out;
    for (const auto &[name, value] : request.headers)
        if (!qtOwn.contains(name.toLower()))
            out.insert(QString::fromLatin1(name.toLower()), QString::fromUtf8(value));
    return out;
}

// One part of a multipart body: the raw header lines without the blank line that ends them, and
// the content byte for byte.
struct Part {
    QByteArray headers;
    QByteArray body;
};

// Splits a multipart body at the boundary named in its Content-Type. A part lies between two
// neighbouring boundaries, so the closing one ends the walk and adds nothing. It expects a
// well-formed body and is meant for requests the client built.
QList<Part> multipartParts(const FakeRequest &request)
{
    const QByteArray type = request.header("Content-Type");
    // The 9 is the length of "boundary=". The value may come in quotes, which aren't part of the
    // boundary and are cut off next.
    QByteArray boundary = type.mid(type.indexOf("boundary=") + 9);
    if (boundary.startsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    // In the body two hyphens precede the boundary given in the header.
    boundary.prepend("--");
    QList<Part> parts;
    QList<QByteArray> pieces;
    qsizetype at = request.body.indexOf(boundary);
    while (at >= 0) {
        const qsizetype start = at + boundary.size();
        const qsizetype next = request.body.indexOf(boundary, start);
        if (next < 0)
            break;
        // With start 40 and next 100, the piece is the 56 bytes from 42 to 97: bytes 40 and 41 end
        // the boundary line, and 98 and 99 are the line break before the next boundary.
        QByteArray piece = request.body.mid(start + 2, next - start - 4); // without the CRLFs around it
        // The first blank line ends the part's headers. Later ones belong to the content, which
        // may be binary, so the search must not start from the end.
        const qsizetype split = piece.indexOf("\r\n\r\n");
        parts.append({piece.left(split), piece.mid(split + 4)});
        // The boundary that closes this part also opens the next, so the walk goes on from it and
        // not from behind it.
        at = next;
    }
    return parts;
}

} // namespace

// Qt Test calls initTestCase once, then init and cleanup around a test, or around a single row
// where a test has data.
class TestApiTransport : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<FakePlatform> fake;
    // Set once in initTestCase and not owned here. Changes to it outlast a test, so those that
    // switch the docs engine set it back to "trelk".
    AppSettings *settings = nullptr;

    // Waits until the address is stored, so the next request already goes there. A failed check
    // leaves this helper but not its caller, which runs on with the test marked as failed.
    void useServer(const QString &url) { QVERIFY(testenv::awaitVoid(settings->setServerUrl(url))); }

    // A reply read whole under the small cap, by the client or as a stream.
    static QCoro::Task<QByteArray> readSmall(QUrl url, bool stream)
    {
        // The two ways differ in where the cap goes in: a stream takes its head first and passes
        // the cap to readAll, while send gets the cap along with the request. A refusal leaves
        // either way as an exception.
        if (stream) {
            HttpStream reading("GET", url, {});
            auto heading = reading.head();
            (void)co_await std::move(heading);
            auto all = reading.readAll(netcaps::Cap::small);
            const QByteArray body = co_await std::move(all);
            co_return body;
        }
        auto sending = HttpClient::send("GET", url, {}, {}, Silence::Limited, netcaps::Cap::small);
        const HttpResponse response = co_await std::move(sending);
        co_return response.body;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The folders have to be redirected before the settings are opened, or the tests would
        // work on the user's own files.
        testenv::isolateUserFolders();
        settings = *testenv::await(AppSettings::init());
        // The header checks expect this token as "Bearer tok-1".
        QVERIFY(testenv::awaitVoid(settings->setToken(QStringLiteral("tok-1"))));
    }

    void init()
    {
        fake = std::make_unique<FakePlatform>();
        QVERIFY(fake->isListening());
        // A new platform may listen on another port, so the address is stored again for each run.
        useServer(fake->baseUrl());
        // limits() gives access to shared values that some tests shorten or lengthen. Without
        // this, a 200 ms limit from one test would end slow replies in the next.
        HttpClient::limits() = {};
    }
    void cleanup() { fake.reset(); }

    // A reply of megabytes is decoded off the UI thread: the window never waits on it.
    void bigReplyNeverStallsTheWindow()
    {
        // 400 items of 20,000 characters make a body of over 8,000,000 bytes, enough for decoding
        // to show as a stall if it ran on this thread.
        Json items = Json::array();
        const std::string text(20000, 'a');
        for (int i = 0; i < 400; ++i)
            items.push_back(Json{{"id", i}, {"text", text}});
        fake->reply("GET", QStringLiteral("/api/big"), 200, dump(Json{{"items", items}}), {{"Content-Type", "application/json"}});
        // Up to three tries: decoding on the UI thread would stall every one, while a machine busy with
        // other work (the host of a virtual machine among it) stops the thread only now and then.
        qint64 least = std::numeric_limits<qint64>::max();
        // The loop ends at the first try that stays under the bound; later tries run just when the
        // earlier ones were too slow.
        for (int attempt = 0; attempt < 3 && least >= stallBound(100); ++attempt) {
            // The meter lives from before the request until after the result, so sending,
            // receiving and decoding all fall into its measurement.
            UiStallMeter meter;
            const auto got = testenv::await(TrelkApi::_getItems(QStringLiteral("/api/big")));
            // Keeps the best of the tries, where the value of one try is its longest stall. One
            // quiet try is enough to show that the work happens elsewhere.
            least = std::min(least, meter.longest());
            QVERIFY(got.has_value());
            QCOMPARE(got->size(), 400);
        }
        QVERIFY2(least < stallBound(100), qPrintable(QStringLiteral("the UI thread stood still for %1 ms").arg(least)));
    }

    // Replies and what each form makes of them.
    void replyDecoding_data()
    {
        // A row expects either a result or an error, never both: a filled result means success
        // with 0 and empty texts in the error columns, an empty one means an ApiError with those
        // values.
        QTest::addColumn<QByteArray>("form");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("result"); // JSON text of the result, or empty when an ApiError is expected
        QTest::addColumn<int>("errorStatus");
        QTest::addColumn<QString>("errorMessage");
        QTest::addColumn<QString>("errorCode");

        const QString behind = QStringLiteral("Платформа, к которой подключён Helper, ещё не обновлена: эта "
                                              "возможность появится после обновления платформы. Сама работа и "
                                              "данные проекта не затронуты.");
        // The detail "unknown endpoint" on a 404 is replaced by the explanation above, and the
        // reply's own code X gives way to PLATFORM_BEHIND.
        QTest::newRow("unknown endpoint") << QByteArray("get") << 404 << QByteArray(R"({"detail":"unknown endpoint","code":"X"})")
                                          << QByteArray() << 404 << behind << QStringLiteral("PLATFORM_BEHIND");
        // The same status with another detail keeps its own text and gets no code, so the wording
        // of the detail makes the difference.
        QTest::newRow("not found") << QByteArray("get") << 404 << QByteArray(R"({"detail":"Not Found"})") << QByteArray()
                                   << 404 << QStringLiteral("Not Found") << QString();
        // Without a usable text in the body, whether empty or not JSON, the message is built from
        // the status.
        QTest::newRow("500 empty") << QByteArray("post") << 500 << QByteArray() << QByteArray() << 500
                                   << QStringLiteral("HTTP 500") << QString();
        QTest::newRow("500 not json") << QByteArray("get") << 500 << QByteArray("<html>oops</html>") << QByteArray() << 500
                                      << QStringLiteral("HTTP 500") << QString();
        // A null detail counts as missing, so the text comes from "message".
        QTest::newRow("null detail") << QByteArray("post") << 409
                                     << QByteArray(R"({"detail":null,"message":"Занято","code":"BUSY"})") << QByteArray()
                                     << 409 << QStringLiteral("Занято") << QStringLiteral("BUSY");
        // An empty detail yields the status text, and the "error" field isn't used in its place.
        QTest::newRow("empty detail") << QByteArray("get") << 422 << QByteArray(R"({"detail":"","error":"bad"})")
                                      << QByteArray() << 422 << QStringLiteral("HTTP 422") << QString();
        // A detail that isn't a string becomes its compact JSON text, and the numeric code 7
        // becomes the string "7".
        QTest::newRow("list detail") << QByteArray("get") << 422 << QByteArray(R"({"detail":[{"loc":"x"}],"code":7})")
                                     << QByteArray() << 422 << QStringLiteral(R"([{"loc":"x"}])") << QStringLiteral("7");
        // The word "detail" as a list element isn't a field of that name, so the status text is
        // used.
        QTest::newRow("body a list") << QByteArray("get") << 400 << QByteArray(R"(["detail"])") << QByteArray() << 400
                                     << QStringLiteral("HTTP 400") << QString();
        // What an empty successful body turns into depends on the form: null for the plain calls,
        // an empty object for getMap and an empty list for getItems.
        QTest::newRow("get empty") << QByteArray("get") << 200 << QByteArray() << QByteArray("null") << 0 << QString() << QString();
        QTest::newRow("post empty") << QByteArray("post") << 200 << QByteArray() << QByteArray("null") << 0 << QString() << QString();
        QTest::newRow("getMap empty") << QByteArray("getMap") << 200 << QByteArray() << QByteArray("{}") << 0 << QString() << QString();
        QTest::newRow("getItems empty") << QByteArray("getItems") << 204 << QByteArray() << QByteArray("[]") << 0 << QString() << QString();
        // Elements that aren't objects are dropped without an error: 2 and "x" disappear, and the
        // two objects keep their order.
        QTest::newRow("items filtered") << QByteArray("getItems") << 200
                                        << QByteArray(R"({"items":[{"a":1},2,"x",{"b":2}]})")
                                        << QByteArray(R"([{"a":1},{"b":2}])") << 0 << QString() << QString();
        QTest::newRow("items null") << QByteArray("getItems") << 200 << QByteArray(R"({"items":null})") << QByteArray("[]")
                                    << 0 << QString() << QString();
        // Keys come back in the order received. A container that sorts its keys would put "a"
        // before "z" and fail this row.
        QTest::newRow("key order kept") << QByteArray("put") << 201 << QByteArray(R"({"z":1,"a":2.5})")
                                        << QByteArray(R"({"z":1,"a":2.5})") << 0 << QString() << QString();
        // Nested far deeper than any reply: refused like a body that is not JSON.
        const QByteArray deep = QByteArray(10000, '[') + QByteArray(10000, ']');
        // The deep nesting sits inside "detail", so an error reply runs into the depth limit too
        // and falls back to the status text.
        const QByteArray deepObject = QByteArray("{\"detail\":") + QByteArray(10000, '[') + QByteArray(10000, ']') + '}';
        // A successful reply that can't be read gives null and not an error, even when its syntax
        // is correct but too deep.
        QTest::newRow("200 nested 10,000 deep") << QByteArray("get") << 200 << deep << QByteArray("null") << 0 << QString()
                                                << QString();
        QTest::newRow("500 nested 10,000 deep") << QByteArray("post") << 500 << deepObject << QByteArray() << 500
                                                << QStringLiteral("HTTP 500") << QString();
        // Pins the depth limit from below: together with the rows above it has to lie between 200
        // and 10,000 levels.
        QTest::newRow("nested 200 deep is read")
            << QByteArray("get") << 200 << QByteArray(200, '[') + QByteArray(200, ']')
            << QByteArray(200, '[') + QByteArray(200, ']') << 0 << QString() << QString();
        QTest::newRow("delete text") << QByteArray("delete") << 200 << QByteArray(R"("ok")") << QByteArray(R"("ok")") << 0
                                     << QString() << QString();
    }

    // Serves the row's reply, runs the chosen form once and compares either the result's JSON text
    // or the fields of the ApiError.
    void replyDecoding()
    {
        QFETCH(QByteArray, form);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, result);
        QFETCH(int, errorStatus);
        QFETCH(QString, errorMessage);
        QFETCH(QString, errorCode);

        const QString path = QStringLiteral("/api/things");
        // getMap and getItems are GET requests as well, so the beginning of the form decides; the
        // others are the method itself in lower case.
        const QByteArray method = form.startsWith("get") ? QByteArray("GET") : form.toUpper();
        fake->reply(method, path, status, body, {{"Content-Type", "application/json"}});

        // (g++ 12 rejects string literals inside coroutine bodies, so the form is chosen out here.)
        const int which = QByteArrayList{"get", "getMap", "getItems", "post", "put", "delete"}.indexOf(form);
        // The body for post and put. The rows concern the reply, so its content isn't compared.
        const Json sent{{"k", 1}};
        // A coroutine refers back to its closure and, here, to the locals captured by reference.
        // Both live in this function, which awaits the coroutine to its end.
        auto call = [&]() -> QCoro::Task<QByteArray> {
            switch (which) {
            case 0:
                co_return dump(co_await TrelkApi::_get(path));
            case 1:
                co_return dump(co_await TrelkApi::_getMap(path));
            case 2: {
                const QList<Json> items = co_await TrelkApi::_getItems(path);
                // The Json array is built from a std::vector, so the list is copied over first; an
                // empty list gives [] and not null.
                co_return dump(Json(std::vector<Json>(items.begin(), items.end())));
            }
            case 3:
                co_return dump(co_await TrelkApi::_post(path, sent));
            case 4:
                co_return dump(co_await TrelkApi::_put(path, sent));
            default:
                co_return dump(co_await TrelkApi::_delete(path));
            }
        };
        try {
            const auto got = testenv::await(call());
            QVERIFY(got.has_value());
            // A call that succeeds where the row expects an error is caught here, as an empty
            // result marks such a row.
            QVERIFY2(!result.isEmpty(), "expected an ApiError");
            QCOMPARE(*got, result);
        } catch (const ApiError &error) {
            // The opposite case: an error where a result was expected, reported with the error's
            // own text.
            QVERIFY2(result.isEmpty(), qPrintable(error.toString()));
            QCOMPARE(error.status, errorStatus);
            QCOMPARE(error.message, errorMessage);
            QCOMPARE(error.code, errorCode);
            // The text form is the message alone, without status or code.
            QCOMPARE(error.toString(), errorMessage);
        } catch (const std::exception &other) {
            // A network failure or a JsonTypeError is wrong for every row here, so it is reported
            // with its text.
            QFAIL(other.what());
        }
        // Runs after successes and errors alike: a finished reply, whatever its status, must not
        // lead to a second request.
        QCOMPARE(fake->requestCount(method, path), 1);
    }

    // Bodies that are valid JSON of the wrong kind. They raise JsonTypeError, unlike an empty
    // body, which the same forms read as an empty map or list.
    void wrongShapes_data()
    {
        QTest::addColumn<QByteArray>("form");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("map of a list") << QByteArray("getMap") << QByteArray("[1]");
        QTest::newRow("map of a number") << QByteArray("getMap") << QByteArray("3");
        QTest::newRow("items not a list") << QByteArray("getItems") << QByteArray(R"({"items":{"a":1}})");
    }

    void wrongShapes()
    {
        QFETCH(QByteArray, form);
        QFETCH(QByteArray, body);
        fake->reply("GET", QStringLiteral("/api/shape"), 200, body);
        // Decided outside the coroutine, because of the string literal limit noted in
        // replyDecoding.
        const bool map = form == "getMap";
        const QString path = QStringLiteral("/api/shape");
        // Both forms are wrapped in one coroutine with a common result type, so a single check can
        // cover them; the values themselves don't matter.
        auto call = [map, path]() -> QCoro::Task<int> {
            if (map)
                (void)co_await TrelkApi::_getMap(path);
            else
                (void)co_await TrelkApi::_getItems(path);
            co_return 0;
        };
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, testenv::await(call()));
    }

    void apiErrorText()
    {
        // Without a message the status stands in, even when it is 0, and what() gives the same
        // text in UTF-8.
        QCOMPARE(ApiError(0, QString()).toString(), QStringLiteral("HTTP 0"));
        QCOMPARE(QString::fromUtf8(ApiError(502, QString()).what()), QStringLiteral("HTTP 502"));
    }

    void retryAfterBrokenConnection()
    {
        const QString path = QStringLiteral("/api/flaky");
        // Used up by the first request, which gets 5 bytes of the body before the connection is
        // cut. The two replies differ in "ok", so the result shows which one was read.
        fake->replyOnce("GET", path, FakeReply(200, R"({"ok":false,"padding":"xxxxxxxxxx"})")).cutAfter(5);
        fake->replyJson("GET", path, 200, Json{{"ok", true}});
        QElapsedTimer clock;
        clock.start();
        const auto got = testenv::await(TrelkApi::_get(path));
        // The client waits at least 300 ms before its second try; a shorter time would mean the
        // pause was skipped.
        QVERIFY(clock.elapsed() >= 300);
        QCOMPARE(dump(*got), QByteArray(R"({"ok":true})"));
        QCOMPARE(fake->requestCount("GET", path), 2);
    }

    void retryAfterRefusedConnection()
    {
        const quint16 port = closedPort();
        useServer(QStringLiteral("http://127.0.0.1:%1").arg(port));
        // Declared outside the timer's function, so the platform outlives it and can still be
        // asked for its requests at the end.
        std::unique_ptr<FakePlatform> late;
        // The platform comes up while the client pauses between its two tries.
        QTimer::singleShot(120, this, [&late, port] {
            late = std::make_unique<FakePlatform>(port);
            late->replyJson("GET", QStringLiteral("/api/late"), 200, Json{{"n", 2}});
        });
        QElapsedTimer clock;
        clock.start();
        const auto got = testenv::await(TrelkApi::_get(QStringLiteral("/api/late")));
        // Shows that the first try failed and the pause followed. Had the platform been there from
        // the start, the answer would have come sooner.
        QVERIFY(clock.elapsed() >= 300);
        QCOMPARE(dump(*got), QByteArray(R"({"n":2})"));
        // The count is 1, not 2, because the refused try reached no server that could log it.
        QCOMPARE(late->requestCount("GET", QStringLiteral("/api/late")), 1);
    }

    void refusedTwiceRaisesTheSecondFailure()
    {
        const quint16 port = closedPort();
        useServer(QStringLiteral("http://127.0.0.1:%1").arg(port));
        QElapsedTimer clock;
        clock.start();
        try {
            testenv::await(TrelkApi::_get(QStringLiteral("/api/me")));
            QFAIL("no failure");
        } catch (const NetworkException &failure) {
            // Both tries are refused at once, so the elapsed time is the evidence that there was a
            // pause and a second try.
            QVERIFY(clock.elapsed() >= 300);
            QCOMPARE(failure.kind(), NetworkException::Kind::Socket);
            // The whole text is compared, including the request's address. The port stands in it
            // twice, and a single arg() fills both places.
            QCOMPARE(failure.toString(),
                     QStringLiteral("SocketException: Connection refused (OS Error: Connection refused, address = "
                                    "127.0.0.1, port = %1), uri=http://127.0.0.1:%1/api/me")
                         .arg(port));
        }
    }

    void errorReplyIsNotRetried()
    {
        // A 503 is a complete reply. The retry of a GET is for broken connections, so one request
        // must be logged.
        fake->replyJson("GET", QStringLiteral("/api/busy"), 503, Json{{"detail", "Перегружен"}});
        QVERIFY_THROWS_EXCEPTION(ApiError, testenv::await(TrelkApi::_get(QStringLiteral("/api/busy"))));
        QCOMPARE(fake->requestCount("GET", QStringLiteral("/api/busy")), 1);
    }

    // The two points where a connection can break. In either case the platform may already have
    // carried out the write, so sending it again could do it twice.
    void writesAreSentOnce_data()
    {
        QTest::addColumn<bool>("beforeHeaders");
        QTest::newRow("closed before the headers") << true;
        QTest::newRow("closed in the body") << false;
    }
    void writesAreSentOnce()
    {
        QFETCH(bool, beforeHeaders);
        const QString path = QStringLiteral("/api/write");
        // The reply is registered first and changed through the returned reference, so the drop or
        // the cut applies to the stored reply.
        FakeReply &broken = fake->replyOnce("POST", path, FakeReply(200, R"({"ok":false,"padding":"xxxxxxxxxx"})"));
        if (beforeHeaders)
            broken.droppedBeforeHeaders();
        else
            broken.cutAfter(5);
        // Waits for a wrong second try: a resent POST would succeed here and run into the failure
        // below.
        fake->replyJson("POST", path, 200, Json::object());
        try {
            testenv::await(TrelkApi::_post(path, Json{{"name", "Проект"}}));
            QFAIL("no failure");
        } catch (const NetworkException &failure) {
            QCOMPARE(failure.kind(), NetworkException::Kind::Connection);
        }
        QCOMPARE(fake->requestCount("POST", path), 1);
        // The one request arrived whole before the connection broke, with the non-ASCII name in
        // UTF-8.
        QCOMPARE(json::dump(fake->lastRequest("POST", path).json()), QStringLiteral(R"({"name":"Проект"})").toUtf8());
    }

    void uploadsAreSentOnce()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("voice.wav"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(50000, 'w'));
        // Closed before the upload, which opens the file by its path; bytes still buffered here
        // would be missing from it.
        out.close();
        const QString path = QStringLiteral("/api/upload");
        fake->replyOnce("POST", path, FakeReply(200, "{}").droppedBeforeHeaders());
        // As in writesAreSentOnce, a resent upload would be answered with success and no exception
        // would be raised.
        fake->replyJson("POST", path, 200, Json::object());
        QVERIFY_THROWS_EXCEPTION(NetworkException,
                                 testenv::await(TrelkApi::_multipart(path, {{QStringLiteral("kind"), QStringLiteral("voice")}},
                                                                     {FilePart{QStringLiteral("file"), file, QStringLiteral("voice.wav")}})));
        QCOMPARE(fake->requestCount("POST", path), 1);
        // All 50,000 bytes were received before the drop, so the failure came after a full upload
        // and still led to no second one.
        QVERIFY(fake->lastRequest("POST", path).body.contains(QByteArray(50000, 'w')));
    }

    void tlsFailureIsNotRetried()
    {
        SelfSignedServer tls;
        QVERIFY(tls.start());
        // The https address makes the client check the certificate, which it has no reason to
        // trust.
        useServer(QStringLiteral("https://127.0.0.1:%1").arg(tls.server.serverPort()));
        try {
            testenv::await(TrelkApi::_get(QStringLiteral("/api/me")));
            QFAIL("no failure");
        } catch (const NetworkException &failure) {
            QCOMPARE(failure.kind(), NetworkException::Kind::Tls);
            QVERIFY2(failure.toString().startsWith(QStringLiteral("HandshakeException: ")), failure.what());
        }
        // _get repeats a broken connection, but a refused certificate wouldn't change on a second
        // try, so one handshake is expected.
        QCOMPARE(tls.handshakes, 1);
    }

    void silentServerTimesOut()
    {
        HttpClient::limits().silence = std::chrono::milliseconds(300);
        // The delay of 5000 ms is far beyond the 300 ms limit, so the call has to end by the limit
        // and not by the reply.
        fake->reply("GET", QStringLiteral("/api/slow"), FakeReply(200, "{}")).withDelay(5000);
        // 1200 bytes in pieces of 100 at 120 ms make 12 pieces and about 1.4 s in all. That is
        // over four times the limit, but a single gap stays well under it.
        fake->reply("GET", QStringLiteral("/api/stream"), FakeReply(200, QByteArray(1200, 'x'))).chunked(100, 120);
        QElapsedTimer clock;
        clock.start();
        try {
            // The form without a retry, so the time measured holds one wait and no pause.
            testenv::await(TrelkApi::_getOnce(QStringLiteral("/api/slow")));
            QFAIL("no time-out");
        } catch (const NetworkException &failure) {
            QCOMPARE(failure.kind(), NetworkException::Kind::TimeOut);
            // Below the reply's delay of 5000 ms, with room for a slow machine.
            QVERIFY(clock.elapsed() < 3000);
        }
        // A reply that keeps moving outlasts the limit many times over.
        const int status = *testenv::await(HttpClient::download(QUrl(fake->baseUrl() + QStringLiteral("/api/stream")), {},
                                                                QDir::temp().filePath(QStringLiteral("stream.bin"))));
        QCOMPARE(status, 200);
    }

    // A reply past its cap fails as soon as its declared length or its bytes pass it, in each way of
    // reading a reply whole; one at the cap is read.
    void repliesPastTheirCap_data()
    {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<bool>("stream");
        QTest::addColumn<qint64>("length"); // of the body read; -1: refused
        const qint64 cap = netcaps::capOf(netcaps::Cap::small);
        // One byte more than the cap, the smallest body that has to be refused.
        const QByteArray over(qsizetype(cap + 1), 'x');
        // Just 1000 bytes arrive and then nothing, so a quick refusal can come from the declared
        // length alone.
        QTest::newRow("declared past the cap, the rest never sent") << FakeReply(200, over).heldAfter(1000) << false << qint64(-1);
        // The cap comes before the status: the reply ends as TooLargeError, and its 500 isn't
        // looked at.
        QTest::newRow("an error status past the cap") << FakeReply(500, over).chunked(64 << 10) << false << qint64(-1);
        // A chunked reply declares no length, so the client has to count the bytes as they arrive.
        QTest::newRow("no length, past the cap as it comes") << FakeReply(200, over).chunked(64 << 10) << false << qint64(-1);
        // The cap itself is still allowed; a comparison with "at least" in place of "more than"
        // would fail this row.
        QTest::newRow("at the cap") << FakeReply(200, QByteArray(qsizetype(cap), 'x')).chunked(64 << 10) << false << cap;
        QTest::newRow("a stream declared past the cap") << FakeReply(200, over).heldAfter(1000) << true << qint64(-1);
        QTest::newRow("a stream past the cap as it comes") << FakeReply(200, over).chunked(64 << 10) << true << qint64(-1);
    }
    void repliesPastTheirCap()
    {
        QFETCH(FakeReply, reply);
        QFETCH(bool, stream);
        QFETCH(qint64, length);
        // A held reply would otherwise end only at the silence limit.
        HttpClient::limits().silence = std::chrono::milliseconds(20000);
        fake->reply("GET", QStringLiteral("/api/large"), reply);
        const QUrl url(fake->baseUrl() + QStringLiteral("/api/large"));
        QElapsedTimer clock;
        clock.start();
        QString failure;
        std::optional<QByteArray> body;
        try {
            // The wait of 15 s is shorter than the silence limit of 20 s. A held reply that isn't
            // refused therefore ends as unfinished, with no failure text, and the comparison below
            // shows it.
            body = testenv::await(readSmall(url, stream), 15000);
        } catch (const TooLargeError &error) {
            failure = error.text();
        }
        if (length < 0) {
            // The text names the size, so a change to the small cap has to be carried over here.
            QCOMPARE(failure, QStringLiteral("Ответ больше 4 МБ — он не принят"));
            QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        } else {
            QVERIFY2(body, qPrintable(failure));
            QCOMPARE(body->size(), length);
        }
    }

    // A connection that closes before the reply's headers: each form reaches the server as often as its
    // rule says, never more because the client resent it by itself.
    void droppedBeforeHeaders_data()
    {
        QTest::addColumn<QByteArray>("form");
        QTest::addColumn<int>("requests");
        // The plain GET is the one form that tries again; the other rows expect a single request,
        // downloads and streams included.
        QTest::newRow("retried GET") << QByteArray("get") << 2;
        QTest::newRow("single GET") << QByteArray("getOnce") << 1;
        QTest::newRow("DELETE") << QByteArray("delete") << 1;
        QTest::newRow("POST") << QByteArray("post") << 1;
        QTest::newRow("download") << QByteArray("download") << 1;
        QTest::newRow("stream") << QByteArray("stream") << 1;
    }
    void droppedBeforeHeaders()
    {
        QFETCH(QByteArray, form);
        QFETCH(int, requests);
        const QString path = QStringLiteral("/api/dropped");
        const QByteArray method = form == "delete" ? QByteArray("DELETE") : form == "post" ? QByteArray("POST") : QByteArray("GET");
        // Registered for good, so the retry is dropped as well. Every form thus ends in a failure
        // and the count gives the full number of tries.
        fake->reply(method, path, FakeReply(200, "{}").droppedBeforeHeaders());
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("x.bin"));
        // The position in this list selects the case in the switch below, so the two orders must
        // agree. The last name, "stream", lands in the default.
        const int which = QByteArrayList{"get", "getOnce", "delete", "post", "download", "stream"}.indexOf(form);
        // Built outside the coroutine and captured, as a literal inside it would not compile with
        // the g++ named in replyDecoding.
        const QByteArray get("GET");
        auto call = [which, path, target, get]() -> QCoro::Task<int> {
            switch (which) {
            case 0:
                (void)co_await TrelkApi::_get(path);
                break;
            case 1:
                (void)co_await TrelkApi::_getOnce(path);
                break;
            case 2:
                (void)co_await TrelkApi::_delete(path);
                break;
            case 3:
                (void)co_await TrelkApi::_post(path, Json::object());
                break;
            case 4:
                co_await TrelkApi::downloadPath(path, target);
                break;
            default: {
                // The stream is awaited up to its head, which is where a connection closed before
                // the headers has to fail.
                HttpStream stream(get, TrelkApi::_u(path), TrelkApi::_auth());
                (void)co_await stream.head();
                break;
            }
            }
            co_return 0;
        };
        try {
            testenv::await(call());
            QFAIL("no failure");
        } catch (const NetworkException &failure) {
            QCOMPARE(failure.kind(), NetworkException::Kind::Connection);
        }
        QCOMPARE(fake->requestCount(method, path), requests);
    }

    // Redirects: followed within the origin with every header; a hop to another origin (here another
    // port) carries neither the token nor the program's headers.
    void redirects_data()
    {
        // The arriving method depends on the status: 307 keeps a POST with its body, while 302
        // turns it into a GET without one.
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("sameOrigin");
        QTest::addColumn<QByteArray>("arrivingMethod");
        QTest::newRow("GET 302 same origin") << QByteArray("GET") << 302 << true << QByteArray("GET");
        QTest::newRow("GET 302 other origin") << QByteArray("GET") << 302 << false << QByteArray("GET");
        QTest::newRow("GET 307 other origin") << QByteArray("GET") << 307 << false << QByteArray("GET");
        QTest::newRow("POST 307 same origin") << QByteArray("POST") << 307 << true << QByteArray("POST");
        QTest::newRow("POST 307 other origin") << QByteArray("POST") << 307 << false << QByteArray("POST");
        QTest::newRow("POST 302 other origin") << QByteArray("POST") << 302 << false << QByteArray("GET");
    }
    void redirects()
    {
        QFETCH(QByteArray, method);
        QFETCH(int, status);
        QFETCH(bool, sameOrigin);
        QFETCH(QByteArray, arrivingMethod);
        QVERIFY(testenv::awaitVoid(settings->setDocsEngine(QStringLiteral("local")))); // adds the X-Trelk-AI headers
        // A second platform on its own port. Host and scheme are the same, so the port alone makes
        // it another origin.
        FakePlatform other;
        FakePlatform &target = sameOrigin ? *fake : other;
        const QString to = QStringLiteral("/api/moved/here");
        // Location is a full address in both cases, so the client has to compare origins and can't
        // go by whether the address is relative.
        fake->reply(method, QStringLiteral("/api/moved"), status, {}, {{"Location", (target.baseUrl() + to).toUtf8()}});
        target.replyJson(arrivingMethod, to, 200, Json{{"ok", true}});
        const bool post = method == "POST";
        const QString from = QStringLiteral("/api/moved");
        const Json sent{{"name", "x"}};
        auto call = [post, from, sent]() -> QCoro::Task<Json> {
            if (post)
                co_return co_await TrelkApi::_post(from, sent);
            co_return co_await TrelkApi::_getOnce(from);
        };
        std::optional<Json> got;
        // A failure is caught so that the docs engine is set back before the test ends; otherwise
        // later tests would send the routing headers too.
        try {
            got = testenv::await(call());
        } catch (const std::exception &failure) {
            QVERIFY(testenv::awaitVoid(settings->setDocsEngine(QStringLiteral("trelk"))));
            QFAIL(failure.what());
        }
        QVERIFY(testenv::awaitVoid(settings->setDocsEngine(QStringLiteral("trelk"))));
        QVERIFY(got);
        QCOMPARE(dump(*got), QByteArray(R"({"ok":true})"));
        QCOMPARE(fake->requestCount(method, from), 1);
        QCOMPARE(target.requestCount(arrivingMethod, to), 1);
        const FakeRequest arrived = target.lastRequest(arrivingMethod, to);
        // Collects the names of headers that must not leave the origin. Comparing the list with an
        // empty one makes a failure print which of them did.
        QStringList secret;
        for (const auto &[name, value] : arrived.headers)
            if (name.toLower() == "authorization" || name.toLower().startsWith("x-trelk-"))
                secret << QString::fromLatin1(name);
        if (sameOrigin) {
            QCOMPARE(arrived.header("Authorization"), QByteArray("Bearer tok-1"));
            QCOMPARE(arrived.header("X-Trelk-Session"), Telemetry::session().toUtf8());
            QCOMPARE(arrived.header("X-Trelk-AI"), QByteArray("local"));
        } else {
            QCOMPARE(secret, QStringList());
        }
        // The body follows a redirected POST even to another origin; the rule against leaks covers
        // the headers.
        QCOMPARE(arrived.body, arrivingMethod == "POST" ? QByteArray(R"({"name":"x"})") : QByteArray());
    }

    // The silence limit ends a request nobody answers, but not work the platform is still doing: the
    // operations it computes for long wait past the limit.
    void longOperationsOutwaitTheLimit_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        // The number selects the case in the test's switch, so row and case have to be changed
        // together.
        QTest::addColumn<int>("operation");
        QTest::newRow("dictation") << QByteArray("POST") << "/api/dictation/transcribe" << 0;
        QTest::newRow("model probe") << QByteArray("POST") << "/api/diagnostics/llm" << 1;
        QTest::newRow("repository move") << QByteArray("POST") << "/api/projects/p1/repo/move-to-gitea" << 2;
        QTest::newRow("release ship") << QByteArray("POST") << "/api/projects/p1/releases/r1/ship" << 3;
        QTest::newRow("document generation") << QByteArray("POST") << "/api/projects/p1/documents/generate" << 4;
        QTest::newRow("recording retry") << QByteArray("POST") << "/api/projects/p1/interview/recordings/r1/retry" << 5;
    }
    void longOperationsOutwaitTheLimit()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, operation);
        QTemporaryDir dir;
        const QString wav = dir.filePath(QStringLiteral("d.wav"));
        QFile file(wav);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Dictation uploads a file, so one has to exist; its content doesn't matter to the fake
        // platform.
        file.write(QByteArray(100, 'w'));
        file.close();
        HttpClient::limits().silence = std::chrono::milliseconds(200);
        // The answer comes after 600 ms, three times the limit, so an operation bound by the limit
        // would fail here.
        fake->reply(method, path, FakeReply(200, R"({"text":"привет"})")).withDelay(600);
        const QString language = QStringLiteral("ru");
        const QString project = QStringLiteral("p1");
        const QString id = QStringLiteral("r1");
        const QString type = QStringLiteral("srs");
        // The arguments are built outside and captured by value, which keeps string literals out
        // of the coroutine.
        auto call = [operation, wav, language, project, id, type]() -> QCoro::Task<Json> {
            switch (operation) {
            case 0:
                // Dictation gives plain text and the others give JSON, so it is wrapped to share
                // their result type.
                co_return json::str(co_await TrelkApi::transcribeDictation(wav, language));
            case 1:
                co_return co_await TrelkApi::probeModel();
            case 2:
                co_return co_await TrelkApi::moveToGitea(project);
            case 3:
                co_return co_await TrelkApi::shipRelease(project, id);
            case 4:
                co_return co_await TrelkApi::generateDocument(project, type);
            default:
                co_return co_await TrelkApi::retryRecording(project, id);
            }
        };
        try {
            const auto got = testenv::await(call());
            QVERIFY(got.has_value());
            // One request shows that the client waited for the answer and didn't ask again.
            QCOMPARE(fake->requestCount(method, path), 1);
        } catch (const std::exception &failure) {
            QFAIL(failure.what());
        }
    }

    void exactHeaders_data()
    {
        QTest::addColumn<QString>("docsEngine");
        QTest::addColumn<QStringList>("table"); // empty: the table is off
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<bool>("express");
        QTest::addColumn<QStringList>("routing"); // expected X-Trelk-AI, X-Trelk-AI-Local ("-" when absent)
        QTest::newRow("nothing routed, GET") << "trelk" << QStringList() << QByteArray("GET") << false << QStringList();
        QTest::newRow("nothing routed, POST") << "trelk" << QStringList() << QByteArray("POST") << false << QStringList();
        QTest::newRow("all local") << "local" << QStringList() << QByteArray("GET") << false << QStringList{"local", "-"};
        // The header lists "critic,interview" for a table given as interview, coding, critic: the
        // names come sorted, and coding is left out.
        QTest::newRow("some local") << "trelk" << QStringList{"interview", "coding", "critic"} << QByteArray("PATCH")
                                    << false << QStringList{"local", "critic,interview"};
        // An express account drops the table's routing, but the next row shows that a docs engine
        // set to "local" still counts.
        QTest::newRow("express account ignores the table") << "trelk" << QStringList{"interview"} << QByteArray("GET")
                                                           << true << QStringList();
        QTest::newRow("express account, all local") << "local" << QStringList() << QByteArray("GET") << true
                                                    << QStringList{"local", "-"};
    }

    void exactHeaders()
    {
        QFETCH(QString, docsEngine);
        QFETCH(QStringList, table);
        QFETCH(QByteArray, method);
        QFETCH(bool, express);
        QFETCH(QStringList, routing);
        // The account is shared by the whole program, so it is reset below once the request is
        // made.
        Account::instance().apply(Json{{"express", express}});
        // A row with a table sets the table alone; the docs engine then stays "trelk", as earlier
        // tests leave it.
        if (table.isEmpty())
            QVERIFY(testenv::awaitVoid(settings->setDocsEngine(docsEngine)));
        else
            QVERIFY(testenv::awaitVoid(settings->setAiTable(table)));
        const QString path = QStringLiteral("/api/h");
        fake->reply(method, path, 200);
        if (method == "GET")
            testenv::await(TrelkApi::_get(path));
        else if (method == "POST")
            testenv::await(TrelkApi::_post(path, Json{{"a", 1}}));
        else
            QVERIFY(testenv::awaitVoid(TrelkApi::_patch(path, Json{{"a", 1}})));
        // Put back before the comparisons, because a failed one leaves the function at once and
        // would pass the routing on to later tests.
        QVERIFY(testenv::awaitVoid(settings->setDocsEngine(QStringLiteral("trelk"))));
        Account::instance().reset();

        const FakeRequest request = fake->lastRequest(method, path);
        // Each expected header is taken out of this map as it is checked, and the map must be
        // empty at the end. That way a header nobody expected fails the test too.
        QMap<QString, QString> headers = ownHeaders(request);
        QCOMPARE(headers.take(QStringLiteral("authorization")), QStringLiteral("Bearer tok-1"));
        QCOMPARE(headers.take(QStringLiteral("x-trelk-client")), QStringLiteral("helper/1.0.0"));
        // The session value isn't fixed, so its form is checked: 9 to 15 digits or lower-case
        // letters. A missing header gives an empty text and fails as well.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-z]{9,15}$")).match(headers.take(QStringLiteral("x-trelk-session"))).hasMatch());
        if (method != "GET")
            QCOMPARE(headers.take(QStringLiteral("content-type")), QStringLiteral("application/json; charset=utf-8"));
        if (!routing.isEmpty()) {
            QCOMPARE(headers.take(QStringLiteral("x-trelk-ai")), routing[0]);
            QCOMPARE(headers.take(QStringLiteral("x-trelk-device")), settings->deviceId());
            // An expected "-" takes nothing out, so a header sent against the rule stays behind
            // and fails the last check.
            if (routing[1] != QLatin1String("-"))
                QCOMPARE(headers.take(QStringLiteral("x-trelk-ai-local")), routing[1]);
        }
        QCOMPARE(headers, (QMap<QString, QString>()));
    }

    void multipartLayout()
    {
        QTemporaryDir dir;
        // The name holds a blank and non-ASCII letters, to show how it is written into the part's
        // header.
        const QString file = dir.filePath(QStringLiteral("запись 1.bin"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // The length is given because the data starts with a zero byte, which would end a C
        // string. The line break with two hyphens looks like the start of a boundary and must not
        // split the part.
        const QByteArray bytes = QByteArray("\x00\x01binary\r\n--not-a-boundary", 26).repeated(100);
        out.write(bytes);
        out.close();
        fake->replyJson("POST", QStringLiteral("/api/up"), 201, Json{{"id", "u1"}});

        const auto got = testenv::await(TrelkApi::_multipart(
            QStringLiteral("/api/up"), {{QStringLiteral("kind"), QStringLiteral("audio")}, {QStringLiteral("note"), QStringLiteral("привет")}},
            {TrelkApi::_filePart(file)}));
        QCOMPARE(dump(*got), QByteArray(R"({"id":"u1"})"));

        const FakeRequest request = fake->lastRequest("POST", QStringLiteral("/api/up"));
        QVERIFY(request.header("Content-Type").startsWith("multipart/form-data; boundary="));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok-1"));
        const QList<Part> parts = multipartParts(request);
        // Two text fields and the file, in that order: the fields as passed, then the files.
        QCOMPARE(parts.size(), 3);
        // Compared whole, so a text field must carry no Content-Type line.
        QCOMPARE(parts[0].headers, QByteArray("Content-Disposition: form-data; name=\"kind\""));
        QCOMPARE(parts[0].body, QByteArray("audio"));
        QCOMPARE(parts[1].body, QStringLiteral("привет").toUtf8());
        // The file name travels as raw UTF-8 with its blank, neither percent-encoded nor in an
        // extended form.
        QCOMPARE(parts[2].headers, QStringLiteral("Content-Disposition: form-data; name=\"file\"; filename=\"запись "
                                                  "1.bin\"\r\nContent-Type: application/octet-stream").toUtf8());
        QCOMPARE(parts[2].body, bytes);
    }

    void recordingPartRepairsTheHeader()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("answer.wav"));
        QFile wav(path);
        QVERIFY(wav.open(QIODevice::WriteOnly));
        // A 44-byte WAV header whose format field, at bytes 20 and 21, says 3 for float samples.
        // Its data size is 0x1000, the 4096 bytes that follow.
        QByteArray header("RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x03\0\x01\0\x80\x3e\0\0\0\xfa\0\0\x04\0\x20\0data\0\x10\0\0", 44);
        // 16-bit samples that, read as floats, are far out of range.
        const QByteArray samples = QByteArray("\x00\x7f\x10\x40", 4).repeated(1024);
        wav.write(header + samples);
        wav.close();
        const FilePart part = TrelkApi::_recordingFile(path);
        // The repair runs on the worker that reads the file for sending.
        QVERIFY(part.prepare);
        // Making the part doesn't wait for the repair; the sender runs prepare later. The test
        // runs it the same way before looking at the file.
        QVERIFY(testenv::awaitVoid(onWorker(part.prepare)));
        QCOMPARE(part.field, QStringLiteral("file"));
        QCOMPARE(part.fileName, QStringLiteral("answer.wav"));
        // The length is 4140 and is set before the repair runs, so the repair must change bytes in
        // place and not the file's size.
        QCOMPARE(part.length, qint64(44 + 4096));
        QVERIFY(wav.open(QIODevice::ReadOnly));
        // Reads 22 bytes and keeps the last two, the format field, where 1 stands for integer PCM.
        QCOMPARE(wav.read(22).right(2), QByteArray("\x01\0", 2)); // integer PCM now
    }

    void progressCounting_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("chunk");
        QTest::addColumn<QList<double>>("reports");
        // Progress is reported after at least 102,400 new bytes. 65,536 is too few; 131,072 gives
        // 0.524288; 196,608 is just 65,536 further; 250,000 is the end and gives 1.0.
        QTest::newRow("250,000 in 64 KiB chunks") << qint64(250000) << qint64(65536) << QList<double>{0.524288, 1.0};
        QTest::newRow("exact steps") << qint64(204800) << qint64(102400) << QList<double>{0.5, 1.0};
        // Less than one step in total, so the end is the single report.
        QTest::newRow("small body") << qint64(1000) << qint64(300) << QList<double>{1.0};
        // With a total of 0 there is no fraction to work out, so nothing may be reported.
        QTest::newRow("no total") << qint64(0) << qint64(300) << QList<double>{};
    }

    void progressCounting()
    {
        QFETCH(qint64, total);
        QFETCH(qint64, chunk);
        QFETCH(QList<double>, reports);
        QList<double> seen;
        UploadProgress progress([&seen](double fraction) { seen << fraction; });
        // The bound reaches one chunk past the total, so the last, partial chunk is counted too
        // and std::min trims it. For 250,000 the fourth step of 262,144 is reported as 250,000.
        for (qint64 sent = chunk; sent < total + chunk; sent += chunk)
            progress.sent(std::min(sent, total), total);
        progress.sent(total, total); // the client may repeat the last count
        QCOMPARE(seen, reports);
    }

    void uploadReportsProgress()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("rec.bin"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // 1,000,000 bytes hold nine full steps of 102,400, so several reports before the last one
        // are possible.
        out.write(QByteArray(1000000, 'a'));
        out.close();
        fake->replyJson("POST", QStringLiteral("/api/rec"), 200, Json::object());
        QList<double> seen;
        QVERIFY(testenv::await(TrelkApi::_multipart(QStringLiteral("/api/rec"), {}, {TrelkApi::_filePart(file)},
                                                    [&seen](double fraction) { seen << fraction; })));
        // At least one report has to come before the last, or the user would see no movement
        // during the upload.
        QVERIFY(seen.size() >= 2);
        QVERIFY(seen.size() <= 11); // at most one report per 102,400 bytes, and the last
        QCOMPARE(seen.last(), 1.0);
        QVERIFY(std::is_sorted(seen.begin(), seen.end()));
    }

    void downloads()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("a.wav"));
        // The target already exists, so the test can tell whether a failed download touched it.
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old content");
        old.close();
        fake->reply("GET", QStringLiteral("/api/files/missing"), 404, R"({"detail":"нет"})");
        try {
            QVERIFY(testenv::awaitVoid(TrelkApi::downloadPath(QStringLiteral("/api/files/missing"), target)));
            QFAIL("no failure");
        } catch (const ApiError &error) {
            QCOMPARE(error.status, 404);
            // A download's error gives the status text and leaves the detail in the body unused,
            // unlike the errors in replyDecoding.
            QCOMPARE(error.message, QStringLiteral("HTTP 404"));
            QCOMPARE(error.code, QString());
        }
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("old content"));
        old.close();

        // 300,004 bytes in pieces of 65,536, so the body arrives in five pieces and has to be put
        // together in order.
        const QByteArray audio = QByteArray("RIFF", 4) + QByteArray(300000, '\x7f');
        fake->reply("GET", QStringLiteral("/api/files/a"), FakeReply(200, audio)).chunked(65536);
        QVERIFY(testenv::awaitVoid(TrelkApi::downloadPath(QStringLiteral("/api/files/a"), target)));
        // Opening by name again finds the file that now stands at the target, even if it replaced
        // the earlier one.
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), audio);
        QCOMPARE(fake->lastRequest("GET", QStringLiteral("/api/files/a")).header("Authorization"), QByteArray("Bearer tok-1"));
    }

    // A recording's "audio.url" comes from the platform: whatever it holds, it is a path on the
    // platform's own server, and the token never reaches another host.
    void aPlatformPathStaysOnThePlatform_data()
    {
        QTest::addColumn<QString>("url");  // "{other}" stands for the other host's "127.0.0.1:port"
        QTest::addColumn<QString>("path"); // as the platform receives it; "" when nothing may be sent
        QTest::newRow("a plain path") << "/api/recordings/r9.wav" << "/api/recordings/r9.wav";
        // A slash is put in front, so the text is a path. Joined straight to the server's address,
        // everything before the @ would be read as a user name and the request would go to the
        // other host.
        QTest::newRow("a user part") << "@{other}/r9.wav" << "/@{other}/r9.wav";
        QTest::newRow("an encoded @") << "%40{other}/r9.wav" << "/%40{other}/r9.wav";
        // Two leading slashes would name a host, so they become one.
        QTest::newRow("another host") << "//{other}/r9.wav" << "/{other}/r9.wav";
        QTest::newRow("a whole address") << "http://{other}/r9.wav" << "/http://{other}/r9.wav";
        // The query and the fragment aren't part of the path compared here, and the other host in
        // the fragment gets no request.
        QTest::newRow("a query and a fragment") << "/api/r9.wav?v=2#@{other}" << "/api/r9.wav";
        // Paths with dot segments are refused before sending, in plain form and, in the next row,
        // percent-encoded.
        QTest::newRow("dot dot") << "/api/../../r9.wav" << "";
        QTest::newRow("encoded dot dot") << "/api/%2e%2e/r9.wav" << "";
    }
    void aPlatformPathStaysOnThePlatform()
    {
        QFETCH(QString, url);
        QFETCH(QString, path);
        FakePlatform other;
        QVERIFY(other.isListening());
        const QString otherHost = QStringLiteral("127.0.0.1:%1").arg(other.port());
        // The port is known just now, so the marker is filled in here, in the expected path as
        // well.
        url.replace(QStringLiteral("{other}"), otherHost);
        path.replace(QStringLiteral("{other}"), otherHost);
        fake->handle("GET", path.isEmpty() ? QStringLiteral("/never") : path, [](const FakeRequest &) { return FakeReply(200, "RIFF"); });
        // The other host would answer with success, so a request that strays there is logged and
        // caught by the count below.
        other.handle("GET", QStringLiteral("/r9.wav"), [](const FakeRequest &) { return FakeReply(200, "RIFF"); });
        // The outer optional tells whether the wait finished, the inner one whether a file was
        // fetched. A refused path gives a finished wait with an empty inner value.
        const std::optional<std::optional<QString>> fetched = testenv::await(AudioCache::fetch(url, QStringLiteral("s1")));
        QVERIFY(fetched);
        QCOMPARE(other.requests().size(), 0);
        if (path.isEmpty()) {
            QVERIFY(!fetched->has_value());
            QCOMPARE(fake->requests().size(), 0);
            return;
        }
        QCOMPARE(fake->requests().size(), 1);
        QCOMPARE(fake->requests().front().path, path);
        QVERIFY(fetched->has_value());
        QCOMPARE(fake->requests().front().header("Authorization"), QByteArray("Bearer tok-1"));
    }

    // A download lands under a temporary name beside its target and takes the target's place in one
    // rename: a link in place of the target is replaced, a folder that is a link is refused, and a name
    // that fills the file system's limit still fits beside its temporary name.
    void downloadsNeverWriteThroughLinks_data()
    {
        // With the columns empty for "planted", the row has no link and tests the length of the
        // name alone.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("planted"); // "file", "folder" or "" for none
        QTest::newRow("the target a link") << QStringLiteral("a.bin") << QStringLiteral("file");
        QTest::newRow("the folder a link") << QStringLiteral("a.bin") << QStringLiteral("folder");
        // 127 letters of two bytes in UTF-8 make 254 bytes, next to the usual limit of 255. A
        // temporary name made by adding a suffix to it would be too long.
        QTest::newRow("a name of 254 bytes") << QString(127, QChar(0x0416)) << QString();
    }

    void downloadsNeverWriteThroughLinks()
    {
        QFETCH(QString, name);
        QFETCH(QString, planted);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("in"));
        QDir().mkpath(folder);
        const QString target = folder + QLatin1Char('/') + name;
        // The file or folder a planted link leads to, which must be unchanged after the download.
        // Empty when the row plants nothing.
        QString outside;
        if (planted == QLatin1String("file")) {
            (void)hostile::plant(hostile::Shape::linkOutside, target, 0);
            outside = hostile::outsideTarget(folder);
        } else if (planted == QLatin1String("folder")) {
            outside = hostile::plantFolderLink(folder);
        }
        const QByteArray body(200000, 'd');
        fake->reply("GET", QStringLiteral("/api/files/d"), FakeReply(200, body)).chunked(65536);
        bool refused = false;
        try {
            QVERIFY(testenv::awaitVoid(TrelkApi::downloadPath(QStringLiteral("/api/files/d"), target)));
        } catch (const FileError &) {
            refused = true;
        }
        // A link in place of the file is no reason to refuse, as the rename replaces it; a link in
        // place of the folder is.
        QCOMPARE(refused, planted == QLatin1String("folder"));
        if (planted == QLatin1String("folder")) {
            // Hidden entries are listed too, so a temporary file left behind the link would show.
            QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
            return;
        }
        // The link's old target keeps its text: the bytes went into a new file and not through the
        // link.
        if (!outside.isEmpty())
            QCOMPARE(testfiles::readAll(outside), QStringLiteral("outside the folder\n"));
        // What stands at the target now is a regular file and no longer the planted link.
        QVERIFY(!QFileInfo(target).isSymLink());
        QFile got(target);
        QVERIFY(got.open(QIODevice::ReadOnly));
        QCOMPARE(got.readAll(), body);
        // Nothing is left beside it.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{name});
    }

    // The file of an upload is read whole on a worker before the request: what stands there in place of a
    // regular file is refused at once with the layer's text, and nothing of it reaches the platform.
    void hostileUploads_data()
    {
        QTest::addColumn<hostile::Shape>("shape");
        // Opening a pipe for reading can block until someone writes, so this shape also shows that
        // the check comes before any wait.
        for (const hostile::Shape shape : {hostile::Shape::linkOutside, hostile::Shape::linkDangling, hostile::Shape::pipe,
                                           hostile::Shape::folder})
            QTest::newRow(hostile::nameOf(shape)) << shape;
    }

    void hostileUploads()
    {
        QFETCH(hostile::Shape, shape);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("in/voice.wav"));
        const hostile::Planted planted = hostile::plant(shape, file, 0);
        const QString path = QStringLiteral("/api/upload-hostile");
        fake->replyJson("POST", path, 200, Json::object());
        QElapsedTimer clock;
        clock.start();
        try {
            // The wait is longer than the bound checked below, so a slow refusal is told apart
            // from a missing one.
            testenv::await(TrelkApi::_multipart(path, {}, {TrelkApi::_filePart(file)}), 20000);
            QFAIL("the upload went through");
        } catch (const FileError &error) {
            QVERIFY2(!error.text().isEmpty(), "no text for the refusal");
        }
        QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
        // The platform would have accepted the upload, so a count of 0 shows that the refusal came
        // before the request.
        QCOMPARE(fake->requestCount("POST", path), 0);
    }

    // A download is done only when its body is whole, and the old file stays as it was until then.
    void cutChunkedDownloadFails()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("a.bin"));
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old content");
        old.close();
        const QString path = QStringLiteral("/api/files/cut");
        // 300 of the 1000 bytes are sent. A chunked reply declares no length, so the missing final
        // chunk is the sign that the body isn't whole.
        fake->reply("GET", path, FakeReply(200, QByteArray(1000, 'n'))).chunked(100).cutAfter(300);
        auto download = [path, target]() -> QCoro::Task<int> {
            co_await TrelkApi::downloadPath(path, target);
            co_return 0;
        };
        QVERIFY_THROWS_EXCEPTION(NetworkException, testenv::await(download()));
        QVERIFY(old.open(QIODevice::ReadOnly));
        // The partial body must not have reached the target, which still holds its first content.
        QCOMPARE(old.readAll(), QByteArray("old content"));
    }

    void componentQuery_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("query");
        // An empty id gives no query at all, not "?component=" without a value.
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("blank becomes plus") << QStringLiteral("ui kit") << QStringLiteral("?component=ui+kit");
        // Hyphen, underscore, dot and tilde go unencoded.
        QTest::newRow("plain id") << QStringLiteral("c-1_x.y~") << QStringLiteral("?component=c-1_x.y~");
        // An unescaped & would end the value and start another parameter, so it becomes %26, and =
        // becomes %3D.
        QTest::newRow("reserved") << QStringLiteral("a&b=c") << QStringLiteral("?component=a%26b%3Dc");
    }
    void componentQuery()
    {
        QFETCH(QString, id);
        QFETCH(QString, query);
        QCOMPARE(TrelkApi::_comp(id), query);
    }
};

// The moc output is included at the end because the Q_OBJECT class is defined in this source and
// not in a header, and moc's code needs the full class before it.
TRELK_TEST_MAIN(TestApiTransport)
#include "test_api_transport.moc"
