#pragma once

#include "services/coding_chats/coding_service_auto_waits.h"
#include "core/json.h"
#include "services/agents/auto_stop.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class CodingService;

// Continuous development of one coding service: one epic command after another over the flow's
// epics, the preparation run when answers wait to be written into the documents, the full review
// once every epic is accepted, and the stop with its report. Part of `CodingService`.
class CodingAuto {
public:
    explicit CodingAuto(CodingService &service) : _service(service) {}

    static constexpr std::chrono::seconds autoStepDelay{2};
    static constexpr std::chrono::seconds autoPollEvery{4};
    static constexpr std::chrono::seconds conclusionWaitLimit{600};
    static constexpr std::chrono::seconds prepWaitLimit{3600};
    static constexpr int reviewLimit = 5;
    static constexpr int roundLimit = 3;

    QCoro::Task<void> startAuto(bool keepSkipped = false, bool allowAll = false);
    void stopAuto();
    void skipStopped();
    void retryStopped();
    void dismissAutoNote();
    QCoro::Task<void> loadDecided();
    // A platform question the user answered in the questions dialog.
    QSet<QString> answered(const QString &questionId);

    bool autoMode() const { return _autoMode; }
    const QString &autoLine() const { return _autoLine; }
    bool autoAttention() const { return _autoAttention; }
    bool autoFinished() const { return _autoFinished; }
    bool autoAllowsAll() const { return _autoMode && _autoAllowAll; }
    const std::optional<StopReport> &stopReport() const { return _stopReport; }
    const QSet<QString> &skippedEpics() const { return _skippedEpics; }
    const std::optional<QDateTime> &autoStartedAt() const { return _autoStartedAt; }
    const QSet<QString> &answeredIds() const { return _answeredIds; }

    // What the other parts of the service ask of the run.
    struct AutoStop {
        bool attention = false;
        bool finished = false;
        bool notify = true;
    };
    void _autoStop(const QString &reason, AutoStop how);
    void _autoStop(const QString &reason) { _autoStop(reason, AutoStop{}); }
    void _autoNext();
    bool _autoAlive(int run) const { return _autoMode && _autoRun == run; }
    // Goes on by itself once one of the questions it waited for is answered.
    void _maybeResume();
    // Counts a review of the epic that ended without a verdict; gives the count so far.
    int countNoVerdict(const QString &epicId) { return ++_noVerdict[epicId]; }

private:
    QCoro::Task<void> _autoStep();
    // No epic is left to command: the skipped ones, the others' components, the questions, the
    // preparation run or the audit decide how the run goes on.
    QCoro::Task<void> _autoWithoutEpic(QList<Json> all, int run);
    std::optional<Json> _autoEpic() const;
    QCoro::Task<void> _autoDocs(int pending, int run);
    QCoro::Task<std::optional<Json>> _waitPrep(int run);
    // Asks `fetch` every `autoPollEvery` until `take` finds the answer in its reply, the run ends or
    // `limit` passes; a failed ask is logged as `what` and made again.
    template<typename Fetch, typename Take>
    QCoro::Task<std::optional<Json>> _pollAuto(int run, std::chrono::seconds limit, const char *what, Fetch fetch, Take take);
    QCoro::Task<void> _autoAudit(int run);
    QCoro::Task<std::optional<Json>> _waitConclusion(QString conclusionId, int run);
    void _waitForAnswers();
    void _postQuestionsStop(const std::optional<Json> &epic, const QString &text);
    void _report(const Json &epic, const QString &reason);

    CodingService &_service;
    bool _autoMode = false;
    QString _autoLine;
    bool _autoAttention = false;
    bool _autoFinished = false;
    bool _autoAllowAll = false;
    std::optional<StopReport> _stopReport;
    QSet<QString> _skippedEpics;
    std::optional<QDateTime> _autoStartedAt;
    QMap<QString, int> _doneSeen;
    QMap<QString, int> _idleTurns;
    QMap<QString, int> _noVerdict;
    QMap<QString, int> _reviewCount;
    std::function<void()> _autoTimer; // cancels the pending next step
    bool _docsTried = false;
    // Every start and stop begins a new run: work of an ended run sees it and ends quietly.
    int _autoRun = 0;
    int _steppingRun = 0;
    AutoWaits _autoWaits;
    QSet<QString> _answeredIds;
};
