#pragma once

#include "models.h"

#include <QString>

#include <qcoro/qcorotask.h>

// The project's record as the platform has it, for work that names a folder or a list entry after the
// project; the id alone when the platform does not answer (logged with `what`).
QCoro::Task<Project> projectRecord(QString projectId, const char *what);
