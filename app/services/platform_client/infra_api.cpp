/*
 * Turns calls about a project's jobs, services, domains, deploy, builds and errors into a path, an
 * optional JSON body and one request through the shared EndpointForms helpers. Names go into a
 * path through _seg and into a query through _q. jobLogs() works differently: it opens an
 * HttpStream itself, checks the status and yields the log as text, with Utf8Pieces joining
 * characters that were split between network pieces.
 */
#include "services/platform_client/infra_api.h"

#include "core/app_error.h"
#include "services/platform_client/api_error.h"
#include "services/platform_client/endpoint_forms.h"

#include <QStringDecoder>

#include <stdexcept>


namespace {

// Brings its own "?", so it goes straight after the path, and further parameters follow it with
// "&".
QString envQuery(const QString &env) { return QStringLiteral("?env=") + EndpointForms::_q(env); }

QString jobsPath(const QString &project) { return EndpointForms::_project(project) + QStringLiteral("/jobs"); }

QString servicePath(const QString &project, const QString &service)
{
    return EndpointForms::_project(project) + QStringLiteral("/services/") + EndpointForms::_seg(service);
}

// Decodes UTF-8 arriving in pieces: a character split between two pieces comes out whole with the later one.
class Utf8Pieces {
public:
    // May return an empty string when the bytes so far hold only part of a character. For example,
    // a piece ending in D0 keeps that byte back, and a next piece starting with 96 completes the
    // letter.
    QString decode(const QByteArray &bytes)
    {
        _pending += bytes;
        const qsizetype complete = completePrefix(_pending);
        // The decoder is new for each piece. Stateless makes an incomplete sequence an error
        // instead of something remembered, and ConvertInitialBom keeps a U+FEFF that happens to
        // start a piece, which would otherwise be dropped.
        QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        // Storing the result as a QString runs the conversion; hasError() means nothing before
        // that.
        const QString text = decoder.decode(QByteArrayView(_pending).first(complete));
        if (decoder.hasError())
            malformed();
        _pending.remove(0, complete);
        return text;
    }

    // The log ended: a character cut off at its end is as malformed as any other.
    void finish() const
    {
        if (!_pending.isEmpty())
            malformed();
    }

private:
    [[noreturn]] static void malformed()
    {
        throw AppError(QStringLiteral("Журнал задания пришёл не в кодировке UTF-8"));
    }

    // The length up to the last character that may still be waiting for its continuation bytes.
    static qsizetype completePrefix(const QByteArray &bytes)
    {
        // Walks back to the last lead byte, at most four bytes as no UTF-8 character is longer.
        // For 41 E2 82 it passes 82, finds E2 two bytes back needing three, and returns 1, so E2
        // 82 waits. Malformed bytes are not judged here; the decoder or finish() rejects them.
        const qsizetype size = bytes.size();
        for (qsizetype back = 1; back <= 4 && back <= size; ++back) {
            const uchar byte = uchar(bytes[size - back]);
            if ((byte & 0xC0) == 0x80)
                continue; // a continuation byte: its lead is further back
            const int length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            return length > back ? size - back : size;
        }
        // Reached with no bytes at all or with nothing but continuation bytes at the end; the
        // latter go to the decoder, which reports them.
        return size;
    }

    // Holds at most three bytes between calls: the start of one unfinished character.
    QByteArray _pending;
};

QString domainPath(const QString &project, const QString &host)
{
    return EndpointForms::_project(project) + QStringLiteral("/domains/") + EndpointForms::_seg(host);
}

} // namespace

QCoro::Task<Json> InfraApi::jobs(QString project)
{
    return _getMap(jobsPath(project));
}

QCoro::Task<QList<Json>> InfraApi::saveJobs(QString project, Json jobs)
{
    Json body = Json::object();
    body["jobs"] = std::move(jobs);
    const QString path = jobsPath(project);
    // Awaited here, unlike in the methods that just return the helper's task, because the items
    // are taken out of the reply once it has come.
    const Json reply = co_await EndpointForms::_put(path, std::move(body));
    co_return EndpointForms::_itemsOf(EndpointForms::_asMap(reply));
}

QCoro::Task<Json> InfraApi::runJob(QString project, QString job, QString env)
{
    const QString path = jobsPath(project) + QLatin1Char('/') + EndpointForms::_seg(job) + QStringLiteral("/run") + envQuery(env);
    return _postMap(path);
}

QCoro::Task<Json> InfraApi::stopJob(QString project, QString run)
{
    // Addressed by the run, not by the job's name that runJob() takes; jobLogs() uses the same
    // "/runs/" path.
    return _delete(jobsPath(project) + QStringLiteral("/runs/") + EndpointForms::_seg(run));
}

QCoro::Task<QList<Json>> InfraApi::services(QString project, QString env)
{
    return _getItems(EndpointForms::_project(project) + QStringLiteral("/services") + envQuery(env));
}

QCoro::Task<Json> InfraApi::saveServices(QString project, Json services)
{
    Json body = Json::object();
    body["services"] = std::move(services);
    return _putMap(EndpointForms::_project(project) + QStringLiteral("/services"), std::move(body));
}

QCoro::Task<Json> InfraApi::dumpService(QString project, QString service, QString env)
{
    return _postMap(servicePath(project, service) + QStringLiteral("/dump") + envQuery(env));
}

QCoro::Task<Json> InfraApi::rotateService(QString project, QString service, QString env)
{
    return _post(servicePath(project, service) + QStringLiteral("/rotate") + envQuery(env));
}

QCoro::Task<Json> InfraApi::domains(QString project)
{
    return _getMap(EndpointForms::_project(project) + QStringLiteral("/domains"));
}

QCoro::Task<Json> InfraApi::addDomain(QString project, QString component, QString env, QString host)
{
    Json body = Json::object();
    // A new domain's host travels in the body; checkDomain() and removeDomain() put it in the
    // path.
    body["host"] = json::str(host);
    body["env"] = json::str(env);
    body["component"] = json::str(component);
    return _postMap(EndpointForms::_project(project) + QStringLiteral("/domains"), std::move(body));
}

QCoro::Task<Json> InfraApi::checkDomain(QString project, QString host)
{
    return _getMap(domainPath(project, host) + QStringLiteral("/check"));
}

QCoro::Task<Json> InfraApi::removeDomain(QString project, QString host)
{
    return _delete(domainPath(project, host));
}

QCoro::Task<Json> InfraApi::deploy(QString project)
{
    return _getMap(EndpointForms::_project(project) + QStringLiteral("/deploy"));
}

QCoro::Task<Json> InfraApi::saveDeploy(QString project, Json manifest, QString sourceDoc)
{
    Json body = Json::object();
    body["manifest"] = std::move(manifest);
    body["source_doc"] = json::str(sourceDoc);
    return _putMap(EndpointForms::_project(project) + QStringLiteral("/deploy"), std::move(body));
}

QCoro::Task<Json> InfraApi::builds(QString project)
{
    return _getMap(EndpointForms::_project(project) + QStringLiteral("/builds"));
}

QCoro::Task<Json> InfraApi::runBuild(QString project, QString build)
{
    // No environment goes along, unlike with runJob().
    return _postMap(EndpointForms::_project(project) + QStringLiteral("/builds/") + EndpointForms::_seg(build));
}

QCoro::Task<Json> InfraApi::serverErrors(QString project)
{
    // The limit is fixed here, so a caller cannot ask for a longer list.
    return _getMap(EndpointForms::_project(project) + QStringLiteral("/errors?limit=100"));
}

QCoro::Task<Json> InfraApi::componentLog(QString project, QString env, QString component)
{
    // The order matters: envQuery() opens the query, giving
    // "/errors/log?env=…&component=…&lines=300".
    const QString path = EndpointForms::_project(project) + QStringLiteral("/errors/log") + envQuery(env)
        + QStringLiteral("&component=") + EndpointForms::_q(component) + QStringLiteral("&lines=300");
    return _getMap(path);
}

QCoro::Task<void> InfraApi::serverErrorsSeen(QString project, QString env)
{
    // The reply's content is dropped, but a failure of the request still reaches the caller
    // through the await.
    const QString path = EndpointForms::_project(project) + QStringLiteral("/errors/seen") + envQuery(env);
    (void)co_await EndpointForms::_post(path, Json::object());
}

QCoro::Task<Json> InfraApi::createInfra(QString project)
{
    return _postMap(EndpointForms::_project(project) + QStringLiteral("/infra"));
}

// A generator: nothing is sent until the caller starts iterating, and the arguments are taken by
// value because they must live on in its frame. Dropping the generator drops the stream and its
// request. `stop` may be null, and then the log can't be ended from outside that way.
QCoro::AsyncGenerator<QString> InfraApi::jobLogs(QString project, QString run, std::shared_ptr<StreamStop> stop)
{
    const QString path = jobsPath(project) + QStringLiteral("/runs/") + EndpointForms::_seg(run) + QStringLiteral("/logs");
    const QUrl url = _u(path);
    const HttpHeaders headers = _auth();
    // A running job's log stays open and may be quiet for long between lines.
    HttpStream stream("GET", url, headers, nullptr, Silence::UntilHeaders);
    // Declared after the stream so that it is destroyed first and `stop` never points at a dead
    // stream; made before head() so that a stop also ends the wait for the headers.
    const StreamStop::Watch watch(stop, stream);
    const int status = co_await stream.head();
    // Redirects have been followed by now. The error's body is not read; the exception carries the
    // status alone.
    if (status >= 400)
        throw ApiError(status, QStringLiteral("HTTP ") + QString::number(status));
    Utf8Pieces decoder;
    for (;;) {
        const QByteArray bytes = co_await stream.next();
        if (bytes.isEmpty())
            break;
        // Empty bytes mean the end of the log, but empty text does not: the piece may hold only
        // the start of a character, so reading goes on without a yield.
        QString text = decoder.decode(bytes);
        if (!text.isEmpty())
            co_yield text;
    }
    // Reached only when the reply is complete. A broken connection or a stop throws from next()
    // first, so it is reported as a network failure and not as bad encoding.
    decoder.finish();
}
