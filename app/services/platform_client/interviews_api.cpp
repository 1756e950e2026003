/*
 * Turns interview, recording, dictation, material and preparation calls into HTTP requests under
 * the project's path. The path helpers at the top build the shared prefixes, and inherited helpers
 * such as _post, _getMap and _multipart do the sending. Methods that only forward hand back the
 * helper's task, while those that convert or check the reply await it first. No state is kept here
 * between calls, so ids from one reply, such as a run or a room, must be passed on by the caller.
 */
#include "services/platform_client/interviews_api.h"

#include "core/app_settings.h"
#include "core/json.h"
#include "models.h"
#include "services/platform_client/api_error.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

QString interviewPath(const QString &projectId)
{
    return EndpointForms::_project(projectId) + QStringLiteral("/interview");
}

QString questionPath(const QString &projectId, const QString &questionId)
{
    // Ids go through _seg before they are joined to a path; the fixed parts around them are
    // written out as they are.
    return interviewPath(projectId) + QStringLiteral("/questions/") + EndpointForms::_seg(questionId);
}

QString recordingPath(const QString &projectId, const QString &recordingId)
{
    return interviewPath(projectId) + QStringLiteral("/recordings/") + EndpointForms::_seg(recordingId);
}

QString prepQuestionPath(const QString &projectId, const QString &questionId)
{
    return EndpointForms::_project(projectId) + QStringLiteral("/prep/questions/") + EndpointForms::_seg(questionId);
}

QString materialsPath(const QString &projectId)
{
    return EndpointForms::_project(projectId) + QStringLiteral("/materials");
}

// "?interview=" and the session, or nothing for no session.
QString sessionSuffix(const QString &session)
{
    // The suffix starts with a question mark, so it must come last in the path and can't be
    // combined with another query. With a session the path ends in "/step?interview=" plus the
    // value; without one it stays "/step".
    return session.isEmpty() ? QString() : QStringLiteral("?interview=") + EndpointForms::_q(session);
}

QString yulviRoomPath(const QString &projectId, const QString &roomId)
{
    return interviewPath(projectId) + QStringLiteral("/yulvi-room/") + EndpointForms::_seg(roomId);
}

} // namespace

// The text is shown to users in Russian and is fixed: it doesn't contain the rejected reference,
// so a caller that wants to log the reference must do so itself.
SourceReferenceError::SourceReferenceError()
    : AppError(QStringLiteral("Неизвестная ссылка на источник."))
{
}

QCoro::Task<InterviewState> InterviewsApi::interview(QString projectId, QString session)
{
    // An empty session, the declared default, leaves the query out altogether.
    auto pending = _getObjectOnce(interviewPath(projectId) + sessionSuffix(session));
    const Json reply = co_await std::move(pending);
    co_return InterviewState::fromJson(reply);
}

QCoro::Task<Json> InterviewsApi::interviewQuestionCount(QString projectId)
{
    return _getMap(interviewPath(projectId) + QStringLiteral("/questions/count"));
}

QCoro::Task<Json> InterviewsApi::answerQuestion(QString projectId, QString questionId, QString text)
{
    return _post(questionPath(projectId, questionId) + QStringLiteral("/answer"), Json{{"text", json::str(text)}});
}

// Goes to "/answer-file" as a multipart form, unlike answerQuestion, which posts JSON to
// "/answer". The comment field is sent even when empty. The reply is awaited, so errors still
// reach the caller, but its content is dropped.
QCoro::Task<void> InterviewsApi::answerWithFile(QString projectId, QString questionId, QString comment, QString file)
{
    const QList<QPair<QString, QString>> fields{{QStringLiteral("comment"), comment}};
    const QList<FilePart> files{_filePart(file)};
    auto pending = _multipart(questionPath(projectId, questionId) + QStringLiteral("/answer-file"), fields, files);
    (void)co_await std::move(pending);
}

QCoro::Task<Json> InterviewsApi::askQuestion(QString projectId, QString questionId)
{
    return _post(questionPath(projectId, questionId) + QStringLiteral("/ask"), Json::object());
}

QCoro::Task<Json> InterviewsApi::dismissQuestion(QString projectId, QString questionId, QString reason)
{
    return _post(questionPath(projectId, questionId) + QStringLiteral("/dismiss"),
                 Json{{"reason", json::str(reason)}});
}

QCoro::Task<Json> InterviewsApi::setInterviewScenario(QString projectId, QString scenarioId)
{
    return _post(interviewPath(projectId) + QStringLiteral("/scenario"), Json{{"scenario_id", json::str(scenarioId)}});
}

QCoro::Task<Json> InterviewsApi::retryInterviewStep(QString projectId, QString session)
{
    // The session belongs to the query and not to the body, which is an empty object; addMessage
    // passes its session the same way.
    return _post(interviewPath(projectId) + QStringLiteral("/step") + sessionSuffix(session), Json::object());
}

QCoro::Task<Json> InterviewsApi::addMessage(QString projectId, QString text, QString session)
{
    return _post(interviewPath(projectId) + QStringLiteral("/messages") + sessionSuffix(session),
                 Json{{"text", json::str(text)}});
}

QCoro::Task<Json> InterviewsApi::interviewDigest(QString projectId)
{
    return _getMap(interviewPath(projectId) + QStringLiteral("/digest"));
}

QCoro::Task<Json> InterviewsApi::rebuildInterviewDigest(QString projectId)
{
    // Same path as interviewDigest; only the HTTP method tells reading the digest from rebuilding
    // it. Silence::None is passed explicitly here, unlike in the plain posts above.
    return _post(interviewPath(projectId) + QStringLiteral("/digest"), Json::object(), Silence::None);
}

// Because this is a coroutine, a bad reference doesn't throw at the call: SourceReferenceError is
// kept in the task and surfaces when the caller awaits it.
QCoro::Task<Json> InterviewsApi::interviewSource(QString projectId, QString reference)
{
    // The anchored pattern must cover the whole string, so extra text before or after the id is
    // rejected. The class allows lower-case hex digits and dashes only, which means an id in upper
    // case doesn't match. The static objects are built once, on first use.
    static const QRegularExpression turn(QRegularExpression::anchoredPattern(QStringLiteral("turn:([0-9a-f-]{36})")));
    static const QRegularExpression version(
        QRegularExpression::anchoredPattern(QStringLiteral("document:([0-9a-f-]{36})@([0-9]+)")));
    QString path;
    // The captures can hold nothing but hex digits, dashes or decimal digits, so they are joined
    // to the path without _seg. For example "document:" with an id, then "@7", becomes
    // "/documents/", the id and "/versions/7", while "turn:" with an id leads to the interview's
    // "/turns/". A wider pattern would need the escaping back.
    if (const auto match = turn.match(reference); match.hasMatch())
        path = interviewPath(projectId) + QStringLiteral("/turns/") + match.captured(1);
    else if (const auto match = version.match(reference); match.hasMatch())
        path = _project(projectId) + QStringLiteral("/documents/") + match.captured(1) + QStringLiteral("/versions/") +
               match.captured(2);
    else
        throw SourceReferenceError();
    auto pending = _getMap(path);
    Json source = co_await std::move(pending);
    co_return source;
}

QCoro::Task<Json> InterviewsApi::startYulviInterview(QString projectId, QString session)
{
    // The query key is written out instead of using sessionSuffix, so "interview" is present even
    // when the session is empty. The two calls below do the same.
    return _postMap(interviewPath(projectId) + QStringLiteral("/yulvi-room?interview=") + _q(session));
}

QCoro::Task<Json> InterviewsApi::yulviInterviewLive(QString projectId, QString roomId, QString session)
{
    return _getMap(yulviRoomPath(projectId, roomId) + QStringLiteral("?interview=") + _q(session));
}

QCoro::Task<Json> InterviewsApi::endYulviInterview(QString projectId, QString roomId, QString session)
{
    return _postMap(yulviRoomPath(projectId, roomId) + QStringLiteral("/end?interview=") + _q(session));
}

QCoro::Task<Json> InterviewsApi::uploadRecording(QString projectId, QString file, QString kind,
                                                 RecordingUploadOptions options)
{
    // One method serves two endpoints: "/recordings" when the caller brings its own transcript, if
    // any, and "/recordings/server" when the platform is to transcribe.
    QString path = interviewPath(projectId) + QStringLiteral("/recordings");
    if (options.server)
        path += QStringLiteral("/server");
    // Form fields are pairs of strings, so the duration is written as decimal text and the flag as
    // "1" or "0". Fields left at their defaults are sent too: an untouched options value gives a
    // duration of "0", apply "1" and an empty question id and transcript.
    QList<QPair<QString, QString>> fields{
        {QStringLiteral("kind"), kind},
        {QStringLiteral("question_id"), options.questionId},
        {QStringLiteral("transcript"), options.transcript},
        {QStringLiteral("duration_s"), QString::number(options.durationS)},
        {QStringLiteral("apply"), options.apply ? QStringLiteral("1") : QStringLiteral("0")},
    };
    const FilePart part = _recordingFile(file);
    if (options.server) {
        // The settings instance may be null, and then the language falls back to "ru" and the
        // device part of the key stays empty.
        AppSettings *settings = AppSettings::instance();
        fields.append({QStringLiteral("language"), settings ? settings->language() : QStringLiteral("ru")});
        // The key joins the device id and the bare file name: device "d1" with "/tmp/a.wav" gives
        // "d1/a.wav". The directory is left out, so moving the file doesn't change its key.
        fields.append({QStringLiteral("recording_key"),
                       (settings ? settings->deviceId() : QString()) + QLatin1Char('/') + QFileInfo(file).fileName()});
    }
    // The platform's own transcription is done before it answers.
    return _multipartMap(path, fields, {part}, std::move(options.onProgress),
                         options.server ? Silence::None : Silence::Limited);
}

QCoro::Task<QList<Json>> InterviewsApi::recordings(QString projectId)
{
    return _getItemsOnce(interviewPath(projectId) + QStringLiteral("/recordings"));
}

QCoro::Task<void> InterviewsApi::downloadRecording(QString projectId, QString recordingId, QString file)
{
    return _downloadFile(recordingPath(projectId, recordingId) + QStringLiteral("/file"), file);
}

QCoro::Task<Json> InterviewsApi::retryRecording(QString projectId, QString recordingId)
{
    // Resends nothing from the local disk: the recording is named by id alone and the body is
    // empty.
    return _post(recordingPath(projectId, recordingId) + QStringLiteral("/retry"), Json::object(), Silence::None);
}

QCoro::Task<QString> InterviewsApi::keepVideo(QString recordingId)
{
    // This path has no project in it, unlike recordingPath, so the recording id alone must
    // identify the video.
    auto pending = _post(QStringLiteral("/api/recordings/") + _seg(recordingId) + QStringLiteral("/keep"), Json::object());
    const Json reply = co_await std::move(pending);
    co_return json::text(reply, "delete_at");
}

QCoro::Task<QString> InterviewsApi::transcribeDictation(QString file, QString language)
{
    const QList<QPair<QString, QString>> fields{{QStringLiteral("language"), language}};
    const QList<FilePart> files{_recordingFile(file)};
    auto pending = _multipart(QStringLiteral("/api/dictation/transcribe"), fields, files, {}, Silence::None);
    const Json reply = co_await std::move(pending);
    // Trimming comes before the check, so a reply of blanks or line breaks counts as no speech.
    // The error is raised here after a successful reply, as an ApiError, so callers can handle it
    // together with the platform's own errors.
    const QString text = json::text(reply, "text").trimmed();
    if (text.isEmpty())
        throw ApiError(422, QStringLiteral("Речь в записи не распознана"));
    co_return text;
}

QCoro::Task<Json> InterviewsApi::materials(QString projectId) { return _getMap(materialsPath(projectId)); }

QCoro::Task<QString> InterviewsApi::analyzeMaterials(QString projectId, QStringList documentIds)
{
    const Json body{{"document_ids", _strings(documentIds)}};
    auto pending = _post(materialsPath(projectId) + QStringLiteral("/analyze"), body, Silence::None);
    const Json reply = co_await std::move(pending);
    // Only the run id is returned, not the findings. applyMaterials sends a value under the same
    // "run_id" key, so the caller has to keep it until the user has decided.
    co_return json::text(reply, "run_id");
}

QCoro::Task<Json> InterviewsApi::applyMaterials(QString projectId, QString runId, Json decisions, Json proposals)
{
    return _postMap(materialsPath(projectId) + QStringLiteral("/apply"),
                    Json{{"run_id", json::str(runId)}, {"decisions", decisions}, {"proposals", proposals}});
}

QCoro::Task<Json> InterviewsApi::decideMaterialDraft(QString projectId, QString draftId, bool accept)
{
    // Accepting and rejecting share one endpoint; the boolean in the body makes the difference.
    return _postMap(materialsPath(projectId) + QStringLiteral("/drafts/") + _seg(draftId), Json{{"accept", accept}});
}

QCoro::Task<Json> InterviewsApi::buildFromMaterials(QString projectId, QStringList types)
{
    // The types travel as a list in the body, and the call passes Silence::None like the analysis
    // above.
    return _post(materialsPath(projectId) + QStringLiteral("/build"), Json{{"types", _strings(types)}}, Silence::None);
}

QCoro::Task<Json> InterviewsApi::interviewAfterMaterials(QString projectId)
{
    return _post(materialsPath(projectId) + QStringLiteral("/interview"), Json::object());
}

QCoro::Task<Json> InterviewsApi::restoreMaterial(QString projectId, QString materialId)
{
    return _post(materialsPath(projectId) + QLatin1Char('/') + _seg(materialId) + QStringLiteral("/restore"),
                 Json::object());
}

QCoro::Task<QList<Json>> InterviewsApi::prepQuestions(QString projectId)
{
    return _getItems(_project(projectId) + QStringLiteral("/prep/questions"));
}

QCoro::Task<QList<Json>> InterviewsApi::prepRuns(QString projectId)
{
    // The query asks for a single run, yet the result is still a list, so callers must cope with
    // an empty one before taking the first item.
    return _getItems(_project(projectId) + QStringLiteral("/prep/runs?limit=1"));
}

QCoro::Task<Json> InterviewsApi::startPrep(QString projectId)
{
    return _post(_project(projectId) + QStringLiteral("/prep/runs"), Json::object());
}

QCoro::Task<Json> InterviewsApi::suggestPrepOptions(QString projectId, QString questionId)
{
    return _postMap(prepQuestionPath(projectId, questionId) + QStringLiteral("/suggest"));
}

QCoro::Task<Json> InterviewsApi::askCustomerPrep(QString projectId, QString questionId, QString text)
{
    return _post(prepQuestionPath(projectId, questionId) + QStringLiteral("/ask-customer"),
                 Json{{"text", json::str(text)}});
}

QCoro::Task<Json> InterviewsApi::answerPrep(QString projectId, QString questionId, QString answer, QString option)
{
    // Option and answer are both sent whichever of them the user filled in, the other one being
    // empty. The rationale is fixed to an empty text and rerun to false, so answering through this
    // method doesn't ask for a new run; startPrep is the separate call for that.
    return _post(prepQuestionPath(projectId, questionId) + QStringLiteral("/answer"),
                 Json{{"option", json::str(option)}, {"answer", json::str(answer)}, {"rationale", ""}, {"rerun", false}});
}
