/*
 * Shows project documents as cards: the model holds the records and the viewer's context, and the
 * delegate works out a row's rectangles from them anew. Painting, tool tips and hit tests share
 * one geometry: statusRect places the box at the right, controlRects lays the controls leftwards
 * from it, and controlAt looks a point up in the result. A change to a size or to the set of
 * controls belongs in those helpers, or the drawn glyphs and the boxes that answer the mouse drift
 * apart.
 */
#include "ui/files/document_list.h"

#include "core/trelk_tokens.h"
#include "services/files/doc_rules.h"
#include "services/files/doc_vocabulary.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace {

// Null for an invalid index and for one of another model, such as a proxy put between the view and
// the list, so callers test the result before reading a record.
const DocumentListModel *listModelOf(const QModelIndex &index) { return qobject_cast<const DocumentListModel *>(index.model()); }

// Warning, success and error colours come from static functions, while accent and muted need the
// tokens of the current palette. A value without a case of its own falls to muted as well.
QColor roleColour(DocStatusRole role, const TrelkTokens &tokens)
{
    switch (role) {
    case DocStatusRole::warning:
        return TrelkTokens::warning();
    case DocStatusRole::accent:
        return tokens.accent();
    case DocStatusRole::success:
        return TrelkTokens::success();
    case DocStatusRole::error:
        return TrelkTokens::danger();
    case DocStatusRole::muted:
        break;
    }
    return tokens.muted();
}

QFont chipFont(const QFont &base) { return sizedFont(base, 11, QFont::Bold); }

// The status label's box, or the progress ring's while the document is being written.
QRect statusRect(const QRect &card, const Json &document, const QFont &font)
{
    const int height = 22;
    int width = height;
    // Measured with the same chipFont that paint draws with, plus 8 pixels on each side: a label
    // 50 wide gives a box of 66. An empty label still yields a box 16 wide, so the controls keep
    // their distance from the edge.
    if (!json::boolean(document, "generating"))
        width = QFontMetrics(chipFont(font)).horizontalAdvance(docListStatusLabel(json::string(document, "status"))) + 16;
    // QRect's right() is the last pixel inside, hence the + 1: with the card's right at 499 and a
    // width of 66 the box runs from 422 to 487, 12 short of the edge.
    return QRect(card.right() - 12 - width + 1, card.center().y() - height / 2, width, height);
}

// Three pixels off the top and the bottom leave 56 of a 62-pixel row and a gap of 6 between
// neighbouring cards.
QRect cardOf(const QRect &rect) { return rect.adjusted(0, 3, -1, -3); }

} // namespace

void DocumentListModel::setDocuments(const QList<Json> &documents, const DocumentRowContext &context)
{
    // Compared before _context is overwritten; afterwards the two would be equal every time.
    const bool sameContext = context == _context;
    _context = context;
    if (documents.size() == _documents.size()) {
        // -1 to -1 stands for no changed row. A changed context starts with the full span, since
        // cache marks, controls and subtitles depend on it even where the records are equal.
        int first = sameContext ? -1 : 0;
        int last = sameContext ? -1 : int(documents.size()) - 1;
        bool reset = false;
        for (int row = 0; row < documents.size(); ++row) {
            if (documents[row] == _documents[row])
                continue;
            // Another id in the same place means the rows were moved or replaced. A repaint in
            // place would leave the view's selection on a different document, so the reset below
            // takes over.
            if (docIdOf(documents[row]) != docIdOf(_documents[row])) {
                reset = true;
                break;
            }
            // With rows 1 and 3 of five changed, the span becomes 1 to 1 and then 1 to 3, so one
            // signal covers row 2 too.
            first = first < 0 ? row : std::min(first, row);
            last = std::max(last, row);
        }
        if (!reset) {
            _documents = documents;
            // Both tests are needed: equal lists leave first at -1, and an empty list under a new
            // context gives 0 to -1.
            if (first >= 0 && last >= first)
                Q_EMIT dataChanged(index(first), index(last));
            return;
        }
    }
    beginResetModel();
    _documents = documents;
    endResetModel();
}

// The list is flat, so a valid parent has no children, as Qt expects of list models.
int DocumentListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(_documents.size()); }

QVariant DocumentListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _documents.size())
        return {};
    const Json &document = _documents[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return json::string(document, "title");
    case SubtitleRole:
        return subtitle(document, _context.folderFiltered);
    default:
        return {};
    }
}

// Optional parts are left out whole, so no separator stands without text. An unarchived record at
// version 3 with no author, a size of 0 and a folder gives the type, v3 and the folder; with
// folderFiltered the folder goes as well.
QString DocumentListModel::subtitle(const Json &document, bool folderFiltered)
{
    QStringList parts;
    if (json::boolean(document, "archived"))
        parts << QStringLiteral("🗄 архив");
    parts << docTypeLabel(json::string(document, "type"));
    parts << QStringLiteral("v") + docVersionText(document);
    const QString author = json::string(document, "author");
    if (!author.isEmpty())
        parts << author;
    if (const qint64 size = json::integer(document, "file_size"); size > 0)
        parts << docSizeText(size);
    const QString folder = json::string(document, "folder");
    if (!folderFiltered && !folder.isEmpty())
        parts << QStringLiteral("📁 ") + folder;
    return parts.join(QStringLiteral(" · "));
}

// Appended in the order in which controlRects places them. Visibility has no condition, so the
// list is never empty. A client looking at an archived document that has a file name and is
// neither approved nor signed gets cache and visibility, as restore and menu are kept from
// clients.
QList<RowControl> DocumentListModel::controls(const Json &document, const DocumentRowContext &context)
{
    QList<RowControl> out;
    const QString status = json::string(document, "status");
    if (json::boolean(document, "archived") && !context.client)
        out << RowControl::restore;
    if (!json::string(document, "file_name").isEmpty() && status != QLatin1String("approved") && status != QLatin1String("signed"))
        out << RowControl::cache;
    if (!context.client && !docMenuEntries(status).isEmpty())
        out << RowControl::menu;
    out << RowControl::visibility;
    return out;
}

// An id missing from cached counts as not downloaded, because QHash::value then gives false. For
// none the result is an empty string, which helpEvent replaces with the title.
QString DocumentListModel::controlTip(RowControl control, const Json &document, const DocumentRowContext &context)
{
    switch (control) {
    case RowControl::restore:
        return QStringLiteral("Вернуть из архива: модель снова читает документ целиком");
    case RowControl::cache:
        return context.cached.value(docIdOf(document)) ? QStringLiteral("Файл скачан и совпадает с платформой")
                                                        : QStringLiteral("Скачать файл в служебную папку проекта");
    case RowControl::menu:
        return QStringLiteral("Утвердить или подписать");
    case RowControl::visibility:
        return json::boolean(document, "client_visible") ? QStringLiteral("Заказчик видит файл — закрыть") : QStringLiteral("Открыть файл заказчику");
    case RowControl::none:
        break;
    }
    return {};
}

TrelkIcon DocumentListModel::iconFor(const QString &type)
{
    if (type == QLatin1String("upload"))
        return TrelkIcon::Attach;
    if (type == QLatin1String("conference_transcript") || type == QLatin1String("interview_transcript"))
        return TrelkIcon::PersonVoice;
    if (type == QLatin1String("rework_request"))
        return TrelkIcon::RequestChange;
    if (type == QLatin1String("work_plan"))
        return TrelkIcon::Checklist;
    if (type == QLatin1String("mockup"))
        return TrelkIcon::Layout;
    if (type == QLatin1String("example"))
        return TrelkIcon::Table;
    if (type == QLatin1String("chat_log"))
        return TrelkIcon::Chat;
    if (type == QLatin1String("estimate") || type == QLatin1String("invoice_contract") || type == QLatin1String("calculation"))
        return TrelkIcon::PriceQuote;
    // Asked last, so the types named above keep their own icons even if this test would accept
    // them too.
    if (isTextDocType(type))
        return TrelkIcon::TextDocument;
    return TrelkIcon::Document;
}

// Works from the status box leftwards and prepends, so the result reads left to right again and
// its first entry is the leftmost, where paint ends the text. With the status box starting at 422,
// the last control covers 389 to 416 and the one before it 360 to 387.
QList<QPair<RowControl, QRect>> DocumentRowDelegate::controlRects(const QRect &rect, const QModelIndex &index, const QFont &font)
{
    QList<QPair<RowControl, QRect>> out;
    const DocumentListModel *model = listModelOf(index);
    if (!model || index.row() >= model->documents().size())
        return out;
    const Json &document = model->documents()[index.row()];
    const QRect card = cardOf(rect);
    int right = statusRect(card, document, font).left() - 6;
    const QList<RowControl> controls = DocumentListModel::controls(document, model->context());
    for (auto it = controls.crbegin(); it != controls.crend(); ++it) {
        const QRect box(right - controlSize + 1, card.center().y() - controlSize / 2, controlSize, controlSize);
        out.prepend({*it, box});
        right = box.left() - 2;
    }
    return out;
}

// The boxes are in viewport coordinates, as visualRect gives them. Rows outside the viewport are
// passed over before their controls are measured, though the loop itself visits every row.
QList<QRect> DocumentRowDelegate::shownControls(const QAbstractItemView *view) const
{
    QList<QRect> shown;
    const QRect inside = view->viewport()->rect();
    const QAbstractItemModel *model = view->model();
    for (int at = 0; model && at < model->rowCount(); ++at) {
        const QModelIndex index = model->index(at, 0);
        const QRect row = view->visualRect(index);
        if (!row.intersects(inside))
            continue;
        for (const auto &[control, box] : controlRects(row, index, view->font()))
            shown << box;
    }
    return shown;
}

// The rectangle must be the whole row's, in the same coordinates as the point. The gaps between
// boxes belong to no control.
RowControl DocumentRowDelegate::controlAt(const QRect &rect, const QModelIndex &index, const QFont &font, const QPoint &point)
{
    for (const auto &[control, box] : controlRects(rect, index, font))
        if (box.contains(point))
            return control;
    return RowControl::none;
}

void DocumentRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const DocumentListModel *model = listModelOf(index);
    if (!model || index.row() >= model->documents().size())
        return;
    const Json &document = model->documents()[index.row()];
    const DocumentRowContext &context = model->context();
    const TrelkTokens tokens = TrelkTokens::of(option.palette);
    // Paired with the restore at the end, since the view goes on to paint other rows with this
    // painter. The early return stands before it so that the pair stays balanced.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect card = cardOf(option.rect);
    painter->setPen(QPen(tokens.border(), 1));
    painter->setBrush((option.state & QStyle::State_MouseOver) ? tokens.fill() : tokens.surface());
    // The half pixel puts the middle of the one-pixel pen on the middle of a pixel, which keeps
    // the antialiased border sharp.
    painter->drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);

    const int iconSize = 22;
    const QRect icon(card.left() + 12, card.center().y() - iconSize / 2, iconSize, iconSize);
    painter->drawPixmap(icon, trelkPixmap(DocumentListModel::iconFor(json::string(document, "type")), iconSize, tokens.muted(),
                                          painter->device()->devicePixelRatioF()));

    const QList<QPair<RowControl, QRect>> controls = controlRects(option.rect, index, option.font);
    // The text stops 8 pixels before the leftmost control. With that control at 360 and the icon's
    // last pixel at 33, the text starts at 45 and is 307 wide; on a very narrow card the width is
    // held at 0.
    const int textRight = controls.isEmpty() ? statusRect(card, document, option.font).left() - 8 : controls.first().second.left() - 8;
    const QRect text(icon.right() + 12, card.top() + 9, std::max(0, textRight - icon.right() - 12), card.height() - 18);
    const QFont titleFont = sizedFont(option.font, 14, QFont::DemiBold);
    const QFont noteFont = sizedFont(option.font, 12);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics noteMetrics(noteFont);
    painter->setFont(titleFont);
    painter->setPen(tokens.mainText());
    const QRect titleRect(text.left(), text.top(), text.width(), titleMetrics.height());
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width()));
    painter->setFont(noteFont);
    painter->setPen(tokens.muted());
    const QRect noteRect(text.left(), titleRect.bottom() + 3, text.width(), noteMetrics.height());
    painter->drawText(noteRect, Qt::AlignLeft | Qt::AlignVCenter,
                      noteMetrics.elidedText(index.data(DocumentListModel::SubtitleRole).toString(), Qt::ElideRight, text.width()));

    const qreal ratio = painter->device()->devicePixelRatioF();
    for (const auto &[control, box] : controls) {
        TrelkIcon shape = TrelkIcon::Document;
        QColor colour = tokens.muted();
        switch (control) {
        case RowControl::restore:
            shape = TrelkIcon::Unarchive;
            break;
        case RowControl::cache:
            if (context.cached.value(docIdOf(document))) {
                shape = TrelkIcon::Check;
                colour = tokens.accent();
            } else {
                shape = TrelkIcon::Download;
            }
            // Applied after the branch, so both the tick and the download arrow fade while a long
            // action runs.
            if (context.busy)
                colour.setAlphaF(0.4);
            break;
        case RowControl::menu:
            shape = TrelkIcon::Verified;
            colour = tokens.mainText();
            break;
        case RowControl::visibility:
            if (json::boolean(document, "client_visible")) {
                shape = TrelkIcon::Eye;
                colour = tokens.accent();
            } else {
                shape = TrelkIcon::EyeOff;
            }
            break;
        case RowControl::none:
            break;
        }
        // An 18-pixel glyph in the middle of a 28-pixel box: the area that answers the mouse
        // reaches about 5 pixels beyond the drawing.
        const QRect glyph(box.center().x() - 9, box.center().y() - 9, 18, 18);
        painter->drawPixmap(glyph, trelkPixmap(shape, 18, colour, ratio));
    }

    const QRect status = statusRect(card, document, option.font);
    if (json::boolean(document, "generating")) {
        painter->setPen(QPen(tokens.accent(), 2));
        painter->setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, and a negative span goes clockwise: from
        // twelve o'clock through 270 degrees to nine o'clock.
        painter->drawArc(status.adjusted(4, 4, -4, -4), 90 * 16, -270 * 16);
    } else if (const QString statusKey = json::string(document, "status"); !docListStatusLabel(statusKey).isEmpty()) {
        const QColor colour = roleColour(docStatusRole(statusKey), tokens);
        // One role colour serves twice: at 12 percent behind the label and, through legible, for
        // the letters.
        QColor pill = colour;
        pill.setAlphaF(0.12);
        painter->setPen(Qt::NoPen);
        painter->setBrush(pill);
        painter->drawRoundedRect(status, status.height() / 2.0, status.height() / 2.0);
        painter->setFont(chipFont(option.font));
        painter->setPen(tokens.legible(colour));
        painter->drawText(status, Qt::AlignCenter, docListStatusLabel(statusKey));
    }
    painter->restore();
}

// The height is the same for every record, which is why paint cuts long titles and subtitles short
// instead of wrapping them.
QSize DocumentRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width(), rowHeight);
}

bool DocumentRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const DocumentListModel *model = listModelOf(index);
    if (event->type() != QEvent::ToolTip || !model || index.row() >= model->documents().size())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const RowControl control = controlAt(option.rect, index, option.font, event->pos());
    QString tip = DocumentListModel::controlTip(control, model->documents()[index.row()], model->context());
    // Off the controls the tip is the full title, since the painted one may be cut.
    if (tip.isEmpty())
        tip = json::string(model->documents()[index.row()], "title");
    showPlainToolTip(event->globalPos(), tip, view);
    return true;
}
