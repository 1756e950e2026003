#pragma once

#include "ui/common/plain_label.h"

#include <QLabel>
#include <QRect>
#include <QString>

class QPoint;
class QWidget;

// Text from outside (the platform, an agent, a repository, a teammate) is never markup. A tool tip is
// rendered as HTML whenever its text merely looks like it, so every tip is set here; a label that
// carries such text keeps Qt::PlainText (plainLabel, setPlainText).

// The tool tip's text that shows `text` as it is: a text that could pass for HTML is escaped, its
// line breaks and blanks kept; any other text, empty (no tip) included, is its own tip.
QString plainToolTip(const QString &text);

// Any target with a tool tip: a widget, an action, an item.
template <class Target>
void setPlainToolTip(Target *target, const QString &text)
{
    target->setToolTip(plainToolTip(text));
}

// Shows `text` as a tool tip at `pos` over `widget`, held while the pointer stays in `rect`.
void showPlainToolTip(const QPoint &pos, const QString &text, QWidget *widget, const QRect &rect = {});

// The label shows `text` as it is, whatever it holds.
void setPlainText(QLabel *label, const QString &text);
