/*
 * Draws the rounded frame of a card around one vertical layout, to which setHead appends the head,
 * so a card calls setHead once and before adding its rows through body.
 */
#include "ui/infra/infra_card_frame.h"

#include "core/trelk_tokens.h"
#include "ui/common/app_style.h"
#include "ui/local_run/run_panel_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

InfraCardFrame::InfraCardFrame(QWidget *parent) : QFrame(parent)
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    setObjectName(QStringLiteral("infraCard"));
    // The rule names the object because a QLabel is a QFrame as well: with a bare QFrame selector
    // the labels inside the card would get the background and border too.
    setStyleSheet(QStringLiteral("QFrame#infraCard { background: %1; border: 1px solid %2; border-radius: 10px; }")
                      .arg(tokens.raised().name(), tokens.border().name()));
    _body = new QVBoxLayout(this);
    _body->setContentsMargins(16, 14, 16, 14);
    _body->setSpacing(8);
}

void InfraCardFrame::setHead(const QString &title, const QString &subtitle, QWidget *trailing)
{
    auto *head = new QHBoxLayout;
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *heading = runparts::label(title, this, 16);
    heading->setFont(sectionHeadingFont(heading->font()));
    texts->addWidget(heading);
    if (!subtitle.isEmpty())
        texts->addWidget(runparts::note(subtitle, this));
    head->addLayout(texts, 1);
    // Aligned to the top, so a subtitle of several lines does not pull the control down.
    if (trailing)
        head->addWidget(trailing, 0, Qt::AlignTop);
    _body->addLayout(head);
}
