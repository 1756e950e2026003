#pragma once

#include <QString>

class QDialog;

// The component log dialog of the errors card, loading as it is made: the title, the log in the bounded
// text view (a line of any length shows in parts, a piece at a time), "Скопировать", "Обновить", "Закрыть".
QDialog *componentLogDialog(QString projectId, QString env, QString component);
