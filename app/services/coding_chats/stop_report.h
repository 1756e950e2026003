#pragma once

#include "services/agents/auto_stop.h"

#include <QPointer>

class CodingService;

// The stop card's view of a coding service: the report of the epic continuous development stopped
// on, and the card's actions. A service that is gone answers with nothing and does nothing.
class CodingStopControls : public AutoStopControls {
public:
    explicit CodingStopControls(CodingService *service);

    Notifier *changes() override;
    std::optional<StopReport> stopReport() const override;
    bool turnRunning() const override;
    QList<Json> openQuestions() const override;
    bool hasChatFor(const QString &epicId) const override;

    void dismissAutoNote() override;
    void retryStopped() override;
    void skipStopped() override;
    void openChatFor(const QString &epicId) override;
    void answered(QString questionId) override;
    QCoro::Task<void> loadDecided() override;
    QCoro::Task<void> loadFlow() override;

private:
    QPointer<CodingService> _service;
};
