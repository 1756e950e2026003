/*
 * Runs the two toolbar buttons of the side panels, whose look follows shared state and not the
 * click itself. A click goes through a telemetry wrapper to the panel's toggle; refresh() runs on
 * change notices, re-reads the open state, tooltip and icon, and caches what the badge needs.
 * Painting reads just that cache. The settings badge rests on a hook held in one static Attention,
 * and its notifier is connected in the button's constructor, so setAttention() has to come before
 * the button is made.
 */
#include "ui/shell/panel_buttons.h"

#include "core/notifier.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "services/shell/notices.h"
#include "services/shell/side_panels.h"
#include "ui/common/icons.h"
#include "ui/common/plain_text.h"

#include <QEvent>
#include <QPainter>
#include <QPointer>

namespace {

struct Attention {
    std::function<bool()> waiting;
    // Doesn't own the notifier: once it is destroyed this reads as null, and a button made later
    // skips the connection.
    QPointer<Notifier> changes;
};

Attention &attention()
{
    // Created on first use, so setAttention() can be called at any point of start-up.
    static Attention hook;
    return hook;
}

// A small danger-red pill in the top-right corner of the button.
void paintBadge(QWidget *button, const QString &text)
{
    if (text.isEmpty())
        return;
    QPainter painter(button);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = button->font();
    font.setPixelSize(10);
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    const int height = 16;
    // Eight pixels of room around the text, but never narrower than high: a 6 px "!" gives 14,
    // raised to 16 and so a circle, while an 18 px text gives a 26 px pill.
    const int width = qMax(height, QFontMetrics(font).horizontalAdvance(text) + 8);
    const QRectF pill(button->width() - width - 1, 1, width, height);
    painter.setPen(QPen(TrelkTokens::of(button->palette()).surface(), 1.5));
    painter.setBrush(TrelkTokens::danger());
    painter.drawRoundedRect(pill, height / 2.0, height / 2.0);
    painter.setPen(Qt::white);
    painter.drawText(pill, Qt::AlignCenter, text);
}

void styleToolButton(QToolButton *button)
{
    // Checkable makes Qt flip the mark at each click; refresh() sets it to the panel's real state.
    button->setCheckable(true);
    button->setIconSize(QSize(20, 20));
    button->setFixedSize(38, 34);
    button->setAutoRaise(true);
}

} // namespace

SettingsButton::SettingsButton(QWidget *parent)
    : QToolButton(parent)
{
    styleToolButton(this);
    if (auto toggle = Telemetry::on(QStringLiteral("app.settings"), [] { SettingsPanel::instance().toggle(); }))
        connect(this, &QToolButton::clicked, this, toggle);
    connect(&SettingsPanel::instance(), &Notifier::changed, this, &SettingsButton::refresh);
    if (attention().changes)
        connect(attention().changes, &Notifier::changed, this, &SettingsButton::refresh);
    refresh();
}

void SettingsButton::setAttention(std::function<bool()> waiting, Notifier *changes)
{
    attention() = {std::move(waiting), changes};
}

void SettingsButton::refresh()
{
    // Without an installed hook nobody waits; calling an empty std::function would throw.
    _waiting = attention().waiting && attention().waiting();
    setChecked(SettingsPanel::instance().isOpen());
    setPlainToolTip(this, _waiting ? QStringLiteral("Настройки — агент ждёт вас") : QStringLiteral("Настройки"));
    setIcon(trelkIcon(TrelkIcon::Settings, TrelkTokens::of(palette()).mainText(), 20));
    update();
}

void SettingsButton::paintEvent(QPaintEvent *event)
{
    // The base class paints first, so that the badge lies over the icon.
    QToolButton::paintEvent(event);
    if (_waiting)
        paintBadge(this, QStringLiteral("!"));
}

void SettingsButton::changeEvent(QEvent *event)
{
    // The icon is drawn in a palette colour, so a new palette needs a new icon.
    if (event->type() == QEvent::PaletteChange)
        refresh();
    QToolButton::changeEvent(event);
}

NoticesButton::NoticesButton(QWidget *parent)
    : QToolButton(parent)
{
    styleToolButton(this);
    if (auto toggle = Telemetry::on(QStringLiteral("app.notices"), [] { NoticesPanel::instance().toggle(); }))
        connect(this, &QToolButton::clicked, this, toggle);
    connect(&NoticesPanel::instance(), &Notifier::changed, this, &NoticesButton::refresh);
    connect(&Notices::instance(), &Notifier::changed, this, &NoticesButton::refresh);
    refresh();
}

QString NoticesButton::badgeLabel(int unread)
{
    if (unread < 1)
        return {};
    return unread >= 100 ? QStringLiteral("99+") : QString::number(unread);
}

void NoticesButton::refresh()
{
    const int unread = Notices::instance().unreadHistory();
    _badge = badgeLabel(unread);
    setChecked(NoticesPanel::instance().isOpen());
    // The tooltip gives the exact number where the badge is cut: 250 unread shows "99+" but 250
    // here.
    setPlainToolTip(this, unread >= 1 ? QStringLiteral("Уведомления: непрочитанных ") + QString::number(unread)
                           : QStringLiteral("Уведомления"));
    setIcon(trelkIcon(unread >= 1 ? TrelkIcon::BellFilled : TrelkIcon::BellOutline, TrelkTokens::of(palette()).mainText(), 20));
    update();
}

void NoticesButton::paintEvent(QPaintEvent *event)
{
    QToolButton::paintEvent(event);
    paintBadge(this, _badge);
}

void NoticesButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        refresh();
    QToolButton::changeEvent(event);
}
