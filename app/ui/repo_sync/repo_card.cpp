/*
 * Builds the small widgets the repository cards are put together from, and each builder hands its
 * widget back ready styled. Icon and frame colours are worked out from a palette at that moment
 * and baked into the pixmap or style sheet. The two button builders wrap their click handler in
 * Telemetry::on under an action name.
 */
#include "ui/repo_sync/repo_card.h"

#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"

#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QToolButton>

namespace repocard {

QLabel *text(const QString &value, QWidget *parent, int pixels, bool wrap) { return plainLabel(value, pixels, parent, wrap); }

QLabel *muted(const QString &value, QWidget *parent, int pixels)
{
    QLabel *label = text(value, parent, pixels);
    setStyleRole(label, "role", QStringLiteral("muted"));
    return label;
}

QPushButton *actionButton(const QString &title, const QString &action, std::function<void()> onClick, bool enabled, QWidget *parent,
                          const QString &variant, std::optional<TrelkIcon> icon, const QString &label)
{
    auto *pushed = new QPushButton(title, parent);
    if (!variant.isEmpty())
        setStyleRole(pushed, "variant", variant);
    // The icon follows the face of the button: on the "filled" variant it takes the colour meant
    // for the accent background, on the others the accent itself.
    if (icon) {
        const TrelkTokens tokens = TrelkTokens::of(parent->palette());
        pushed->setIcon(trelkIcon(*icon, variant == QStringLiteral("filled") ? tokens.onAccent() : tokens.accent(), 18));
    }
    pushed->setEnabled(enabled);
    // Whether a click does anything is settled here, so calling setEnabled(true) later would give
    // a button that looks live and does nothing.
    if (enabled)
        QObject::connect(pushed, &QPushButton::clicked, pushed, Telemetry::on(action, std::move(onClick), label));
    return pushed;
}

QToolButton *iconButton(TrelkIcon icon, const QString &tip, const QString &action, std::function<void()> onClick, bool enabled,
                        QWidget *parent)
{
    auto *pushed = new QToolButton(parent);
    pushed->setAutoRaise(true);
    pushed->setIcon(trelkIcon(icon, TrelkTokens::of(parent->palette()).muted(), 20));
    setPlainToolTip(pushed, tip);
    // The button shows no text, so the tip also serves as its name for screen readers.
    pushed->setAccessibleName(tip);
    pushed->setEnabled(enabled);
    if (enabled)
        QObject::connect(pushed, &QToolButton::clicked, pushed, Telemetry::on(action, std::move(onClick)));
    return pushed;
}

QFrame *cardFrame(QWidget *parent, const QString &name)
{
    auto *frame = new QFrame(parent);
    styleCard(frame, name);
    return frame;
}

void styleCard(QFrame *frame, const QString &name)
{
    // The selector carries the object name because QLabel is a QFrame too: a bare QFrame rule
    // would draw the border round each label in the card.
    const TrelkTokens tokens = TrelkTokens::of(frame->parentWidget() ? frame->parentWidget()->palette() : frame->palette());
    frame->setObjectName(name);
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 10px; }")
                             .arg(name, tokens.raised().name(), tokens.border().name()));
}

void cardMargins(QLayout *layout, int spacing)
{
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(spacing);
}

QLabel *mark(TrelkIcon icon, int size, const QColor &colour, QWidget *parent, const QWidget *panel)
{
    auto *shown = new QLabel(parent);
    shown->setTextFormat(Qt::PlainText);
    shown->setPixmap(trelkPixmap(icon, size, colour, panel->devicePixelRatioF()));
    shown->setFixedSize(size, size);
    return shown;
}

// QPushButton measures its own text and icon and ignores a layout inside it, so without these two
// overrides the rows would be squeezed into one line's height.
QSize TileButton::sizeHint() const { return layout() ? layout()->sizeHint() : QPushButton::sizeHint(); }

QSize TileButton::minimumSizeHint() const { return layout() ? layout()->minimumSize() : QPushButton::minimumSizeHint(); }

} // namespace repocard
