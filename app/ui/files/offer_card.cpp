/*
 * Builds a tinted card whose one or two buttons move between two containers as the width changes.
 * The constructor makes both containers, a column beside the text and a flow row under it, and
 * places the buttons as for a wide card. Each resize then goes to _arrange, which moves them when
 * the width crosses wideFrom and shows the container in use.
 */
#include "ui/files/offer_card.h"

#include "core/trelk_tokens.h"
#include "ui/common/flow_layout.h"
#include "ui/common/plain_label.h"
#include "ui/local_run/run_panel_parts.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace {

QPushButton *offerButton(const OfferButton &said, bool enabled, bool filled, QWidget *parent)
{
    // A button without a handler stays disabled even on an enabled card.
    QPushButton *button = runparts::button(said.text, said.action, said.onClick, enabled && bool(said.onClick), parent,
                                           filled ? "filled" : "text");
    button->setObjectName(said.action);
    if (said.icon) {
        const TrelkTokens tokens = TrelkTokens::of(parent->palette());
        button->setIcon(trelkIcon(*said.icon, filled ? tokens.onAccent() : tokens.accent(), 18));
        button->setIconSize(QSize(18, 18));
    }
    return button;
}

} // namespace

OfferCard::OfferCard(TrelkIcon icon, const QString &text, OfferButton main, std::optional<OfferButton> second, bool enabled,
                     QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("offerCard"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 8, 12, 0);
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("offerCard.box"));
    box->setAttribute(Qt::WA_StyledBackground);
    const QColor accent = TrelkTokens::of(palette()).accent();
    // The dot in the object name is escaped, as a bare one would start a class selector. Alpha
    // runs to 255 here: 15 is a fill of about 6 %, 102 a border of 40 %.
    box->setStyleSheet(QStringLiteral("QWidget#offerCard\\.box { background: rgba(%1, %2, %3, 15); border: 1px solid rgba(%1, %2, %3, 102); "
                                      "border-radius: 10px; }")
                           .arg(accent.red())
                           .arg(accent.green())
                           .arg(accent.blue()));
    outer->addWidget(box);
    _grid = new QGridLayout(box);
    _grid->setContentsMargins(14, 12, 14, 12);
    _grid->setHorizontalSpacing(12);
    _grid->setVerticalSpacing(10);
    _grid->addWidget(runparts::iconLabel(icon, accent, box, 28), 0, 0, Qt::AlignTop);
    QLabel *said = plainLabel(text, 13, box);
    said->setObjectName(QStringLiteral("offerCard.text"));
    said->setMinimumWidth(0);
    _grid->addWidget(said, 0, 1);
    _grid->setColumnStretch(1, 1);

    _column = new QWidget(box);
    _columnLayout = new QVBoxLayout(_column);
    _columnLayout->setContentsMargins(0, 0, 0, 0);
    _columnLayout->setSpacing(6);
    _flow = new QWidget(box);
    _flowLayout = new FlowLayout(_flow, 8);
    _flowLayout->setContentsMargins(0, 0, 0, 0);
    _main = offerButton(main, enabled, true, box);
    if (second)
        _second = offerButton(*second, enabled, false, box);
    _grid->addWidget(_column, 0, 2, Qt::AlignVCenter);
    _grid->addWidget(_flow, 1, 0, 1, 3);
    _wide = false;
    _arrange(true);
}

void OfferCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _arrange(event->size().width() >= wideFrom);
}

void OfferCard::_arrange(bool wide)
{
    // Resizes on one side of wideFrom end here: 700 to 690 does nothing, 690 to 670 moves the
    // buttons. The count lets the first call through, while neither layout holds a button yet.
    if (wide == _wide && (_columnLayout->count() + _flowLayout->count()) > 0)
        return;
    _wide = wide;
    for (QPushButton *button : {_main, _second}) {
        if (!button)
            continue;
        // Taken out of both layouts, as removing a widget from a layout that does not hold it does
        // nothing. This saves asking where the button was.
        _columnLayout->removeWidget(button);
        _flowLayout->removeWidget(button);
        if (wide)
            _columnLayout->addWidget(button);
        else
            _flowLayout->addWidget(button);
    }
    _column->setVisible(wide);
    _flow->setVisible(!wide);
}
