/*
 * Makes the small buttons, labels and boxes that the artifacts screen is put together from. Both
 * kinds of button go through actionButton(), so they share the telemetry binding and the rule for
 * being disabled. Colours are worked out from the parent's palette when a widget is made and don't
 * follow a later theme change, so the screen has to make its widgets again.
 */
#include "ui/artifacts/artifact_widgets.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/artifacts/artifacts_screen_state.h"
#include "ui/common/app_style.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"
#include "ui/local_run/run_panel_parts.h"

#include <QLabel>
#include <QPushButton>

namespace artifactwidgets {

QPushButton *actionButton(const QString &title, const QString &action, std::function<void()> onClick, QWidget *parent,
                          const char *variant)
{
    auto *pushed = new QPushButton(title, parent);
    if (variant)
        setStyleRole(pushed, "variant", QString::fromLatin1(variant));
    // Callers switch a button off by passing an empty function: with nothing callable to connect,
    // the button is disabled instead of taking clicks without effect.
    if (auto bound = Telemetry::on(action, std::move(onClick)))
        QObject::connect(pushed, &QPushButton::clicked, pushed, bound);
    else
        pushed->setEnabled(false);
    return pushed;
}

QPushButton *iconAction(TrelkIcon icon, const QString &tip, const QString &action, std::function<void()> onClick, QWidget *parent)
{
    // The empty title leaves only the icon, so the tip is also set as the accessible name; without
    // it a screen reader would have nothing to read.
    QPushButton *pushed = actionButton(QString(), action, std::move(onClick), parent, "text");
    pushed->setIcon(trelkIcon(icon, TrelkTokens::of(parent->palette()).legible(runparts::blue), 18));
    pushed->setIconSize(QSize(18, 18));
    setPlainToolTip(pushed, tip);
    pushed->setAccessibleName(tip);
    return pushed;
}

void spin(QPushButton *button, const ArtifactsScreenState &state, const QString &key, TrelkIcon icon, const QColor &colour)
{
    // The key must be the very string the action hands to ArtifactsScreenState::act(), such as
    // "new" or "dev-reset", or the ring never shows.
    if (state.busy() == key)
        runparts::spinIcon(button, colour);
    else
        button->setIcon(trelkIcon(icon, colour, 18));
}

QLabel *text(const QString &value, QWidget *parent, int pixels, const QColor *colour, bool semiBold)
{
    QLabel *shown = plainLabel(value, pixels, parent);
    if (semiBold) {
        QFont font = shown->font();
        font.setWeight(QFont::DemiBold);
        shown->setFont(font);
    }
    // A null colour leaves the label with the colour it was made with.
    if (colour)
        shown->setStyleSheet(QStringLiteral("color: %1;").arg(TrelkTokens::of(parent->palette()).legible(*colour).name()));
    return shown;
}

QLabel *muted(const QString &value, QWidget *parent, int pixels)
{
    QLabel *shown = plainLabel(value, pixels, parent);
    shown->setStyleSheet(QStringLiteral("color: %1;").arg(TrelkTokens::of(parent->palette()).muted().name()));
    return shown;
}

QWidget *tinted(const QColor &colour, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("tinted"));
    box->setAttribute(Qt::WA_StyledBackground);
    // Alpha counts up to 255 here: 20 / 255 is about 0.08.
    box->setStyleSheet(QStringLiteral("QWidget#tinted { background: rgba(%1, %2, %3, 20); border-radius: 8px; }")
                           .arg(colour.red())
                           .arg(colour.green())
                           .arg(colour.blue()));
    return box;
}

void start(QCoro::Task<void> task)
{
    runDetached(std::move(task), "artifacts action");
}

} // namespace artifactwidgets
