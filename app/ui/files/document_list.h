#pragma once

#include "core/json.h"

#include <QAbstractListModel>
#include <QList>
#include <QStyledItemDelegate>

// The project's documents as list rows, built as they scroll into view.
class DocumentListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { DocumentRole = Qt::UserRole + 1, SubtitleRole };

    using QAbstractListModel::QAbstractListModel;

    // Rows whose record stayed the same keep their place; only a changed list resets the view.
    void setDocuments(const QList<Json> &documents);
    const QList<Json> &documents() const { return _documents; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // The muted line under a document's title: status, version and, for a file, its name.
    static QString subtitle(const Json &document);

private:
    QList<Json> _documents;
};

// Paints a row from the model's roles only.
class DocumentRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int rowHeight = 56;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
