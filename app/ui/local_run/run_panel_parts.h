#pragma once

#include "ui/common/status_colours.h"
#include "ui/common/icons.h"

#include <QColor>
#include <QString>

#include <functional>

class QLabel;
class QLayout;
class QObject;
class QPushButton;
class QWidget;

// Pieces shared by the run panels: the status colours, small texts, buttons that report to telemetry,
// the busy bar, emptying a layout that is built again and rebuilding once a turn.
namespace runparts {

using statuscolour::amber;
using statuscolour::green;
using statuscolour::grey;
using statuscolour::red;
inline const QColor blue{0x1B, 0x56, 0xCA};

// A wrapping plain label; a colour is made legible on the panel's surface.
QLabel *label(const QString &text, QWidget *parent, int pixels = 14, const QColor *colour = nullptr, bool bold = false);
// Notes and hints: small type in the muted colour of the theme.
QLabel *note(const QString &text, QWidget *parent);
// Selectable monospaced text that wraps anywhere (paths, addresses).
QWidget *mono(const QString &text, QWidget *parent, int pixels = 12);
QPushButton *button(const QString &title, const QString &action, std::function<void()> onClick, QWidget *parent,
                    const char *variant = nullptr);
QPushButton *button(const QString &title, const QString &action, std::function<void()> onClick, bool enabled, QWidget *parent,
                    const char *variant = nullptr);
QPushButton *iconButton(TrelkIcon icon, const QString &tip, const QString &action, std::function<void()> onClick, QWidget *parent);
QLabel *iconLabel(TrelkIcon icon, const QColor &colour, QWidget *parent, int size = 18);
// A small turning mark: a bar for a row, and a turning arrow as a button's icon.
QWidget *spinner(QWidget *parent);
void spinIcon(QPushButton *button, const QColor &colour);
// A full-width running bar, 4 px high, for work without a known end.
QWidget *busyBar(QWidget *parent);
// Takes every item out; widgets leave the tree at once and are deleted later, since one of them may be
// the button whose click caused the rebuild.
void clear(QLayout *layout);
// Calls `call` on the next turn of the event loop, once however often it is asked before then; `pending`
// belongs to `context`, and the call is dropped with it.
void callSoon(QObject *context, bool &pending, std::function<void()> call);

} // namespace runparts
