#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QBoxLayout;

// A list or a set of cards shown from data, each row under a key. A refresh with the same data makes,
// removes and moves no widget; a row whose digest changed is updated in its own widget; new and gone
// keys are inserted and removed alone, in the data's order. So what the user opened, typed or is
// pressing in a row survives every refresh. For lists of thousands, a model and a delegate (as the
// chat, the AI log and the journal do) lay out only what is on screen.
class KeyedRows {
public:
    struct Item {
        QString key;
        // What the row shows, in any encoding that changes when it does (a JSON dump, a few fields).
        QByteArray digest;
    };
    // Makes the row of item `index`; the layout takes it.
    using Make = std::function<QWidget *(int index)>;
    // Brings the row of item `index` up to date in place. Without it a changed row is made again.
    using Update = std::function<void(QWidget *row, int index)>;

    // The rows go into `layout` from position `first` on; other items may stand before and after.
    explicit KeyedRows(QBoxLayout *layout, int first = 0);
    // Shows nothing until it is given a layout.
    KeyedRows() = default;

    // Shows `items` in their order (a key after its first use is skipped).
    void show(const QList<Item> &items, const Make &make, const Update &update = {});
    // The row shown under `key`, or null.
    QWidget *row(const QString &key) const;
    int size() const { return int(_rows.size()); }
    // Removes every row (the list is replaced by something else).
    void clear();

private:
    struct Shown {
        QString key;
        QByteArray digest;
        QPointer<QWidget> widget;
    };
    static void _drop(QWidget *widget);

    QBoxLayout *_layout = nullptr;
    int _first = 0;
    QList<Shown> _rows;
    QHash<QString, int> _at;
};
