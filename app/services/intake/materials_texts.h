#pragma once

#include "core/json.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// The platform's review of a project's materials read as the wizard shows it: the step of a run state,
// the texts of a material's and a proposal's state, a run's result, and the apply's confirmation.

// The step of the bar, 0 ("Выбор") to 4 ("Дальше").
int materialsStep(const QString &runState, bool showDone);
// A material waits for analysis or a decision in "new", "changed", "failed" and "analyzed".
bool materialPending(const Json &material);
QString materialState(const Json &material);
QString proposalOutcome(const Json &proposal);
// The run result's counters as one line; empty when all are 0.
QString materialsResult(const Json &result);
// The lines of the apply confirmation, each only when its count is above 0.
QStringList applySummary(const QList<Json> &docs, const QMap<QString, QString> &docActions, const QList<Json> &proposals,
                         const QMap<QString, QString> &proposalChoices, bool draftsSupported);

// The elements of `key` that are objects, in order: copies, or pointers into `reply` for a list that
// may be large (the drafts with their changes).
QList<Json> materialsList(const Json &reply, const char *key);
QList<const Json *> materialsObjects(const Json &reply, const char *key);
// The object under `key` as texts, in its order.
QList<std::pair<QString, QString>> materialsLabels(const Json &reply, const char *key);
// A material's action: the user's, else the platform's proposal, else "reference".
QString materialAction(const Json &material, const QMap<QString, QString> &docActions);
