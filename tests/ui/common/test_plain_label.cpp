/*
 * Checks that a label from plainLabel never answers heightForWidth from a stale measure. Each data
 * row names one change; the test measures a label, applies the change, and compares the new height
 * with that of a second label that got the same change before its first measure. The theme is
 * applied once, before the rows run, so both labels are built under the same style.
 */
#include "ui/common/plain_label.h"

#include "ui/common/app_style.h"

#include "test_env.h"

#include <QLabel>
#include <QTest>

class TestPlainLabel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { applyTrelkTheme(false); }

    // The wrapped label keeps the heights it measured; each thing a height depends on, changed after
    // a measure, still gives what a fresh label of the same kind measures.
    void heightsFollowWhatTheyDependOn_data()
    {
        QTest::addColumn<int>("change");
        QTest::newRow("text") << 0;
        QTest::newRow("font") << 1;
        QTest::newRow("margin") << 2;
        QTest::newRow("contents margins") << 3;
        QTest::newRow("wrap off") << 4;
        QTest::newRow("indent") << 5;
    }
    void heightsFollowWhatTheyDependOn()
    {
        QFETCH(int, change);
        const QString text = QStringLiteral("Сколько заказов в день приходит в самый загруженный месяц года? ").repeated(6);
        QLabel *label = plainLabel(text, 14, nullptr);
        const int before = label->heightForWidth(240);
        // Measuring at a second width shows that the kept height depends on the width too: 600 px
        // needs fewer lines than 240.
        QVERIFY(label->heightForWidth(600) < before);
        // One lambda changes both labels, so they differ only in having been measured before. The
        // numbers match the rows above, and 5 (indent) falls to default.
        const auto apply = [change, &text](QLabel *target) {
            switch (change) {
            case 0:
                target->setText(text + text);
                break;
            case 1: {
                QFont font = target->font();
                font.setPixelSize(22);
                target->setFont(font);
                break;
            }
            case 2:
                // Takes 40 px from the text's width and adds 40 px of height, so the wrapping
                // changes as well.
                target->setMargin(20);
                break;
            case 3:
                target->setContentsMargins(30, 10, 30, 10);
                break;
            case 4:
                target->setWordWrap(false);
                break;
            default:
                target->setIndent(60);
                break;
            }
        };
        apply(label);
        QLabel *fresh = plainLabel(text, 14, nullptr);
        apply(fresh);
        QCOMPARE(label->heightForWidth(240), fresh->heightForWidth(240));
        // Without this a change that leaves the height alone would pass the comparison and prove
        // nothing.
        QVERIFY(label->heightForWidth(240) != before);
        delete label;
        delete fresh;
    }
};

TRELK_TEST_MAIN(TestPlainLabel)
#include "test_plain_label.moc"
