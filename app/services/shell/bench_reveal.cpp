/*
 * Flips a stored setting on Ctrl+Shift+B and tells listeners about it. A start-up step calls
 * listen(), which passes key events to onKey(); a matching press starts toggle() detached, and
 * listeners are notified after the awaited write.
 */
#include "services/shell/bench_reveal.h"

#include "core/app_settings.h"
#include "core/backend.h"
#include "core/detached.h"
#include "services/shell/global_keys.h"
#include "services/shell/start_up.h"

#include <QKeyEvent>
#include <QPointer>

namespace {

[[maybe_unused]] const bool registered = StartUp::program().add(StartUpStep::BenchKey, [] { BenchReveal::instance().listen(); });

} // namespace

BenchReveal &BenchReveal::instance()
{
    static BenchReveal *reveal = new BenchReveal;
    return *reveal;
}

void BenchReveal::listen()
{
    if (_listening)
        return;
    _listening = true;
    GlobalKeys::instance().add([this](const QKeyEvent &key) { return onKey(key); });
}

bool BenchReveal::visible() const
{
    const AppSettings *settings = AppSettings::instance();
    if (!settings)
        return false;
    // On a bench the second test holds by itself, so toggle() still changes the stored value there
    // but the choice stays shown.
    return settings->benchVisible() || backendFor(settings->serverUrl()).id == QLatin1String("bench");
}

QCoro::Task<void> BenchReveal::toggle()
{
    AppSettings *settings = AppSettings::instance();
    if (!settings)
        co_return;
    co_await settings->setBenchVisible(!settings->benchVisible());
    notifyChanged();
}

bool BenchReveal::onKey(const QKeyEvent &key)
{
    // Auto-repeat is ignored, or holding the keys would flip the choice back and forth.
    if (key.type() != QEvent::KeyPress || key.isAutoRepeat() || key.key() != Qt::Key_B)
        return false;
    // Meta does not stand in for Control here.
    const Qt::KeyboardModifiers mods = key.modifiers();
    if (!(mods & Qt::ControlModifier) || !(mods & Qt::ShiftModifier) || !AppSettings::instance())
        return false;
    runDetached(toggle(), "bench choice toggle");
    return true;
}
