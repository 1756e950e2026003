#include "core/app_theme.h"

#include "core/poller.h"
#include "platform/system_theme.h"

AppTheme &AppTheme::instance()
{
    static AppTheme *theme = new AppTheme;
    return *theme;
}

AppTheme::AppTheme()
    : _source(&systemPrefersDark)
    , _poll(new Poller(std::chrono::milliseconds(pollIntervalMs), [this] { refresh(); }, this))
{
    _dark = _source().value_or(false);
    // Neither the registry nor the variable announce a change; a light poll is enough.
    _poll->start();
}

void AppTheme::refresh()
{
    const bool dark = _source().value_or(_dark);
    if (dark == _dark)
        return;
    _dark = dark;
    notifyChanged();
}

void AppTheme::setSource(std::function<std::optional<bool>()> source)
{
    _source = std::move(source);
    refresh();
}
