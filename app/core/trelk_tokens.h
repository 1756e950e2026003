#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

// Type scale of the program; the same in both themes.
struct TrelkTextStyles {
    QFont headlineSmall;
    QFont titleLarge;
    QFont titleMedium;
    QFont titleSmall;
    QFont bodyLarge;
    QFont bodyMedium;
    QFont bodySmall;
    QFont labelLarge;
    QFont labelMedium;
    QFont labelSmall;
};

// Text styles over the given base font (its family is kept, sizes and weights are the scale's).
TrelkTextStyles trelkTextStyles(const QFont &base);

// One of the two theme data sets that the root view applies to the whole program.
struct TrelkTheme {
    bool isDark = false;
    QColor primary;
    QColor onPrimary;
    QColor secondary;
    QColor surface;
    QColor onSurface;
    QColor onSurfaceVariant;
    QColor outline;
    QColor outlineVariant;
    QColor primaryContainer;
    QColor onPrimaryContainer;
    QColor secondaryContainer;
    QColor onSecondaryContainer;
    QColor surfaceContainerHighest;
    QColor error;
    QColor pageBackground;
    QColor divider;
    QColor topBarBackground;
    QColor topBarForeground;
    QColor topBarBorder;
    QColor cardColor;
    QColor cardBorder;
    int cardRadius = 10;

    // The toolkit palette of this theme; its window colour carries the brightness TrelkTokens::of reads.
    QPalette palette() const;
};

TrelkTheme trelkLightTheme();
TrelkTheme trelkDarkTheme();

// The seed every derived colour comes from.
inline constexpr QRgb trelkSeedColor = 0xFF1B56CA;

// The colours a screen picks for the variant in effect.
class TrelkTokens {
public:
    explicit TrelkTokens(bool dark) : isDark(dark) {}

    // Dark exactly when the palette in effect has a dark window colour; pass the widget's palette().
    static TrelkTokens of(const QPalette &palette);
    // The application-wide variant, for code without a widget.
    static TrelkTokens current();

    bool isDark;

    QColor background() const;
    QColor surface() const;
    QColor raised() const;
    QColor fill() const;
    QColor border() const;
    QColor mainText() const;
    QColor muted() const;
    QColor accent() const;
    QColor accentSoft() const;
    // Text and marks on a filled accent surface (filled buttons, selections).
    QColor onAccent() const;
    // The outline of an unchecked check box or another empty control mark.
    QColor controlBorder() const;
    // The colour made light enough (dark variant) or dark enough (light variant) to be read on
    // `background` at 3:1 at least, keeping its hue; status colours as text go through it.
    QColor legible(const QColor &colour, const QColor &background) const;
    QColor legible(const QColor &colour) const { return legible(colour, surface()); }
    // The danger colour as text or an icon on the surface.
    QColor dangerText() const { return legible(danger()); }

    // The contrast ratio of two opaque colours (1 to 21).
    static double contrast(const QColor &a, const QColor &b);

    // The same in both variants.
    static QColor success();
    static QColor warning();
    static QColor danger();
};
