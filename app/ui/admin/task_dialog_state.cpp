/*
 * Reads one task through TrelkApi for its card, keeps either the reply or a failure text, and then
 * notifies its listeners. The static helpers turn single JSON entries into ready lines of text.
 */
#include "ui/admin/task_dialog_state.h"

#include "core/app_error.h"
#include "services/platform_client/trelk_api.h"
#include "ui/admin/tasks_screen_state.h"

#include <QPointer>

TaskDialogState::TaskDialogState(QString projectId, QString taskId, QObject *parent)
    : Notifier(parent), _projectId(std::move(projectId)), _taskId(std::move(taskId))
{
}

QCoro::Task<void> TaskDialogState::load()
{
    // The object can be deleted while the request waits, so after the wait members are touched
    // only once this pointer and _disposed have been checked.
    const QPointer<TaskDialogState> self(this);
    try {
        auto reading = TrelkApi::task(_projectId, _taskId);
        const Json reply = co_await std::move(reading);
        if (!self || _disposed)
            co_return;
        _data = reply.is_object() ? reply : Json::object();
    } catch (...) {
        const QString text = failureText();
        if (!self || _disposed)
            co_return;
        _error = text;
    }
    notifyChanged();
}

QString TaskDialogState::acceptanceLine(const Json &criterion)
{
    // The first key with text wins: an entry holding only a title and an id shows its title.
    for (const char *key : {"criterion", "statement", "title", "id"}) {
        const QString text = json::asText(json::field(criterion, key));
        if (!text.isEmpty())
            return QStringLiteral("✓ ") + text;
    }
    return QStringLiteral("✓ ");
}

QString TaskDialogState::prerequisiteLine(const Json &task)
{
    return json::asText(json::field(task, "id")) + QLatin1Char(' ') + json::asText(json::field(task, "title")) + QStringLiteral(" · ")
         + TasksScreenState::statusLabel(json::asText(json::field(task, "status")));
}
