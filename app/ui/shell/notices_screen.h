#pragma once

#include "services/shell/notices.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>

class QLabel;
class QListView;
class QPushButton;
class QTimer;
class QToolButton;

// The filter keys of the notices screen with their chip labels, in chip order ("" is "Все").
const QList<std::pair<QString, QString>> &noticeFilters();

// The history entries that pass the current filter, newest first.
class NoticeHistoryModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit NoticeHistoryModel(Notices &notices, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    const NoticeEntry &entry(int row) const { return _entries[row]; }

    void setFilter(const QString &filter);
    QDateTime now() const { return _notices.now(); }

private:
    void reload();

    Notices &_notices;
    QString _filter;
    QList<NoticeEntry> _entries;
    // The times' labels change form at midnight ("вчера", a date, a year), and with them the room
    // each tile gives its texts: the tiles are laid out again then.
    QTimer *_nextDay;
};

// Draws one history tile: kind icon, title, text, project and kind, time and read dot.
class NoticeTileDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
};

// The history of notices with filter chips and read marks; the screen of the notices panel.
class NoticesScreen : public QWidget {
    Q_OBJECT
public:
    explicit NoticesScreen(Notices *notices = nullptr, QWidget *parent = nullptr);

    QString filter() const { return _filter; }
    void chooseFilter(const QString &key);
    QString title() const;
    NoticeHistoryModel &model() const { return *_model; }
    QListView *list() const { return _list; }
    QPushButton *readAllButton() const { return _readAll; }
    QLabel *emptyLabel() const { return _empty; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void refreshColours();
    void openRow(int row);

    Notices &_notices;
    QString _filter;
    QLabel *_title;
    QPushButton *_readAll;
    QToolButton *_close;
    QList<QPushButton *> _chips;
    QWidget *_divider;
    QListView *_list;
    QLabel *_empty;
    NoticeHistoryModel *_model;
};
