#pragma once

#include "core/json.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

class WizardScreenState;

// The review conclusion's actions on the wizard's state: drawing one up, putting its epics into the plan,
// finishing with the known gaps and deciding on a stuck gap. Every write goes through the wizard's `_act`.
class WizardConclusionState : public QObject {
    Q_OBJECT
public:
    // The reason asked before a decision or the finish; none when cancelled. A required one has at least
    // three characters.
    using AskNote = std::function<QCoro::Task<std::optional<QString>>(QString title, QString text, QString button, bool required)>;

    // What the box shows, read from the conclusion reply.
    struct Shown {
        QList<std::pair<QString, QList<Json>>> groups; // cause → gaps, in the order causes first appear
        QList<Json> stuck;
        QString roundLine;
        bool converging = true;
    };

    WizardConclusionState(WizardScreenState &wizard, AskNote askNote, QObject *parent = nullptr);

    static Shown shown(const Json &reply);
    static QString causeLabel(const QString &cause);
    // The decision keys of a stuck gap and their button labels, in the buttons' order.
    static QList<std::pair<QString, QString>> decisions();

    QCoro::Task<void> _build();
    QCoro::Task<void> _applyConclusion(Json conclusion, bool force = false);
    QCoro::Task<void> _finishConclusion(Json conclusion);
    QCoro::Task<void> _decide(Json gap, QString key);

private:
    WizardScreenState &_wizard;
    AskNote _askNote;
};
