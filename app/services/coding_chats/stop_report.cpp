/*
 * Passes the stop card's questions and actions on to the coding service's continuous development,
 * flow and chats. The service is held only by a guarded pointer, so the card may outlive it, and
 * each method tests the pointer before use.
 */
#include "services/coding_chats/stop_report.h"

#include "core/detached.h"
#include "services/coding_chats/coding_service.h"

CodingStopControls::CodingStopControls(CodingService *service) : _service(service) {}

// Null once the service is gone, so a caller must check before subscribing.
Notifier *CodingStopControls::changes()
{
    return _service.data();
}

std::optional<StopReport> CodingStopControls::stopReport() const
{
    return _service ? _service->autoDev().stopReport() : std::nullopt;
}

bool CodingStopControls::turnRunning() const
{
    return _service && _service->chatSession().busy();
}

QList<Json> CodingStopControls::openQuestions() const
{
    return _service ? _service->codingFlow().openQuestions() : QList<Json>();
}

bool CodingStopControls::hasChatFor(const QString &epicId) const
{
    return _service && _service->codingFlow().chatFor(epicId);
}

void CodingStopControls::dismissAutoNote()
{
    if (_service)
        _service->autoDev().dismissAutoNote();
}

void CodingStopControls::retryStopped()
{
    if (_service)
        _service->autoDev().retryStopped();
}

void CodingStopControls::skipStopped()
{
    if (_service)
        _service->autoDev().skipStopped();
}

void CodingStopControls::openChatFor(const QString &epicId)
{
    if (!_service)
        return;
    // An epic without a chat is ignored. The switch runs detached, so this returns without waiting
    // for it to finish.
    if (const ChatPtr chat = _service->codingFlow().chatFor(epicId))
        runDetached(_service->switchTo(chat->id), "stopped epic's chat");
}

void CodingStopControls::answered(QString questionId)
{
    if (_service)
        _service->autoDev().answered(questionId);
}

QCoro::Task<void> CodingStopControls::loadDecided()
{
    // The copy guards but does not keep the service alive. Nothing touches the service after the
    // await, so no second check is needed; with no service the task simply completes.
    if (QPointer<CodingService> service = _service) {
        auto loading = service->autoDev().loadDecided();
        co_await std::move(loading);
    }
}

QCoro::Task<void> CodingStopControls::loadFlow()
{
    if (QPointer<CodingService> service = _service) {
        auto loading = service->codingFlow().loadFlow();
        co_await std::move(loading);
    }
}
