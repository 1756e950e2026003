#pragma once

#include <QString>

#include <chrono>

#include <QFont>

struct TrelkTheme;
class QWidget;

// The style sheet of the whole program for one theme. Button looks are chosen with the dynamic
// property "variant": "filled", "tonal" (a soft accent fill), "text", "danger" (a text button in the danger colour), "dangerOutlined" (an outlined one) or none
// (outlined); "chip" = "true" makes a compact choice chip, "segment" = "true" a segment of a
// two-way choice; a small secondary label takes "role" = "muted", a headline "role" = "title".
QString appStyleSheet(const TrelkTheme &theme);

// Applies the light or dark theme to the application (palette, fonts, style sheet).
void applyTrelkTheme(bool dark);
// Applies the system's variant now and follows its changes, cross-fading from the old look.
void followSystemTheme();
inline constexpr std::chrono::milliseconds themeFade{200};

// The heading of a section in a panel or page: 16 px, semi-bold, over the given base font.
QFont sectionHeadingFont(const QFont &base);

// Sets a style property and re-polishes the widget so the style sheet picks it up.
void setStyleRole(QWidget *widget, const char *property, const QString &value);
