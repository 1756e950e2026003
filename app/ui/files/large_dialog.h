#pragma once

class Navigator;
class QDialog;
class QWidget;

// The window the navigator's dialogs open over; null without one.
QWidget *hostWindow(Navigator *navigator);
// A large dialog keeps 2.5 % of the window's width on the left and right and 4 % of its height at the
// top and bottom, as measured when it opens.
void fitLargeDialog(QDialog *dialog, QWidget *host);
