/*
 * Sends requests through Qt's network manager as coroutines. Each call sets up an Exchange,
 * including its cap or reply hook, before sending, then waits and returns the status; a refusal
 * such as 404 is a result for the caller to judge. send and sendMultipart collect the body in
 * memory up to a cap, while download passes it to a DownloadFile as it arrives. Managers and the
 * abort state in force are kept per thread, so work on one thread does not touch another's.
 */
#include "services/platform_client/http_client.h"

#include "core/app_error.h"
#include "core/files.h"
#include "core/worker.h"
#include "services/platform_client/download_file.h"
#include "services/platform_client/http_exchange.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

using namespace httpx;

namespace {

// The slot that RequestAbort::Scope fills and restores. It is null on a thread where no scope is
// open.
std::shared_ptr<RequestAbortState> &currentAbort()
{
    static thread_local std::shared_ptr<RequestAbortState> current;
    return current;
}

// A file part that can be sent once: Qt resends a multipart body only when every part rewinds, so a
// part that refuses to rewind once read turns a silent second upload into a failure.
class OnceFilePart : public QBuffer {
public:
    using QBuffer::QBuffer;
    // Before the first read the position is 0 and rewinding works; after 10 bytes it is 10 and the
    // answer is false. An empty part stays at 0 and can always rewind.
    bool reset() override { return pos() == 0 && QBuffer::reset(); }
};

QByteArray quotedName(const QString &name)
{
    QByteArray bytes = name.toUtf8();
    // A raw quote or line break would end the name or the header early. The name a"b becomes
    // "a%22b" inside its quotes; a percent sign is left as it is.
    bytes.replace("\r\n", "%0D%0A").replace('\r', "%0D").replace('\n', "%0A").replace('"', "%22");
    return '"' + bytes + '"';
}

} // namespace

RequestAbort::RequestAbort() : _state(std::make_shared<RequestAbortState>()) {}

void RequestAbort::abort()
{
    // Set before the callbacks run, so each of them finds the abort already in force. The loop
    // then asks the map for its first key every time instead of holding an iterator, which a
    // callback that removes entries could invalidate.
    _state->aborted = true;
    // A request that ends here leaves the map; each is taken out before it is told.
    while (!_state->onAbort.isEmpty())
        _state->onAbort.take(_state->onAbort.firstKey())();
}

std::shared_ptr<RequestAbortState> RequestAbort::current() { return currentAbort(); }

RequestAbort::Scope::Scope(RequestAbort &abort) : _previous(std::exchange(currentAbort(), abort._state)) {}

RequestAbort::Scope::Scope(std::shared_ptr<RequestAbortState> state) : _previous(std::exchange(currentAbort(), std::move(state))) {}

// Puts back what the constructor found. Nested scopes must therefore end in reverse order, and on
// the thread that opened them, because the slot is per thread.
RequestAbort::Scope::~Scope() { currentAbort() = std::move(_previous); }

UploadProgress::UploadProgress(ProgressCallback onProgress)
    : _onProgress(std::move(onProgress))
{
}

void UploadProgress::sent(qint64 bytesSent, qint64 total)
{
    // Qt reports a total of -1 when the size is unknown, which gives no fraction. Repeated or
    // smaller counts are dropped, so progress never runs backwards.
    if (!_onProgress || total < 1 || bytesSent <= _reported)
        return;
    // Steps below reportStep are held back, except the last. With a step of 100 and 200 of 250
    // already reported, 240 is dropped, but 250 passes as the end and gives 1.0.
    if (bytesSent - _reported < reportStep && bytesSent < total)
        return;
    _reported = bytesSent;
    _onProgress(std::clamp(double(bytesSent) / double(total), 0.0, 1.0));
}

HttpClient::Limits &HttpClient::limits()
{
    static Limits all;
    return all;
}

QNetworkAccessManager &HttpClient::manager()
{
    // A network manager may be used only on its own thread, hence one for each. QPointer turns
    // null when the manager is deleted, so a later call makes a new one instead of using a dead
    // pointer.
    static thread_local QPointer<QNetworkAccessManager> shared;
    if (!shared) {
        shared = new QNetworkAccessManager;
        const QCoreApplication *app = QCoreApplication::instance();
        if (app && app->thread() == QThread::currentThread()) {
            // Early in the application's end, while Qt's network plugins are still there.
            qAddPostRoutine([] { delete shared.data(); });
        } else {
            // Other threads may end long before the application, so their manager goes with the
            // thread.
            QObject::connect(QThread::currentThread(), &QThread::finished, shared.data(), &QObject::deleteLater);
        }
    }
    return *shared;
}

QCoro::Task<HttpResponse> HttpClient::send(QByteArray method, QUrl url, HttpHeaders headers, QByteArray body,
                                           Silence silence, netcaps::Cap cap)
{
    Exchange exchange(method, url, headers, silence);
    exchange.collectUpTo(netcaps::capOf(cap));
    exchange.send(body);
    co_await exchange.finish();
    co_return HttpResponse{exchange.status(), exchange.collected()};
}

QCoro::Task<HttpResponse> HttpClient::sendMultipart(QUrl url, HttpHeaders headers, MultipartForm form,
                                                    ProgressCallback onProgress, Silence silence, netcaps::Cap cap)
{
    Exchange exchange("POST", url, headers, silence);
    exchange.collectUpTo(netcaps::capOf(cap));
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType, exchange.owner);
    for (const auto &[name, value] : form.fields) {
        QHttpPart part;
        part.setRawHeader("Content-Disposition", "form-data; name=" + quotedName(name));
        part.setBody(value.toUtf8());
        multipart->append(part);
    }
    for (const FilePart &file : form.files) {
        // The user's file is read off the UI thread before the request starts; FileError when refused.
        const QString path = file.path;
        const std::function<void()> prepare = file.prepare;
        QByteArray bytes = file.bytes;
        // A path wins over `bytes`: the content is read from disk. `prepare` runs on the worker
        // just before the read, and a throw from it stops the upload before anything is sent.
        if (!path.isEmpty()) {
            auto reading = onWorker([path, prepare] {
                if (prepare)
                    prepare();
                return files::read(path, files::Cap::upload);
            });
            bytes = co_await std::move(reading);
        }
        // setBodyDevice does not take ownership, so the buffer is parented to the multipart to
        // live as long as the upload needs it.
        auto *device = new OnceFilePart(multipart);
        // Must come before open(): QBuffer ignores setData once it is open.
        device->setData(bytes);
        if (!device->open(QIODevice::ReadOnly))
            throw FileError::notOpened(file.path);
        QHttpPart part;
        part.setRawHeader("Content-Disposition",
                          "form-data; name=" + quotedName(file.field) + "; filename=" + quotedName(file.fileName));
        part.setRawHeader("Content-Type", "application/octet-stream");
        part.setBodyDevice(device);
        multipart->append(part);
    }
    auto progress = std::make_shared<UploadProgress>(std::move(onProgress));
    // Set before send(), since the reply to connect to does not exist yet.
    exchange.onReply = [&exchange, progress](QNetworkReply *reply) {
        QObject::connect(reply, &QNetworkReply::uploadProgress, exchange.owner,
                         [progress](qint64 sent, qint64 total) { progress->sent(sent, total); });
    };
    exchange.send(multipart);
    co_await exchange.finish();
    co_return HttpResponse{exchange.status(), exchange.collected()};
}

QCoro::Task<int> HttpClient::download(QUrl url, HttpHeaders headers, QString target)
{
    Exchange exchange("GET", url, headers, Silence::Limited);
    auto download = std::make_shared<DownloadFile>(target);
    auto refused = std::make_shared<bool>(false);
    exchange.onReply = [&exchange, download, refused](QNetworkReply *reply) {
        // A redirect's own body must not land in the file, so it is skipped. The status is looked
        // at on every arrival, before any byte is queued.
        QObject::connect(reply, &QNetworkReply::readyRead, exchange.owner, [reply, download, refused] {
            if (isRedirect(reply))
                return;
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status >= 400) {
                // The body of a refused download is not read; stop it unless the reply already ended in error.
                if (!*refused && reply->error() == QNetworkReply::NoError)
                    QTimer::singleShot(0, reply, &QNetworkReply::abort);
                *refused = true;
                return;
            }
            // After a failed write there is no point in receiving more. The abort also sets a
            // network error on the reply, which matters for the order of the checks below.
            if (!download->queue(reply->readAll()))
                reply->abort();
        });
    };
    exchange.send(QByteArray());
    while (!exchange.finished())
        co_await exchange.wake.wait();
    // The network part is over; time spent on the disk must not count as silence.
    exchange.silence->stop();
    QNetworkReply *reply = exchange.reply;
    const int status = exchange.status();
    // The second half covers a refusal with no body, such as an empty 404, where readyRead never
    // fired. The target keeps its old content, as commit() is not reached.
    if (*refused || (status >= 400 && !exchange.silent && !belowHttp(reply->error())))
        co_return status;
    // C++ forbids co_await inside a catch handler, so the exception is kept and the clean-up
    // awaited after it.
    std::exception_ptr failure;
    try {
        // Asked first: a failed write aborts the reply, and checking the network first would
        // report that abort instead of the disk error.
        if (download->failed())
            throw FileError::notWritten(target);
        exchange.throwBelowHttp();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        auto discarding = download->discard();
        co_await std::move(discarding);
        std::rethrow_exception(failure);
    }
    // Takes what arrived after the last readyRead; it must be queued before commit() or the file
    // would miss its end.
    download->queue(reply->readAll());
    auto placing = download->commit();
    co_await std::move(placing);
    co_return status;
}

CappedReply::CappedReply(QNetworkReply *reply, netcaps::Cap cap) : _reply(reply), _cap(netcaps::capOf(cap))
{
    // Stops an oversized body early when its length is announced. Without a Content-Length only
    // the count in take() applies.
    _length = QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this] {
        const QVariant length = _reply->header(QNetworkRequest::ContentLengthHeader);
        if (!_tooLarge && length.isValid() && length.toLongLong() > _cap) {
            _tooLarge = true;
            QTimer::singleShot(0, _reply, &QNetworkReply::abort); // never inside the reply's own signal
        }
    });
    _bytes = QObject::connect(reply, &QNetworkReply::readyRead, reply, [this] { take(); });
}

CappedReply::~CappedReply()
{
    // The connections belong to the reply, which may outlive this object, and their lambdas use
    // `this`.
    QObject::disconnect(_length);
    QObject::disconnect(_bytes);
}

void CappedReply::take()
{
    if (_tooLarge)
        return;
    // Counted before reading, so no more than the cap is ever held. With a cap of 10 and 6 held, 4
    // more fit exactly; 5 more make 11, and everything held is dropped.
    if (_held.size() + _reply->bytesAvailable() > _cap) {
        _tooLarge = true;
        _held = QByteArray();
        QTimer::singleShot(0, _reply, &QNetworkReply::abort); // never inside the reply's own signal
        return;
    }
    _held += _reply->readAll();
}

QByteArray CappedReply::body()
{
    // Collects what no readyRead has delivered yet, and may itself find the body too large, so the
    // check comes after it.
    take();
    if (_tooLarge)
        throw TooLargeError(_cap);
    // Hands the bytes over and leaves the store empty; a second call returns only what came since.
    return std::exchange(_held, {});
}
