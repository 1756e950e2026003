/*
 * Declares static coroutines that a caller awaits for a Json reply, a list of them or, in one
 * case, plain text. No object is needed, and the struct adds no fields of its own. Parameters are
 * taken by value because a coroutine can suspend after the caller's temporaries are gone, and a
 * reference would then dangle. The project id comes first in every call; the other ids are QString
 * too, so swapped arguments still compile and their order has to be checked by eye.
 */
#pragma once

#include "core/json.h"
#include "services/platform_client/endpoint_forms.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

// Stays a plain aggregate, so a caller can leave the argument of criticDecide out (all three texts
// are then null strings) or set just the fields it has.
struct CriticDecision {
    QString note;
    QString question;
    QString reason;
};

// The wizard and its gates, the critic's reviews, changes to approved documents, the review
// conclusion, the full code review, the estimate, tasks and epics.
struct WizardApi : EndpointForms {
    static QCoro::Task<Json> criticOverview(QString projectId);
    static QCoro::Task<Json> critic(QString projectId, QString documentId);
    static QCoro::Task<Json> criticReview(QString projectId, QString documentId, bool force = false);
    static QCoro::Task<Json> criticDecide(QString projectId, QString findingId, QString action,
                                          CriticDecision decision = {});
    static QCoro::Task<Json> criticCheck(QString projectId, QString reviewId, QStringList findings);
    static QCoro::Task<Json> criticFix(QString projectId, QString reviewId, QStringList findings, bool force = false);
    // Takes the id of a proposal, not of a review or a finding as the calls above do; the compiler
    // cannot tell them apart.
    static QCoro::Task<Json> criticAccept(QString projectId, QString proposalId);
    static QCoro::Task<Json> criticReject(QString projectId, QString proposalId);

    static QCoro::Task<QList<Json>> changes(QString projectId);
    static QCoro::Task<Json> change(QString projectId, QString changeId);
    static QCoro::Task<Json> createChange(QString projectId, QString text);
    static QCoro::Task<Json> applyChange(QString projectId, QString changeId);
    static QCoro::Task<Json> rejectChange(QString projectId, QString changeId);
    static QCoro::Task<Json> retryChange(QString projectId, QString changeId);
    static QCoro::Task<Json> changeTechAudit(QString projectId, QString changeId);
    // `decisions` maps audit item ids to the chosen option ids.
    static QCoro::Task<Json> decideChangeAudit(QString projectId, QString changeId, Json decisions);

    static QCoro::Task<Json> reviewConclusion(QString projectId);
    static QCoro::Task<Json> startConclusion(QString projectId);
    // Gives a list, while the two calls above give a single Json.
    static QCoro::Task<QList<Json>> applyConclusion(QString projectId, QString conclusionId, bool force = false);
    static QCoro::Task<QString> finishConclusion(QString projectId, QString conclusionId, QString note);
    static QCoro::Task<Json> decideRequirement(QString projectId, QString requirementId, QString decision,
                                               QString note);
    static QCoro::Task<QList<Json>> reviews(QString projectId);
    // "output_path" stays inside the project folder; another one is refused.
    static QCoro::Task<Json> fullReviewTask(QString projectId, int part = 0);
    static QCoro::Task<Json> submitFullReview(QString projectId, Json review);

    static QCoro::Task<Json> wizard(QString projectId);
    static QCoro::Task<Json> gates(QString projectId);
    // The flag follows the method's name: true asks for the gates to be off, not on.
    static QCoro::Task<Json> setGatesOff(QString projectId, bool on);
    static QCoro::Task<Json> estimate(QString projectId);
    static QCoro::Task<Json> generateEstimate(QString projectId);
    // `rows` is one Json value that carries all rows, not a QList as in the list replies.
    static QCoro::Task<Json> saveEstimate(QString projectId, QString estimateId, double rate, Json rows);
    // `action` is "approve", "show" (to the customer) or "invoice".
    static QCoro::Task<Json> estimateAction(QString projectId, QString estimateId, QString action);
    static QCoro::Task<Json> task(QString projectId, QString taskId);
    static QCoro::Task<Json> epics(QString projectId);
};
