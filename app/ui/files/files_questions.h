#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

class Navigator;

// The files section's short dialogs of about 480 wide: a question with two answers and a note with one
// button. A question answers true for `yes` only; `reported` false keeps it out of telemetry.
QCoro::Task<bool> showFilesQuestion(Navigator *navigator, QString name, QString title, QString text, QString no, QString yes,
                                    QString yesAction, bool selectable = false, bool reported = true);
QCoro::Task<void> showFilesNote(Navigator *navigator, QString name, QString title, QString text, QString button);
