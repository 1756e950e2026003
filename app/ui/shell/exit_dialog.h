#pragma once

#include "services/shell/exit_guard.h"

#include <QStringList>

#include <qcoro/qcorotask.h>

// Asks "Закрыть Trelk Helper?" over the window of the app navigator, listing the running work.
// "Не закрывать" has the focus, so Enter keeps the program running.
QCoro::Task<ExitGuard::Confirmation> showExitDialog(QStringList items);
