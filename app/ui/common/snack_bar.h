#pragma once

#include <QString>

class QWidget;

// A short message at the bottom of the window that holds `anchor`, gone after `ms`.
void showSnackBar(QWidget *anchor, const QString &text, int ms = 4000);
