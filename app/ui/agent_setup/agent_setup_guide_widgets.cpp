/*
 * Makes the guide's small rows, boxes, buttons and fields with their fonts, spacing and object
 * names already set. What is made belongs to the given parent, so callers may keep plain pointers.
 * Apart from tightRow(), which becomes its parent's layout, nothing places itself: the caller adds
 * it to a layout and fills in the empty texts.
 */
#include "ui/agent_setup/agent_setup_guide_widgets.h"

#include "ui/agent_setup/setup_widgets.h"
#include "ui/common/app_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace setupGuide {

QHBoxLayout *tightRow(QWidget *parent, int spacing)
{
    auto *row = new QHBoxLayout(parent);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

Progress progressRow(QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *line = tightRow(row);
    line->addWidget(new SetupSpinner(14, row), 0, Qt::AlignVCenter);
    auto *text = setupLabel(QString(), 13, row);
    text->setObjectName(QStringLiteral("progress"));
    line->addWidget(text, 1);
    // Hiding the row hides the spinner and the text together.
    return {row, text};
}

Message messageBox(const QColor &accent, QWidget *parent, bool selectable, const QString &name)
{
    auto *box = new SetupBox(accent, parent);
    box->setObjectName(name);
    auto *text = setupLabel(QString(), 13, box);
    text->setObjectName(name + QStringLiteral("Text"));
    if (selectable)
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->column()->addWidget(text);
    return {box, text};
}

QPushButton *button(const QString &text, const char *variant, const char *name, QWidget *parent)
{
    auto *made = new QPushButton(text, parent);
    made->setObjectName(QString::fromLatin1(name));
    // The variant must not be null, as its first character is read. For "" the property is left
    // unset, which reads back as an empty string.
    if (*variant)
        setStyleRole(made, "variant", QString::fromLatin1(variant));
    return made;
}

QLineEdit *plainField(const QString &label, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setAccessibleName(label);
    field->setPlaceholderText(label);
    QFont font = field->font();
    font.setPixelSize(13);
    field->setFont(font);
    return field;
}

} // namespace setupGuide
