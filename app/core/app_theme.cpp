#include "core/app_theme.h"

#include "platform/system_theme.h"

#include <QTimer>

AppTheme &AppTheme::instance()
{
    static AppTheme *theme = new AppTheme;
    return *theme;
}

AppTheme::AppTheme()
    : _source(&systemPrefersDark)
    , _poll(new QTimer(this))
{
    _dark = _source().value_or(false);
    // Neither the registry nor the variable announce a change; a light poll is enough.
    _poll->setInterval(pollIntervalMs);
    connect(_poll, &QTimer::timeout, this, &AppTheme::refresh);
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
