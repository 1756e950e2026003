#pragma once

#include "core/json.h"

#include <QList>
#include <QString>
#include <QStringList>

// Where each part of a wizard stage goes. Blocks of a stage are shown in one fixed order whatever
// order the platform lists them in.
enum class WizardBlock {
    interview,
    components,
    mockups,
    prep,
    // The link to the tasks under the preparation, or for a stage that lists "releases".
    tasks,
    estimate,
    review,
    documents,
    changes,
    gate,
};

// The stage panel's parts for the blocks a stage lists, in the working view (`team`) or the customer's.
QList<WizardBlock> wizardBlockOrder(const QStringList &blocks, bool team);

// Stage cards per row for the grid's width.
int wizardColumns(int width);

// The status suffix of one gate condition.
QString wizardGateState(const Json &item);
