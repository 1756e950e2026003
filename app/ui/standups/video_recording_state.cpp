/*
 * Holds one video's record and deletion date and runs two actions on it: downloading a copy and
 * prolonging its keeping. save() asks for a target, gets the address from url(), and streams the
 * pieces into a DownloadFile; _progress is both the shown fraction and the mark that a download is
 * running. reset() stores the server's new date in _deleteAt and leaves _record as it was given.
 * Both report outcomes through snack() and test a QPointer after a wait before touching the
 * object.
 */
#include "ui/standups/video_recording_state.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/file_name.h"
#include "services/platform_client/download_file.h"
#include "services/platform_client/http_client.h"
#include "services/platform_client/interviews_api.h"
#include "services/platform_client/telemetry.h"
#include "services/standups/standup_formats.h"
#include "ui/common/native_picker.h"

#include <QPointer>
#include <QRegularExpression>

#include <cmath>
#include <memory>

// _deleteAt reads the member _record, not the moved-from argument. That relies on _record being
// declared first in the class, which makes it initialised first.
VideoRecordingState::VideoRecordingState(Json record, QObject *parent)
    : Notifier(parent), _record(record.is_object() ? std::move(record) : Json::object()), _deleteAt(json::scalarText(_record, "delete_at"))
{
}

qint64 VideoRecordingState::keepDays() const
{
    const Json *days = json::field(_record, "keep_days");
    // A missing or non-integer value, such as the text "14" or 14.5, gives 30 days.
    return days && days->is_number_integer() ? days->get<qint64>() : 30;
}

QUrl VideoRecordingState::url(QString *refusal) const
{
    const QString path = json::scalarText(_record, "url");
    AppSettings *settings = AppSettings::instance();
    const QString server = settings ? settings->serverUrl() : QString();
    // Only a path on this server: a full address or "//host" would send the user elsewhere.
    if (!path.startsWith(QLatin1Char('/')) || path.startsWith(QStringLiteral("//")) || server.isEmpty()) {
        if (refusal)
            *refusal = QStringLiteral("Ссылка на видео не с этого сервера");
        return {};
    }
    const QUrl base(server.endsWith(QLatin1Char('/')) ? server : server + QLatin1Char('/'));
    // The path starts with a slash, so it replaces the whole path of the base: with a base path
    // "/app/", the record's "/v/7.mp4" stays "/v/7.mp4" and does not become "/app/v/7.mp4".
    const QUrl joined = base.resolved(QUrl(path));
    // The joined result is checked too, because the test above looks only at how the text begins.
    if (!joined.isValid() || joined.host() != base.host() || joined.port() != base.port() || joined.scheme() != base.scheme()) {
        if (refusal)
            *refusal = QStringLiteral("Ссылка на видео не с этого сервера");
        return {};
    }
    return joined;
}

QString VideoRecordingState::suggestedName() const
{
    static const QRegularExpression forbidden(QStringLiteral("[\\\\/:*?\"<>|]+"));
    QString title = json::scalarText(_record, "title");
    if (title.isEmpty())
        title = QStringLiteral("Встреча");
    title = title.replace(forbidden, QStringLiteral(" ")).trimmed();
    if (title.isEmpty())
        title = QStringLiteral("Встреча");
    return safeFileName(title, QStringLiteral(".mp4"), {});
}

QString VideoRecordingState::dateText(const QString &iso)
{
    const std::optional<QDateTime> moment = standups::_moment(json::str(iso));
    if (!moment)
        return {};
    // The change to local time comes before the date is taken: 21:30 UTC on 4 March is already
    // 05.03 on a computer at UTC+3.
    const QDate day = moment->toLocalTime().date();
    return standups::_two(day.day()) + QLatin1Char('.') + standups::_two(day.month()) + QLatin1Char('.') + QString::number(day.year());
}

QCoro::Task<void> VideoRecordingState::save()
{
    if (_progress)
        co_return;
    const QPointer<VideoRecordingState> self(this);
    auto asking = NativePicker::saveFile(suggestedName(), QStringLiteral("Сохранить видео"), QString(), {QStringLiteral("mp4")});
    const std::optional<QString> chosen = co_await std::move(asking);
    // A cancelled picker ends the call without a message.
    if (!self || !chosen || chosen->isEmpty())
        co_return;
    const QString target = standups::withExtension(*chosen, QStringLiteral(".mp4"));
    QString refusal;
    QUrl address = url(&refusal);
    if (!address.isValid()) {
        Q_EMIT snack(QStringLiteral("Не сохранилось: ") + refusal);
        co_return;
    }
    const QString query = address.query();
    // Parameters already in the address are kept: "t=5" becomes "t=5&download=1".
    address.setQuery(query.isEmpty() ? QStringLiteral("download=1") : query + QStringLiteral("&download=1"));
    // From here on _progress blocks a second download, so failures of the transfer are caught
    // below and not allowed to skip the reset at the end.
    _progress = 0;
    notifyChanged();
    // The bytes go under a temporary name beside the target and are renamed only once all have come.
    auto file = std::make_shared<DownloadFile>(target);
    std::exception_ptr failure;
    try {
        auto stream = std::make_shared<HttpStream>("GET", address, Telemetry::headers());
        auto heading = stream->head();
        const int status = co_await std::move(heading);
        // Without this check the body of an error answer would be saved as the video.
        if (status != 200)
            throw AppError(QStringLiteral("сервер ответил ") + QString::number(status) + QStringLiteral(" — обновите встречу и повторите"));
        const qint64 length = stream->contentLength();
        qint64 received = 0;
        // The loop uses only local objects, so the download goes on when this object is destroyed;
        // just the progress and messages are skipped.
        while (true) {
            auto reading = stream->next();
            const QByteArray piece = co_await std::move(reading);
            // An empty piece marks the end of the stream.
            if (piece.isEmpty())
                break;
            if (!file->queue(piece))
                throw FileError::notWritten(target);
            received += piece.size();
            // With no usable length the progress stays 0. Otherwise 30 of 120 bytes gives 0.25,
            // capped at 1 in case more arrives than was announced.
            if (self && length >= 1) {
                _progress = std::min(1.0, double(received) / double(length));
                notifyChanged();
            }
        }
        auto committing = file->commit();
        co_await std::move(committing);
        if (self)
            Q_EMIT snack(QStringLiteral("Видео сохранено: ") + target);
    } catch (...) {
        // C++ does not allow co_await inside a handler, so the exception is kept and the file is
        // discarded after the block.
        failure = std::current_exception();
    }
    if (failure) {
        auto discarding = file->discard();
        co_await std::move(discarding);
        const QString text = failureText(failure);
        if (self)
            Q_EMIT snack(QStringLiteral("Не сохранилось: ") + text);
    }
    if (!self)
        co_return;
    _progress.reset();
    notifyChanged();
}

QCoro::Task<void> VideoRecordingState::reset()
{
    if (_extending)
        co_return;
    const QPointer<VideoRecordingState> self(this);
    _extending = true;
    notifyChanged();
    try {
        auto keeping = InterviewsApi::keepVideo(json::scalarText(_record, "id"));
        const QString until = co_await std::move(keeping);
        if (!self)
            co_return;
        // Replaced only on success; after a failure the earlier date stays shown.
        _deleteAt = until;
        Q_EMIT snack(QStringLiteral("Срок обнулён: видео хранится до ") + dateText(until));
    } catch (...) {
        const QString text = shownFailureText();
        if (!self)
            co_return;
        Q_EMIT snack(text);
    }
    _extending = false;
    notifyChanged();
}
