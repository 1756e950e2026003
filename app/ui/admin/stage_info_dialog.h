#pragma once

#include "models.h"

#include <qcoro/qcorotask.h>

class Navigator;
class QWidget;

// Opens the stage information dialog of `project` over `context`'s window and completes when it
// closes. The dialog is reported as "stage-info"; a move to the next stage ends in a snack bar.
QCoro::Task<void> showStageInfo(QWidget *context, Project project, Navigator *navigator);
