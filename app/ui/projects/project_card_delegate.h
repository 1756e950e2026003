#pragma once

#include "models.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

// The projects of the list as a model; the cards are painted by ProjectCardDelegate.
class ProjectListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setProjects(const QList<Project> &projects);
    const Project &projectAt(int row) const { return _projects.at(row); }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(_projects.size()); }
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<Project> _projects;
};

// One card per project: name with work ring, unread badge and status chip; function and workgroup;
// description; stage bar or the express mark; stage text, open questions, environments, customer.
class ProjectCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void setCardSize(const QSize &size) { _size = size; }
    QSize cardSize() const { return _size; }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // Status chip text and colour.
    static std::pair<QString, QColor> statusChip(const QString &status);

private:
    QSize _size{420, 168};
};
