/*
 * Draws a tinted warning strip with a text and a button that opens the settings through MicCheck.
 * The colours are set by _paint(), once at the end of construction and again on each palette
 * change.
 */
#include "ui/meetings/mic_silent_bar.h"

#include "core/trelk_tokens.h"
#include "services/meetings/mic_check.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/icons.h"
#include "ui/common/plain_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

MicSilentBar::MicSilentBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("micSilentBar"));
    // A QWidget subclass does not draw a style sheet background by itself; without this attribute
    // the tint would not appear.
    setAttribute(Qt::WA_StyledBackground);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);
    _icon = new QLabel(this);
    _icon->setTextFormat(Qt::PlainText);
    _icon->setFixedSize(20, 20);
    row->addWidget(_icon, 0, Qt::AlignTop);
    _text = plainLabel(QStringLiteral("Микрофон молчит: запись идёт, но звука в ней нет. Проверьте доступ к микрофону и выбранное "
                                      "устройство — иначе от разговора останется пустой файл."),
                       12, this);
    row->addWidget(_text, 1);
    _open = new QPushButton(QStringLiteral("Открыть настройки"), this);
    _open->setObjectName(QStringLiteral("mic.settings"));
    setStyleRole(_open, "variant", QStringLiteral("tonal"));
    connect(_open, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("mic.settings"), [] { MicCheck::openSettings(); }));
    row->addWidget(_open, 0, Qt::AlignVCenter);
    // Comes last, as it needs _icon.
    _paint();
}

void MicSilentBar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        _paint();
}

void MicSilentBar::_paint()
{
    const TrelkTokens tokens = TrelkTokens::current();
    QColor tint = TrelkTokens::danger();
    tint.setAlphaF(0.12);
    // The selector names this object only, so the label and the button inside keep their own
    // backgrounds; it has to match the object name set in the constructor. HexArgb carries the
    // alpha, which the default colour name would drop, leaving the strip opaque.
    const QString sheet = QStringLiteral("QWidget#micSilentBar { background: %1; border-radius: 8px; }").arg(tint.name(QColor::HexArgb));
    // A new sheet changes the palette again: set it only when the theme gave another colour.
    if (styleSheet() != sheet)
        setStyleSheet(sheet);
    _icon->setPixmap(trelkPixmap(TrelkIcon::Warning, 20, tokens.dangerText(), devicePixelRatioF()));
}
