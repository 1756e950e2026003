#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

class QWidget;

// Opens the developer skills dialog on the window's navigator and completes when it closes: the global
// skills of this computer, and with `projectDir` also the skills of that project folder. Neither the
// dialog nor its editor is reported to telemetry.
QCoro::Task<void> showDeveloperSkills(QWidget *context, QString projectDir = {});
