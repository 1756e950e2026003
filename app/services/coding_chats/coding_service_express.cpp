/*
 * Builds a journal row for an express action from the service's project, lane and version, then
 * passes it to a hook. When a checkpoint hook is installed, a detached coroutine fills in the
 * checkpoint before the row is reported.
 */
#include "services/coding_chats/coding_service.h"

#include "core/detached.h"

namespace {

// The row goes to the journal once its checkpoint is read.
QCoro::Task<void> reportWithCheckpoint(ExpressActionReport report, QString lane)
{
    auto checking = CodingService::hooks().retryCheckpoint(report.project.id, lane);
    report.checkpoint = co_await std::move(checking);
    CodingService::hooks().reportExpressAction(report);
}

} // namespace

QString CodingService::actionSource() const
{
    // For a lane named "x" this gives "agent/x".
    return QStringLiteral("agent/") + laneName();
}

void CodingService::reportExpressAction(const QString &title, const QString &command, const QString &detail)
{
    ExpressActionReport report;
    report.project = _project;
    report.source = actionSource();
    report.command = command;
    report.detail = detail;
    report.title = title;
    report.version = hooks().expressVersion(_project.id);
    // The coroutine gets the report and lane by value and never touches the service, so it can
    // finish after the service is gone.
    if (hooks().retryCheckpoint.installed())
        runDetached(reportWithCheckpoint(std::move(report), _lane), "express action report");
    else
        hooks().reportExpressAction(report);
}
