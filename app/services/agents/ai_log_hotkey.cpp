/*
 * Installs one program-wide key handler during start-up, which switches the AI log panel on
 * Ctrl+Shift+L and lets every other key event pass by returning false.
 */
#include "services/agents/ai_log_hotkey.h"

#include "core/app_settings.h"
#include "services/agents/ai_log.h"
#include "services/shell/global_keys.h"
#include "services/shell/side_panels.h"
#include "services/shell/start_up.h"

#include <QKeyEvent>

namespace {

[[maybe_unused]] const bool listening = StartUp::program().add(StartUpStep::AiLogKey, [] { AiLogHotkey::listen(); });

} // namespace

void AiLogHotkey::listen()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    GlobalKeys::instance().add([](const QKeyEvent &event) { return onKey(event); });
}

bool AiLogHotkey::onKey(const QKeyEvent &event)
{
    // A held key sends repeats; without the isAutoRepeat test the panel would flicker open and
    // closed.
    if (event.type() != QEvent::KeyPress || event.isAutoRepeat() || event.key() != Qt::Key_L)
        return false;
    // Qt names the Command key of a Mac "Control"; Meta is the Windows key there and never stands for it.
    const Qt::KeyboardModifiers held = event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier);
    if (held != (Qt::ShiftModifier | Qt::ControlModifier))
        return false;
    if (!AppSettings::instance())
        return false;
    AiLog &log = AiLog::instance();
    // refreshAccess() runs only while the log is off, so a token stored since the last check is
    // noticed at the key press itself.
    if (!log.enabled() && !log.refreshAccess())
        return false;
    AiLogPanel::instance().toggle();
    return true;
}
