#pragma once

#include "core/notifier.h"
#include "models.h"

#include <QColor>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class ProjectScreenState;
class QTimer;

// The rail's marks: each tab's work line and badge, the two counts behind the wizard's and the
// interview's badges, and the throttle that repaints the rail. changed() says the marks changed, at
// most once per railThrottle; the screen's own changed() still follows a count.
class ProjectScreenRail : public Notifier {
    Q_OBJECT
public:
    explicit ProjectScreenRail(ProjectScreenState &owner);

    // The work text (empty when idle) and at most one badge per tab.
    QString workText(ProjectTab tab) const;
    struct Badge {
        QString text;
        QColor color;
        QString tooltip;
    };
    std::optional<Badge> badge(ProjectTab tab) const;

    int openQuestions() const { return _openQuestions; }
    int changesWaiting() const { return _changesWaiting; }
    QCoro::Task<void> loadQuestionCount();
    QCoro::Task<void> loadChangesCount();

    static constexpr std::chrono::milliseconds railThrottle{250};
    // A burst of news repaints the rail once.
    void ping();

private:
    ProjectScreenState &_owner;
    QTimer *_timer;
    int _openQuestions = 0;
    int _changesWaiting = 0;
};
