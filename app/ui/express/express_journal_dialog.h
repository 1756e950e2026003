#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

class Navigator;

// The turn journal of one express version ("Журнал ходов · v" and the number): the platform's turns
// and clarifications page by page, the plan pinned for a turn and the interview turn of a
// clarification. It only reads. Returns when the dialog closes.
QCoro::Task<void> showExpressJournal(Navigator *navigator, QString projectId, int version);
