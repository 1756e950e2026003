// The estimate's shared rules and its PDF: the amount format, the file name, the number rule and the row
// price as tables; the PDF as poppler reads it back (pages, footer, whole rows, the embedded face, roubles),
// a 300-row estimate, a 5,000-character description, the font lookup past hostile files, and exports that
// never replace a file.
#include "core/dates.h"
#include "core/files.h"
#include "core/worker.h"
#include "hostile_files.h"
#include "off_ui.h"
#include "test_env.h"
#include "services/wizard/estimate_pdf.h"
#include "services/wizard/estimate_rules.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

// numberRule_data() keeps std::optional<double> in its table columns, and QTest passes column
// values through their meta type. The macro has to stand outside any namespace, which is why it is
// not in the anonymous one below.
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

// A fixed time lets the expected texts be literals. Day, month, hour and minute are single digits,
// so zero padding shows: "05.03.2026, 09:07" on the page and "2026-03-05" in a file name.
const QDateTime moment(QDate(2026, 3, 5), QTime(9, 7));

// A failure comes back as text instead of stopping the test: a tool that cannot start, takes over
// 60 seconds or exits non-zero yields "<pdfinfo failed: ...>". The caller's own check then fails,
// and where it prints the output, the reason is in it.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // The order matters: the exit code means something only once the process has finished.
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>").arg(program, QString::fromUtf8(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The PDF written to a file of the test, and its pages as pdftotext lays them out.
struct Read {
    QString path;
    QStringList pages;
    // The count as pdfinfo reports it, independent of pages.size(), so the two can be checked
    // against each other. It stays 0 when the PDF could not be written and is -1 when pdfinfo
    // names no count.
    int pageCount = 0;
    QString fonts;
};

// The file name is the same on every call, so a later call in the same folder overwrites what an
// earlier Read's path points to. An empty array, which built() gives on failure, is still written:
// the poppler tools then fail on it, pageCount becomes -1, and pages holds the error text. Callers
// check pageCount or the number of pages before they take a page.
Read readBack(const QByteArray &pdf, const QString &folder)
{
    Read read;
    read.path = QDir(folder).filePath(QStringLiteral("estimate.pdf"));
    QFile file(read.path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(pdf) != pdf.size())
        return read;
    // Closing flushes the buffered bytes. The tools below are separate processes and would
    // otherwise read an incomplete file.
    file.close();
    // To be looked at: TRELK_SCREENSHOT_DIR keeps a copy of each.
    if (const QString keep = qEnvironmentVariable("TRELK_SCREENSHOT_DIR"); !keep.isEmpty()) {
        // The counter lives as long as the process, so each PDF read back in one run gets its own
        // number, although all of them are written to the same estimate.pdf.
        static int kept = 0;
        QFile::copy(read.path, QDir(keep).filePath(QStringLiteral("estimate-%1.pdf").arg(++kept)));
    }
    // An amount's groups are joined by no-break spaces; what counts here is where lines break.
    const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), read.path, QStringLiteral("-")}).replace(QChar(0x00A0), QLatin1Char(' '));
    // pdftotext ends every page with a form feed, so a one-page text "A\f" splits into "A" and an
    // empty string. The blank last piece is dropped to leave one entry per page.
    read.pages = text.split(QLatin1Char('\f'));
    if (!read.pages.isEmpty() && read.pages.last().trimmed().isEmpty())
        read.pages.removeLast();
    const QRegularExpressionMatch pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(run(QStringLiteral("pdfinfo"), {read.path}));
    read.pageCount = pages.hasMatch() ? pages.captured(1).toInt() : -1;
    read.fonts = run(QStringLiteral("pdffonts"), {read.path});
    return read;
}

// Rows are numbered from 1, so a test can look each one up by its number. Every fourth row has
// zero hours and rests on its price; the others have 1 to 7 hours: row 1 gets 2, row 6 gets 7, row
// 7 gets 1. The price is 1500 throughout.
Json rows(int count, const QString &descriptionOf = QStringLiteral("Описание %1"))
{
    Json out = Json::array();
    for (int i = 1; i <= count; ++i)
        out.push_back(Json{{"title", QStringLiteral("Позиция %1").arg(i).toStdString()},
                           {"description", descriptionOf.arg(i).toStdString()},
                           {"hours", i % 4 == 0 ? 0 : i % 7 + 1},
                           {"price", 1500}});
    return out;
}

// Builds at the fixed moment and waits up to 60 seconds. No result turns into an empty array,
// which shows up as a failed check after readBack().
QByteArray built(const Json &doc, const QString &project = QStringLiteral("Демо"), const QString &label = QStringLiteral("черновик"))
{
    return testenv::await(EstimatePdf::build(doc, moment, project, label), 60000).value_or(QByteArray());
}

} // namespace

// QTest calls the private slots in the order they are declared, and runs a slot X() once for each
// row that X_data() has added. The PDF tests go from a JSON document through built() and
// readBack() to checks on the text of the pages. The slots share _tmp and the export folder, so
// their order counts: exportsNeverReplace() expects exactly two PDFs in that folder and has to
// come before hostileTitlesGiveWindowsNames(), which saves another one there.
class TestEstimatePdf : public QObject {
    Q_OBJECT

    QTemporaryDir _tmp;

private Q_SLOTS:
    // QTest runs this before the other slots and skips them if a check here fails. The user
    // folders are isolated first because later tests export into EstimatePdf::folder().
    void initTestCase()
    {
        testenv::isolateUserFolders();
        QVERIFY(_tmp.isValid());
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(), "poppler-utils is needed (scripts/setup.sh)");
    }

    // Kopecks are shown with two digits after a comma, and left out when they round to zero:
    // 12.996 becomes 13.00 and is shown as "13". The comparison in money() is exact, so the
    // expected strings must hold the very space character that _money() puts between groups.
    void money_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("shown");
        QTest::newRow("carries to a whole") << 0.999 << "1";
        QTest::newRow("carries past twelve") << 12.996 << "13";
        QTest::newRow("carries past two") << 2.996 << "3";
        // The whole part is zero here, so the sign cannot come from it. In the next row the whole
        // amount rounds to zero and the sign must go too.
        QTest::newRow("half below zero") << -0.5 << "-0,50";
        QTest::newRow("rounds to zero") << -0.001 << "0";
        QTest::newRow("negative with groups") << -1500.25 << "-1 500,25";
        QTest::newRow("three digits") << 999.0 << "999";
        QTest::newRow("a thousand") << 1000.0 << "1 000";
        QTest::newRow("millions") << 1234567.0 << "1 234 567";
        QTest::newRow("half a rouble") << 1234.5 << "1 234,50";
        QTest::newRow("five kopecks") << 0.05 << "0,05";
        QTest::newRow("a whole fraction") << 2000.0 << "2 000";
        // A signed 64-bit integer ends at 9 223 372 036 854 775 807, so these three amounts guard
        // against formatting through such a type. The last one is just 1 past that end and is
        // exact as a double.
        QTest::newRow("past 2^63") << 1e19 << "10 000 000 000 000 000 000";
        QTest::newRow("below -2^63") << -1e19 << "-10 000 000 000 000 000 000";
        QTest::newRow("2^63 itself") << 9223372036854775808.0 << "9 223 372 036 854 775 808";
    }

    void money()
    {
        QFETCH(double, amount);
        QFETCH(QString, shown);
        QCOMPARE(EstimatePdf::_money(amount), shown);
    }

    // A run of forbidden characters becomes one space, while blanks next to it are kept. So ": "
    // gives two spaces, the nine characters between a and b give one, and the ">" that ends the
    // project adds a space before the separator's own.
    void fileName_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("project");
        QTest::addColumn<QString>("name");
        QTest::newRow("colon, blank kept") << "Смета: этап 1" << "Демо" << "Смета  этап 1 — Демо — 2026-03-05.pdf";
        QTest::newRow("a run is one space") << "a/\\:*?\"<>|b" << "Демо" << "a b — Демо — 2026-03-05.pdf";
        QTest::newRow("in the project too") << "Смета" << "ООО <Ромашка>" << "Смета — ООО  Ромашка  — 2026-03-05.pdf";
    }

    void fileName()
    {
        QFETCH(QString, title);
        QFETCH(QString, project);
        QFETCH(QString, name);
        QCOMPARE(EstimatePdf::fileName(title, project, moment), name);
    }

    // The two columns differ in two rows only: "1,5" is a number when typed but not in JSON, and
    // empty text is 0 when typed but no value in JSON. 1e400 is beyond the range of a double and
    // is refused by both, as are "nan" and "inf".
    void numberRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<double>>("json");
        QTest::addColumn<std::optional<double>>("typed");
        const std::optional<double> none;
        QTest::newRow("point") << "1.5" << std::optional(1.5) << std::optional(1.5);
        QTest::newRow("exponent") << "1e3" << std::optional(1000.0) << std::optional(1000.0);
        QTest::newRow("sign and blanks") << " -2 " << std::optional(-2.0) << std::optional(-2.0);
        QTest::newRow("not a number") << "nan" << none << none;
        QTest::newRow("infinity") << "inf" << none << none;
        QTest::newRow("past the range") << "1e400" << none << none;
        QTest::newRow("decimal comma") << "1,5" << none << std::optional(1.5);
        QTest::newRow("two commas") << "1,5,0" << none << none;
        QTest::newRow("words") << "abc" << none << none;
        QTest::newRow("empty") << "" << none << std::optional(0.0);
    }

    // A JSON text goes by the platform's rule; what the user types may also use a decimal comma.
    void numberRule()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<double>, json);
        QFETCH(std::optional<double>, typed);
        QCOMPARE(estimate::readNumber(Json{{"v", text.toStdString()}}, "v"), json);
        QCOMPARE(estimate::parseInput(text), typed);
        // These two checks do not depend on the table row: a JSON number is taken as it is, and a
        // JSON boolean is not read as 1.
        QCOMPARE(estimate::readNumber(Json{{"v", 42}}, "v"), std::optional(42.0));
        QCOMPARE(estimate::readNumber(Json{{"v", true}}, "v"), none());
    }

    // An empty error means the value is accepted, and the upper bounds themselves are allowed.
    // Price is bounded by size on both sides, so -1e19 gets the "not more than" message; negative
    // hours and rates have messages of their own.
    void inputBounds_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("error");
        QTest::newRow("hours at the bound") << "hours" << 100000.0 << "";
        QTest::newRow("hours past it") << "hours" << 100000.5 << "Часов в позиции — не больше 100 000";
        QTest::newRow("hours of 1e18") << "hours" << 1e18 << "Часов в позиции — не больше 100 000";
        QTest::newRow("negative hours") << "hours" << -1.0 << "Часы не могут быть меньше нуля";
        QTest::newRow("rate at the bound") << "rate" << 1e7 << "";
        QTest::newRow("rate past it") << "rate" << 1e7 + 1 << "Ставка — не больше 10 000 000 ₽/ч";
        QTest::newRow("negative rate") << "rate" << -5.0 << "Ставка не может быть меньше нуля";
        QTest::newRow("price at the bound") << "price" << 1e12 << "";
        QTest::newRow("price of -1e19") << "price" << -1e19 << "Цена позиции — не больше 1 000 000 000 000 ₽";
        QTest::newRow("a plain price") << "price" << 1500.5 << "";
    }
    void inputBounds()
    {
        QFETCH(QString, field);
        QFETCH(double, value);
        QFETCH(QString, error);
        QCOMPARE(estimate::inputBoundError(field, value), error);
    }

    // Positive hours decide the price: hours times the row's own rate if that is positive, else
    // times the document rate. Otherwise the row's price counts, and a value that is no finite
    // number counts as 0.
    void rowPrice_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("price");
        QTest::newRow("hours at the document rate") << R"({"hours": 2})" << 3000.0 << 6000.0;
        QTest::newRow("a price sent as text") << R"({"hours": 0, "price": "1500"})" << 3000.0 << 1500.0;
        QTest::newRow("hours that are words") << R"({"hours": "abc"})" << 3000.0 << 0.0;
        // 1.5 × 2000 = 3000. The document rate would have given 4500, so the result shows which
        // rate was used.
        QTest::newRow("its own rate") << R"({"hours": 1.5, "rate": 2000})" << 3000.0 << 3000.0;
        QTest::newRow("a rate of zero") << R"({"hours": 2, "rate": 0})" << 2500.0 << 5000.0;
        QTest::newRow("negative hours: the price") << R"({"hours": -1, "price": 50})" << 3000.0 << 50.0;
        QTest::newRow("a price of infinity") << R"({"price": "inf"})" << 3000.0 << 0.0;
    }

    void rowPrice()
    {
        QFETCH(QString, row);
        QFETCH(double, rate);
        QFETCH(double, price);
        QCOMPARE(estimate::rowPrice(json::decode(row.toUtf8()), rate), price);
    }

    // Title block, rows, totals and assumptions as poppler reads them; DejaVu embedded; roubles spelt out.
    void pdfReadsBack()
    {
        // The totals fit the rows: 1500 as a fixed price plus 2 × 2500 = 6500. The third row is a
        // string and the second assumption a number, to show that odd entries do not spoil the
        // page. There is no title or version, so "Смета" and "версия 1" below are defaults.
        const Json doc{{"rows", Json::array({Json{{"title", "Вёрстка"}, {"description", "Макет за 100 ₽"}, {"hours", 0}, {"price", 1500}},
                                             Json{{"title", "Сервер"}, {"hours", 2}},
                                             "не строка"})},
                       {"rate", 2500},
                       {"totals", Json{{"hours", 2}, {"price", 6500}}},
                       {"assumptions", Json::array({"Хостинг 500₽ в месяц", 42})}};
        const Read read = readBack(built(doc), _tmp.path());
        QCOMPARE(read.pageCount, 1);
        QCOMPARE(read.pages.size(), 1);
        const QString page = read.pages.first();
        QVERIFY2(page.contains(QStringLiteral("Смета")), qPrintable(page));
        QVERIFY(page.contains(QStringLiteral("Проект: Демо")));
        QVERIFY(page.contains(QStringLiteral("Статус: черновик · версия 1")));
        QVERIFY(page.contains(QStringLiteral("Выгружено: 05.03.2026, 09:07")));
        QVERIFY(page.contains(QStringLiteral("Сумма, руб.")));
        QVERIFY(page.contains(QStringLiteral("Макет за 100 руб.")));
        // The source text has no blank before the sign ("500₽"), so the replacement has to add
        // one.
        QVERIFY(page.contains(QStringLiteral("Хостинг 500 руб. в месяц")));
        QVERIFY(page.contains(QStringLiteral("• 42")));
        QVERIFY(!page.contains(QStringLiteral("₽")));
        QVERIFY(page.contains(QStringLiteral("6 500 руб.")));
        QVERIFY(page.contains(QStringLiteral("Смета · Демо · стр. 1 из 1")));
        // The row without hours has empty hours and rate cells; the timed one the document rate.
        const QString fixed = page.section(QStringLiteral("Вёрстка"), 1).section(QLatin1Char('\n'), 0, 0);
        // What follows the title on its line is the row's remaining cells, and simplified()
        // reduces the column gaps to single blanks. Any hours or rate printed here would come
        // before the sum and break the equality.
        QCOMPARE(fixed.simplified(), QStringLiteral("1 500"));
        const QString timed = page.section(QStringLiteral("Сервер"), 1).section(QLatin1Char('\n'), 0, 0);
        // Read it as three cells: 2 hours, a rate of 2 500 and a sum of 5 000.
        QCOMPARE(timed.simplified(), QStringLiteral("2 2 500 5 000"));
        QVERIFY2(read.fonts.contains(QStringLiteral("DejaVuSans")) && read.fonts.contains(QStringLiteral("DejaVuSans-Bold")), qPrintable(read.fonts));
        // The first two lines of pdffonts are its column names and a rule; the fonts start after
        // them.
        for (const QString &line : read.fonts.split(QLatin1Char('\n')).mid(2))
            if (!line.trimmed().isEmpty())
                QVERIFY2(line.contains(QStringLiteral(" yes ")), qPrintable(line));
    }

    // An amount is one figure on one line, however wide, in the sum column and in the total.
    void amountsStayWhole_data()
    {
        // The first row's amount is worked out from the rate of 3000 in amountsStayWhole(): 9375 ×
        // 3000 = 28 125 000. The other two have no hours, so their price is used as given.
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<double>("total");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("totalLine");
        QTest::newRow("eight digits") << QByteArray(R"({"title":"Работа","hours":9375})") << 28125000.0 << "28 125 000"
                                      << "28 125 000 руб.";
        QTest::newRow("billions with kopecks") << QByteArray(R"({"title":"Работа","price":1234567890.5})") << 1234567890.5
                                               << "1 234 567 890,50" << "1 234 567 890,50 руб.";
        QTest::newRow("past 2^63 from the platform") << QByteArray(R"({"title":"Работа","price":1e12})") << 1e19
                                                     << "1 000 000 000 000" << "10 000 000 000 000 000 000 руб.";
    }
    void amountsStayWhole()
    {
        QFETCH(QByteArray, row);
        QFETCH(double, total);
        QFETCH(QString, amount);
        QFETCH(QString, totalLine);
        // The totals are given separately from the row. In the third case the row costs 1e12 and
        // the total is 1e19, so the total line must print the document's figure and not a sum of
        // the rows.
        const Json doc{{"rows", Json::array({*json::parse(row)})}, {"rate", 3000}, {"totals", Json{{"hours", 9375}, {"price", total}}}};
        const Read read = readBack(built(doc), _tmp.path());
        QCOMPARE(read.pages.size(), 1);
        const QString page = read.pages.first();
        const QString worked = page.section(QStringLiteral("Работа"), 1).section(QLatin1Char('\n'), 0, 0);
        // Only the line that holds the title is looked at. A figure wrapped in its cell would
        // leave part of its digits on another line, and the ending would not match.
        QVERIFY2(worked.simplified().endsWith(amount), qPrintable(page));
        const QString totals = page.section(QStringLiteral("Итого"), 1).section(QLatin1Char('\n'), 0, 0);
        QVERIFY2(totals.simplified() == QStringLiteral("9 375 ") + totalLine, qPrintable(page));
    }

    // 300 rows: every page says "стр. N из M" for the page count pdfinfo gives, and no row is torn apart.
    void manyRowsStayWhole()
    {
        // The totals are unrelated to the rows; this test is about page breaks, not sums.
        const Json doc{{"title", "Большая смета"}, {"version", 3}, {"rows", rows(300)}, {"totals", Json{{"hours", 1}, {"price", 2}}}};
        const Read read = readBack(built(doc), _tmp.path());
        QVERIFY(read.pageCount >= 3);
        QCOMPARE(read.pages.size(), qsizetype(read.pageCount));
        for (int n = 1; n <= read.pageCount; ++n)
            QVERIFY2(read.pages[n - 1].contains(QStringLiteral("стр. %1 из %2").arg(n).arg(read.pageCount)), qPrintable(read.pages[n - 1]));
        for (int i = 1; i <= 300; ++i) {
            // The word boundary keeps row 3 from being found in "Позиция 30".
            const QRegularExpression title(QStringLiteral("Позиция %1\\b").arg(i));
            const QRegularExpression description(QStringLiteral("Описание %1\\b").arg(i));
            int titled = -1;
            int described = -1;
            // The loop does not stop at a hit, so each variable ends as the last page with that
            // text, or -1 if there is none. Equal values of 0 or more mean that title and
            // description ended up together.
            for (int p = 0; p < read.pages.size(); ++p) {
                if (title.match(read.pages[p]).hasMatch())
                    titled = p;
                if (description.match(read.pages[p]).hasMatch())
                    described = p;
            }
            QVERIFY2(titled >= 0 && titled == described, qPrintable(QStringLiteral("row %1: pages %2 and %3").arg(i).arg(titled).arg(described)));
        }
        QVERIFY(read.pages.last().contains(QStringLiteral("Итого")));
    }

    // A row taller than a page goes on over the next page, line by line, with nothing lost.
    void longDescriptionGoesOn()
    {
        // Each word carries its own number, so a single word lost at a page break can be named.
        QString description;
        for (int i = 0; description.size() < 5000; ++i)
            description += QStringLiteral("слово%1 ").arg(i);
        const Json doc{{"rows", Json::array({Json{{"title", "Короткая"}, {"hours", 1}},
                                             Json{{"title", "Длинная"}, {"description", description.toStdString()}, {"hours", 3}},
                                             Json{{"title", "После"}, {"price", 10}}})}};
        const Read read = readBack(built(doc), _tmp.path());
        QVERIFY(read.pageCount >= 2);
        const QString all = read.pages.join(QLatin1Char('\n'));
        const int words = int(description.split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
        for (int i = 0; i < words; ++i)
            QVERIFY2(all.contains(QRegularExpression(QStringLiteral("слово%1\\b").arg(i))), qPrintable(QStringLiteral("word %1 lost").arg(i)));
        QVERIFY(all.contains(QStringLiteral("После")));
        QVERIFY(read.pages[1].contains(QStringLiteral("стр. 2 из %1").arg(read.pageCount)));
    }

    // A face that stands where a font was expected is passed over for the next path.
    void fontLookupSkipsHostileFiles_data()
    {
        // The shape travels as an int; -1 stands for no planted shape, just an ordinary file with
        // text that is not a font.
        QTest::addColumn<int>("shapeIndex");
        for (const hostile::Shape kind : hostile::allShapes())
            QTest::newRow(hostile::nameOf(kind)) << int(kind);
        QTest::newRow("not a font") << -1;
    }

    void fontLookupSkipsHostileFiles()
    {
        QFETCH(int, shapeIndex);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("fonts/Arial.ttf"));
        // Declared outside the branch so that what was planted is held until the test ends, and
        // after dir, so that it is destroyed before the temporary folder is removed.
        std::optional<hostile::Planted> planted;
        if (shapeIndex >= 0) {
            planted.emplace(hostile::plant(hostile::Shape(shapeIndex), path, files::capOf(files::Cap::font)));
        } else {
            QDir().mkpath(dir.filePath(QStringLiteral("fonts")));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a font at all");
        }
        // This relies on the third entry of regularFonts() being a font that exists on the machine
        // running the test. Reordering that list changes which file is compared below.
        const QString dejavu = EstimatePdf::regularFonts().at(2);
        const auto found = testenv::offUi([path, dejavu] { return EstimatePdf::_font({path, dejavu}); });
        QVERIFY(found.has_value());
        QFile real(dejavu);
        QVERIFY(real.open(QIODevice::ReadOnly));
        // The size tells which of the two paths was read. The check after it offers the bad path
        // alone, where the lookup must end with no font.
        QCOMPARE(found->size(), real.size());
        QVERIFY(!testenv::offUi([path] { return EstimatePdf::_font({path}); }).has_value());
    }

    // Each export is a new file: a taken name gets " (2)", " (3)"; nothing is replaced.
    void exportsNeverReplace()
    {
        const QString folder = EstimatePdf::folder();
        QVERIFY(!folder.isEmpty());
        const Json doc{{"title", "Смета: этап 1"}, {"rows", rows(2)}};
        // The first save is awaited before the second starts, so it is certain which of them gets
        // the plain name.
        const QString first = testenv::await(EstimatePdf::save(doc, QStringLiteral("Демо"), QStringLiteral("черновик")), 60000).value_or(QString());
        const QString second = testenv::await(EstimatePdf::save(doc, QStringLiteral("Демо"), QStringLiteral("черновик")), 60000).value_or(QString());
        // save() takes no time argument, so the expected name is built from the current date and
        // not from the fixed moment.
        const QString name = EstimatePdf::fileName(QStringLiteral("Смета: этап 1"), QStringLiteral("Демо"), QDateTime::currentDateTime());
        QCOMPARE(first, QDir::toNativeSeparators(QDir(folder).filePath(name)));
        QCOMPARE(second, QDir::toNativeSeparators(QDir(folder).filePath(EstimatePdf::numbered(name, 2))));
        QCOMPARE(QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files).size(), 2);
        QFile file(second);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().startsWith("%PDF"));
        QCOMPARE(EstimatePdf::numbered(QStringLiteral("a.pdf"), 3), QStringLiteral("a (3).pdf"));
    }

    // A title from outside gives a name Windows holds, with the project and the date kept whole, and a
    // title of 120 Cyrillic letters (past 255 bytes with them) exports.
    void hostileTitlesGiveWindowsNames()
    {
        const QString folder = EstimatePdf::folder();
        // The part that must survive whole, however much the title has to be shortened.
        const QString tail = QStringLiteral(" — Демо — ") + QDateTime::currentDateTime().toString(dates::fileDay) + QStringLiteral(".pdf");
        for (const auto &[row, title] : hostile::windowsNames()) {
            const QString name = EstimatePdf::fileName(title, QStringLiteral("Демо"), QDateTime::currentDateTime(), folder);
            QVERIFY2(hostile::isWindowsName(name), qPrintable(QString::fromLatin1(row) + QStringLiteral(": ") + name));
            QVERIFY2(name.endsWith(tail), qPrintable(name));
        }
        // 120 Cyrillic letters take 240 bytes in UTF-8, and the tail adds 32 more: 18 for the
        // project and its dashes, 10 for the date, 4 for ".pdf". That makes 272, past the 255
        // bytes a file name may commonly have, so the title has to be cut; at least 20 letters
        // must remain.
        const Json doc{{"title", QString(120, QChar(0x0436)).toStdString()}, {"rows", rows(1)}};
        const QString saved = testenv::await(EstimatePdf::save(doc, QStringLiteral("Демо"), QStringLiteral("черновик")), 60000).value_or(QString());
        QVERIFY(saved.endsWith(tail));
        QVERIFY(QFileInfo(saved).fileName().startsWith(QString(20, QChar(0x0436))));
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().startsWith("%PDF"));
    }

    // Two exports racing for one name: one gets it, the other hears it is taken; a link or a folder in
    // place of the file is never written through, and a linked folder is refused.
    void newFileWrites()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Смета.pdf"));
        // Both writes are started before either is awaited, so they can overlap. Each is 4 MiB of
        // one letter, so a file mixed from both would show in the comparison below.
        auto first = onWorker([path] { return files::writeNew(path, QByteArray(4 << 20, 'a')); });
        auto second = onWorker([path] { return files::writeNew(path, QByteArray(4 << 20, 'b')); });
        const files::NewFile one = testenv::await(std::move(first), 60000).value();
        const files::NewFile other = testenv::await(std::move(second), 60000).value();
        QCOMPARE(int(one == files::NewFile::written) + int(other == files::NewFile::written), 1);
        QCOMPARE(int(one == files::NewFile::taken) + int(other == files::NewFile::taken), 1);
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray bytes = written.readAll();
        QCOMPARE(bytes, QByteArray(4 << 20, one == files::NewFile::written ? 'a' : 'b'));
        // Hidden and system files are counted too, so a temporary file left by either writer would
        // be noticed. This has to come before the rest of the test puts more files into dir.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 1);

        const QString outside = dir.filePath(QStringLiteral("outside.txt"));
        QFile target(outside);
        QVERIFY(target.open(QIODevice::WriteOnly));
        target.write("keep");
        // Closed so that "keep" is on disk before the write through the link is tried; the same
        // object is reopened below to read it back.
        target.close();
        const QString linked = dir.filePath(QStringLiteral("link.pdf"));
        QVERIFY(QFile::link(outside, linked));
        QCOMPARE(testenv::offUi([linked] { return files::writeNew(linked, "pdf"); }), files::NewFile::taken);
        QVERIFY(target.open(QIODevice::ReadOnly));
        QCOMPARE(target.readAll(), QByteArray("keep"));
        QDir().mkpath(dir.filePath(QStringLiteral("folder.pdf")));
        QCOMPARE(testenv::offUi([&dir] { return files::writeNew(dir.filePath(QStringLiteral("folder.pdf")), "pdf"); }), files::NewFile::taken);
        const QString linkedFolder = dir.filePath(QStringLiteral("downloads"));
        const QString outsideFolder = hostile::plantFolderLink(linkedFolder);
        // A linked folder is reported as failed, not as taken: the name in it is free, it is the
        // folder that is refused. The folder behind the link must stay empty.
        QCOMPARE(testenv::offUi([linkedFolder] { return files::writeNew(QDir(linkedFolder).filePath(QStringLiteral("a.pdf")), "pdf"); }),
                 files::NewFile::failed);
        QVERIFY(QDir(outsideFolder).isEmpty());
    }

private:
    // QCOMPARE wants the same type on both sides, so std::nullopt is wrapped in a
    // std::optional<double>. As a plain private method, not a slot, it is not run as a test.
    static std::optional<double> none() { return std::nullopt; }
};

// The Q_OBJECT class is defined in this .cpp, so its moc output is included after it, where the
// full class is known.
TRELK_TEST_MAIN(TestEstimatePdf)
#include "test_estimate_pdf.moc"
