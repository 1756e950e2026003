#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

class Navigator;

// The yes/no question asked before every consequential action of the wizard and the estimate: the title,
// the message in a box 480 px wide, "Отмена" and a filled button labelled `confirmLabel`. Reported as the
// dialog "estimate-confirm" whoever asks; true only when the filled button closed it.
QCoro::Task<bool> confirmAction(Navigator *navigator, QString title, QString message, QString confirmLabel);
