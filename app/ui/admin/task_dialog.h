#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

class Navigator;

// The task card over `navigator`: the task with its epic, its section of the epic file, its
// acceptance, what comes first and the requirements with links into the documents. Completes when
// it closes.
QCoro::Task<void> showTaskDialog(Navigator *navigator, QString projectId, QString taskId);
