#pragma once

#include "core/app_error.h"
#include "core/json.h"
#include "services/platform_client/endpoint_forms.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <stdexcept>

struct InterviewState;

// A requirement's source reference that names neither an interview turn nor a document version.
class SourceReferenceError : public AppError {
public:
    SourceReferenceError();
    QString message() const { return text(); }
};

struct RecordingUploadOptions {
    bool apply = true;
    int durationS = 0;
    std::function<void(double)> onProgress;
    QString questionId;
    bool server = false; // the platform transcribes the recording itself
    QString transcript;
};

// The customer interview, recordings and dictation, the live voice interview, materials and the
// preparation for development.
struct InterviewsApi : EndpointForms {
    static QCoro::Task<InterviewState> interview(QString projectId, QString session = {});
    static QCoro::Task<Json> interviewQuestionCount(QString projectId);
    static QCoro::Task<Json> answerQuestion(QString projectId, QString questionId, QString text);
    static QCoro::Task<void> answerWithFile(QString projectId, QString questionId, QString comment, QString file);
    static QCoro::Task<Json> askQuestion(QString projectId, QString questionId);
    static QCoro::Task<Json> dismissQuestion(QString projectId, QString questionId, QString reason);
    static QCoro::Task<Json> setInterviewScenario(QString projectId, QString scenarioId);
    static QCoro::Task<Json> retryInterviewStep(QString projectId, QString session);
    static QCoro::Task<Json> addMessage(QString projectId, QString text, QString session);
    static QCoro::Task<Json> interviewDigest(QString projectId);
    static QCoro::Task<Json> rebuildInterviewDigest(QString projectId);
    // "turn:<uuid>" or "document:<uuid>@<version>"; anything else throws SourceReferenceError unsent.
    static QCoro::Task<Json> interviewSource(QString projectId, QString reference);
    static QCoro::Task<Json> startYulviInterview(QString projectId, QString session);
    static QCoro::Task<Json> yulviInterviewLive(QString projectId, QString roomId, QString session);
    static QCoro::Task<Json> endYulviInterview(QString projectId, QString roomId, QString session);

    // "kind" is "answer" or "full"; the WAV header is repaired before the upload.
    static QCoro::Task<Json> uploadRecording(QString projectId, QString file, QString kind,
                                             RecordingUploadOptions options = {});
    static QCoro::Task<QList<Json>> recordings(QString projectId);
    static QCoro::Task<void> downloadRecording(QString projectId, QString recordingId, QString file);
    static QCoro::Task<Json> retryRecording(QString projectId, QString recordingId);
    // The new end of the video's retention; empty when the reply does not say.
    static QCoro::Task<QString> keepVideo(QString recordingId);
    // ApiError 422 "Речь в записи не распознана" when the reply holds no text.
    static QCoro::Task<QString> transcribeDictation(QString file, QString language);

    static QCoro::Task<Json> materials(QString projectId);
    static QCoro::Task<QString> analyzeMaterials(QString projectId, QStringList documentIds);
    // `decisions` maps document ids, `proposals` proposal ids, to the user's decision (text).
    static QCoro::Task<Json> applyMaterials(QString projectId, QString runId, Json decisions, Json proposals);
    static QCoro::Task<Json> decideMaterialDraft(QString projectId, QString draftId, bool accept);
    static QCoro::Task<Json> buildFromMaterials(QString projectId, QStringList types);
    static QCoro::Task<Json> interviewAfterMaterials(QString projectId);
    static QCoro::Task<Json> restoreMaterial(QString projectId, QString materialId);

    static QCoro::Task<QList<Json>> prepQuestions(QString projectId);
    static QCoro::Task<QList<Json>> prepRuns(QString projectId);
    static QCoro::Task<Json> startPrep(QString projectId);
    static QCoro::Task<Json> suggestPrepOptions(QString projectId, QString questionId);
    static QCoro::Task<Json> askCustomerPrep(QString projectId, QString questionId, QString text);
    static QCoro::Task<Json> answerPrep(QString projectId, QString questionId, QString answer, QString option);
};
