/*
 * Raises a copied flag on each copy and lowers it with a timer that dies with the object,
 * notifying listeners both times.
 */
#include "ui/demo_tunnel/demo_share_controls_state.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

void DemoShareControlsState::copy(const QString &address)
{
    QGuiApplication::clipboard()->setText(address);
    _copied = true;
    notifyChanged();
    QTimer::singleShot(copiedFor, this, [this] {
        if (!_copied)
            return;
        _copied = false;
        notifyChanged();
    });
}
