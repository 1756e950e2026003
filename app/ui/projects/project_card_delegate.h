#pragma once

#include "models.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

// The projects of the list as a model; the cards are painted by ProjectCardDelegate from its roles.
// The marks of a card (unread count, running work) follow the project activity; a change repaints
// only the rows whose marks changed.
class ProjectListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        ProjectRole = Qt::UserRole + 1, // the Project record
        UnreadRole,                     // int: notices and coding messages not read yet
        WorkingRole,                    // QString: what runs for the project here, empty when idle
    };

    explicit ProjectListModel(QObject *parent = nullptr);
    void setProjects(const QList<Project> &projects);
    const Project &projectAt(int row) const { return _projects.at(row); }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(_projects.size()); }
    QVariant data(const QModelIndex &index, int role) const override;

private:
    struct Marks {
        int unread = 0;
        QString working;
        bool operator==(const Marks &) const = default;
    };
    static Marks marksOf(const Project &project);
    void refreshMarks();

    QList<Project> _projects;
    QList<Marks> _marks;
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

    // The texts of a card's last row as drawn in `width` px: the stage text at the left and the
    // customer at the right end, beside the environment marks; each cut only where both do not fit.
    struct LastRow {
        QString stage;
        QString questions;
        QString customer;
    };
    static LastRow lastRow(const Project &project, const QFont &base, int width);

private:
    QSize _size{420, 168};
};
