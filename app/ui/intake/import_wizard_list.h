#pragma once

#include "services/intake/import_scan.h"

#include <QAbstractListModel>
#include <QSet>
#include <QStyledItemDelegate>

class ImportWizardState;

// The rows of an import's list: the heading, the files with their ticks, then the folding section of
// what stays behind. A model, so a tree that leaves a hundred thousand files behind lists them all
// without a widget each.
class ImportListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { heading, none, file, skippedHeading, skipped };
    enum Role { kindRole = Qt::UserRole + 1, subtitleRole, tickedRole, pathRole };

    explicit ImportListModel(ImportWizardState *state, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // Lays the rows out again when the state shows a new scan, else only repaints.
    void follow();
    // A file row's tick, or the skipped section's fold.
    void activate(const QModelIndex &index);
    bool skippedOpen() const { return _skippedOpen; }

private:
    struct Row {
        Kind kind;
        int at = -1; // in the scan's files or skipped
    };
    void _layOut();

    ImportWizardState *_state;
    QList<Row> _rows;
    quint64 _shownScan = 0;
    bool _skippedOpen = false;
};

// Paints a row: a tick box for a file, its title on one line cut with an ellipsis, a muted line under it.
class ImportListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
