#pragma once

#include "ui/common/plain_label.h"

#include <QLabel>
#include <QRect>
#include <QString>

class QPoint;
class QWidget;

// Text from outside (the platform, an agent, a repository, a teammate) is never markup. A tool tip is
// rendered as HTML whenever its text merely looks like it, so it is always escaped and wrapped here;
// a label keeps Qt::PlainText (plainLabel, plainText).

// The tool tip's text for `text`: escaped, its line breaks and blanks kept; empty stays empty (no tip).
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
