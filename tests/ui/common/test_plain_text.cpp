#include "ui/common/plain_text.h"

#include "test_env.h"

#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

namespace {

// A document that notes every resource its HTML asks for (an image is read on layout, as on hover).
class NotingDocument : public QTextDocument {
public:
    QList<QUrl> asked;

protected:
    QVariant loadResource(int type, const QUrl &name) override
    {
        asked.append(name);
        return QTextDocument::loadResource(type, name);
    }
};

// What a tool tip of `tip` shows, read as the tip reads it (HTML exactly when Qt::mightBeRichText
// says so); a resource the HTML asks for fails the test, as it would be read on hover.
QString renderedTip(const QString &tip)
{
    if (!Qt::mightBeRichText(tip))
        return tip;
    NotingDocument document;
    document.setHtml(tip);
    document.setTextWidth(2000);
    if (document.documentLayout()->documentSize().height() <= 0)
        QTest::qFail("the tip lays out to nothing", __FILE__, __LINE__);
    if (!document.asked.isEmpty())
        QTest::qFail(qPrintable(QStringLiteral("the tip reads ") + document.asked.first().toString()), __FILE__, __LINE__);
    return document.toPlainText();
}

} // namespace

class TestPlainText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A tip renders its text as it is, markup and entities and breaks and blanks included, and asks
    // for no file; shown as a tool tip, the tip's text is that same escaped form.
    void tipShowsTheTextAsItIs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("image") << QStringLiteral("<img src=\"file:///tmp/trelk-tip.png\"> план");
        QTest::newRow("image on the second line") << QStringLiteral("план\n<img src=\"file:///tmp/trelk-tip.png\">");
        QTest::newRow("bold, entity, breaks, blanks") << QStringLiteral("<b>x</b> &amp;  y\n\n  вторая строка");
        QTest::newRow("entity alone") << QStringLiteral("a &amp; b");
        QTest::newRow("blanks") << QStringLiteral("a    b\n\n  c");
        QTest::newRow("plain") << QStringLiteral("Закрыть");
    }
    void tipShowsTheTextAsItIs()
    {
        QFETCH(QString, text);
        const QString tip = plainToolTip(text);
        QCOMPARE(renderedTip(tip), text);

        QLabel host;
        host.resize(100, 40);
        host.show();
        showPlainToolTip(host.mapToGlobal(QPoint(10, 10)), text, &host);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), tip);
        QToolTip::hideText();
    }

    // An empty text clears the tip instead of showing an empty one.
    void emptyTextClearsTheTip()
    {
        QLabel label;
        setPlainToolTip(&label, QStringLiteral("<b>x</b>"));
        QVERIFY(!label.toolTip().isEmpty());
        setPlainToolTip(&label, QString());
        QVERIFY(label.toolTip().isEmpty());
    }
};

TRELK_TEST_MAIN(TestPlainText)
#include "test_plain_text.moc"
