#include "ui/infra/job_console_state.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "services/platform_client/http_client.h"
#include "services/platform_client/trelk_api.h"

#include <QPointer>

#include <algorithm>

namespace {

// Holds the stream; leaving it drops the request.
QCoro::Task<void> readLog(QPointer<JobConsoleState> console, std::shared_ptr<StreamStop> stop, QString projectId, QString runId,
                          std::function<void(QPointer<JobConsoleState>, const QString &)> append,
                          std::function<void(QPointer<JobConsoleState>, const QString &)> end)
{
    QString failure;
    try {
        QCoro::AsyncGenerator<QString> log = TrelkApi::jobLogs(projectId, runId, stop);
        auto it = co_await log.begin();
        while (it != log.end()) {
            if (stop->stopped() || !console)
                co_return;
            append(console, *it);
            co_await ++it;
        }
    } catch (...) {
        failure = failureText();
    }
    if (!stop->stopped() && console)
        end(console, failure);
}

} // namespace

JobConsoleState::JobConsoleState(QString projectId, Json run, QObject *parent)
    : QObject(parent), _projectId(std::move(projectId)), _run(std::move(run))
{
}

JobConsoleState::~JobConsoleState() { dispose(); }

void JobConsoleState::start()
{
    if (_stop)
        return;
    _stop = std::make_shared<StreamStop>();
    const auto append = [](QPointer<JobConsoleState> console, const QString &text) { console->_append(text); };
    const auto end = [](QPointer<JobConsoleState> console, const QString &error) { console->_end(error); };
    runDetached(readLog(this, _stop, _projectId, json::scalarText(_run, "id"), append, end), "job console stream");
}

void JobConsoleState::dispose()
{
    if (_stop)
        _stop->stop();
}

QString JobConsoleState::takePending(qsizetype most)
{
    qsizetype end = std::min(_out.size(), _shown + most);
    // A batch never ends between the two halves of a surrogate pair.
    if (end < _out.size() && end > _shown && _out.at(end - 1).isHighSurrogate())
        --end;
    const QString piece = _out.mid(_shown, end - _shown);
    _shown += piece.size();
    return piece;
}

void JobConsoleState::_append(const QString &text)
{
    _out += text;
    Q_EMIT changed();
}

void JobConsoleState::_end(const QString &error)
{
    if (!error.isEmpty())
        _out += QLatin1Char('\n') + error + QLatin1Char('\n');
    _ended = true;
    Q_EMIT changed();
}
