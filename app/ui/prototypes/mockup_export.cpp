/*
 * Photographs a widget as PNG bytes and sets such pictures out as the pages of a PDF. snapWidget
 * waits for the interface to settle, paints the widget on the calling thread and hands only the
 * encoding to a worker. The PDF side keeps the bytes undecoded until render, which builds the
 * whole document in memory. The header line depends on a font given from outside, so without one
 * the pages carry the picture alone.
 */
#include "ui/prototypes/mockup_export.h"

#include "core/app_error.h"
#include "core/file_name.h"
#include "core/files.h"
#include "core/worker.h"
#include "ui/prototypes/mockup_map.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotimer.h>

#include <chrono>

const QString MockupPdf::siteName = QStringLiteral("trelk.ru");

void MockupPdf::addPage(QByteArray bytes, QString caption) { _pages.append({std::move(bytes), std::move(caption)}); }

QStringList MockupPdf::fontFiles()
{
    return {QStringLiteral("/System/Library/Fonts/Supplemental/Arial.ttf"), QStringLiteral("C:\\Windows\\Fonts\\arial.ttf"),
            QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), QStringLiteral("/usr/share/fonts/dejavu/DejaVuSans.ttf")};
}

std::optional<QByteArray> MockupPdf::_pdfFont(const QStringList &files)
{
    for (const QString &file : files) {
        const std::optional<QByteArray> bytes = files::readIfAny(file, files::Cap::font);
        // TrueType starts with 0x00010000 or "true"; a collection or another outline is not embedded whole.
        if (bytes && bytes->size() > 12 && (bytes->startsWith(QByteArray("\x00\x01\x00\x00", 4)) || bytes->startsWith("true")))
            return bytes;
    }
    return std::nullopt;
}

QByteArray MockupPdf::render() const
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72); // one unit a point
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(margin, margin, margin, margin), QPageLayout::Point));
    writer.setCreator(QStringLiteral("Trelk Helper"));
    writer.setTitle(_title);
    std::optional<QFont> header;
    int fontId = -1;
    if (_font) {
        // An id of -1 means the font was refused; the header is then dropped and the pictures get
        // the whole page.
        fontId = QFontDatabase::addApplicationFontFromData(*_font);
        const QStringList families = fontId < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(fontId);
        if (!families.isEmpty()) {
            QFont font(families.front());
            font.setPointSizeF(headerPoints);
            header = font;
        }
    }
    QPainter painter;
    if (!painter.begin(&writer))
        throw AppError(QStringLiteral("PDF не создаётся"));
    // The painter's origin is already the corner inside the margins, so the area starts at zero.
    // A4 is 595 by 842 points, which leaves 563 by 810.
    const QRectF area(QPointF(), writer.pageLayout().paintRect(QPageLayout::Point).size());
    bool first = true;
    for (const Page &page : _pages) {
        const QImage image = QImage::fromData(page.png, "PNG");
        if (image.isNull())
            continue;
        // The writer starts with its first page in place, so a new one is asked for only from the
        // second decoded picture on; a skipped picture leaves no blank sheet.
        if (!first)
            writer.newPage();
        first = false;
        QRectF room = area;
        if (header) {
            painter.setFont(*header);
            painter.setPen(QColor(headerGrey, headerGrey, headerGrey));
            // Measured against the writer, so the height comes in page units, not in those of the
            // screen.
            const qreal height = QFontMetricsF(*header, &writer).height();
            const QRectF line(area.left(), area.top(), area.width(), height);
            QString left = _title;
            if (!page.caption.isEmpty())
                left += QStringLiteral(" · ") + page.caption;
            const qreal siteWidth = QFontMetricsF(*header, &writer).horizontalAdvance(siteName);
            // The left text gives way: it is cut 12 points short of the site name, so a long
            // caption never runs into it.
            painter.drawText(line.adjusted(0, 0, -siteWidth - 12, 0), Qt::AlignLeft | Qt::AlignVCenter,
                             QFontMetricsF(*header, &writer).elidedText(left, Qt::ElideRight, line.width() - siteWidth - 12));
            painter.drawText(line, Qt::AlignRight | Qt::AlignVCenter, siteName);
            room.setTop(line.bottom() + 6);
        }
        // Without a header a 780 by 1688 picture is scaled by 810 / 1688 to about 374 by 810 and
        // centred. Small pictures are enlarged by the same rule.
        const QSizeF fitted = QSizeF(image.size()).scaled(room.size(), Qt::KeepAspectRatio);
        const QRectF target(room.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
        painter.drawImage(target, image);
    }
    // Ending the painter writes the rest of the document into the buffer, so the bytes are
    // complete only after this, and the font has to stay registered until then.
    painter.end();
    if (fontId >= 0)
        QFontDatabase::removeApplicationFont(fontId);
    if (out.isEmpty())
        throw AppError(QStringLiteral("PDF не создаётся"));
    return out;
}

namespace mockupexport {

// A title "A/B" at version 3 as pdf gives the parts "Прототип — A B" and ", версия 3.pdf".
QString suggestedName(const QString &title, const QString &projectName, int version, const QString &extension, const QString &folder)
{
    QString name = title.isEmpty() ? projectName : title;
    for (QChar &c : name)
        if (QStringLiteral("\\/:*?\"<>|").contains(c))
            c = u' ';
    // The file layer's rule, the title cut first: the version and the extension stay.
    return safeFileName(QStringLiteral("Прототип — ") + name.trimmed(), QStringLiteral(", версия ") + QString::number(version) + u'.' + extension,
                        folder);
}

// Only the path is lowered for the comparison, so the extension has to come in lower case and
// without its dot. With "png", "a.PNG" stays, and "a.jpg" becomes "a.jpg.png".
QString withExtension(const QString &path, const QString &extension)
{
    const QString tail = u'.' + extension;
    return path.toLower().endsWith(tail) ? path : path + tail;
}

} // namespace mockupexport

QCoro::Task<std::optional<QByteArray>> snapWidget(QWidget *root, QString key)
{
    // The root may be destroyed during the waits, so afterwards it is reached only through the
    // guard.
    const QPointer<QWidget> guard(root);
    // The pane and screen just set are laid out, painted and given their time.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await QCoro::sleepFor(std::chrono::milliseconds(60));
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!guard)
        co_return std::nullopt;
    // An empty key is turned away because findChild without a name would match any child widget.
    QWidget *target = key.isEmpty() ? nullptr : guard->findChild<QWidget *>(key);
    if (!target || !target->isVisible() || target->size().isEmpty())
        co_return std::nullopt;
    QImage image;
    // The map's whole drawing, not the part its view shows.
    if (auto *map = qobject_cast<ScreensMap *>(target))
        image = map->drawing(2);
    else {
        // Twice the pixels at ratio 2 keep the painting in the widget's own units: a 300 by 200
        // widget fills 600 by 400 pixels.
        image = QImage(target->size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::white);
        target->render(&image);
    }
    if (image.isNull())
        co_return std::nullopt;
    // Widgets may be painted only on the UI thread, so that is finished by now; the worker owns
    // the image and needs neither the root nor the guard.
    auto encoding = onWorker([image = std::move(image)]() mutable -> std::optional<QByteArray> {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        const bool saved = image.save(&buffer, "PNG");
        image = QImage();
        if (!saved || bytes.isEmpty())
            return std::nullopt;
        return bytes;
    });
    co_return co_await std::move(encoding);
}
