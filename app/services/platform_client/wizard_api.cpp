/*
 * Builds the paths and JSON bodies for the critic, change, conclusion, review, gate and estimate
 * endpoints and passes them to the shared request helpers. Ids enter a path through _project or
 * _seg. Most methods return the helper's task as it is; the few that need something out of the
 * reply await it first. Nothing is kept between calls, so each one needs the full set of ids.
 */
#include "services/platform_client/wizard_api.h"

#include "core/json.h"

namespace {

// Free functions do not inherit the path helpers, so these name them through EndpointForms.
QString criticPath(const QString &projectId)
{
    return EndpointForms::_project(projectId) + QStringLiteral("/critic");
}

// Common root of the calls on one existing change; for the id "c1" it ends in "/changes/c1", and
// the callers append the verb.
QString changePath(const QString &projectId, const QString &changeId)
{
    return EndpointForms::_project(projectId) + QStringLiteral("/changes/") + EndpointForms::_seg(changeId);
}

QString conclusionPath(const QString &projectId, const QString &conclusionId)
{
    return EndpointForms::_project(projectId) + QStringLiteral("/review-conclusion/") +
           EndpointForms::_seg(conclusionId);
}

QString estimatePath(const QString &projectId, const QString &estimateId)
{
    return EndpointForms::_project(projectId) + QStringLiteral("/estimate/") + EndpointForms::_seg(estimateId);
}

} // namespace

QCoro::Task<Json> WizardApi::criticOverview(QString projectId) { return _getMap(criticPath(projectId)); }

QCoro::Task<Json> WizardApi::critic(QString projectId, QString documentId)
{
    return _getMap(criticPath(projectId) + QStringLiteral("/documents/") + _seg(documentId));
}

// Passes Silence::None, as criticFix, changeTechAudit and generateEstimate do; the other posts
// leave that argument out.
QCoro::Task<Json> WizardApi::criticReview(QString projectId, QString documentId, bool force)
{
    return _postMap(criticPath(projectId) + QStringLiteral("/documents/") + _seg(documentId) + QStringLiteral("/review"),
                    Json{{"force", force}}, Silence::None);
}

// Reason, note and question are sent with whatever action is given, so the body has the same four
// keys each time.
QCoro::Task<Json> WizardApi::criticDecide(QString projectId, QString findingId, QString action, CriticDecision decision)
{
    return _post(criticPath(projectId) + QStringLiteral("/findings/") + _seg(findingId) + QStringLiteral("/decide"),
                 Json{{"action", json::str(action)},
                      {"reason", json::str(decision.reason)},
                      {"note", json::str(decision.note)},
                      {"question", json::str(decision.question)}});
}

// The review is named in the path and the findings in the body; criticFix takes the same pair and
// adds the force flag.
QCoro::Task<Json> WizardApi::criticCheck(QString projectId, QString reviewId, QStringList findings)
{
    return _post(criticPath(projectId) + QStringLiteral("/reviews/") + _seg(reviewId) + QStringLiteral("/check"),
                 Json{{"findings", _strings(findings)}});
}

QCoro::Task<Json> WizardApi::criticFix(QString projectId, QString reviewId, QStringList findings, bool force)
{
    return _post(criticPath(projectId) + QStringLiteral("/reviews/") + _seg(reviewId) + QStringLiteral("/fix"),
                 Json{{"findings", _strings(findings)}, {"force", force}}, Silence::None);
}

// The path already holds the proposal and the verb, so the body is an empty object. The other
// calls that need no data do the same.
QCoro::Task<Json> WizardApi::criticAccept(QString projectId, QString proposalId)
{
    return _post(criticPath(projectId) + QStringLiteral("/proposals/") + _seg(proposalId) + QStringLiteral("/accept"),
                 Json::object());
}

QCoro::Task<Json> WizardApi::criticReject(QString projectId, QString proposalId)
{
    return _post(criticPath(projectId) + QStringLiteral("/proposals/") + _seg(proposalId) + QStringLiteral("/reject"),
                 Json::object());
}

QCoro::Task<QList<Json>> WizardApi::changes(QString projectId)
{
    return _getItems(_project(projectId) + QStringLiteral("/changes"));
}

QCoro::Task<Json> WizardApi::change(QString projectId, QString changeId) { return _getMap(changePath(projectId, changeId)); }

// Posts to the collection itself, since a new change has no id yet for changePath.
QCoro::Task<Json> WizardApi::createChange(QString projectId, QString text)
{
    return _postMap(_project(projectId) + QStringLiteral("/changes"), Json{{"text", json::str(text)}});
}

QCoro::Task<Json> WizardApi::applyChange(QString projectId, QString changeId)
{
    return _post(changePath(projectId, changeId) + QStringLiteral("/apply"), Json::object());
}

QCoro::Task<Json> WizardApi::rejectChange(QString projectId, QString changeId)
{
    return _post(changePath(projectId, changeId) + QStringLiteral("/reject"), Json::object());
}

QCoro::Task<Json> WizardApi::retryChange(QString projectId, QString changeId)
{
    return _post(changePath(projectId, changeId) + QStringLiteral("/retry"), Json::object());
}

QCoro::Task<Json> WizardApi::changeTechAudit(QString projectId, QString changeId)
{
    return _post(changePath(projectId, changeId) + QStringLiteral("/audit"), Json::object(), Silence::None);
}

// The decisions go into the body as they come, so the caller must build them in the form the
// endpoint expects. The note is an empty string on each call.
QCoro::Task<Json> WizardApi::decideChangeAudit(QString projectId, QString changeId, Json decisions)
{
    return _post(changePath(projectId, changeId) + QStringLiteral("/audit/decide"),
                 Json{{"decisions", decisions}, {"note", ""}});
}

QCoro::Task<Json> WizardApi::reviewConclusion(QString projectId)
{
    return _getMap(_project(projectId) + QStringLiteral("/review-conclusion"));
}

// Same path as reviewConclusion: the GET there reads, the POST here starts.
QCoro::Task<Json> WizardApi::startConclusion(QString projectId)
{
    return _post(_project(projectId) + QStringLiteral("/review-conclusion"), Json::object());
}

// Awaits the reply because the caller gets just the objects under "applied". The strings are taken
// by value, so the coroutine keeps its own copies across the wait.
QCoro::Task<QList<Json>> WizardApi::applyConclusion(QString projectId, QString conclusionId, bool force)
{
    const Json body{{"force", force}};
    auto pending = _post(conclusionPath(projectId, conclusionId) + QStringLiteral("/apply"), body);
    const Json reply = co_await std::move(pending);
    co_return _objectsAt(reply, "applied");
}

// Reduces the reply to its "document_id" text, so other fields of it do not reach the caller.
QCoro::Task<QString> WizardApi::finishConclusion(QString projectId, QString conclusionId, QString note)
{
    const Json body{{"note", json::str(note)}};
    auto pending = _post(conclusionPath(projectId, conclusionId) + QStringLiteral("/finish"), body);
    const Json reply = co_await std::move(pending);
    co_return json::text(reply, "document_id");
}

QCoro::Task<Json> WizardApi::decideRequirement(QString projectId, QString requirementId, QString decision, QString note)
{
    return _post(_project(projectId) + QStringLiteral("/requirements/") + _seg(requirementId) +
                     QStringLiteral("/decision"),
                 Json{{"decision", json::str(decision)}, {"note", json::str(note)}});
}

// The limit is fixed in the path, so a caller cannot ask for more than 10 reviews.
QCoro::Task<QList<Json>> WizardApi::reviews(QString projectId)
{
    return _getItems(_project(projectId) + QStringLiteral("/reviews?limit=10"));
}

// The part goes into the query as a decimal number: 2 gives "?part=2".
QCoro::Task<Json> WizardApi::fullReviewTask(QString projectId, int part)
{
    auto pending = _getMap(_project(projectId) + QStringLiteral("/reviews/full/task?part=") + QString::number(part));
    Json task = co_await std::move(pending);
    // Must stay before the return: an exception from this check keeps a task with a refused output
    // path from the caller.
    _insideFolder(json::text(task, "output_path"));
    co_return task;
}

// The review is the whole body, without a wrapping key, unlike the rows of saveEstimate.
QCoro::Task<Json> WizardApi::submitFullReview(QString projectId, Json review)
{
    return _postMap(_project(projectId) + QStringLiteral("/reviews/full"), review);
}

// A snapshot that is not an object (a reply that is not JSON) fails, so the one shown stays.
QCoro::Task<Json> WizardApi::wizard(QString projectId) { return _getObject(_project(projectId) + QStringLiteral("/wizard")); }

// Reads through _getOnce, unlike the other GET calls here, and therefore converts the reply with
// _asMap itself.
QCoro::Task<Json> WizardApi::gates(QString projectId)
{
    auto pending = _getOnce(_project(projectId) + QStringLiteral("/gates"));
    const Json reply = co_await std::move(pending);
    co_return _asMap(reply);
}

// The flag says that the gates are off, not that they are on: setGatesOff(id, true) posts "on":
// true to "/gates-off".
QCoro::Task<Json> WizardApi::setGatesOff(QString projectId, bool on)
{
    return _post(_project(projectId) + QStringLiteral("/gates-off"), Json{{"on", on}});
}

QCoro::Task<Json> WizardApi::estimate(QString projectId)
{
    return _getMap(_project(projectId) + QStringLiteral("/estimate"));
}

QCoro::Task<Json> WizardApi::generateEstimate(QString projectId)
{
    return _post(_project(projectId) + QStringLiteral("/estimate/generate"), Json::object(), Silence::None);
}

// Rows and rate travel in one body, so a caller that changes only the rate still has to pass the
// rows.
QCoro::Task<Json> WizardApi::saveEstimate(QString projectId, QString estimateId, double rate, Json rows)
{
    return _putMap(estimatePath(projectId, estimateId), Json{{"rows", rows}, {"rate", rate}});
}

// The action becomes the last path segment: "approve" on the estimate "e1" ends in
// "/estimate/e1/approve". An empty action would leave a path that ends in a slash.
QCoro::Task<Json> WizardApi::estimateAction(QString projectId, QString estimateId, QString action)
{
    return _post(estimatePath(projectId, estimateId) + QLatin1Char('/') + _seg(action), Json::object());
}

// Reads one task by its id, while fullReviewTask above gets its task from the review endpoint.
QCoro::Task<Json> WizardApi::task(QString projectId, QString taskId)
{
    return _getMap(_project(projectId) + QStringLiteral("/tasks/") + _seg(taskId));
}

QCoro::Task<Json> WizardApi::epics(QString projectId) { return _getMap(_project(projectId) + QStringLiteral("/epics")); }
