#pragma once

#include "ui/common/clear_of_buttons.h"
#include "core/json.h"
#include "ui/common/icons.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QRect>
#include <QStyledItemDelegate>

// The controls at a document row's right end, in their order from left to right.
enum class RowControl { none, restore, cache, menu, visibility };

// What the rows need besides the records: the cache marks, who looks, whether a long action runs.
struct DocumentRowContext {
    QHash<QString, bool> cached;
    bool client = false;
    bool busy = false;
    bool folderFiltered = false; // a folder chip is chosen: rows leave out their folder
    bool operator==(const DocumentRowContext &) const = default;
};

// The project's documents as list rows, built as they scroll into view.
class DocumentListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { DocumentRole = Qt::UserRole + 1, SubtitleRole };

    using QAbstractListModel::QAbstractListModel;

    // Rows whose record stayed the same keep their place; only a changed list resets the view.
    void setDocuments(const QList<Json> &documents, const DocumentRowContext &context);
    const QList<Json> &documents() const { return _documents; }
    const DocumentRowContext &context() const { return _context; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // The line under a title: archive mark, type, version, author, size and folder.
    static QString subtitle(const Json &document, bool folderFiltered);
    // The controls a row shows for this viewer.
    static QList<RowControl> controls(const Json &document, const DocumentRowContext &context);
    static TrelkIcon iconFor(const QString &type);
    // The tool tip of a control of this row.
    static QString controlTip(RowControl control, const Json &document, const DocumentRowContext &context);

private:
    QList<Json> _documents;
    DocumentRowContext _context;
};

// Paints a row (a card: type icon, title, subtitle, controls, status label) and finds its controls.
class DocumentRowDelegate : public QStyledItemDelegate, public PaintedControls {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int rowHeight = 62;
    static constexpr int controlSize = 28;

    // Where each control of the row lies within `rect`.
    static QList<QPair<RowControl, QRect>> controlRects(const QRect &rect, const QModelIndex &index, const QFont &font);
    static RowControl controlAt(const QRect &rect, const QModelIndex &index, const QFont &font, const QPoint &point);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option, const QModelIndex &index) override;
    QList<QRect> shownControls(const QAbstractItemView *view) const override;
};
