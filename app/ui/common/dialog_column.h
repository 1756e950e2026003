#pragma once

#include <QString>

class QDialog;
class QVBoxLayout;

// Names `dialog` and titles its window, and gives it the column of the app's dialogs (24/22/24/18
// margins, `spacing` between rows) headed by the title.
QVBoxLayout *dialogColumn(QDialog *dialog, const QString &name, const QString &title, int spacing);
