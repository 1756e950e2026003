/*
 * Converts a design brief's token set between its JSON form and the values the editor and the
 * previews use. _applyTokens folds a JSON object into the fields and puts what it does not know
 * into the extras; _tokens lays the fields over those extras, so unknown keys survive a read and a
 * write. The table in briefColors drives both directions and decides which colour keys count as
 * unknown. specimenOf and paletteChipOf read the same JSON for display only and bring their own
 * fallbacks.
 */
#include "ui/designs/brief_tokens.h"

#include <QRegularExpression>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

// A missing key and a value of another type both give an empty object, so callers can go on to
// nested keys without checking each level.
Json objectAt(const Json &tokens, const char *key)
{
    const Json *value = json::field(tokens, key);
    return value && value->is_object() ? *value : Json::object();
}

bool isBriefColor(const std::string &key)
{
    const QList<BriefColor> &table = briefColors();
    return std::any_of(table.begin(), table.end(), [&](const BriefColor &row) { return key == row.key; });
}

QColor hexOr(const Json &colors, const char *key, const QColor &fallback)
{
    const std::optional<QColor> parsed = parseHex(json::string(colors, key));
    return parsed ? *parsed : fallback;
}

} // namespace

std::optional<QColor> parseHex(const QString &text)
{
    QString digits = text.trimmed();
    const qsizetype hash = digits.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        digits.remove(hash, 1);
    static const QRegularExpression six(QStringLiteral("^[0-9a-fA-F]{6}$"));
    if (!six.match(digits).hasMatch())
        return std::nullopt;
    // The prepended FF is the alpha byte: "3F51B5" becomes FF3F51B5, which fromRgba reads as an
    // opaque colour.
    const uint value = QString(QStringLiteral("FF") + digits).toUInt(nullptr, 16);
    return QColor::fromRgba(value);
}

const QList<BriefColor> &briefColors()
{
    static const QList<BriefColor> table{
        {"primary", QStringLiteral("Основной"), QStringLiteral("#3F51B5")},
        {"onPrimary", QStringLiteral("Текст на основном"), QStringLiteral("#FFFFFF")},
        {"secondary", QStringLiteral("Акцент"), QStringLiteral("#14B8A6")},
        {"background", QStringLiteral("Фон"), QStringLiteral("#FFFFFF")},
        {"surface", QStringLiteral("Карточки"), QStringLiteral("#F6F7FB")},
        {"text", QStringLiteral("Текст"), QStringLiteral("#111827")},
        {"muted", QStringLiteral("Второстепенный текст"), QStringLiteral("#6B7280")},
        {"border", QStringLiteral("Линии"), QStringLiteral("#E5E7EB")},
    };
    return table;
}

const QList<BriefFont> &briefFonts()
{
    static const QList<BriefFont> table{
        {QStringLiteral("Системный (как в ОС)"), QStringLiteral("system-ui, -apple-system, \"Segoe UI\", Roboto, sans-serif")},
        {QStringLiteral("Inter — нейтральный"), QStringLiteral("Inter, system-ui, sans-serif")},
        {QStringLiteral("Manrope — дружелюбный"), QStringLiteral("Manrope, system-ui, sans-serif")},
        {QStringLiteral("Montserrat — уверенный"), QStringLiteral("Montserrat, system-ui, sans-serif")},
        {QStringLiteral("PT Sans — строгий"), QStringLiteral("\"PT Sans\", system-ui, sans-serif")},
        {QStringLiteral("Playfair Display — премиальный"), QStringLiteral("\"Playfair Display\", Georgia, serif")},
        {QStringLiteral("Georgia — классический"), QStringLiteral("Georgia, \"Times New Roman\", serif")},
    };
    return table;
}

QList<BriefFont> fontItems(const QString &current)
{
    QList<BriefFont> items = briefFonts();
    // A stack outside the table has no display name, so it serves as its own label.
    if (std::none_of(items.begin(), items.end(), [&](const BriefFont &font) { return font.stack == current; }))
        items.append({current, current});
    return items;
}

QString firstFamily(const QString &stack) { return stack.section(QLatin1Char(','), 0, 0).remove(QLatin1Char('"')).trimmed(); }

QString colourInput(const QString &typed)
{
    QString kept;
    // The test against 128 must come first, because isxdigit is defined only for unsigned char
    // values and EOF. The text kept may still be too short or hold several "#"; parseHex judges
    // that.
    for (const QChar c : typed)
        if (c == QLatin1Char('#') || (c.unicode() < 128 && std::isxdigit(c.unicode())))
            kept += c;
    return kept;
}

BriefTokens::BriefTokens()
{
    for (const BriefColor &row : briefColors())
        colors.insert(QString::fromLatin1(row.key), row.fallback);
    headingFont = briefFonts().first().stack;
    bodyFont = headingFont;
}

// A merge for the fields: what is absent or of the wrong type keeps its current value. Applying
// {"theme": "dark"} changes the theme alone and empties the three extras.
void BriefTokens::_applyTokens(const Json &tokens)
{
    if (!tokens.is_object() || tokens.empty())
        return;
    const Json color = objectAt(tokens, "color");
    // The text is stored unchecked, so one that is no colour stays visible in its field.
    for (const BriefColor &row : briefColors())
        if (const Json *value = json::field(color, row.key); value && value->is_string())
            colors[QString::fromLatin1(row.key)] = json::toQString(*value);
    const Json font = objectAt(tokens, "font");
    extraFont = Json::object();
    for (const auto &[key, value] : font.items()) {
        // A heading or body that is not a string takes none of the three branches: the field keeps
        // its value and extraFont does not get the key.
        if (key == "heading" && value.is_string())
            headingFont = json::toQString(value);
        else if (key == "body" && value.is_string())
            bodyFont = json::toQString(value);
        else if (key != "heading" && key != "body")
            extraFont[key] = value;
    }
    const Json radii = objectAt(tokens, "radius");
    // Only "md" is read, since the other two radii are derived from it on writing. A radius of 40
    // becomes 32.
    if (const Json *md = json::field(radii, "md"); md && md->is_number())
        radius = std::clamp(md->get<double>(), 0.0, 32.0);
    if (const Json *chosen = json::field(tokens, "theme"); chosen && chosen->is_string())
        theme = json::toQString(*chosen);
    extraTokens = Json::object();
    for (const auto &[key, value] : tokens.items())
        if (key != "color" && key != "font" && key != "radius" && key != "theme")
            extraTokens[key] = value;
    extraColors = Json::object();
    for (const auto &[key, value] : color.items())
        if (!isBriefColor(key))
            extraColors[key] = value;
}

Json BriefTokens::radii(double radius)
{
    // A radius of 10 gives 6, 10 and 16.
    return Json{{"sm", std::lround(0.6 * radius)}, {"md", std::lround(radius)}, {"lg", std::lround(1.6 * radius)}};
}

Json BriefTokens::_tokens() const
{
    Json out = extraTokens;
    Json color = extraColors;
    // Texts are normalised here and not while typing: " #3f51b5 " is written as "#3F51B5".
    for (const BriefColor &row : briefColors())
        color[row.key] = json::str(colors.value(QString::fromLatin1(row.key)).trimmed().toUpper());
    out["color"] = std::move(color);
    // The base size of 16 is a default that a "baseSize" kept in extraFont replaces; heading and
    // body come last, so the fields win.
    Json font{{"baseSize", 16}};
    for (const auto &[key, value] : extraFont.items())
        font[key] = value;
    font["heading"] = json::str(headingFont);
    font["body"] = json::str(bodyFont);
    out["font"] = std::move(font);
    out["radius"] = radii(radius);
    out["theme"] = json::str(theme);
    return out;
}

Specimen specimenOf(const Json &tokens)
{
    const Json colors = objectAt(tokens, "color");
    const Json font = objectAt(tokens, "font");
    Specimen look;
    look.text = hexOr(colors, "text", QColor(0, 0, 0));
    look.card = hexOr(colors, "background", QColor(255, 255, 255));
    look.button = hexOr(colors, "primary", QColor(0x3F, 0x51, 0xB5));
    look.buttonText = hexOr(colors, "onPrimary", QColor(255, 255, 255));
    look.sample = hexOr(colors, "surface", QColor(0xF6, 0xF7, 0xFB));
    look.headingFamily = firstFamily(json::string(font, "heading"));
    look.bodyFamily = firstFamily(json::string(font, "body"));
    const Json radii = objectAt(tokens, "radius");
    if (const Json *md = json::field(radii, "md"); md && md->is_number())
        look.radius = md->get<double>();
    return look;
}

PaletteChip paletteChipOf(const Json &palette)
{
    PaletteChip chip;
    chip.tokens = objectAt(palette, "tokens");
    const Json colors = objectAt(chip.tokens, "color");
    for (const auto &[key, value] : colors.items()) {
        // Takes the first four entries in the object's own order, whatever their keys are.
        if (chip.swatches.size() == 4)
            break;
        chip.swatches << json::textForm(value);
    }
    const Json *name = json::field(palette, "name");
    // A missing name and a null one both get the generic label.
    chip.label = name && !name->is_null() ? json::textForm(*name) : QStringLiteral("Палитра");
    return chip;
}
