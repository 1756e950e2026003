#pragma once

#include <QString>

#include <functional>

class QWidget;

// A short message at the bottom of the window that holds `anchor`, gone after `ms`.
void showSnackBar(QWidget *anchor, const QString &text, int ms = 4000);

// A message with one action that stays until the action or its "×" closes it; the action is reported
// to telemetry as `actionName`. The bar is named "actionSnackBar".
QWidget *showActionSnackBar(QWidget *anchor, const QString &text, const QString &actionText, const QString &actionName,
                            std::function<void()> act);
