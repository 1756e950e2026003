/*
 * Stages a file, decides whether its extracted text is taken, then accepts or rejects the staged
 * upload and reports through the request's callbacks. The platform calls are awaited one after
 * another, and an exception from any of them ends as a reported failure with no result.
 */
#include "services/files/upload_review.h"

#include "core/app_error.h"
#include "services/platform_client/trelk_api.h"

#include <QFileInfo>

QString UploadReview::titleFor(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && dot < name.size() - 1 ? name.left(dot) : name;
}

// The request is taken by value so that it lives in the coroutine; the lambdas below refer to it
// across every co_await.
QCoro::Task<std::optional<QString>> UploadReview::upload(Request request)
{
    const auto tell = [&request](const QString &text) {
        if (!request.quiet && request.onMessage)
            request.onMessage(text);
    };
    // onFail is called even for a quiet request; only the message to the user is held back.
    const auto fail = [&request, &tell](const QString &reason, const QString &shown) {
        if (request.onFail)
            request.onFail(reason);
        tell(shown);
    };
    const QString title = request.title.isEmpty() ? titleFor(request.path) : request.title;
    try {
        auto staging = TrelkApi::stageUpload(request.projectId, request.documentId, request.path, title, request.type);
        const Json staged = co_await std::move(staging);
        const QString uploadId = json::asText(json::field(staged, "upload_id"));
        const bool acceptable = json::boolean(staged, "acceptable");
        // An acceptable text passes at once when confirm is off or the platform asks for no
        // confirmation. With confirm off, an unacceptable one goes straight to the rejection.
        bool accept = acceptable && (!request.confirm || !json::boolean(staged, "needs_confirmation"));
        // Asked after the staging because the screen may have closed during that wait. The staged
        // upload is left neither accepted nor rejected, and no callback runs.
        if (!accept && request.confirm && request.stillShown && !request.stillShown())
            co_return std::nullopt;
        if (!accept && request.confirm && request.review) {
            auto reviewing = request.review(staged, QFileInfo(request.path).fileName());
            const bool consent = co_await std::move(reviewing);
            // An upload without text never becomes a document, whatever the dialog says.
            accept = acceptable && consent;
        } else if (!accept && request.confirm) {
            // Without a review dialog, a text the platform found acceptable is taken as it is.
            accept = acceptable;
        }
        if (!accept) {
            auto rejecting = TrelkApi::rejectUpload(request.projectId, uploadId);
            // Awaited before reporting, so if the rejection itself fails, the caller hears that
            // error instead of the reason below.
            co_await std::move(rejecting);
            fail(acceptable ? QStringLiteral("отклонено") : QStringLiteral("из файла не удалось достать текст"),
                 QStringLiteral("Загрузка отклонена"));
            co_return std::nullopt;
        }
        auto accepting = TrelkApi::acceptUpload(request.projectId, uploadId);
        const Json accepted = co_await std::move(accepting);
        tell(request.documentId.isEmpty() ? QStringLiteral("Документ принят") : QStringLiteral("Новая версия принята — аудит изменений идёт"));
        co_return json::asText(json::field(accepted, "document_id"));
    } catch (...) {
        const QString text = failureText();
        fail(text, text);
    }
    co_return std::nullopt;
}
