/*
 * Keeps a record for each subagent launched from the main conversation and updates it from the
 * session's later events. feed() creates records from assistant messages and settles them from
 * tool results and task notifications, which it hands to _notification(). Both find the record by
 * the id of the launching tool call, and a notification may fall back on the subagent's own id.
 * The done and limited flags then decide what interrupted() returns, and subagentResumeNote()
 * turns the stored form of that list into text for the agent.
 */
#include "services/agents/subagent_tracker.h"

#include "core/json.h"
#include "services/agents/agent_limit_time.h"

#include <QRegularExpression>

namespace {

const QRegularExpression &agentIdPattern()
{
    // The id ends at the first character outside the set: "agentId: a1b-2 (internal)" gives
    // "a1b-2".
    static const QRegularExpression pattern(QStringLiteral("agentId:\\s*([A-Za-z0-9_-]+)"));
    return pattern;
}

QString firstGroup(const QString &text, const QRegularExpression &pattern)
{
    const QRegularExpressionMatch match = pattern.match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString describe(const Json &input)
{
    QString description = json::text(input, "description").trimmed();
    // The type of the subagent stands in for a missing description; when both are empty, the
    // resume note writes its own placeholder.
    if (description.isEmpty())
        description = json::text(input, "subagent_type").trimmed();
    return description;
}

// A tool result's text: its content when that is a text, else the texts of its content list.
QString resultText(const Json &element)
{
    const Json *content = json::field(element, "content");
    if (!content)
        return {};
    if (content->is_string())
        return json::toQString(*content);
    if (!content->is_array())
        return {};
    QStringList parts;
    // Parts without a text field, such as images, are passed over, so they leave no blank lines.
    for (const Json &part : *content)
        if (const Json *text = json::field(part, "text"))
            parts << json::textForm(*text);
    return parts.join(QLatin1Char('\n'));
}

} // namespace

Subagent *SubagentTracker::_find(const QString &toolUseId)
{
    // The pointer leads into the vector and goes stale when a launch is added, so it must not be
    // kept beyond the element being handled.
    for (auto &[id, subagent] : _tracked)
        if (id == toolUseId)
            return &subagent;
    return nullptr;
}

void SubagentTracker::feed(const Json &event)
{
    if (!event.is_object())
        return;
    const QString type = json::text(event, "type");
    const QString parent = json::text(event, "parent_tool_use_id");
    const Json *message = json::field(event, "message");
    const Json *content = message ? json::field(*message, "content") : nullptr;
    if (!content)
        return;

    if (type == QLatin1String("assistant") && content->is_array()) {
        for (const Json &element : *content) {
            if (!element.is_object())
                continue;
            const QString kind = json::text(element, "type");
            // No parent means that the main agent speaks, and only its launches are recorded.
            // Messages with a parent come from inside a subagent: launches there are ignored and
            // only their text is searched for a limit.
            if (parent.isEmpty()) {
                const QString name = json::text(element, "name");
                const QString id = json::text(element, "id");
                if (kind != QLatin1String("tool_use") || id.isEmpty()
                    || (name != QLatin1String("Agent") && name != QLatin1String("Task")))
                    continue;
                Subagent fresh{describe(json::object(element, "input")), {}, false, false};
                // A launch id seen again starts over with cleared flags and no agentId but keeps
                // its place in the order.
                if (Subagent *known = _find(id))
                    *known = fresh;
                else
                    _tracked.emplace_back(id, fresh);
            } else if (Subagent *subagent = _find(parent);
                       subagent && kind == QLatin1String("text") && looksLikeSessionLimit(json::text(element, "text"))) {
                subagent->limited = true;
            }
        }
        return;
    }
    if (type != QLatin1String("user"))
        return;
    // A user message carries its content either as one plain text or as a list of elements; a task
    // notification can arrive in both forms.
    if (content->is_string()) {
        _notification(json::toQString(*content));
        return;
    }
    if (!content->is_array())
        return;
    for (const Json &element : *content) {
        if (!element.is_object())
            continue;
        const QString kind = json::text(element, "type");
        if (kind == QLatin1String("text")) {
            _notification(json::text(element, "text"));
            continue;
        }
        if (kind != QLatin1String("tool_result"))
            continue;
        // Results of ordinary tools end here, because only launch ids are tracked.
        Subagent *subagent = _find(json::text(element, "tool_use_id"));
        if (!subagent)
            continue;
        const QString text = resultText(element);
        // Read before the outcome is judged, so that a background launch or a limited subagent
        // still gets the id needed to resume it.
        if (const QString id = firstGroup(text, agentIdPattern()); !id.isEmpty())
            subagent->agentId = id;
        // Tested before success: a limit message can come as a normal result, and done would then
        // be set for work that was cut off.
        if (looksLikeSessionLimit(text)) {
            subagent->limited = true;
            continue;
        }
        // A background launch keeps working; its outcome comes later as a task notification.
        if (text.contains(QLatin1String("launched successfully")) || text.contains(QLatin1String("isAsync")))
            continue;
        // A failed result leaves the record open, so the subagent is listed as interrupted.
        if (!json::boolean(element, "is_error"))
            subagent->done = true;
    }
}

void SubagentTracker::_notification(const QString &text)
{
    if (!text.contains(QLatin1String("<task-notification>")))
        return;
    static const QRegularExpression toolUse(QStringLiteral("<tool-use-id>\\s*([A-Za-z0-9_-]+)\\s*</tool-use-id>"));
    static const QRegularExpression task(QStringLiteral("<task-id>\\s*([A-Za-z0-9_-]+)\\s*</task-id>"));
    static const QRegularExpression status(QStringLiteral("<status>\\s*([a-z_]+)\\s*</status>"));
    const QString toolUseId = firstGroup(text, toolUse);
    const QString taskId = firstGroup(text, task);

    Subagent *subagent = toolUseId.isEmpty() ? nullptr : _find(toolUseId);
    // Searched from the newest launch back, so if two records carry the same agentId, the later
    // launch gets the outcome.
    if (!subagent && !taskId.isEmpty())
        for (auto it = _tracked.rbegin(); it != _tracked.rend() && !subagent; ++it)
            if (it->second.agentId == taskId)
                subagent = &it->second;
    if (!subagent)
        return;
    // Kept for later notifications that name only the task, and for the resume note. An id already
    // known is not overwritten.
    if (!taskId.isEmpty() && subagent->agentId.isEmpty())
        subagent->agentId = taskId;
    // Returns before the status is read, so "completed" beside a limit message does not mark the
    // subagent done.
    if (looksLikeSessionLimit(text)) {
        subagent->limited = true;
        return;
    }
    const QString state = firstGroup(text, status);
    // "killed" counts as an end, so a stopped subagent is not resumed. Any other status, or none,
    // leaves the record as it was.
    if (state == QLatin1String("completed") || state == QLatin1String("killed"))
        subagent->done = true;
}

QList<Subagent> SubagentTracker::interrupted() const
{
    QList<Subagent> out;
    // A limit outweighs done: nothing clears the flag except a new launch under the same id, so a
    // subagent that hit a limit and completed afterwards is still listed.
    for (const auto &entry : _tracked)
        if (!entry.second.done || entry.second.limited)
            out << entry.second;
    return out;
}

QList<QMap<QString, QString>> SubagentTracker::interruptedForJob() const
{
    QList<QMap<QString, QString>> out;
    for (const Subagent &subagent : interrupted())
        out << QMap<QString, QString>{{QStringLiteral("description"), subagent.description},
                                      {QStringLiteral("agentId"), subagent.agentId}};
    return out;
}

QString subagentResumeNote(const QList<QMap<QString, QString>> &subagents)
{
    // Without this return an empty list would still produce the opening sentence.
    if (subagents.isEmpty())
        return {};
    const auto label = [](const QMap<QString, QString> &entry) {
        const QString description = entry.value(QStringLiteral("description")).trimmed();
        return description.isEmpty() ? QStringLiteral("без названия") : description;
    };
    QStringList withId;
    QStringList withoutId;
    // The split follows what the agent can do: with an id it can continue the old conversation,
    // without one it has to launch again and pass on the progress. A description "tests" with id
    // "a1" becomes "- «tests» — agentId: a1".
    for (const auto &entry : subagents) {
        const QString id = entry.value(QStringLiteral("agentId"));
        if (id.isEmpty())
            withoutId << QStringLiteral("- «") + label(entry) + QStringLiteral("»");
        else
            withId << QStringLiteral("- «") + label(entry) + QStringLiteral("» — agentId: ") + id;
    }
    QStringList lines{QStringLiteral("Лимит сессии прервал и запущенных тобой субагентов. Продолжи каждого с того места, "
                                     "где он остановился, а не запускай задачу заново.")};
    if (!withId.isEmpty())
        lines << QStringLiteral("Этих продолжи через SendMessage на их agentId — так у них сохранится весь контекст:")
              << withId;
    if (!withoutId.isEmpty())
        lines << QStringLiteral("Эти не успели вернуть agentId — запусти их снова, передав, что уже сделано, чтобы они "
                                "продолжили, а не начали с нуля:")
              << withoutId;
    return lines.join(QLatin1Char('\n'));
}
