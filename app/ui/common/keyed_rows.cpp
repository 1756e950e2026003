/*
 * Keeps a run of widgets in a box layout in step with a list of items, matched by key so that an
 * unchanged row keeps its widget. show() takes out the gone rows first, then walks the items and
 * builds a new row list and key index, which replace the old pair together. row() and clear() work
 * from that pair.
 */
#include "ui/common/keyed_rows.h"

#include <QBoxLayout>
#include <QSet>

KeyedRows::KeyedRows(QBoxLayout *layout, int first) : _layout(layout), _first(first) {}

// Taking a widget out of a layout does not hide it, so it is hidden here until the event loop
// deletes it.
void KeyedRows::_drop(QWidget *widget)
{
    if (!widget)
        return;
    // Later: the refresh may come from a click inside the row.
    widget->hide();
    widget->deleteLater();
}

void KeyedRows::show(const QList<Item> &items, const Make &make, const Update &update)
{
    QSet<QString> wanted;
    wanted.reserve(items.size());
    for (const Item &item : items)
        wanted.insert(item.key);
    for (const Shown &shown : std::as_const(_rows))
        if (!wanted.contains(shown.key) && shown.widget) {
            _layout->removeWidget(shown.widget);
            _drop(shown.widget);
        }

    QList<Shown> rows;
    rows.reserve(items.size());
    QHash<QString, int> at;
    at.reserve(items.size());
    for (int index = 0; index < items.size(); ++index) {
        const Item &item = items[index];
        if (at.contains(item.key))
            continue;
        // Counted from the rows kept so far, not from `index`: with keys a, a, b and `_first` 2, b
        // goes to position 3.
        const int position = _first + int(rows.size());
        const auto before = _at.constFind(item.key);
        Shown shown = before != _at.cend() ? _rows[before.value()] : Shown{item.key, item.digest, nullptr};
        if (shown.widget && shown.digest != item.digest) {
            if (update) {
                update(shown.widget, index);
            } else {
                _layout->removeWidget(shown.widget);
                _drop(shown.widget);
                shown.widget = nullptr;
            }
            shown.digest = item.digest;
        }
        // Also reached when a known row's widget was deleted elsewhere: the QPointer is null then
        // and the row is made again.
        if (!shown.widget) {
            shown.widget = make(index);
            _layout->insertWidget(position, shown.widget);
        } else if (QLayoutItem *there = _layout->itemAt(position); !there || there->widget() != shown.widget) {
            // Only a row whose place changed moves.
            _layout->removeWidget(shown.widget);
            _layout->insertWidget(position, shown.widget);
        }
        at.insert(item.key, int(rows.size()));
        rows << shown;
    }
    _rows = std::move(rows);
    _at = std::move(at);
}

QWidget *KeyedRows::row(const QString &key) const
{
    const auto found = _at.constFind(key);
    return found == _at.cend() ? nullptr : _rows[found.value()].widget.data();
}

void KeyedRows::clear()
{
    for (const Shown &shown : std::as_const(_rows))
        if (shown.widget) {
            _layout->removeWidget(shown.widget);
            _drop(shown.widget);
        }
    _rows.clear();
    _at.clear();
}
