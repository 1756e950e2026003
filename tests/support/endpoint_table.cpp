/*
 * Runs the rows of a test table against a fake platform and compares text forms of what was sent
 * and what came back. A started table holds the platform, a temporary folder and settings that
 * point at that platform, and the rows share them. Each row is first played with its own reply;
 * unless it expects no request, it is then played twice more over broken connections to count the
 * tries. Replies and recorded requests are cleared before each play, so one play's count cannot
 * leak into the next.
 */
#include "endpoint_table.h"

#include "core/app_settings.h"
#include "core/json.h"
#include "services/platform_client/api_error.h"
#include "services/platform_client/api_transport.h"
#include "services/platform_client/network_exception.h"
#include "test_env.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace endpoint {

Json toJson(const QList<Json> &items)
{
    // Starting from an explicit array makes an empty list come out as [] and not as null.
    Json list = Json::array();
    for (const Json &item : items)
        list.push_back(item);
    return list;
}

Json toJson(const QString &text) { return json::str(text); }

Json toJson(const QByteArray &bytes) { return json::str(QString::fromUtf8(bytes)); }

QCoro::Task<QByteArray> fileAfter(QCoro::Task<void> download, QString file)
{
    // The file is opened only once the download has finished; a download that throws leaves here
    // before any read, so the row sees that failure.
    co_await std::move(download);
    QFile written(file);
    if (!written.open(QIODevice::ReadOnly))
        co_return QByteArray("<none>");
    co_return written.readAll();
}

QString writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // A short write counts as a failure too, and qFatal ends the whole test program, so callers
    // need not check the returned path.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void Table::start()
{
    testenv::isolateUserFolders();
    // The retried rows need not wait the real pause between the two tries.
    ApiTransport::limits().retryPause = std::chrono::milliseconds(5);
    _platform = std::make_unique<FakePlatform>();
    QVERIFY(_platform->isListening());
    _dir = std::make_shared<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    const std::optional<AppSettings *> settings = testenv::await(AppSettings::init());
    QVERIFY(settings && *settings);
    QVERIFY(testenv::awaitVoid((*settings)->setServerUrl(_platform->baseUrl())));
    QVERIFY(testenv::awaitVoid((*settings)->setToken(QStringLiteral("test-token"))));
}

QString Table::dir() const { return _dir ? _dir->path() : QString(); }

void Table::columns() { QTest::addColumn<Row>("row"); }

// QTest needs the column before any row, so columns() comes first; runCurrent() fetches by the
// same column name and type.
void Table::add(const char *name, Row row) { QTest::newRow(name) << std::move(row); }

void Table::runCurrent()
{
    QFETCH(Row, row);
    run(row);
}

void TableTest::initTestCase()
{
    table.start();
    prepare();
}

void TableTest::operations() { table.runCurrent(); }

namespace {

QString describe(const Failure &failure)
{
    // Indexed by Failure::Kind, so the order here must follow that enum: Api is 0, Other is 3.
    static const char *const kinds[] = {"ApiError", "type error", "network failure", "other"};
    QString text = QString::fromLatin1(kinds[failure.kind]);
    if (failure.kind == Failure::Api)
        text += QStringLiteral(" %1 «%2» code «%3»").arg(failure.status).arg(failure.message, failure.code);
    // Type and network failures show their kind alone, so a row expecting one of them matches
    // whatever its text was.
    if (failure.kind == Failure::Other)
        text += QStringLiteral(" «%1»").arg(failure.message);
    return text;
}

QString describe(const QList<FormPart> &parts)
{
    QStringList lines;
    for (const FormPart &part : parts)
        lines << QStringLiteral("%1 [%2] %3").arg(part.name, part.fileName, QString::fromUtf8(part.content));
    return lines.join(QLatin1Char('\n'));
}

QString targetOf(const FakeRequest &request)
{
    return request.rawQuery.isEmpty() ? request.path : request.path + QLatin1Char('?') + QString::fromUtf8(request.rawQuery);
}

// Replies are registered by path alone: "/api/x?limit=5" gives "/api/x". The query is checked
// later, through targetOf().
QString routeOf(const QString &target) { return target.section(QLatin1Char('?'), 0, 0); }

} // namespace

// Turns whatever the call throws into a Failure, so that run() can compare it. It returns all the
// requests recorded so far without clearing them, which is why callers clear first.
QList<FakeRequest> Table::runOnce(const Row &row, std::optional<Json> &result, std::optional<Failure> &failure)
{
    _lastNetworkError.clear();
    try {
        result = testenv::await(row.call());
    } catch (const ApiError &error) {
        failure = apiError(error.status, error.message, error.code);
    } catch (const JsonTypeError &) {
        failure = typeError();
    } catch (const NetworkException &error) {
        // The text is kept aside for the message of a row that fails unexpectedly, since the
        // Failure itself carries none.
        failure = Failure{Failure::Network};
        _lastNetworkError = error.toString();
    } catch (const std::exception &error) {
        failure = otherError(QString::fromUtf8(error.what()));
    }
    return _platform->requests();
}

void Table::run(const Row &row)
{
    FakePlatform &fake = *_platform;
    const QString route = routeOf(row.target);
    fake.clearReplies();
    fake.clearRequests();
    fake.replyOnce(row.method, route, row.reply);

    std::optional<Json> result;
    std::optional<Failure> failure;
    const QList<FakeRequest> requests = runOnce(row, result, failure);

    if (row.failure) {
        QVERIFY2(failure, qPrintable(QStringLiteral("expected %1, got %2")
                                         .arg(describe(*row.failure), QString::fromUtf8(json::dump(result.value_or(Json()))))));
        QCOMPARE(describe(*failure), describe(*row.failure));
    } else {
        QVERIFY2(!failure, qPrintable(QStringLiteral("failed: %1 %2")
                                          .arg(failure ? describe(*failure) : QString(), _lastNetworkError)));
        QVERIFY(result);
        QCOMPARE(QString::fromUtf8(json::dump(*result)), QString::fromUtf8(json::dump(row.result)));
    }

    // With nothing sent, a broken connection has nothing to act on, so the two plays below are
    // skipped.
    if (row.sent == Sent::None) {
        QCOMPARE(requests.size(), 0);
        return;
    }
    QCOMPARE(requests.size(), 1);
    const FakeRequest &request = requests.first();
    QCOMPARE(request.method, row.method);
    QCOMPARE(targetOf(request), row.target);
    if (!row.parts.isEmpty()) {
        const QList<FormPart> parts = parseMultipart(request);
        // This comparison leaves the content type out, as rows do not fill it in; the loop below
        // checks it for file parts.
        QCOMPARE(describe(parts), describe(row.parts));
        for (const FormPart &part : parts)
            if (!part.fileName.isEmpty())
                QCOMPARE(part.contentType, QByteArray("application/octet-stream"));
    } else if (row.body) {
        const Json sent = request.json();
        QVERIFY2(!sent.is_discarded(), request.body.constData());
        QCOMPARE(QString::fromUtf8(json::dump(sent)), QString::fromUtf8(json::dump(*row.body)));
    } else {
        QCOMPARE(request.body, QByteArray());
    }

    // A connection that breaks in the middle of the reply: only a retried GET asks again.
    fake.clearReplies();
    fake.clearRequests();
    fake.replyOnce(row.method, route, FakeReply(200, "{\"broken\": true}").cutAfter(2));
    fake.replyOnce(row.method, route, row.reply);
    std::optional<Json> ignoredResult;
    std::optional<Failure> ignoredFailure;
    // The second reply is there for a second try. A row sent once must leave it unused: a client
    // that asked again would make the count 2 where 1 is expected.
    const int expected = row.sent == Sent::Retried ? 2 : 1;
    QCOMPARE(runOnce(row, ignoredResult, ignoredFailure).size(), expected);

    // A connection that closes before the reply's headers: the same counts, never a silent resend.
    fake.clearReplies();
    fake.clearRequests();
    fake.replyOnce(row.method, route, FakeReply(200).droppedBeforeHeaders());
    fake.replyOnce(row.method, route, row.reply);
    ignoredResult.reset();
    ignoredFailure.reset();
    QCOMPARE(runOnce(row, ignoredResult, ignoredFailure).size(), expected);
    // Rows sent once leave their second reply waiting, and it must not answer a later request.
    fake.clearReplies();
}

QList<FormPart> parseMultipart(const FakeRequest &request)
{
    static const QRegularExpression boundaryPattern(QStringLiteral("boundary=\"?([^\";]+)\"?"));
    // The leading semicolon keeps this from matching the end of filename="...".
    static const QRegularExpression namePattern(QStringLiteral(";\\s*name=\"([^\"]*)\""));
    static const QRegularExpression fileNamePattern(QStringLiteral(";\\s*filename=\"([^\"]*)\""));
    QList<FormPart> parts;
    const QString contentType = QString::fromUtf8(request.header("Content-Type"));
    const QRegularExpressionMatch boundary = boundaryPattern.match(contentType);
    // An empty list stands for a request that is no multipart form or names no boundary.
    if (!contentType.startsWith(QLatin1String("multipart/form-data")) || !boundary.hasMatch())
        return parts;
    const QByteArray delimiter = "--" + boundary.captured(1).toUtf8();
    qsizetype at = request.body.indexOf(delimiter);
    while (at >= 0) {
        const qsizetype start = at + delimiter.size();
        // For the boundary "abc", "--abc" opens a part and "--abc--" closes the form.
        if (request.body.mid(start, 2) == "--")
            break;
        // The part's length is the gap less four bytes, two for each line break: with start 7 and
        // next 30, it is the 19 bytes from 9 to 27.
        const qsizetype next = request.body.indexOf(delimiter, start);
        if (next < 0)
            break;
        // Each part sits between "\r\n" after a delimiter and "\r\n" before the next one.
        const QByteArray chunk = request.body.mid(start + 2, next - start - 4);
        const qsizetype split = chunk.indexOf("\r\n\r\n");
        const QString headers = QString::fromUtf8(chunk.left(split));
        FormPart part;
        for (const QString &line : headers.split(QStringLiteral("\r\n"))) {
            if (line.startsWith(QLatin1String("Content-Disposition"), Qt::CaseInsensitive)) {
                part.name = namePattern.match(line).captured(1);
                part.fileName = fileNamePattern.match(line).captured(1);
            } else if (line.startsWith(QLatin1String("Content-Type"), Qt::CaseInsensitive)) {
                part.contentType = line.section(QLatin1Char(':'), 1).trimmed().toUtf8();
            }
        }
        // Only the first blank line splits the part, so later ones stay in the content; a part
        // without one gets empty content.
        part.content = split < 0 ? QByteArray() : chunk.mid(split + 4);
        parts.append(part);
        // The delimiter that ended this part also opens the next one or closes the form, so the
        // search resumes on it.
        at = next;
    }
    return parts;
}

} // namespace endpoint
