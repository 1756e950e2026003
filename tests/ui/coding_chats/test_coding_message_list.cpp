#include "ui/coding_chats/coding_message_list.h"
#include "ui/common/app_style.h"

#include "test_env.h"

#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QTest>

// How the message rows lay out their text at a given width.
class TestCodingMessageList : public QObject {
    Q_OBJECT

    static int rowHeight(const QString &text, int width)
    {
        QStandardItemModel model(1, 1);
        const QModelIndex index = model.index(0, 0);
        model.setData(index, int(CodingMessageModel::Kind::agent), CodingMessageModel::KindRole);
        model.setData(index, text, CodingMessageModel::TextRole);
        model.setData(index, QStringLiteral("01:59"), CodingMessageModel::TimeRole);
        CodingMessageDelegate delegate;
        delegate.reset(1);
        delegate.setWidth(width);
        delegate.makeExact(index);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, width, 10);
        return delegate.sizeHint(option, index).height();
    }

private Q_SLOTS:
    void initTestCase() { applyTrelkTheme(false); }

    // A bubble cannot scroll sideways: a long line, in code as in prose, wraps in a narrow view.
    void longLinesWrapInANarrowView_data()
    {
        QTest::addColumn<QString>("text");
        const QString line = QStringLiteral("export function codeExpired(issuedAt: Date, now = new Date()): boolean { return now - issuedAt > limit; }");
        QTest::newRow("code block") << QStringLiteral("Набросок:\n\n```ts\n") + line + QStringLiteral("\n```");
        QTest::newRow("paragraph") << QStringLiteral("Набросок: ") + line;
    }

    void longLinesWrapInANarrowView()
    {
        QFETCH(QString, text);
        QVERIFY(rowHeight(text, 420) > rowHeight(text, 1000));
    }
};

TRELK_TEST_MAIN(TestCodingMessageList)
#include "test_coding_message_list.moc"
