#pragma once

#include "core/json.h"
#include "core/notifier.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class WizardScreenState;

// The review block's part of the wizard: the development track's rows, the synced folder, the full code
// review, the workplace check and the local check, and what the block reads of the running review.
class WizardReviewState : public Notifier {
    Q_OBJECT
public:
    struct TrackRow {
        QString state; // "done", "now" or "todo"
        QString title;
        QString subtitle;
        // The actions' click names, in order; shown only on the row that is "now".
        QStringList actions;
    };
    struct Track {
        QString heading;
        QList<TrackRow> rows;
        QString questions;       // "" when none
        int decisionsPending = 0;
        bool done = false;
    };

    // The workplace dialog for the project and its folder.
    using Workplace = std::function<QCoro::Task<void>(QString folder)>;

    WizardReviewState(WizardScreenState &wizard, Workplace workplace, QObject *parent = nullptr);

    static Track track(const Json &development, bool synced, const QString &folder, bool allowedReview, bool localGiven);
    static QString shownDate(const QString &createdAt);

    // The project's working folder and whether it holds ".git"; looked at on a worker.
    QCoro::Task<void> readFolder();
    const QString &folder() const { return _folder; }
    bool synced() const { return _synced; }
    bool prepRunning() const;
    // While a full review runs (for any project): ": <part>" or ""; none when none runs.
    std::optional<QString> runningPart() const;
    bool runningHere() const;
    bool mayRunFullReview() const;
    // The last four notes of this project's running review, oldest first.
    QStringList lastNotes() const;

    QCoro::Task<void> _fullReview();
    QCoro::Task<void> _localChecked();
    QCoro::Task<void> _applyPrep();
    QCoro::Task<void> _workplace();

private:
    WizardScreenState &_wizard;
    Workplace _workplace_;
    QString _folder;
    bool _synced = false;
};
