/*
 * Runs the three URL encoders over one shared table, so that each row shows where query, URI
 * component and path segment differ. Path segments can also be refused with an AppError, which has
 * a table of its own, and the trimming of trailing slashes is checked last.
 */
#include "core/url_encoding.h"
#include "core/app_error.h"
#include "test_env.h"

#include <QTest>

class TestUrlEncoding : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void encoders_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("segment");
        QTest::newRow("plain id") << "p-42_x.y~" << "p-42_x.y~" << "p-42_x.y~" << "p-42_x.y~";
        // Only the query form writes a blank as a plus, which is why a literal plus has to become
        // %2B, as the last row checks.
        QTest::newRow("blank") << "a b" << "a+b" << "a%20b" << "a%20b";
        QTest::newRow("reserved") << "a/b?c&d#e" << "a%2Fb%3Fc%26d%23e" << "a%2Fb%3Fc%26d%23e" << "a%2Fb%3Fc%26d%23e";
        QTest::newRow("marks") << "!*'()" << "%21%2A%27%28%29" << "!*'()" << "!*'()";
        // Escapes are made from UTF-8 bytes: this one letter is D0 AF, hence two escapes.
        QTest::newRow("cyrillic") << QString::fromUtf8("Я") << "%D0%AF" << "%D0%AF" << "%D0%AF";
        QTest::newRow("plus") << "a+b" << "a%2Bb" << "a%2Bb" << "a%2Bb";
    }
    void encoders()
    {
        QFETCH(QString, input);
        QFETCH(QString, query);
        QFETCH(QString, uri);
        QFETCH(QString, segment);
        QCOMPARE(url::encodeQueryComponent(input), query);
        QCOMPARE(url::encodeUriComponent(input), uri);
        QCOMPARE(url::encodePathSegment(input), segment);
    }
    void dotSegmentsRefused_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("refused");
        // Dots need no escaping, so encoding would leave "." and ".." as they are, and resolving
        // the URL would take them as path steps: /a/../b becomes /b. Three dots are an ordinary
        // name.
        QTest::newRow("dot") << "." << true;
        QTest::newRow("two dots") << ".." << true;
        QTest::newRow("three dots") << "..." << false;
        QTest::newRow("dot in an id") << "a.b" << false;
    }
    void dotSegmentsRefused()
    {
        QFETCH(QString, input);
        QFETCH(bool, refused);
        try {
            const QString encoded = url::encodePathSegment(input);
            // Getting here means that nothing was thrown, which is a failure for the rows that
            // expect a refusal.
            QVERIFY2(!refused, qPrintable(encoded));
            QCOMPARE(encoded, input);
        } catch (const AppError &error) {
            QVERIFY(refused);
            QCOMPARE(error.text(), QString::fromUtf8("Недопустимый идентификатор «%1» в адресе запроса").arg(input));
        }
    }
    void trailingSlashes()
    {
        // Every slash at the end goes, not just one, while the two after the scheme stay.
        QCOMPARE(url::withoutTrailingSlashes("http://h//"), QString("http://h"));
        QCOMPARE(url::withoutTrailingSlashes("http://h"), QString("http://h"));
    }
};

TRELK_TEST_MAIN(TestUrlEncoding)
#include "test_url_encoding.moc"
