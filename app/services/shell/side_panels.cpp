#include "services/shell/side_panels.h"

namespace {

std::function<void()> &noticesOnOpen()
{
    static std::function<void()> hook;
    return hook;
}

AiLogPanel::Access &aiLogAccess()
{
    static AiLogPanel::Access access;
    return access;
}

} // namespace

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

void NoticesPanel::setOnOpen(std::function<void()> onOpen)
{
    noticesOnOpen() = std::move(onOpen);
}

void NoticesPanel::open()
{
    SettingsPanel::instance().close();
    AiLogPanel::instance().close();
    if (_open)
        return;
    _open = true;
    notifyChanged();
    if (const auto onOpen = noticesOnOpen())
        onOpen();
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

void AiLogPanel::setAccess(Access access)
{
    aiLogAccess() = std::move(access);
}

AiLogPanel &AiLogPanel::instance()
{
    static AiLogPanel *panel = new AiLogPanel;
    return *panel;
}

bool AiLogPanel::accessOn() const
{
    const Access &access = aiLogAccess();
    return access.isOn && access.isOn();
}

bool AiLogPanel::isOpen() const
{
    return _open && accessOn();
}

void AiLogPanel::open()
{
    const Access &access = aiLogAccess();
    if (!accessOn() && access.refreshAccess)
        access.refreshAccess();
    if (!accessOn())
        return;
    SettingsPanel::instance().close();
    NoticesPanel::instance().close();
    if (_open)
        return;
    _open = true;
    if (access.startPlatform)
        access.startPlatform();
    notifyChanged();
}

void AiLogPanel::close()
{
    if (!_open)
        return;
    _open = false;
    if (const auto stop = aiLogAccess().stopPlatform)
        stop();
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
