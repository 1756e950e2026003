/*
 * Builds a framed card as a column of title row, subtitle and content layout, and colours its
 * frame from the theme's tokens. The constructor lays out the widgets and paints once; after that
 * a palette change paints again through changeEvent. Callers fill the card through the title row
 * and content layouts it hands out.
 */
#include "ui/admin/admin_card.h"

#include "core/trelk_tokens.h"
#include "ui/common/app_style.h"
#include "ui/common/plain_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

AdminCard::AdminCard(const QString &name, const QString &title, QWidget *parent) : QFrame(parent)
{
    setObjectName(name);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(8);
    _titleRow = new QHBoxLayout;
    _titleRow->setSpacing(10);
    QLabel *heading = plainLabel(title, 16, this);
    heading->setObjectName(name + QStringLiteral(".title"));
    heading->setFont(sizedFont(heading->font(), 16, QFont::DemiBold));
    _titleRow->addWidget(heading, 1);
    // An empty title hides only the heading; the row stays, so a trailing control keeps its place.
    heading->setVisible(!title.isEmpty());
    column->addLayout(_titleRow);
    _subtitle = plainLabel(QString(), 12, this);
    _subtitle->setObjectName(name + QStringLiteral(".subtitle"));
    setStyleRole(_subtitle, "role", QStringLiteral("muted"));
    _subtitle->hide();
    column->addWidget(_subtitle);
    _content = new QVBoxLayout;
    _content->setSpacing(8);
    column->addLayout(_content);
    _paint();
}

void AdminCard::setSubtitle(const QString &text)
{
    _subtitle->setText(text);
    _subtitle->setVisible(!text.isEmpty());
}

// The label is in no layout yet: the caller adds it, usually to content().
QLabel *AdminCard::note(const QString &text, const QString &name)
{
    QLabel *label = plainLabel(text, 12, this);
    label->setObjectName(name);
    setStyleRole(label, "role", QStringLiteral("muted"));
    return label;
}

// The colour is worked out from the label's palette at the time of the call, so a theme change
// needs another call.
void AdminCard::tint(QLabel *label, const QColor &colour)
{
    // The application's sheet sets every widget's text colour, so a palette would not show.
    const QString sheet = QStringLiteral("QLabel { color: %1; }").arg(TrelkTokens::of(label->palette()).legible(colour).name());
    if (label->styleSheet() != sheet)
        label->setStyleSheet(sheet);
}

void AdminCard::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        _paint();
}

// The selector names this card, so the border does not spread to the QFrames inside it, QLabel
// among them. The object name must therefore be set before the call and be a plain identifier, as
// a dot would start a class selector.
void AdminCard::_paint()
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const QString sheet = QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 10px; }")
                              .arg(objectName(), tokens.raised().name(), tokens.border().name());
    // Setting the same sheet again would only start another round of style events.
    if (styleSheet() != sheet)
        setStyleSheet(sheet);
}
