/*
 * Builds the two theme data sets, the toolkit palette for either of them, the type scale and the
 * token colours of each variant. Both themes come from one table in trelkTheme, which mixes fixed
 * colours with tones computed from the seed. TrelkTheme::palette writes a theme into a QPalette,
 * and TrelkTokens::of and current recover the variant from nothing but the lightness of a window
 * colour. The tokens hold literals of their own, so a colour such as the accent stands both there
 * and in the table, and the two must be kept equal.
 */
#include "core/trelk_tokens.h"

#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace {

QColor rgb(QRgb value)
{
    // fromRgb ignores the alpha byte, so literals written without one, such as 0x1B56CA, still
    // come out opaque.
    return QColor::fromRgb(value);
}

// A tone (0 dark .. 100 light) of the seed's hue at the given saturation: the tonal palettes of the
// colour scheme that the themes are derived from.
QColor seedTone(double saturation, int tone)
{
    // Only the hue is taken from the seed. The tone is used as HSL lightness, so tone 80 becomes
    // 0.8, and 0 and 100 give black and white at any saturation.
    const QColor seed = rgb(trelkSeedColor).toHsl();
    return QColor::fromHslF(seed.hslHueF(), float(saturation), float(tone / 100.0)).toRgb();
}

QColor primaryTone(int tone)
{
    // The seed's own saturation, (202 - 27) / (202 + 27) or about 0.76 for 0x1B56CA.
    return seedTone(rgb(trelkSeedColor).toHsl().hslSaturationF(), tone);
}

QColor secondaryTone(int tone)
{
    return seedTone(0.22, tone);
}

QColor neutralVariantTone(int tone)
{
    return seedTone(0.1, tone);
}

QFont styled(const QFont &base, int pixelSize, QFont::Weight weight)
{
    QFont font = base;
    // A pixel size replaces whatever point size the base font had, so the scale does not depend on
    // it.
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

} // namespace

TrelkTextStyles trelkTextStyles(const QFont &base)
{
    // Designated initialisers must follow the order in which TrelkTextStyles declares its fields.
    return {
        .headlineSmall = styled(base, 24, QFont::Normal),
        .titleLarge = styled(base, 22, QFont::Normal),
        .titleMedium = styled(base, 16, QFont::Medium),
        .titleSmall = styled(base, 14, QFont::Medium),
        .bodyLarge = styled(base, 16, QFont::Normal),
        .bodyMedium = styled(base, 14, QFont::Normal),
        .bodySmall = styled(base, 12, QFont::Normal),
        .labelLarge = styled(base, 14, QFont::Medium),
        .labelMedium = styled(base, 12, QFont::Medium),
        .labelSmall = styled(base, 11, QFont::Medium),
    };
}

namespace {

// One theme colour in both variants; "from the seed" values are tones of the seed's palettes.
struct ThemeColour {
    // A pointer to member, so that one loop can fill whichever field the row names.
    QColor TrelkTheme::*field;
    QColor light;
    QColor dark;
};

TrelkTheme trelkTheme(bool dark)
{
    // A colour field of TrelkTheme without a row here would stay an invalid QColor in both themes.
    const ThemeColour colours[] = {
        {&TrelkTheme::primary, rgb(0x1B56CA), rgb(0x6E9BF2)},
        {&TrelkTheme::onPrimary, rgb(0xFFFFFF), rgb(0x0F1620)},
        {&TrelkTheme::secondary, rgb(0x232933), secondaryTone(80)},
        {&TrelkTheme::surface, rgb(0xFFFFFF), rgb(0x151E2A)},
        {&TrelkTheme::onSurface, rgb(0x131922), rgb(0xE6EAF1)},
        {&TrelkTheme::onSurfaceVariant, neutralVariantTone(30), rgb(0x98A3B3)},
        {&TrelkTheme::outline, rgb(0xDBDEE3), rgb(0x2A3543)},
        {&TrelkTheme::outlineVariant, rgb(0xDBDEE3), rgb(0x2A3543)},
        {&TrelkTheme::primaryContainer, rgb(0xE3ECF9), primaryTone(30)},
        {&TrelkTheme::onPrimaryContainer, rgb(0x1B56CA), primaryTone(90)},
        {&TrelkTheme::secondaryContainer, rgb(0xEBEFF4), secondaryTone(30)},
        {&TrelkTheme::onSecondaryContainer, rgb(0x232933), secondaryTone(90)},
        {&TrelkTheme::surfaceContainerHighest, rgb(0xEBEFF4), rgb(0x1E2937)},
        {&TrelkTheme::error, rgb(0xBE222A), rgb(0xBE222A)},
        {&TrelkTheme::pageBackground, rgb(0xF9FAFC), rgb(0x0F1620)},
        {&TrelkTheme::divider, rgb(0xDBDEE3), rgb(0x2A3543)},
        {&TrelkTheme::topBarBackground, rgb(0xFFFFFF), rgb(0x151E2A)},
        {&TrelkTheme::topBarForeground, rgb(0x131922), rgb(0xE6EAF1)},
        {&TrelkTheme::topBarBorder, rgb(0xDBDEE3), rgb(0x2A3543)},
        {&TrelkTheme::cardColor, rgb(0xFFFFFF), rgb(0x151E2A)},
        {&TrelkTheme::cardBorder, rgb(0xDBDEE3), rgb(0x2A3543)},
    };
    TrelkTheme theme;
    theme.isDark = dark;
    for (const ThemeColour &colour : colours)
        theme.*colour.field = dark ? colour.dark : colour.light;
    return theme;
}

} // namespace

TrelkTheme trelkLightTheme() { return trelkTheme(false); }

TrelkTheme trelkDarkTheme() { return trelkTheme(true); }

QPalette TrelkTheme::palette() const
{
    // The theme has no fields for the fill and muted colours, so these two come from the tokens of
    // the same variant.
    const TrelkTokens tokens(isDark);
    QPalette p;
    // TrelkTokens::of depends on this role: the light page has a lightness of about 0.98 and the
    // dark one about 0.09, on either side of its 0.5 threshold.
    p.setColor(QPalette::Window, pageBackground);
    p.setColor(QPalette::WindowText, onSurface);
    p.setColor(QPalette::Base, surface);
    p.setColor(QPalette::AlternateBase, tokens.fill());
    p.setColor(QPalette::Text, onSurface);
    p.setColor(QPalette::Button, surface);
    p.setColor(QPalette::ButtonText, onSurface);
    p.setColor(QPalette::BrightText, onPrimary);
    p.setColor(QPalette::Highlight, primary);
    p.setColor(QPalette::HighlightedText, onPrimary);
    p.setColor(QPalette::Link, primary);
    p.setColor(QPalette::LinkVisited, primary);
    p.setColor(QPalette::PlaceholderText, tokens.muted());
    p.setColor(QPalette::ToolTipBase, surfaceContainerHighest);
    p.setColor(QPalette::ToolTipText, onSurface);
    p.setColor(QPalette::Light, surface);
    p.setColor(QPalette::Midlight, outline);
    p.setColor(QPalette::Mid, outline);
    p.setColor(QPalette::Dark, outline);
    p.setColor(QPalette::Shadow, outline);
    QColor disabledText = onSurface;
    disabledText.setAlphaF(0.38f);
    // setColor without a group writes the role for all groups, so the disabled colours have to be
    // set after the general ones or they would be overwritten.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    return p;
}

TrelkTokens TrelkTokens::of(const QPalette &palette)
{
    // A style sheet with a transparent background leaves a transparent window colour behind;
    // such a widget shows the page under it.
    const QColor window = palette.color(QPalette::Window);
    // Even slight transparency takes this path, as the colour alone no longer tells what is seen
    // behind the text.
    if (window.alpha() < 255)
        return current();
    return TrelkTokens(window.lightnessF() < 0.5);
}

TrelkTokens TrelkTokens::current()
{
    // Read afresh on each call, so the answer follows the application palette set at that moment.
    return TrelkTokens(QGuiApplication::palette().color(QPalette::Window).lightnessF() < 0.5);
}

QColor TrelkTokens::background() const { return rgb(isDark ? 0x0F1620 : 0xF9FAFC); }
QColor TrelkTokens::surface() const { return rgb(isDark ? 0x151E2A : 0xFFFFFF); }
// Equal to surface() in the light variant; only the dark one sets raised areas apart by colour.
QColor TrelkTokens::raised() const { return rgb(isDark ? 0x1E2937 : 0xFFFFFF); }
QColor TrelkTokens::fill() const { return rgb(isDark ? 0x1A2430 : 0xEBEFF4); }
QColor TrelkTokens::border() const { return rgb(isDark ? 0x2A3543 : 0xDBDEE3); }
QColor TrelkTokens::mainText() const { return rgb(isDark ? 0xE6EAF1 : 0x131922); }
QColor TrelkTokens::muted() const { return rgb(isDark ? 0x98A3B3 : 0x626A75); }
QColor TrelkTokens::accent() const { return rgb(isDark ? 0x6E9BF2 : 0x1B56CA); }
QColor TrelkTokens::accentSoft() const { return rgb(isDark ? 0x1B2C4A : 0xE3ECF9); }

QColor TrelkTokens::onAccent() const { return rgb(isDark ? 0x0F1620 : 0xFFFFFF); }
QColor TrelkTokens::controlBorder() const { return rgb(isDark ? 0x7D8898 : 0x8A929D); }

namespace {

// Relative luminance: each sRGB channel is made linear first, then weighted. The weights add up to
// 1, so black gives 0 and white gives 1. Alpha is not considered.
double luminance(const QColor &colour)
{
    const auto channel = [](float value) {
        return value <= 0.04045f ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

} // namespace

double TrelkTokens::contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // Putting the lighter colour on top makes the argument order irrelevant, and 0.05 keeps the
    // divisor above zero. White and black give 1.05 / 0.05 = 21, equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The direction follows the variant, not `background`, so the background must be dark in the dark
// variant and light in the light one. The danger colour has about 6.1:1 on the light surface and
// needs no step, but about 2.8:1 on the dark one, where it is lightened.
QColor TrelkTokens::legible(const QColor &colour, const QColor &background) const
{
    // A little above the least 3:1, so that a faint wash under the text or its anti-aliasing keeps it there.
    constexpr double kLegible = 3.5;
    QColor shown = colour.toHsl();
    // Forty steps of 0.025 span the whole lightness range, so the loop ends even when the ratio
    // cannot be reached.
    for (int step = 0; step < 40 && contrast(shown, background) < kLegible; ++step) {
        const float lightness = std::clamp(shown.lightnessF() + (isDark ? 0.025f : -0.025f), 0.0f, 1.0f);
        // A grey has hue -1, which fromHslF accepts, so it stays grey.
        shown = QColor::fromHslF(shown.hslHueF(), shown.hslSaturationF(), lightness);
    }
    return shown.toRgb();
}

QColor TrelkTokens::success() { return rgb(0x2A9D67); }
QColor TrelkTokens::warning() { return rgb(0xD79628); }
QColor TrelkTokens::danger() { return rgb(0xBE222A); }
