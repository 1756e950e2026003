#pragma once

#include "core/notifier.h"
#include "models.h"

#include <QColor>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QTimer;
class YulviInterviewCall;

// The section "Интерактивное интервью": the project's interview as last loaded and what the one voice
// call shows of itself for this project. The call outlives the section.
class YulviInterviewState : public Notifier {
    Q_OBJECT
public:
    YulviInterviewState(Project project, YulviInterviewCall &call, QObject *parent = nullptr);

    const Project &project() const { return _project; }
    YulviInterviewCall &call() const { return _call; }
    const std::optional<InterviewState> &interview() const { return _interview; }
    QString loadError() const { return _loadError; }

    // The call belongs to this project, and is starting, live or ending.
    bool mine() const;
    bool inCall() const;
    bool otherProjectLive() const;
    // The status chip: its label and the colour of its dot.
    QString statusLabel() const;
    QColor statusDot() const;
    // "mm:ss" since the call went live, minutes not wrapped at an hour; empty before.
    QString elapsed() const;
    // The questions the finish dialog counts as left: the remaining ones and the current one.
    int leftAtFinish() const;
    QString finishText() const;
    // The interview's questions still open or asked.
    QList<Question> openQuestions() const;

    QCoro::Task<void> load();
    QCoro::Task<void> start();
    // After the user confirmed: ends the call, then reloads the interview.
    QCoro::Task<void> finish();

Q_SIGNALS:
    // Once a second while this project's call runs: the elapsed time moved on.
    void ticked();

private:
    Project _project;
    YulviInterviewCall &_call;
    std::optional<InterviewState> _interview;
    QString _loadError;
    QTimer *_ticker;
    quint64 _loads = 0;
};
