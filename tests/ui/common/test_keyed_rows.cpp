/*
 * Refreshes a column of rows from one list of keys and digests to another, and checks which rows
 * were made, updated in place, dropped or kept. Column plays the part of a screen: it holds the
 * items, counts the calls to its make and update callbacks, and keeps a heading above the rows and
 * a stretch below them. Kept rows are recognised by their widget pointer and by text typed into
 * their field, which the data does not hold. The second test counts objects to show that an
 * unchanged refresh builds nothing.
 */
#include "ui/common/keyed_rows.h"

#include "object_census.h"
#include "test_env.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

namespace {

// "a:1 b:1": keys with their digests, in order.
QList<KeyedRows::Item> itemsOf(const QString &text)
{
    // "a:1 b:2" gives two items, and an empty string gives none. A repeated key is kept as it
    // stands, since dealing with it is up to KeyedRows.
    QList<KeyedRows::Item> items;
    for (const QString &pair : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        items << KeyedRows::Item{pair.section(QLatin1Char(':'), 0, 0), pair.section(QLatin1Char(':'), 1).toUtf8()};
    return items;
}

// A row as a screen's: a label showing the digest and a field the user types in.
struct Column {
    QWidget host;
    QVBoxLayout *layout = new QVBoxLayout(&host);
    // Must stay declared after layout, which it is built from. The 1 is the layout index of the
    // first row, as the constructor puts the heading at 0.
    KeyedRows rows{layout, 1};
    QList<KeyedRows::Item> items;
    int made = 0;
    int updated = 0;

    Column()
    {
        layout->addWidget(new QLabel(QStringLiteral("heading"), &host));
        layout->addStretch(1);
    }
    void show(const QString &text, bool inPlace = true)
    {
        // Set before rows.show(), because make and update look up their digest in items by index.
        items = itemsOf(text);
        const auto make = [this](int index) {
            ++made;
            auto *row = new QWidget(&host);
            auto *inside = new QVBoxLayout(row);
            inside->addWidget(new QLabel(QString::fromUtf8(items[index].digest), row));
            inside->addWidget(new QLineEdit(row));
            return row;
        };
        const auto update = [this](QWidget *row, int index) {
            ++updated;
            row->findChild<QLabel *>()->setText(QString::fromUtf8(items[index].digest));
        };
        // An empty Update means a changed row cannot be altered in place and has to be made again.
        rows.show(items, make, inPlace ? KeyedRows::Update(update) : KeyedRows::Update());
    }
    // The keys in the layout's order, with what each row's label shows.
    QString shown() const
    {
        QStringList parts;
        // Starts after the heading and stops before the stretch, so layout index 1 pairs with item
        // 0. The key is taken from the data and the digest from the row's label, so a row that was
        // not updated shows its old digest.
        for (int at = 1; at + 1 < layout->count(); ++at)
            if (QWidget *row = layout->itemAt(at)->widget())
                parts << QString::fromUtf8(items.value(at - 1).key.toUtf8()) + QLatin1Char(':') + row->findChild<QLabel *>()->text();
        return parts.join(QLatin1Char(' '));
    }
};

} // namespace

class TestKeyedRows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each refresh makes only the new rows, updates only the changed ones in place, drops only the
    // gone ones; kept rows keep their widget (and so what was typed in them), in the data's order.
    void refreshTouchesOnlyWhatChanged_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("made");
        QTest::addColumn<int>("updated");
        QTest::addColumn<int>("dropped");
        QTest::newRow("same") << "a:1 b:1 c:1" << "a:1 b:1 c:1" << 0 << 0 << 0;
        QTest::newRow("one changed") << "a:1 b:1 c:1" << "a:1 b:2 c:1" << 0 << 1 << 0;
        QTest::newRow("inserted in the middle") << "a:1 c:1" << "a:1 b:1 c:1" << 1 << 0 << 0;
        QTest::newRow("appended") << "a:1 b:1" << "a:1 b:1 c:1 d:1" << 2 << 0 << 0;
        QTest::newRow("removed") << "a:1 b:1 c:1" << "a:1 c:1" << 0 << 0 << 1;
        QTest::newRow("moved") << "a:1 b:1 c:1" << "c:1 a:1 b:1" << 0 << 0 << 0;
        // c changes its digest, d is new and b is gone, one of each, while the kept rows also
        // change places.
        QTest::newRow("all at once") << "a:1 b:1 c:1" << "c:2 d:1 a:1" << 1 << 1 << 1;
        // The first occurrence of a key wins: a stays at digest 1, so only b is made and nothing
        // is updated.
        QTest::newRow("a key twice") << "a:1" << "a:1 b:1 a:2" << 1 << 0 << 0;
        QTest::newRow("emptied") << "a:1 b:1" << "" << 0 << 0 << 2;
    }
    void refreshTouchesOnlyWhatChanged()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(int, made);
        QFETCH(int, updated);
        QFETCH(int, dropped);
        Column column;
        column.show(before);
        QHash<QString, QWidget *> widgets;
        for (const KeyedRows::Item &item : std::as_const(column.items)) {
            widgets.insert(item.key, column.rows.row(item.key));
            // This text lives only in the widget, so finding it after the refresh proves that the
            // row was not rebuilt.
            column.rows.row(item.key)->findChild<QLineEdit *>()->setText(QStringLiteral("typed ") + item.key);
        }
        // The first fill made every row, so the count starts again here. updated is not reset, so
        // an update during the first fill would fail the test too.
        column.made = 0;
        int gone = 0;
        for (QWidget *widget : std::as_const(widgets))
            connect(widget, &QObject::destroyed, this, [&gone] { ++gone; });

        column.show(after);
        // No event loop runs here, so rows dropped with deleteLater() would still exist when the
        // count is compared.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(column.made, made);
        QCOMPARE(column.updated, updated);
        QCOMPARE(gone, dropped);
        QStringList expected;
        // Builds the expected rows from the first occurrence of each key: "a:1 b:1 a:2" becomes
        // "a:1 b:1", two rows.
        QSet<QString> seen;
        for (const KeyedRows::Item &item : itemsOf(after))
            if (!seen.contains(item.key)) {
                seen.insert(item.key);
                expected << item.key + QLatin1Char(':') + QString::fromUtf8(item.digest);
            }
        QCOMPARE(column.shown(), expected.join(QLatin1Char(' ')));
        QCOMPARE(column.rows.size(), int(seen.size()));
        // Only keys present both before and after are compared; new rows have no earlier widget.
        for (const QString &key : seen)
            if (widgets.contains(key)) {
                QCOMPARE(column.rows.row(key), widgets.value(key));
                QCOMPARE(column.rows.row(key)->findChild<QLineEdit *>()->text(), QStringLiteral("typed ") + key);
            }
    }

    // Unchanged data makes and destroys no object at all, and a changed row without an update is
    // made again alone.
    void unchangedDataBuildsNothing()
    {
        Column column;
        column.show(QStringLiteral("a:1 b:1 c:1"));
        QWidget *first = column.rows.row(QStringLiteral("a"));
        // Started after the first fill, so only the objects of the later refreshes are counted.
        testenv::ObjectCensus census;
        column.show(QStringLiteral("a:1 b:1 c:1"));
        census.settle();
        QCOMPARE(census.made, 0);
        QCOMPARE(census.gone, 0);
        QWidget *second = column.rows.row(QStringLiteral("b"));
        column.show(QStringLiteral("a:1 b:2 c:1"), false);
        census.settle();
        QCOMPARE(column.rows.row(QStringLiteral("a")), first);
        QVERIFY(column.rows.row(QStringLiteral("b")) != second);
        QCOMPARE(column.shown(), QStringLiteral("a:1 b:2 c:1"));
        // Not an exact number, because one row is several objects: the widget, its layout, the
        // label and the field.
        QVERIFY(census.gone > 0);
    }
};

TRELK_TEST_MAIN(TestKeyedRows)
#include "test_keyed_rows.moc"
