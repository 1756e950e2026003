#pragma once

#include "core/json.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

class Poller;
class WizardScreenState;

// The preparation block's part of the wizard: the last preparation run and its open questions as last
// loaded, the poll while the run goes on, its progress as the platform reports it, the start and the
// answers to the questions.
class WizardPrep {
public:
    explicit WizardPrep(WizardScreenState &state);

    const std::optional<Json> &prepRun() const { return _prepRun; }
    const QList<Json> &prepQuestions() const { return _prepQuestions; }
    // Set by the wizard's loads and its memory.
    void _setRun(std::optional<Json> run) { _prepRun = std::move(run); }
    void _setQuestions(QList<Json> questions) { _prepQuestions = std::move(questions); }
    bool running() const;

    bool prepPolling() const;
    // Polls while the run goes on; stops once it ended or the tab did.
    void _watchPrep();
    void onPrepProgress(const Json &event);

    static QString _runLine(const Json &run);
    QCoro::Task<void> _startPrep();
    QCoro::Task<void> _answerPrep(QString questionId, QString option, QString answer);

private:
    QCoro::Task<void> prepTick();

    WizardScreenState &_state;
    std::optional<Json> _prepRun;
    QList<Json> _prepQuestions;
    Poller *_prepTimer;
    bool _prepTicking = false;
};
