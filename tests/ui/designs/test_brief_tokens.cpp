/*
 * Checks how BriefTokens reads a JSON token set with _applyTokens and writes one back with
 * _tokens, and how the helpers around it treat colours, palettes, fonts and the specimen. Written
 * sets are compared as dumped text, so key order and number format are part of the expectation.
 * Each test builds its own editor, so the tests do not depend on their order.
 */
#include "ui/designs/brief_tokens.h"

#include "test_env.h"

#include <QTest>

namespace {

using testenv::jsonLine;

// Token sets are typed here with single quotes to keep the literals readable; jsonLine makes them
// the double quotes that the parser needs.
Json tokensOf(const char *text) { return Json::parse(jsonLine(text).toStdString()); }
QString textOf(const Json &value) { return QString::fromUtf8(json::dump(value)); }

// The backslashes before the inner quotes belong to the value: they are JSON escapes, so the text
// can be put straight between the quotes of a JSON string.
const char *const systemStack = "system-ui, -apple-system, \\\"Segoe UI\\\", Roboto, sans-serif";

// The fields without the surrounding braces, so a test can put other keys before them or cut some
// off. The order is the one in which the editor writes them.
QString defaultColors()
{
    return jsonLine("'primary':'#3F51B5','onPrimary':'#FFFFFF','secondary':'#14B8A6','background':'#FFFFFF','surface':'#F6F7FB',"
                    "'text':'#111827','muted':'#6B7280','border':'#E5E7EB'");
}

} // namespace

class TestBriefTokens : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void hexColours_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("colour"); // "" for none
        QTest::newRow("#3F51B5") << "#3F51B5" << "#3f51b5";
        QTest::newRow("lower case, no #") << "3f51b5" << "#3f51b5";
        QTest::newRow("blanks around") << "  #3F51B5 " << "#3f51b5";
        // One # is dropped even in the middle of the digits, while two of them, as in the last
        // row, make the text no colour.
        QTest::newRow("# inside") << "3F#51B5" << "#3f51b5";
        QTest::newRow("three digits") << "#FFF" << "";
        // Eight digits would carry an alpha value. They are refused, in line with the check below
        // that a parsed colour is fully opaque.
        QTest::newRow("eight digits") << "#3F51B5FF" << "";
        QTest::newRow("not hex") << "#GG0000" << "";
        QTest::newRow("rgb()") << "rgb(1,2,3)" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("two #") << "##3F51B5" << "";
    }
    void hexColours()
    {
        QFETCH(QString, text);
        QFETCH(QString, colour);
        const std::optional<QColor> parsed = parseHex(text);
        QCOMPARE(parsed.has_value(), !colour.isEmpty());
        if (parsed) {
            // QColor::name() gives lower case #rrggbb without alpha, so the expected column is
            // lower case and alpha is compared on its own.
            QCOMPARE(parsed->name(), colour);
            QCOMPARE(parsed->alpha(), 255);
        }
    }

    // What the editor writes after reading a token set, key order included.
    void writtenSets_data()
    {
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("written");
        // %1 stands twice, so heading and body both get the system stack.
        const QString fonts = QStringLiteral("'heading':'%1','body':'%1'").arg(QString::fromLatin1(systemStack));
        // Reading an empty object still writes a complete set with every default filled in.
        QTest::newRow("a new brief") << "{}"
                                     << jsonLine("{'color':{") + defaultColors() + jsonLine("},'font':{'baseSize':16,") + QString(fonts).replace(QLatin1Char(0x27), QLatin1Char(0x22))
                                            + jsonLine("},'radius':{'sm':6,'md':10,'lg':16},'theme':'light'}");
        // The body font is missing from the input and comes out as the system stack, while weight,
        // which has no default, stays between baseSize and heading.
        QTest::newRow("baseSize and weight kept")
            << "{'font':{'baseSize':18,'weight':500,'heading':'Inter, system-ui, sans-serif'}}"
            << jsonLine("{'color':{") + defaultColors()
                   + jsonLine("},'font':{'baseSize':18,'weight':500,'heading':'Inter, system-ui, sans-serif','body':'")
                   + jsonLine(systemStack) + jsonLine("'},'radius':{'sm':6,'md':10,'lg':16},'theme':'light'}");
        // Unknown keys go in front of the known ones at both levels: spacing and motion before
        // color, brand and accent2 before primary. The known primary is written in upper case, and
        // theme moves to the end with its unknown value intact.
        QTest::newRow("unknown keys in the order read, a theme kept")
            << "{'spacing':4,'color':{'brand':'#123456','primary':'#ff0000','accent2':1},'theme':'sepia','motion':'calm'}"
            << jsonLine("{'spacing':4,'motion':'calm','color':{'brand':'#123456','accent2':1,'primary':'#FF0000',")
                   + defaultColors().section(',', 1) + jsonLine("},'font':{'baseSize':16,") + QString(fonts).replace(QLatin1Char(0x27), QLatin1Char(0x22))
                   + jsonLine("},'radius':{'sm':6,'md':10,'lg':16},'theme':'sepia'}");
    }
    void writtenSets()
    {
        QFETCH(QString, read);
        BriefTokens editor;
        editor._applyTokens(tokensOf(read.toUtf8().constData()));
        QTEST(textOf(editor._tokens()), "written");
    }

    void radii_data()
    {
        QTest::addColumn<QString>("radius");
        QTest::addColumn<QString>("written");
        // md is capped at 32, and the other two follow the capped value. The numbers fit factors
        // of 0.6 and 1.6: 32 gives 19.2 and 51.2, written as 19 and 51.
        QTest::newRow("40") << "40" << jsonLine("{'sm':19,'md':32,'lg':51}");
        QTest::newRow("-3") << "-3" << jsonLine("{'sm':0,'md':0,'lg':0}");
        QTest::newRow("a text") << "'10'" << jsonLine("{'sm':6,'md':10,'lg':16}");
        QTest::newRow("7") << "7" << jsonLine("{'sm':4,'md':7,'lg':11}");
        // sm and lg come from the unrounded radius: 2.5 times 1.6 is 4, whereas the rounded md of
        // 3 would give 4.8 and so 5.
        QTest::newRow("2.5") << "2.5" << jsonLine("{'sm':2,'md':3,'lg':4}");
    }
    void radii()
    {
        QFETCH(QString, radius);
        BriefTokens editor;
        editor.radius = 10;
        editor._applyTokens(tokensOf(("{'radius':{'md':" + radius + "}}").toUtf8().constData()));
        QTEST(textOf(editor._tokens()["radius"]), "written");
    }

    // A cleared field writes an empty text and the specimen falls back; lower case is written upper case.
    void clearedColour()
    {
        BriefTokens editor;
        editor.colors["text"] = QString();
        // Set directly on the field, past any input filter, so trimming and upper case have to
        // come from _tokens. No # is added either, and the specimen must still read the value as a
        // colour.
        editor.colors["primary"] = QStringLiteral(" 3f51b5 ");
        const Json written = editor._tokens();
        QCOMPARE(textOf(written["color"]["text"]), QStringLiteral("\"\""));
        QCOMPARE(textOf(written["color"]["primary"]), QStringLiteral("\"3F51B5\""));
        const Specimen look = specimenOf(written);
        QCOMPARE(look.text, QColor(0, 0, 0));
        QCOMPARE(look.button.name(), QStringLiteral("#3f51b5"));
        QCOMPARE(look.headingFamily, QStringLiteral("system-ui"));
    }

    // A palette of three colours changes those fields and empties the extras, the rest stays.
    void threeColourPalette()
    {
        BriefTokens editor;
        // x, brand and weight are keys the editor has no field for; they land in extraTokens,
        // extraColors and extraFont, which the palette has to empty further down.
        editor._applyTokens(tokensOf("{'x':1,'color':{'brand':'#000000'},'font':{'weight':500,'heading':'Georgia, serif'},'radius':{'md':14},'theme':'dark'}"));
        const PaletteChip chip = paletteChipOf(tokensOf("{'tokens':{'color':{'primary':'#111111','text':'#222222','border':3}}}"));
        QCOMPARE(chip.label, QStringLiteral("Палитра"));
        // The numeric border is shown as the swatch "3", yet it is no text, so applying the
        // palette leaves the editor's border at its default.
        QCOMPARE(chip.swatches, (QStringList{"#111111", "#222222", "3"}));
        editor._applyTokens(chip.tokens);
        QCOMPARE(editor.colors["primary"], QStringLiteral("#111111"));
        QCOMPARE(editor.colors["text"], QStringLiteral("#222222"));
        QCOMPARE(editor.colors["border"], QStringLiteral("#E5E7EB"));
        QCOMPARE(editor.headingFont, QStringLiteral("Georgia, serif"));
        QCOMPARE(editor.radius, 14.0);
        QCOMPARE(editor.theme, QStringLiteral("dark"));
        QCOMPARE(textOf(editor.extraTokens), QStringLiteral("{}"));
        QCOMPARE(textOf(editor.extraColors), QStringLiteral("{}"));
        QCOMPARE(textOf(editor.extraFont), QStringLiteral("{}"));
        // An empty set changes nothing.
        editor._applyTokens(Json::object());
        QCOMPARE(editor.colors["primary"], QStringLiteral("#111111"));
    }

    // A stored stack outside the table is one more item, at the end.
    void fontPickerItems()
    {
        // A stack from the table adds nothing, which leaves the 7 items of the table; an unknown
        // one makes 8.
        QCOMPARE(fontItems(briefFonts()[4].stack).size(), 7);
        const QList<BriefFont> items = fontItems(QStringLiteral("\"Comic Neue\", cursive"));
        QCOMPARE(items.size(), 8);
        QCOMPARE(items.last().stack, QStringLiteral("\"Comic Neue\", cursive"));
        QCOMPARE(firstFamily(briefFonts()[4].stack), QStringLiteral("PT Sans"));
        // Characters that are neither # nor hex digits are dropped: the blank, the dash and both z
        // go, and six digits remain.
        QCOMPARE(colourInput(QStringLiteral("#3f5 1b-5zz")), QStringLiteral("#3f51b5"));
    }
};

TRELK_TEST_MAIN(TestBriefTokens)
#include "test_brief_tokens.moc"
