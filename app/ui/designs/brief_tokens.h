#pragma once

#include "core/json.h"

#include <QColor>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// A design brief's token set, without widgets: the colour and font tables, the editor's fields and the
// token set they write, the colour texts' reading, and what a specimen card and a palette chip show.

// A colour of a "#RRGGBB" text: trimmed, its first "#" removed wherever it stands, six hex digits.
std::optional<QColor> parseHex(const QString &text);

struct BriefColor {
    const char *key;
    QString label;
    QString fallback;
};
// The eight colours in the order of the fields on screen and of the keys written.
const QList<BriefColor> &briefColors();

struct BriefFont {
    QString label;
    QString stack; // the CSS font stack stored under "heading" or "body"
};
const QList<BriefFont> &briefFonts();
// The picker's items: the table, and `current` at the end when it is none of its stacks.
QList<BriefFont> fontItems(const QString &current);
// The first family of a stack, quotes removed: "\"PT Sans\", system-ui" gives PT Sans.
QString firstFamily(const QString &stack);
// What a colour field keeps of typed or pasted text: "#" and hex digits only.
QString colourInput(const QString &typed);

// The brief editor's token fields and what they write.
struct BriefTokens {
    QMap<QString, QString> colors; // by the keys of briefColors()
    QString headingFont;
    QString bodyFont;
    double radius = 10;
    QString theme = QStringLiteral("light");
    // What the editor does not show, kept so that saving does not drop it.
    Json extraTokens = Json::object();
    Json extraColors = Json::object();
    Json extraFont = Json::object();

    BriefTokens();
    // Reads a token set into the fields; an empty one changes nothing, the extras are always replaced.
    void _applyTokens(const Json &tokens);
    // The token set of the fields, keys in the written order.
    Json _tokens() const;
    // The radii written for a radius: 0.6, 1 and 1.6 times it, halves away from zero.
    static Json radii(double radius);
};

// What a specimen card of a token set shows.
struct Specimen {
    QColor text;
    QColor card;
    QColor button;
    QColor buttonText;
    QColor sample;
    QString headingFamily;
    QString bodyFamily;
    double radius = 10;
};
Specimen specimenOf(const Json &tokens);

// A proposed palette's chip: up to four colour texts, its label and the token set it applies.
struct PaletteChip {
    QStringList swatches;
    QString label;
    Json tokens = Json::object();
};
PaletteChip paletteChipOf(const Json &palette);
