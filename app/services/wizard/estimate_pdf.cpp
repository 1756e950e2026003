/*
 * Lays one estimate out as an A4 PDF in memory and saves it under a free name. The work has two
 * passes: texts are measured into lines and placed on pages as deferred drawing steps, then, once
 * the page count is known, those steps are painted and each page gets its footer. The steps point
 * at the texts and table rows instead of holding them, so both must stay where they are until
 * painting ends. Saving builds the bytes on a worker first and starts writing only when the whole
 * document exists.
 */
#include "services/wizard/estimate_pdf.h"

#include "core/app_error.h"
#include "core/dates.h"
#include "core/file_name.h"
#include "core/files.h"
#include "core/worker.h"
#include "services/wizard/estimate_rules.h"

#include <QBuffer>
#include <QDir>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextLayout>

#include <array>
#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Points on an A4 page; the writer works in tenths of a point.
constexpr double pageWidth = 595.28;
constexpr double pageHeight = 841.89;
constexpr double sideMargin = 36;
constexpr double topMargin = 36;
constexpr double bottomMargin = 40;
// Tied to the resolution below: 720 dots per inch over 72 points per inch is 10 units per point.
// Changing one alone moves and resizes everything on the page.
constexpr double scale = 10;
constexpr int resolution = 720;
constexpr double cellPadding = 4;
// The least widths of the table's columns; the work column takes what is left, down to its own least.
constexpr double fixedColumns[] = {24, 0, 44, 70, 80};
constexpr double minWorkColumn = 120;
constexpr int newNameTries = 1000;

const QColor footerInk(117, 117, 117);
const QColor borderInk(189, 189, 189);
const QColor headFill(238, 242, 255);
const QColor totalsFill(248, 250, 252);

double device(double points) { return points * scale; }

// The faces added for one export, taken away again when it ends.
class Faces {
public:
    // The bold face is tried only when the regular one gave a family: without a regular face
    // font() uses the default font, which takes its bold from the weight.
    Faces(const std::optional<QByteArray> &regular, const std::optional<QByteArray> &bold)
    {
        _regular = add(regular);
        if (!_regular.isEmpty())
            _bold = add(bold);
    }
    ~Faces()
    {
        for (int id : _ids)
            QFontDatabase::removeApplicationFont(id);
    }
    // A copy would hold the same ids, and the first of the two to be destroyed would unregister
    // the fonts under the other.
    Faces(const Faces &) = delete;
    Faces &operator=(const Faces &) = delete;

    QFont font(double points, bool bold) const
    {
        QFont font = _regular.isEmpty() ? QFont() : QFont(bold && !_bold.isEmpty() ? _bold : _regular);
        font.setPointSizeF(points);
        // Without a bold face of its own the regular one stands in, not a faked bold.
        font.setWeight(bold && (_regular.isEmpty() || !_bold.isEmpty()) ? QFont::Bold : QFont::Normal);
        return font;
    }

private:
    QString add(const std::optional<QByteArray> &bytes)
    {
        if (!bytes)
            return {};
        const int id = QFontDatabase::addApplicationFontFromData(*bytes);
        if (id < 0)
            return {};
        // Kept even when the font turns out to name no family, so that the destructor still
        // removes it.
        _ids << id;
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QString() : families.first();
    }

    QList<int> _ids;
    QString _regular;
    QString _bold;
};

// A text laid out in lines at one width; line tops are from the text's top, in device units.
struct Text {
    struct Line {
        // Points at a layout owned by `layouts`. Each one sits in its own heap block, so the
        // pointer stays good when the Text is moved.
        QTextLayout *layout;
        int index;
        double top;
        double height;
    };
    std::vector<std::unique_ptr<QTextLayout>> layouts;
    std::vector<Line> lines;
    double height = 0;

    // Draws the lines from `from` up to but not including `to`, the first of them at the origin.
    // With tops 0, 120 and 240, drawing from 1 puts the second line at the origin and the third
    // 120 units below it.
    void draw(QPainter &painter, QPointF origin, size_t from, size_t to) const
    {
        if (from >= lines.size())
            return;
        const double shift = lines[from].top;
        for (size_t i = from; i < to && i < lines.size(); ++i) {
            const QTextLine line = lines[i].layout->lineAt(lines[i].index);
            // A QTextLine adds its own position inside its layout when drawn, so line.y() is taken
            // off to leave the top reckoned over all paragraphs.
            line.draw(&painter, QPointF(origin.x(), origin.y() + lines[i].top - shift - line.y()));
        }
    }
    void draw(QPainter &painter, QPointF origin) const { draw(painter, origin, 0, lines.size()); }
};

// Measures against the device `on`, so that widths and heights come out in the writer's units and
// the line breaks found here hold when painted.
Text laidOut(const QString &text, const QFont &font, double width, Qt::Alignment align, QPaintDevice *on)
{
    Text out;
    // QTextLayout does not break at a newline character, so each paragraph gets its own layout.
    // out.height grows only after a paragraph is done and so serves as the offset of its lines.
    for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
        auto layout = std::make_unique<QTextLayout>(paragraph, font, on);
        QTextOption option(align);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout->setTextOption(option);
        layout->beginLayout();
        double y = 0;
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            out.lines.push_back({layout.get(), line.lineNumber(), out.height + y, line.height()});
            y += line.height();
        }
        layout->endLayout();
        out.height += y;
        out.layouts.push_back(std::move(layout));
    }
    return out;
}

struct Row {
    std::array<Text, 5> cells;
    QColor fill;
};

// Content placed on pages first, painted once the page count is known.
class Pages {
public:
    using Piece = std::function<void(QPainter &)>;

    explicit Pages(double footerHeight)
        : _top(device(topMargin)), _bottom(device(pageHeight - bottomMargin) - footerHeight)
    {
        _pages.emplace_back();
    }

    double y() const { return _y; }
    void gap(double points)
    {
        // Stops at the bottom edge: a gap opens no page by itself, and its remainder is not
        // carried over to the next one.
        _y = std::min(_y + device(points), _bottom);
    }
    void newPage()
    {
        _pages.emplace_back();
        _y = _top;
    }
    // A flowing text: its lines go on as many pages as they need.
    void flow(const Text &text, double x)
    {
        for (size_t i = 0; i < text.lines.size(); ++i) {
            // A line that does not fit even at the top of a page is placed there anyway; without
            // the second condition it would leave an empty page behind.
            if (_y + text.lines[i].height > _bottom && _y > _top)
                newPage();
            const double at = _y;
            // Position and line number are copied because _y moves on; the text is held by
            // reference and must outlive the painting.
            _pages.back().push_back([&text, x, at, i](QPainter &painter) { text.draw(painter, QPointF(x, at), i, i + 1); });
            _y += text.lines[i].height;
        }
    }
    // A table row stays whole on one page; only a row taller than a page goes on, line by line.
    void row(const Row &row, const std::vector<double> &xs)
    {
        double tallest = 0;
        for (const Text &cell : row.cells)
            tallest = std::max(tallest, cell.height);
        const double padding = device(cellPadding);
        const double height = tallest + 2 * padding;
        if (_y + height > _bottom && _y > _top)
            newPage();
        // A row that still does not fit has just been moved to the top of a page, so the splitting
        // below starts with a full page of room.
        if (_y + height <= _bottom) {
            place(row, xs, _y, height, 0, row.cells[1].lines.size());
            _y += height;
            return;
        }
        const Text &work = row.cells[1];
        size_t from = 0;
        do {
            const double room = _bottom - _y - 2 * padding;
            size_t to = from;
            double used = 0;
            while (to < work.lines.size() && used + work.lines[to].height <= room)
                used += work.lines[to++].height;
            // At least one line is taken per page, even one taller than the room; otherwise `from`
            // would not move and the loop would never end.
            if (to == from && to < work.lines.size())
                used = work.lines[to++].height;
            // The other cells are drawn in the first slice only, so only there can they stretch
            // the box, and no further than the page's room.
            if (from == 0)
                for (size_t c = 0; c < row.cells.size(); ++c)
                    if (c != 1)
                        used = std::max(used, std::min(row.cells[c].height, room));
            place(row, xs, _y, used + 2 * padding, from, to);
            _y += used + 2 * padding;
            from = to;
            if (from < work.lines.size())
                newPage();
        } while (from < work.lines.size());
    }

    size_t count() const { return _pages.size(); }
    const std::vector<Piece> &page(size_t index) const { return _pages[index]; }

private:
    void place(const Row &row, const std::vector<double> &xs, double at, double height, size_t from, size_t to)
    {
        // The row is held by reference and has to stay in place until painted; the column edges
        // are copied. `xs` needs one edge more than there are cells, since cell c runs from xs[c]
        // to xs[c + 1].
        _pages.back().push_back([&row, xs, at, height, from, to](QPainter &painter) {
            const double padding = device(cellPadding);
            for (size_t c = 0; c < row.cells.size(); ++c) {
                const QRectF box(xs[c], at, xs[c + 1] - xs[c], height);
                // The fill goes first, or it would cover the border. An invalid colour, as in the
                // ordinary work rows, means no fill.
                if (row.fill.isValid())
                    painter.fillRect(box, row.fill);
                painter.setPen(QPen(borderInk, device(0.5)));
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(box);
                // Text is drawn with the current pen, which the border has just set to grey.
                painter.setPen(Qt::black);
                const QPointF origin(box.x() + padding, box.y() + padding);
                if (c == 1)
                    row.cells[c].draw(painter, origin, from, to);
                else if (from == 0)
                    row.cells[c].draw(painter, origin);
            }
        });
    }

    double _top;
    double _bottom;
    double _y = device(topMargin);
    std::vector<std::vector<Piece>> _pages;
};

QString textOf(const Json &object, const char *key) { return json::asText(json::field(object, key)); }

QByteArray buildNow(const Json &doc, const QDateTime &moment, const QString &projectName, const QString &statusLabel)
{
    // Declared before the layouts and the painter, and so destroyed after them: the fonts have to
    // stay registered while text is measured and drawn.
    const Faces faces(EstimatePdf::_font(EstimatePdf::regularFonts()), EstimatePdf::_font(EstimatePdf::boldFonts()));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // With zero margins the painter's origin is the corner of the sheet, and the margins come from
    // the constants above alone.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    writer.setResolution(resolution);
    const QString title = json::field(doc, "title") && !json::field(doc, "title")->is_null() ? textOf(doc, "title") : QStringLiteral("Смета");
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("Trelk Helper"));

    const double left = device(sideMargin);
    const double width = device(pageWidth - 2 * sideMargin);
    const auto plain = [&](const QString &text, double points, bool bold = false, double w = -1, Qt::Alignment align = Qt::AlignLeft) {
        return laidOut(text, faces.font(points, bold), w < 0 ? width : w, align, &writer);
    };
    const QString footerLead = title + QStringLiteral(" · ") + projectName + QStringLiteral(" · стр. ");
    const double footerGap = device(4);
    // The footer's height is needed before the page count is known, so a wide page number stands
    // in for the real one. A long title that wraps makes the footer taller and leaves the content
    // that much less room.
    const double footerHeight = plain(footerLead + QStringLiteral("999 из 999"), 8).height + footerGap;
    Pages pages(footerHeight);

    // A deque leaves its elements in place when one is added at the end, which keeps the
    // references held by the pages good. A vector would move them as it grows.
    std::deque<Text> texts;
    const auto flow = [&](Text text) {
        texts.push_back(std::move(text));
        pages.flow(texts.back(), left);
    };
    flow(plain(title, 18, true));
    pages.gap(6);
    flow(plain(QStringLiteral("Проект: ") + projectName, 10));
    const QString version = json::field(doc, "version") && !json::field(doc, "version")->is_null() ? textOf(doc, "version") : QStringLiteral("1");
    flow(plain(QStringLiteral("Статус: ") + statusLabel + QStringLiteral(" · версия ") + version, 10));
    flow(plain(QStringLiteral("Выгружено: ") + moment.toString(dates::dayMonthYearCommaClock), 10));
    pages.gap(10);

    // Amounts hold no break: a figure split over two lines reads as two figures.
    const auto whole = [](QString amount) { return amount.replace(QLatin1Char(' '), QChar(0x00A0)); };
    struct Line {
        QStringList cells;
        bool bold;
        QColor fill;
    };
    std::vector<Line> table;
    table.push_back({{QStringLiteral("№"), QStringLiteral("Работы"), QStringLiteral("Часы"), QStringLiteral("Ставка, руб./ч"), QStringLiteral("Сумма, руб.")},
                     true, headFill});
    const double rate = estimate::documentRate(doc);
    int number = 0;
    for (const Json &item : json::array(doc, "rows")) {
        // Entries that are not objects are passed over and use up no number, so the first column
        // has no holes.
        if (!item.is_object())
            continue;
        QString work = textOf(item, "title");
        const QString description = textOf(item, "description");
        if (!description.isEmpty())
            work += QLatin1Char('\n') + description;
        const double hours = estimate::readNumber(item, "hours").value_or(0);
        const double own = estimate::readNumber(item, "rate").value_or(0);
        // The rate shown is chosen as in estimate::rowPrice, so the three figures agree: 10 hours
        // without an own rate, at a document rate of 1500, show 10, 1 500 and 15 000. Without
        // hours the first two stay blank and the row's own price stands alone.
        table.push_back({{QString::number(++number), EstimatePdf::roubles(work), hours > 0 ? whole(EstimatePdf::_money(hours)) : QString(),
                          hours > 0 ? whole(EstimatePdf::_money(own > 0 ? own : rate)) : QString(),
                          whole(EstimatePdf::_money(estimate::rowPrice(item, rate)))},
                         false, QColor()});
    }
    // The totals are printed as the document holds them, not added up from the rows above; a
    // missing figure shows as 0.
    const Json totals = json::object(doc, "totals");
    table.push_back({{QString(), QStringLiteral("Итого"), whole(EstimatePdf::_money(estimate::readNumber(totals, "hours").value_or(0))), QString(),
                      whole(EstimatePdf::_money(estimate::readNumber(totals, "price").value_or(0)) + QStringLiteral(" руб."))},
                     true, totalsFill});

    // A number column widens to its widest amount; the work column gives the room, down to its least.
    std::array<double, 5> widths{};
    for (int c = 0; c < 5; ++c)
        widths[c] = device(fixedColumns[c]);
    // The heading's words may wrap; the amounts under it may not.
    for (size_t r = 1; r < table.size(); ++r) {
        // Each row is measured in its own weight, as bold figures run wider. The paddings added
        // here are taken off again by cellWidth, which leaves the amount about one point of slack.
        const QFontMetricsF metrics(faces.font(9, table[r].bold), &writer);
        for (int c = 2; c < 5; ++c)
            widths[c] = std::max(widths[c], std::ceil(metrics.horizontalAdvance(table[r].cells[c])) + device(1) + 2 * device(cellPadding));
    }
    const double leastWork = device(minWorkColumn);
    const double numbers = widths[2] + widths[3] + widths[4];
    // The table is 523.28 points wide. At their least the number columns take 194 and leave the
    // work column 305.28; at most they may take 379.28. Columns of 100, 150 and 250 points make
    // 500, so each is scaled by about 0.76 to 76, 114 and 190, and the work column gets exactly
    // its 120.
    const double room = width - widths[0] - leastWork;
    if (numbers > room)
        for (int c = 2; c < 5; ++c)
            widths[c] = widths[c] * room / numbers;
    widths[1] = width - widths[0] - widths[2] - widths[3] - widths[4];
    std::vector<double> xs{left};
    for (double column : widths)
        xs.push_back(xs.back() + column);
    const auto cellWidth = [&](int c) { return xs[c + 1] - xs[c] - 2 * device(cellPadding); };
    const Qt::Alignment aligns[] = {Qt::AlignLeft, Qt::AlignLeft, Qt::AlignRight, Qt::AlignRight, Qt::AlignRight};
    // A deque for the same reason as `texts`: each row is stored first and placed from there,
    // since the pages keep a reference to it.
    std::deque<Row> rows;
    for (const Line &line : table) {
        Row row;
        for (int c = 0; c < 5; ++c)
            row.cells[c] = plain(line.cells.value(c), 9, line.bold, cellWidth(c), aligns[c]);
        row.fill = line.fill;
        rows.push_back(std::move(row));
        pages.row(rows.back(), xs);
    }

    const Json assumptions = json::array(doc, "assumptions");
    if (!assumptions.empty()) {
        pages.gap(12);
        flow(plain(QStringLiteral("Допущения"), 10, true));
        for (const Json &assumption : assumptions)
            flow(plain(QStringLiteral("• ") + EstimatePdf::roubles(json::textForm(assumption)), 9));
    }

    QPainter painter;
    if (!painter.begin(&writer))
        throw AppError(QStringLiteral("не удалось начать PDF"));
    const QString total = QString::number(pages.count());
    for (size_t index = 0; index < pages.count(); ++index) {
        // Beginning the painter already opens the first page; a call for index 0 would leave a
        // blank sheet in front.
        if (index > 0)
            writer.newPage();
        for (const Pages::Piece &piece : pages.page(index))
            piece(painter);
        // Now the real numbers are known. The footer is set by its lower edge, so one of several
        // lines grows upwards into the room kept for it.
        const Text footer = plain(footerLead + QString::number(index + 1) + QStringLiteral(" из ") + total, 8);
        painter.setPen(footerInk);
        footer.draw(painter, QPointF(left, device(pageHeight - bottomMargin) - footer.height));
    }
    // The document is complete in the buffer only after end(), so the bytes are read after it.
    if (!painter.end())
        throw AppError(QStringLiteral("не удалось дописать PDF"));
    return buffer.data();
}

} // namespace

QStringList EstimatePdf::regularFonts()
{
    // Tried in order, the first usable file wins: macOS, Windows, then two places where Linux
    // systems keep the same face. A replacement needs Cyrillic letters, which the fixed texts are
    // written in.
    return {QStringLiteral("/System/Library/Fonts/Supplemental/Arial.ttf"), QStringLiteral("C:/Windows/Fonts/arial.ttf"),
            QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), QStringLiteral("/usr/share/fonts/dejavu/DejaVuSans.ttf")};
}

QStringList EstimatePdf::boldFonts()
{
    // Kept in the order of the regular list, so that both weights come from one family where both
    // files exist.
    return {QStringLiteral("/System/Library/Fonts/Supplemental/Arial Bold.ttf"), QStringLiteral("C:/Windows/Fonts/arialbd.ttf"),
            QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"), QStringLiteral("/usr/share/fonts/dejavu/DejaVuSans-Bold.ttf")};
}

std::optional<QByteArray> EstimatePdf::_font(const QStringList &paths)
{
    for (const QString &path : paths) {
        try {
            std::optional<QByteArray> bytes = files::readIfAny(path, files::Cap::font);
            // A file that is no font at all counts as unreadable.
            if (!bytes)
                continue;
            // Registered only to see whether it yields a family, then removed again; Faces
            // registers the returned bytes for the export itself. A failed id of -1 has no
            // families.
            const int id = QFontDatabase::addApplicationFontFromData(*bytes);
            const bool font = !QFontDatabase::applicationFontFamilies(id).isEmpty();
            if (id >= 0)
                QFontDatabase::removeApplicationFont(id);
            if (font)
                return bytes;
        } catch (const FileError &) {
            // A link, a pipe or a file past its cap: the next path.
        }
    }
    // Not an error: Faces then falls back to the default font.
    return std::nullopt;
}

QString EstimatePdf::_money(double amount)
{
    double whole = std::trunc(amount);
    double hundredths = std::round((amount - whole) * 100);
    // Rounding can fill up a whole unit: 1.999 splits into 1 and 100 hundredths, which become 2
    // and 0. The carry goes away from zero, so -1.999 gives -2.
    if (std::fabs(hundredths) >= 100) {
        whole += amount < 0 ? -1 : 1;
        hundredths = 0;
    }
    // Decided after rounding, so that -0.001 prints as "0" and not "-0".
    const bool negative = amount < 0 && (whole != 0 || hundredths != 0);
    // Every digit of the whole part, however large: a cast to an integer wraps past 2^63.
    const QString digits = QString::number(std::fabs(whole), 'f', 0);
    QString grouped;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A space goes wherever the digits still to come make full groups of three: 1234567 has 6
        // left at the second digit and 3 at the fifth, giving "1 234 567".
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += QLatin1Char(' ');
        grouped += digits[i];
    }
    if (hundredths != 0)
        grouped += QLatin1Char(',') + QStringLiteral("%1").arg(static_cast<int>(std::fabs(hundredths)), 2, 10, QLatin1Char('0'));
    return negative ? QLatin1Char('-') + grouped : grouped;
}

QString EstimatePdf::roubles(const QString &text)
{
    // The blank before the sign is optional and swallowed, so "100₽" and "100 ₽" both end as "100
    // руб.". The page then needs no rouble glyph from the font.
    static const QRegularExpression sign(QStringLiteral("\\s?₽"));
    QString out = text;
    return out.replace(sign, QStringLiteral(" руб."));
}

QString EstimatePdf::fileName(const QString &title, const QString &projectName, const QDateTime &moment, const QString &folder)
{
    static const QRegularExpression forbidden(QStringLiteral("[\\\\/:*?\"<>|]+"));
    QString head = QString(title).replace(forbidden, QStringLiteral(" ")).trimmed();
    if (head.isEmpty())
        head = QStringLiteral("Смета");
    const QString tail = QString(QStringLiteral(" — ") + projectName + QStringLiteral(" — ") + moment.toString(dates::fileDay)
                                 + QStringLiteral(".pdf"))
                             .replace(forbidden, QStringLiteral(" "));
    // Title and tail go in separately, so that the shortening can tell the part that may be cut
    // from the part that must stay.
    return safeFileName(head, tail, folder);
}

QString EstimatePdf::numbered(const QString &name, int n)
{
    if (n <= 1)
        return name;
    // The number goes in front of the extension: "a.pdf" with 2 becomes "a (2).pdf". A name that
    // does not end in ".pdf" gets it at the very end.
    const qsizetype dot = name.endsWith(QLatin1String(".pdf")) ? name.size() - 4 : name.size();
    return name.left(dot) + QStringLiteral(" (%1)").arg(n) + name.mid(dot);
}

QString EstimatePdf::folder()
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return downloads.isEmpty() ? QDir::tempPath() : downloads;
}

QCoro::Task<QByteArray> EstimatePdf::build(Json doc, QDateTime moment, QString projectName, QString statusLabel)
{
    // The job owns copies of all it needs, so nothing on the caller's side has to outlive the
    // call.
    return onWorker([doc = std::move(doc), moment, projectName, statusLabel] { return buildNow(doc, moment, projectName, statusLabel); });
}

QCoro::Task<QString> EstimatePdf::save(Json doc, QString projectName, QString statusLabel)
{
    // Taken once, so that the date in the file name and the export time on the page agree even
    // around midnight.
    const QDateTime moment = QDateTime::currentDateTime();
    const Json *titled = json::field(doc, "title");
    // Read before `doc` is moved into build() below; afterwards the title could no longer be
    // relied on.
    const QString title = titled && !titled->is_null() ? json::textForm(*titled) : QStringLiteral("Смета");
    const QString into = folder();
    const QString name = fileName(title, projectName, moment, into);
    auto building = build(std::move(doc), moment, projectName, statusLabel);
    const QByteArray bytes = co_await std::move(building);
    auto writing = onWorker([bytes, into, name]() -> QString {
        if (files::kindOf(into) == files::Kind::Missing && !files::makeFolder(into))
            throw FileError::notWritten(into);
        // The write itself reports a taken name, and the next number is tried. A failed write ends
        // the search at once, as another name is no answer to it. After 1000 taken names the save
        // fails too.
        for (int n = 1; n <= newNameTries; ++n) {
            const QString path = QDir(into).filePath(numbered(name, n));
            switch (files::writeNew(path, bytes)) {
            case files::NewFile::written:
                return QDir::toNativeSeparators(path);
            case files::NewFile::taken:
                continue;
            case files::NewFile::failed:
                throw FileError::notWritten(path);
            }
        }
        throw FileError::notWritten(QDir(into).filePath(name));
    });
    co_return co_await std::move(writing);
}
