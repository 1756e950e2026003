#include "services/platform_client/data_files_api.h"

#include "core/app_error.h"
#include "core/files.h"
#include "core/worker.h"
#include "core/precise_pause.h"
#include "services/platform_client/api_error.h"
#include "services/platform_client/endpoint_forms.h"
#include "services/platform_client/network_exception.h"

#include <QBuffer>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <stdexcept>


namespace {

QString filesPath(const QString &project) { return EndpointForms::_project(project) + QStringLiteral("/files"); }

QString fileQuery(const QString &env, const QString &path)
{
    return QStringLiteral("?env=") + EndpointForms::_q(env) + QStringLiteral("&path=") + EndpointForms::_q(path);
}

[[noreturn]] void writeFailed(const QString &file)
{
    throw FileError::notWritten(file);
}

// The first byte of "bytes <first>-<last>/<size>"; -1 when the header says none.
qint64 rangeStart(const QByteArray &contentRange)
{
    const QByteArray value = contentRange.trimmed();
    if (!value.startsWith("bytes "))
        return -1;
    bool ok = false;
    const qint64 first = value.mid(6, value.indexOf('-') - 6).trimmed().toLongLong(&ok);
    return ok ? first : -1;
}

} // namespace

QCoro::Task<Json> DataFilesApi::dataFiles(QString project, QString env, QString path)
{
    const QString url = filesPath(project) + fileQuery(env, path);
    Json reply = co_await _getMap(url);
    co_return reply;
}

QCoro::Task<Json> DataFilesApi::deleteDataFile(QString project, QString path, QString env)
{
    const QString url = filesPath(project) + fileQuery(env, path);
    Json reply = co_await _delete(url);
    co_return reply;
}

QCoro::Task<void> DataFilesApi::uploadDataFile(QString project, QString file, QString path, QString env)
{
    // The user's file is read whole off the UI thread (a link, a pipe or a file past the cap is refused).
    auto reading = onWorker([file] { return files::read(file, files::Cap::upload); });
    QByteArray bytes = co_await std::move(reading);
    QBuffer source(&bytes);
    if (!source.open(QIODevice::ReadOnly))
        throw FileError::notOpened(file);
    HttpHeaders headers = _auth();
    headers.append({QStringLiteral("Content-Type"), QStringLiteral("application/octet-stream")});
    headers.append({QStringLiteral("Content-Length"), QString::number(source.size())});
    const QUrl url = _u(filesPath(project) + QStringLiteral("/content") + fileQuery(env, path));
    HttpStream stream("POST", url, headers, &source);
    const int status = co_await stream.head();
    auto receiving = stream.readAll(netcaps::Cap::api);
    const QByteArray body = co_await std::move(receiving);
    (void)_body(status, body);
}

QCoro::Task<void> DataFilesApi::downloadDataFile(QString project, QString path, QString file, QString env,
                                                 DataFileProgress onProgress)
{
    const QUrl url = _u(filesPath(project) + QStringLiteral("/content") + fileQuery(env, path));
    // The target stays as it was until the whole file is in; the partial file is what a retry resumes.
    const QString part = file + QStringLiteral(".part");
    const auto report = [&onProgress](qint64 received, qint64 total) {
        if (onProgress)
            onProgress(received, total);
    };
    qint64 offset = 0;
    for (int attempt = 0;; ++attempt) {
        std::exception_ptr failure;
        try {
            HttpHeaders headers = _auth();
            // Byte offsets must be those of the file itself, not of a compressed transfer.
            headers.append({QStringLiteral("Accept-Encoding"), QStringLiteral("identity")});
            const bool ranged = offset > 0;
            if (ranged)
                headers.append({QStringLiteral("Range"), QStringLiteral("bytes=%1-").arg(offset)});
            HttpStream stream("GET", url, headers);
            const int status = co_await stream.head();
            if (status >= 400)
                throw ApiError(status, QStringLiteral("HTTP ") + QString::number(status));
            // A server that ignores the range sends the whole file again; a part that starts elsewhere than
            // asked would be appended in the wrong place, so the next attempt asks for the whole file.
            if (ranged && status == 206 && rangeStart(stream.header("Content-Range")) != offset) {
                offset = 0;
                throw ApiError(0, QStringLiteral("платформа прислала не ту часть файла"));
            }
            const qint64 start = !ranged || status == 206 ? offset : 0;
            offset = start;
            const qint64 total = std::max<qint64>(stream.contentLength(), 0) + start;
            report(start, total);
            // The part file is the program's own: written on a worker, never through a link.
            if (start == 0) {
                auto clearing = onWorker([part] { return files::remove(part); });
                const bool cleared = co_await std::move(clearing);
                if (!cleared)
                    writeFailed(part);
            }
            qint64 received = start;
            std::exception_ptr broken;
            for (;;) {
                QByteArray piece;
                try {
                    piece = co_await stream.next();
                } catch (const NetworkException &error) {
                    // A connection that breaks off mid-body is a short reply; a silent one stays a time-out.
                    if (error.kind() != NetworkException::Kind::Connection)
                        throw;
                    broken = std::current_exception();
                }
                if (piece.isEmpty())
                    break;
                auto appending = onWorker([part, piece] { return files::append(part, piece); });
                const bool appended = co_await std::move(appending);
                if (!appended)
                    writeFailed(part);
                received += piece.size();
                offset = received;
                report(received, total);
            }
            // Without a length only the reply's own end says that the file is whole.
            if (broken && total <= start)
                std::rethrow_exception(broken);
            if (total <= 0 || received >= total) {
                auto placing = _replaceFile(part, file);
                co_await std::move(placing);
                co_return;
            }
            throw ApiError(0, QStringLiteral("связь оборвалась: получено %1 из %2").arg(received).arg(total));
        } catch (const ApiError &error) {
            if (error.status >= 400 && error.status <= 499)
                throw;
            failure = std::current_exception();
        } catch (const NetworkException &) {
            failure = std::current_exception();
        }
        if (attempt + 1 >= downloadAttempts)
            std::rethrow_exception(failure);
        co_await precisePause(limits().downloadBackoffUnit * (1 << attempt));
    }
}

DataFilesApi::Limits &DataFilesApi::limits()
{
    static Limits all;
    return all;
}
