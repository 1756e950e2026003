#pragma once

#include "ui/common/icons.h"

#include <QString>

class ExpressScreenState;
class QColor;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;
struct ExpressBuildFacts;

// The pieces of the build step: its rows and cards, the building and ready-to-plan views and the
// choice of how the version is built.
namespace buildparts {

// A box tinted with the colour at 8 % behind its content, in the theme's border.
QWidget *tintedBox(const QColor &colour, QWidget *parent);
// A 13 px text in the theme's text colour.
QLabel *stepText(const QString &text, QWidget *parent);
// A 12 px line in the warning colour.
QLabel *warningLine(const QString &text, QWidget *parent);
// A row with an icon (its tooltip `tip`), a title, a selectable subtitle and a trailing button.
QWidget *listRow(TrelkIcon icon, const QString &tip, const QString &title, const QString &subtitle, QPushButton *trailing, QWidget *parent,
                 const char *name);
// "Исправление плана" with the repair's formatted line.
QWidget *repairCard(const QString &line, QWidget *parent);

// View 7 (the version is built) and view 8 (the plan may be prepared).
void buildingView(ExpressScreenState *state, const ExpressBuildFacts &facts, QVBoxLayout *column, QWidget *step);
void readyView(ExpressScreenState *state, const ExpressBuildFacts &facts, QVBoxLayout *column, QWidget *step);
// "Как собираем": one agent or a team, and how many helpers at once.
QWidget *agentsChoiceRow(ExpressScreenState *state, QWidget *parent);

} // namespace buildparts
