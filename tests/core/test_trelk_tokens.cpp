/*
 * Pins the colours of the light and dark variants to exact values and checks how a variant is
 * chosen, what the themes and text styles carry, and whether marks and texts can be read. Most
 * tests build TrelkTokens directly from a bool; the palette test goes through of() and current()
 * instead. That test swaps the application palette, which the whole process shares, and ends on
 * the light one. The contrast test computes its ratios itself, so it does not lean on the
 * arithmetic behind legible().
 */
#include "core/trelk_tokens.h"
#include "test_env.h"

#include <QGuiApplication>
#include <QTest>

#include <cmath>

class TestTrelkTokens : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tokensPerVariant_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QStringList>("expected"); // background surface raised fill border mainText muted accent accentSoft
        QTest::newRow("light") << false
                               << QStringList{"#f9fafc", "#ffffff", "#ffffff", "#ebeff4", "#dbdee3",
                                              "#131922", "#626a75", "#1b56ca", "#e3ecf9"};
        QTest::newRow("dark") << true
                              << QStringList{"#0f1620", "#151e2a", "#1e2937", "#1a2430", "#2a3543",
                                             "#e6eaf1", "#98a3b3", "#6e9bf2", "#1b2c4a"};
    }
    void tokensPerVariant()
    {
        QFETCH(bool, dark);
        QFETCH(QStringList, expected);
        const TrelkTokens t(dark);
        // The lists are compared by position, so this order must match the one noted at the
        // "expected" column. name() gives lower-case #rrggbb without alpha, so a change in opacity
        // alone would not show here.
        const QStringList got{t.background().name(), t.surface().name(), t.raised().name(),
                              t.fill().name(),       t.border().name(),  t.mainText().name(),
                              t.muted().name(),      t.accent().name(),  t.accentSoft().name()};
        QCOMPARE(got, expected);
    }

    void statusColoursAreFixed()
    {
        // These are asked of the class and not of an instance, so no variant can play a part. What
        // has to be readable on a given surface goes through dangerText() or legible() instead.
        QCOMPARE(TrelkTokens::success().name(), QStringLiteral("#2a9d67"));
        QCOMPARE(TrelkTokens::warning().name(), QStringLiteral("#d79628"));
        QCOMPARE(TrelkTokens::danger().name(), QStringLiteral("#be222a"));
    }

    // A screen reads the variant from the palette in effect, never from a flag of its own.
    void ofFollowsThePaletteInEffect()
    {
        // The muted colour differs between the variants, so its value alone tells which one was
        // picked.
        QCOMPARE(TrelkTokens::of(trelkDarkTheme().palette()).muted().name(), QStringLiteral("#98a3b3"));
        QCOMPARE(TrelkTokens::of(trelkLightTheme().palette()).muted().name(), QStringLiteral("#626a75"));
        // current() takes no argument and has to follow this application-wide palette.
        QGuiApplication::setPalette(trelkDarkTheme().palette());
        QVERIFY(TrelkTokens::current().isDark);
        // A widget whose style sheet made its background transparent shows the page's variant.
        QPalette see = trelkLightTheme().palette();
        // Qt::transparent is black with alpha 0, so its lightness says nothing about the page. The
        // same palette must therefore give dark now and light once the application palette has
        // changed below.
        see.setColor(QPalette::Window, Qt::transparent);
        QVERIFY(TrelkTokens::of(see).isDark);
        QGuiApplication::setPalette(trelkLightTheme().palette());
        QVERIFY(!TrelkTokens::current().isDark);
        QVERIFY(!TrelkTokens::of(see).isDark);
    }

    void themesCarryTheirOverrides()
    {
        const TrelkTheme light = trelkLightTheme();
        const TrelkTheme dark = trelkDarkTheme();
        QCOMPARE(light.primary.name(), QStringLiteral("#1b56ca"));
        QCOMPARE(dark.primary.name(), QStringLiteral("#6e9bf2"));
        QCOMPARE(light.pageBackground.name(), QStringLiteral("#f9fafc"));
        // Theme roles take over token values: this one is the dark raised colour, and
        // onSurfaceVariant is the dark muted one.
        QCOMPARE(dark.surfaceContainerHighest.name(), QStringLiteral("#1e2937"));
        QCOMPARE(dark.onSurfaceVariant.name(), QStringLiteral("#98a3b3"));
        QCOMPARE(light.error.name(), QStringLiteral("#be222a"));
        QCOMPARE(light.cardRadius, 10);
        // Colours left to the seed keep its blue hue and sit at the tone the variant needs.
        QVERIFY(qAbs(dark.primaryContainer.hslHue() - 220) <= 2);
        // Lightness runs from 0 to 1. A container below 0.4 under a text above 0.8 keeps the two
        // far apart in the dark variant.
        QVERIFY(dark.primaryContainer.lightnessF() < 0.4);
        QVERIFY(dark.onPrimaryContainer.lightnessF() > 0.8);
        QVERIFY(light.onSurfaceVariant.lightnessF() < 0.4);
        // The palette is derived from the theme: Window repeats the light page background, and
        // Text carries the dark main text colour.
        QCOMPARE(light.palette().color(QPalette::Window).name(), QStringLiteral("#f9fafc"));
        QCOMPARE(dark.palette().color(QPalette::Text).name(), QStringLiteral("#e6eaf1"));
    }

    void textStylesKeepTheFamily()
    {
        // family() returns the name that was asked for, so the comparison holds even where this
        // font is not installed.
        QFont base(QStringLiteral("Segoe UI"));
        const TrelkTextStyles styles = trelkTextStyles(base);
        QCOMPARE(styles.titleMedium.family(), base.family());
        // Sizes are set in pixels; a font sized in points would report -1 here.
        QCOMPARE(styles.titleMedium.pixelSize(), 16);
        QCOMPARE(styles.titleMedium.weight(), QFont::Medium);
        QCOMPARE(styles.bodySmall.pixelSize(), 12);
        QCOMPARE(styles.headlineSmall.pixelSize(), 24);
    }

    // What the dark variant made hard to read: each mark or text at least 3:1 against what lies under it.
    void marksAndTextsAreReadable_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("shown");
        QTest::addColumn<QColor>("under");
        // Each variant adds the same five rows, with the variant in front of the name, so that a
        // failure says which one is hard to read.
        for (const bool dark : {false, true}) {
            const TrelkTokens t(dark);
            const char *variant = dark ? "dark" : "light";
            QTest::addRow("%s: unchecked check box", variant) << dark << t.controlBorder() << t.surface();
            QTest::addRow("%s: error headline", variant) << dark << t.dangerText() << t.surface();
            QTest::addRow("%s: text on a filled button", variant) << dark << t.onAccent() << t.accent();
            // A status chip's text over its 12 % wash on a card.
            const QColor prod(0x1B56CA);
            // The wash is blended into an opaque colour because the luminance below ignores alpha.
            // On the light surface the red channel is 0.88 * 255 + 0.12 * 27, about 228.
            const QColor wash = QColor::fromRgbF(t.surface().redF() * 0.88f + prod.redF() * 0.12f,
                                                 t.surface().greenF() * 0.88f + prod.greenF() * 0.12f,
                                                 t.surface().blueF() * 0.88f + prod.blueF() * 0.12f);
            // Here the chip's text is fitted to the wash it lies on. The next row passes no
            // background and is measured against the surface.
            QTest::addRow("%s: the prod chip", variant) << dark << t.legible(prod, wash) << wash;
            QTest::addRow("%s: the pause chip", variant) << dark << t.legible(TrelkTokens::warning()) << t.surface();
        }
    }
    void marksAndTextsAreReadable()
    {
        QFETCH(QColor, shown);
        QFETCH(QColor, under);
        // Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted.
        // The weights add up to 1, so white gives 1 and black 0.
        const auto luminance = [](const QColor &c) {
            const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
        };
        const double a = luminance(shown);
        const double b = luminance(under);
        // Taking the larger over the smaller makes the order of the two colours irrelevant. Black
        // on white gives 1.05 / 0.05 = 21, and equal colours give 1.
        const double ratio = (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
        QVERIFY2(ratio >= 3.0, qPrintable(QStringLiteral("%1 on %2: %3").arg(shown.name(), under.name()).arg(ratio)));
    }

    // A colour that reads already keeps its value; one that does not keeps its hue.
    void legibleKeepsWhatReads()
    {
        const TrelkTokens light(false);
        // This blue stands out clearly on the white light surface, so it must come back unchanged.
        QCOMPARE(light.legible(QColor(0x1B56CA)).name(), QStringLiteral("#1b56ca"));
        QCOMPARE(light.dangerText().name(), QStringLiteral("#be222a"));
        const QColor red = TrelkTokens(true).dangerText();
        // On the dark surface the fixed danger red has to be adjusted; an unchanged value would
        // mean that legible() did nothing.
        QVERIFY(red != TrelkTokens::danger());
        // hslHue() gives whole degrees, so a colour changed only in lightness may land a degree
        // away.
        QVERIFY(qAbs(red.hslHue() - TrelkTokens::danger().hslHue()) <= 2);
    }
};

TRELK_TEST_MAIN(TestTrelkTokens)
#include "test_trelk_tokens.moc"
