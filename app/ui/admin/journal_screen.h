#pragma once

#include "core/json.h"
#include "models.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QStyledItemDelegate>
#include <QWidget>

class ErrorNotice;
class JournalScreenState;
class Navigator;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QToolButton;

// The journal's entries as rows: each row knows its day heading (empty when the row before has the
// same one) and the texts it shows, worked out once when the rows come.
class JournalModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { headingRole = Qt::UserRole + 1, actorRole, roleRole, actionRole, detailRole, clockRole };

    using QAbstractListModel::QAbstractListModel;

    // The rows become `entries`; a list that only grew keeps the rows it had.
    void show(const QList<Json> &entries, const JournalScreenState &state);
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override;

private:
    struct Row {
        QString heading;
        QString actor;
        QString role;
        QString action;
        QString detail;
        QString clock;
        QString day;
    };
    Row _row(const Json &entry, const JournalScreenState &state, const QString &dayBefore) const;

    QList<Row> _rows;
    QList<Json> _shown;
};

// Paints a row from the model alone: the day pill when there is one, then the entry's card. A row's
// size is measured once per width and kept until the row changes: the list lays every row out again
// when rows are appended, and the measure of a wrapped text is what costs.
class JournalDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    JournalDelegate(QAbstractItemModel *model, QObject *parent);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Rows measured so far.
    int measured() const { return _measured; }

private:
    mutable QHash<int, QList<QSize>> _sizes;
    mutable QFont _font;
    mutable int _measured = 0;
};

// The project section "Журнал": the filters above, the entries under day headings below.
class JournalScreen : public QWidget {
    Q_OBJECT
public:
    JournalScreen(Project project, Navigator *navigator, QWidget *parent = nullptr);
    ~JournalScreen() override;

    JournalScreenState *state() const { return _state; }
    QListView *list() const { return _list; }
    JournalDelegate *delegate() const { return _delegate; }

private:
    void _schedule();
    void _refresh();
    void _choosePeriod();

    JournalScreenState *_state;
    Navigator *_navigator;
    QList<QPushButton *> _chips;
    QComboBox *_person;
    QPushButton *_period;
    QToolButton *_clearPeriod;
    QLineEdit *_search;
    QStackedWidget *_body;
    ErrorNotice *_error;
    QWidget *_loading;
    QLabel *_empty;
    QWidget *_entries;
    QListView *_list;
    JournalModel *_model;
    JournalDelegate *_delegate;
    QPushButton *_more;
    bool _pending = false;
};
