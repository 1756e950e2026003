#include "platform/system_theme.h"

#include <QGuiApplication>
#include <QPalette>

std::optional<bool> systemPrefersDark()
{
    const QString forced = qEnvironmentVariable("TRELK_THEME").trimmed().toLower();
    if (forced == QLatin1String("dark"))
        return true;
    if (forced == QLatin1String("light"))
        return false;
    // The program replaces the application palette with its own, so the desktop's is taken once, early.
    static const std::optional<bool> desktop = []() -> std::optional<bool> {
        if (!qGuiApp)
            return std::nullopt;
        return QGuiApplication::palette().color(QPalette::Window).lightnessF() < 0.5;
    }();
    return desktop;
}
