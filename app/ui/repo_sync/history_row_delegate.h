#pragma once

#include <QStyledItemDelegate>

// Rows of the history lists: an icon, a title of at most two lines, a muted line under it and, for
// commits of a folder, a switch button at the end. Painted from the roles alone.
class HistoryRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum Role { titleRole = Qt::UserRole + 1, subtitleRole, iconRole, switchRole, tappableRole };
    // switchRole values
    enum Switch { noSwitch = 0, switchable, current };

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option, const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option, const QModelIndex &index) override;

    static QRect switchRect(const QRect &row);

Q_SIGNALS:
    void rowClicked(int row);
    void switchClicked(int row);
};
