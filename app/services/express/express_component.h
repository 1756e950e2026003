#pragma once

#include "services/local_run/run_plan.h"

#include <QString>
#include <QStringList>

// One component of a built product, as the express build's "run.json" names it.
struct ExpressComponent {
    QString name;
    QString key; // the demo tunnel's key; the name when empty
    RunPlan plan;
    QStringList after;
};
