/*
 * Turns the state's scan into a flat list of rows and paints them. The model keeps only a kind and
 * an index for each row and reads names, sizes, ticks and counts from the state when a view asks,
 * so a changed tick needs a repaint and no new layout. follow() has to run after the state
 * changes: it compares scan counters to choose between a new layout and a repaint. The delegate
 * sees the rows through the model's roles alone, and activate() sends a click back to the state or
 * folds the skipped section.
 */
#include "ui/intake/import_wizard_list.h"

#include "core/trelk_tokens.h"
#include "ui/common/plain_label.h"
#include "ui/intake/import_wizard_state.h"

#include <QPainter>
#include <QPainterPath>

ImportListModel::ImportListModel(ImportWizardState *state, QObject *parent) : QAbstractListModel(parent), _state(state) {}

// The list is flat: a valid parent is a row, and rows have no children, hence 0.
int ImportListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_rows.size());
}

// Both counters start at 0, so before the first scan the call does nothing: the counts match and
// there are no rows. The first scan makes the state's count 1 and lays the rows out. Later calls
// with the same count report the whole range as changed, since one tick also alters the number in
// the heading.
void ImportListModel::follow()
{
    if (_state->scanCount() != _shownScan) {
        _shownScan = _state->scanCount();
        _layOut();
    } else if (!_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(_rows.size()) - 1));
}

// With 2 files and 3 skipped entries there are 4 rows while the section is folded (heading, two
// files, skipped heading) and 7 when it is open. Without a scan the list is empty, without even a
// heading.
void ImportListModel::_layOut()
{
    beginResetModel();
    _rows.clear();
    if (const std::optional<ImportScan> &scan = _state->scan()) {
        _rows << Row{Kind::heading};
        if (scan->files.isEmpty())
            _rows << Row{Kind::none};
        for (int at = 0; at < scan->files.size(); ++at)
            _rows << Row{Kind::file, at};
        if (!scan->skipped.isEmpty()) {
            _rows << Row{Kind::skippedHeading};
            if (_skippedOpen)
                for (int at = 0; at < scan->skipped.size(); ++at)
                    _rows << Row{Kind::skipped, at};
        }
    }
    endResetModel();
}

// A tick is flipped by passing whether the path is unticked now: a path in that set becomes
// ticked, any other unticked. Nothing is emitted here for a tick, the repaint comes from follow().
// The fold belongs to the model itself, so it lays the rows out at once.
void ImportListModel::activate(const QModelIndex &index)
{
    if (!index.isValid() || index.row() >= _rows.size())
        return;
    const Row row = _rows.at(index.row());
    if (row.kind == Kind::skippedHeading) {
        _skippedOpen = !_skippedOpen;
        _layOut();
    } else if (row.kind == Kind::file) {
        const ImportFile &file = _state->scan()->files.at(row.at);
        _state->setTicked(file.path, _state->unticked().contains(file.path));
    }
}

QVariant ImportListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _rows.size() || !_state->scan())
        return {};
    // The row's index points into the scan it was laid out from, so follow() must run on a new
    // scan before a view reads rows again.
    const Row row = _rows.at(index.row());
    const ImportScan &scan = *_state->scan();
    if (role == kindRole)
        return int(row.kind);
    switch (row.kind) {
    case Kind::heading:
        if (role == Qt::DisplayRole)
            return QStringLiteral("Перенесём (%1 из %2)").arg(_state->chosen().size()).arg(scan.files.size());
        break;
    case Kind::none:
        if (role == Qt::DisplayRole)
            return QStringLiteral("Документов, которые можно перенести, не нашлось.");
        break;
    case Kind::skippedHeading:
        if (role == Qt::DisplayRole)
            return QStringLiteral("Не переносим (%1)").arg(scan.skipped.size());
        // For this heading the role tells whether the section is open, which turns the chevron.
        if (role == tickedRole)
            return _skippedOpen;
        break;
    case Kind::file: {
        const ImportFile &file = scan.files.at(row.at);
        if (role == Qt::DisplayRole)
            return file.name();
        if (role == subtitleRole) {
            const QString size = ImportWizardState::sizeText(file.size);
            return file.folder().isEmpty() ? size : QStringLiteral("в папку «") + file.folder() + QStringLiteral("» · ") + size;
        }
        if (role == tickedRole)
            return !_state->unticked().contains(file.path);
        if (role == pathRole)
            return file.path;
        break;
    }
    case Kind::skipped: {
        const ImportFile &file = scan.skipped.at(row.at);
        if (role == Qt::DisplayRole)
            return file.rel;
        if (role == subtitleRole)
            return file.reason;
        break;
    }
    }
    return {};
}

namespace {

constexpr int importRowHeight = 44;
constexpr int importHeadingHeight = 34;

} // namespace

// The heights must agree with paint(), which draws a second line just for files and skipped
// entries.
QSize ImportListDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto kind = ImportListModel::Kind(index.data(ImportListModel::kindRole).toInt());
    const bool twoLines = kind == ImportListModel::Kind::file || kind == ImportListModel::Kind::skipped;
    return {option.rect.width(), twoLines ? importRowHeight : importHeadingHeight};
}

// Headings and the empty-list note return early, so each way out restores the painter itself.
void ImportListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const TrelkTokens tokens = TrelkTokens::of(option.palette);
    const auto kind = ImportListModel::Kind(index.data(ImportListModel::kindRole).toInt());
    const QString title = index.data(Qt::DisplayRole).toString();
    const QRect rect = option.rect.adjusted(4, 0, -4, 0);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The hover fill marks the two kinds of row that activate() reacts to.
    if (option.state & QStyle::State_MouseOver && (kind == ImportListModel::Kind::file || kind == ImportListModel::Kind::skippedHeading))
        painter->fillRect(option.rect, tokens.fill());
    QFont base = option.font;
    if (kind == ImportListModel::Kind::heading || kind == ImportListModel::Kind::skippedHeading) {
        painter->setFont(sizedFont(base, 14, QFont::DemiBold));
        painter->setPen(tokens.mainText());
        QRect text = rect;
        if (kind == ImportListModel::Kind::skippedHeading) {
            // A chevron tells the section folds.
            const bool open = index.data(ImportListModel::tickedRole).toBool();
            const QPointF centre(rect.left() + 7, rect.center().y() + 1);
            QPainterPath arrow;
            if (open) {
                arrow.moveTo(centre + QPointF(-4, -2));
                arrow.lineTo(centre + QPointF(0, 2));
                arrow.lineTo(centre + QPointF(4, -2));
            } else {
                arrow.moveTo(centre + QPointF(-2, -4));
                arrow.lineTo(centre + QPointF(2, 0));
                arrow.lineTo(centre + QPointF(-2, 4));
            }
            painter->setPen(QPen(tokens.muted(), 1.6));
            painter->drawPath(arrow);
            painter->setPen(tokens.mainText());
            text.setLeft(rect.left() + 20);
        }
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(painter->font()).elidedText(title, Qt::ElideRight, text.width()));
        painter->restore();
        return;
    }
    if (kind == ImportListModel::Kind::none) {
        painter->setFont(sizedFont(base, 13));
        painter->setPen(tokens.muted());
        painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, title);
        painter->restore();
        return;
    }
    QRect text = rect;
    if (kind == ImportListModel::Kind::file) {
        const bool ticked = index.data(ImportListModel::tickedRole).toBool();
        // The box is 16 pixels wide. It is drawn one pixel smaller on each side because the 2
        // pixel pen is centred on the outline and would otherwise spill out.
        const QRectF box(rect.left() + 2, rect.center().y() - 8, 16, 16);
        painter->setPen(QPen(ticked ? tokens.accent() : tokens.controlBorder(), 2));
        painter->setBrush(ticked ? tokens.accent() : Qt::transparent);
        painter->drawRoundedRect(box.adjusted(1, 1, -1, -1), 3, 3);
        if (ticked) {
            QPainterPath mark;
            mark.moveTo(box.left() + 4, box.center().y());
            mark.lineTo(box.left() + 7, box.center().y() + 3);
            mark.lineTo(box.right() - 4, box.top() + 5);
            painter->setPen(QPen(tokens.onAccent(), 2));
            painter->setBrush(Qt::NoBrush);
            painter->drawPath(mark);
        }
        text.setLeft(rect.left() + 30);
    }
    const QFont titleFont = sizedFont(base, 13);
    const QFont smallFont = sizedFont(base, 12);
    const int titleHeight = QFontMetrics(titleFont).height();
    const int smallHeight = QFontMetrics(smallFont).height();
    // Centres both lines and the 2 pixel gap between them: with line heights 16 and 15 in a row of
    // 44 the top offset is (44 - 16 - 15 - 2) / 2 = 5.
    const int top = rect.top() + (rect.height() - titleHeight - smallHeight - 2) / 2;
    painter->setFont(titleFont);
    painter->setPen(tokens.mainText());
    painter->drawText(QRect(text.left(), top, text.width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(titleFont).elidedText(title, Qt::ElideRight, text.width()));
    painter->setFont(smallFont);
    painter->setPen(tokens.muted());
    const QString subtitle = index.data(ImportListModel::subtitleRole).toString();
    painter->drawText(QRect(text.left(), top + titleHeight + 2, text.width(), smallHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(smallFont).elidedText(subtitle, Qt::ElideRight, text.width()));
    painter->restore();
}
