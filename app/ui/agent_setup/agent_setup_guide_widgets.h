#pragma once

#include <QString>

class QColor;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class SetupBox;

// The small pieces every step of the agent setup guide is built of.
namespace setupGuide {

// A spinner with a line of text beside it.
struct Progress {
    QWidget *row;
    QLabel *text;
};
// A box in one accent colour around a line of text.
struct Message {
    SetupBox *box;
    QLabel *text;
};

QHBoxLayout *tightRow(QWidget *parent, int spacing = 8);
Progress progressRow(QWidget *parent);
// The box is named `name`, its text `name` + "Text"; an error's text can be selected and copied.
Message messageBox(const QColor &accent, QWidget *parent, bool selectable, const QString &name);
// A button of the style's variant ("" for the plain one), named for the tests and the telemetry.
QPushButton *button(const QString &text, const char *variant, const char *name, QWidget *parent);
// A one-line field whose label is its placeholder and its accessible name.
QLineEdit *plainField(const QString &label, QWidget *parent);

} // namespace setupGuide
