#pragma once

class QColor;
class QLabel;
class QString;
class QWidget;

// A full-width message of the express tab: the colour at 8 % behind selectable 13 px text in that
// colour; `name` names it for finding.
QLabel *expressBanner(const QString &text, const QColor &colour, QWidget *parent, const char *name);
