#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <functional>

class QDialog;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

// Small pieces of the wizard's document blocks and dialogs: every text at a pixel size, colours made
// legible on the theme's surface.
namespace docparts {

// A text from the platform as a label shows it: capped, and a long run without a blank may break, so
// one long word never widens a panel.
QString breakable(const QString &text);
// The widget's text in the colour, made legible on the theme's surface.
void ink(QWidget *widget, const QColor &colour);
QLabel *line(const QString &text, QWidget *parent, int pixels = 13, const QColor &colour = QColor(), QFont::Weight weight = QFont::Normal);
QLabel *muted(const QString &text, QWidget *parent, int pixels = 13);
// A line the user can select and copy.
QLabel *selectable(const QString &text, QWidget *parent, int pixels = 13, const QColor &colour = QColor(), QFont::Weight weight = QFont::Normal);
// A button reported under `action`; disabled when `enabled` is false or there is no callback.
QPushButton *button(const QString &title, const QString &action, std::function<void()> onClick, bool enabled, QWidget *parent,
                    const char *variant = "text", int pixels = 13, const QString &clickLabel = {});
// The column of a dialog headed by its title at 18 px (the dialog named `name`).
QVBoxLayout *dialogColumn(QDialog *dialog, const QString &name, const QString &title, int spacing);

} // namespace docparts
