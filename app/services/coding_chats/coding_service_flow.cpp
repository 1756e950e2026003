/*
 * Loads a project's development plan with its merge branch, open questions and document-impact
 * tasks, and answers questions about the plan's epics. loadFlow stores the replies in members one
 * after another, and the const methods read the plan from there without any request of their own.
 * They check the JSON shape first, so an unloaded plan or an odd reply gives empty results.
 * phaseOf joins the plan with the epic's chat, its progress file, the running session and any
 * review to settle on one phase.
 */
#include "services/coding_chats/coding_service.h"

#include "core/detached.h"
#include "services/coding_chats/work_folder_paths.h"
#include "services/platform_client/api_error.h"
#include "services/platform_client/trelk_api.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace {

QString textOf(const Json &value)
{
    // Integers are turned into text so that ids compare equal whichever way they are sent: 42 and
    // "42" both give "42". Fractions, booleans, null and containers give an empty string.
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_number_integer())
        return QString::number(value.get<qint64>());
    return {};
}

QString textField(const Json &record, const char *key)
{
    return record.is_object() && record.contains(key) ? textOf(record[key]) : QString();
}

bool trueField(const Json &record, const char *key)
{
    return record.is_object() && record.contains(key) && record[key].is_boolean() && record[key].get<bool>();
}

// A count from the plan; a missing or odd value counts as none.
int countField(const Json &record, const char *key)
{
    const double value = json::number(record, key);
    // The bounds keep the cast to int within range, and the fraction is dropped: 12.7 gives 12,
    // while 0.5, -3 and 2e9 give 0.
    return value >= 1 && value < 1e9 ? int(value) : 0;
}

} // namespace

QCoro::Task<void> CodingService::loadFlow()
{
    // The service can be destroyed during any co_await below, so self is tested after each one
    // before a member is touched.
    const QPointer<CodingService> self(this);
    const QString id = _project.id;
    notifyListeners();
    try {
        auto fetching = TrelkApi::codingFlow(id);
        Json reply = co_await std::move(fetching);
        if (!self)
            co_return;
        _flow = reply.is_object() ? std::move(reply) : Json::object();
        _flowError.clear();
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        // A failed load keeps the previous plan and only sets the error text, so the plan methods
        // go on answering from the older data.
        _flowError = QString::fromUtf8(error.what());
    }
    // This request and the two after it each have their own try block: a failure is logged, the
    // member keeps its former value and the next request still runs.
    try {
        auto fetching = TrelkApi::mergeInfo(id);
        const Json reply = co_await std::move(fetching);
        if (!self)
            co_return;
        _myBranch = textField(reply, "my_branch");
    } catch (...) {
        logSwallowed("merge info for the flow");
    }
    if (!self)
        co_return;
    try {
        auto fetching = TrelkApi::prepQuestions(id);
        const QList<Json> questions = co_await std::move(fetching);
        if (!self)
            co_return;
        // The filter reads the stalled entries of _flow, so the plan has to be loaded before the
        // questions.
        _openQuestions = holdingQuestions(questions, _flow);
    } catch (...) {
        logSwallowed("open questions for the flow");
    }
    if (!self)
        co_return;
    try {
        auto fetching = TrelkApi::docsImpact(id);
        const Json reply = co_await std::move(fetching);
        if (!self)
            co_return;
        QList<Json> tasks;
        if (reply.is_object() && reply.contains("tasks") && reply["tasks"].is_array())
            for (const Json &task : reply["tasks"])
                if (task.is_object())
                    tasks << task;
        _impactTasks = std::move(tasks);
    } catch (...) {
        logSwallowed("docs impact for the flow");
    }
    if (!self)
        co_return;
    notifyListeners();
    _maybeResume();
}

QList<Json> CodingService::holdingQuestions(const QList<Json> &questions, const std::optional<Json> &flow)
{
    // Ids of the questions that stalled entries name as their cause. Without a plan the set stays
    // empty and only a question's own fields decide.
    QSet<QString> heldUp;
    if (flow && flow->is_object() && flow->contains("stalled") && (*flow)["stalled"].is_array())
        for (const Json &stalled : (*flow)["stalled"])
            if (trueField(stalled, "question"))
                heldUp.insert(textField(stalled, "question_id"));
    QList<Json> holding;
    for (const Json &question : questions) {
        if (!question.is_object() || textField(question, "state") != QStringLiteral("open"))
            continue;
        // A duplicate is left out even when it is critical.
        if (question.contains("duplicate_of") && !question["duplicate_of"].is_null())
            continue;
        // An open question holds work up when it is critical, comes from the development agent or
        // a review, or is named by a stalled entry.
        const QString origin = textField(question, "origin");
        if (trueField(question, "critical") || origin == QStringLiteral("dev_agent") || origin == QStringLiteral("review")
            || heldUp.contains(textField(question, "id")))
            holding << question;
    }
    return holding;
}

QCoro::Task<void> CodingService::refreshFlow(QString projectId)
{
    QPointer<CodingService> main = find(projectId);
    // A refresh only renews a plan that was loaded before; it never does the first load.
    if (!main || !main->_flow)
        co_return;
    auto loading = main->loadFlow();
    co_await std::move(loading);
}

bool CodingService::writingFor(const QString &projectId)
{
    const CodingService *main = find(projectId);
    // A service still preparing its task counts as writing too, before it becomes busy.
    return main && (main->_busy || !main->_prepStatus.isEmpty());
}

QList<Json> CodingService::epics() const
{
    QList<Json> found;
    if (_flow && _flow->is_object() && _flow->contains("epics") && (*_flow)["epics"].is_array())
        for (const Json &epic : (*_flow)["epics"])
            if (epic.is_object())
                found << epic;
    return found;
}

std::optional<Json> CodingService::currentEpic() const
{
    const QString current = _flow ? textField(*_flow, "current") : QString();
    if (current.isEmpty())
        return std::nullopt;
    for (const Json &epic : epics())
        if (textField(epic, "id") == current)
            return epic;
    return std::nullopt;
}

QStringList CodingService::myComponents() const
{
    QStringList components;
    // A component that is not a string is kept as its JSON text, so the number 7 becomes "7".
    if (_flow && _flow->is_object() && _flow->contains("my_components") && (*_flow)["my_components"].is_array())
        for (const Json &component : (*_flow)["my_components"])
            components << (component.is_string() ? textOf(component) : QString::fromStdString(component.dump()));
    return components;
}

bool CodingService::isMine(const Json &epic) const
{
    const QStringList mine = myComponents();
    const QString component = textField(epic, "component");
    // No components of one's own, or an epic without a component, means no division of work, and
    // the epic counts as mine.
    return mine.isEmpty() || component.isEmpty() || mine.contains(component);
}

ChatPtr CodingService::chatFor(const QString &epicId) const
{
    for (const ChatPtr &chat : _store.chats())
        if (chat->epic == epicId && chat->kind == QStringLiteral("dev"))
            return chat;
    return nullptr;
}

QString CodingService::epicFile(const Json &epic) const
{
    const QString folder = workDir();
    const QString path = textField(epic, "path");
    if (folder.isEmpty() || path.isEmpty())
        return {};
    // The platform names the file; a path that leads out of the folder is none.
    try {
        return WorkFolderPaths::inside(folder, path);
    } catch (const ApiError &) {
        return {};
    }
}

EpicProgress CodingService::progressOf(const Json &epic) const
{
    const QString file = epicFile(epic);
    if (file.isEmpty())
        return {};
    const QFileInfo info(file);
    std::optional<QDateTime> modified;
    if (info.isFile())
        modified = info.lastModified();
    // A cached result holds as long as the file's modification time is unchanged. A missing file
    // is cached without a time, so once the file appears the times differ and it is read.
    if (const auto cached = _progressCache.constFind(file); cached != _progressCache.cend() && cached->first == modified)
        return cached->second;
    const EpicProgress progress = modified ? EpicProgress::readFile(file) : EpicProgress{};
    _progressCache.insert(file, {modified, progress});
    return progress;
}

EpicPhase CodingService::phaseOf(const Json &epic) const
{
    const QString id = textField(epic, "id");
    const ChatPtr chat = chatFor(id);
    const EpicProgress progress = progressOf(epic);
    // The plan and the file may each lag behind the other, so the larger count wins: 3 in the plan
    // and 5 in the file give 5.
    const int done = std::max(countField(epic, "tasks_done"), progress.done());
    // A file without a status of its own gave nothing to go by: the plan's total counts.
    const int total = progress.status.isEmpty() ? countField(epic, "tasks_total") : progress.total();
    const QString status = furtherStatus(progress.status, textField(epic, "status"));
    // An epic with a total of zero is never taken as finished, although 0 of 0 would otherwise
    // pass.
    const bool allDone = total >= 1 && done >= total;
    const bool working = _busy && _sessionChat && _sessionChat->epic == id && _sessionChat->kind == QStringLiteral("dev");
    // A review still under way takes precedence; the epic of the last verdict matters only when
    // none is pending.
    const QString reviewed = _pendingReview ? _pendingReview->epicId : _verdictEpic;
    const bool reviewing = !reviewed.isEmpty() && reviewed == id;
    const Json *review = json::field(epic, "review");
    const std::optional<Json> record = review && review->is_object() ? std::optional<Json>(*review) : std::nullopt;
    return epicPhase(allDone, chat != nullptr, record, reviewing, chat ? chat->reworkFor : QString(), status, working);
}
