/*
 * Opens and closes three side panels of which one at a time is meant to show: open() closes the
 * other two first. close() returns early on a closed panel, so these calls cause no needless
 * notifications. The AI log panel also depends on access, which its hooks supply.
 */
#include "services/shell/side_panels.h"

SettingsPanel &SettingsPanel::instance()
{
    static SettingsPanel *panel = new SettingsPanel;
    return *panel;
}

void SettingsPanel::open()
{
    NoticesPanel::instance().close();
    AiLogPanel::instance().close();
    if (_open)
        return;
    _open = true;
    notifyChanged();
}

void SettingsPanel::close()
{
    if (!_open)
        return;
    _open = false;
    notifyChanged();
}

void SettingsPanel::toggle()
{
    _open ? close() : open();
}

NoticesPanel &NoticesPanel::instance()
{
    static NoticesPanel *panel = new NoticesPanel;
    return *panel;
}

NoticesPanel::Hooks &NoticesPanel::hooks()
{
    static Hooks installed;
    return installed;
}

void NoticesPanel::open()
{
    SettingsPanel::instance().close();
    AiLogPanel::instance().close();
    if (_open)
        return;
    _open = true;
    notifyChanged();
    // Runs after listeners know the panel is open, and not when it was open already.
    hooks().onOpen();
}

void NoticesPanel::close()
{
    if (!_open)
        return;
    _open = false;
    notifyChanged();
}

void NoticesPanel::toggle()
{
    _open ? close() : open();
}

AiLogPanel::Hooks &AiLogPanel::hooks()
{
    static Hooks installed;
    return installed;
}

AiLogPanel &AiLogPanel::instance()
{
    static AiLogPanel *panel = new AiLogPanel;
    return *panel;
}

bool AiLogPanel::accessOn() const
{
    return hooks().isOn();
}

bool AiLogPanel::isOpen() const
{
    // Without access the panel counts as closed even while its flag is set.
    return _open && accessOn();
}

void AiLogPanel::open()
{
    // Access is refreshed once and asked again; if still off, the other panels stay as they are.
    if (!accessOn())
        hooks().refreshAccess();
    if (!accessOn())
        return;
    SettingsPanel::instance().close();
    NoticesPanel::instance().close();
    if (_open)
        return;
    _open = true;
    hooks().startPlatform();
    notifyChanged();
}

void AiLogPanel::close()
{
    // Tests the flag, not isOpen(), so the platform is stopped even after access was lost.
    if (!_open)
        return;
    _open = false;
    hooks().stopPlatform();
    notifyChanged();
}

void AiLogPanel::toggle()
{
    isOpen() ? close() : open();
}

void AiLogPanel::accessChanged()
{
    Q_EMIT accessUpdated();
}
