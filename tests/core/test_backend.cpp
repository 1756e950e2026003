/*
 * Pins the list of two backends, with its order and labels, and the way a server address is mapped
 * to one of them. An address equal to the site's, once blanks and trailing slashes are dropped,
 * gives prod. An empty one gives prod as well, and the other rows give bench with their own
 * address kept.
 */
#include "core/backend.h"
#include "test_env.h"

#include <QTest>

class TestBackend : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void choices()
    {
        const QList<Backend> &choices = backendChoices();
        QCOMPARE(choices.size(), 2);
        QCOMPARE(choices[0].id, QStringLiteral("bench"));
        QCOMPARE(choices[0].label, QStringLiteral("Тестовый стенд"));
        QCOMPARE(choices[0].url, QStringLiteral("http://bench.trelk.local:8000"));
        QCOMPARE(choices[1].id, QStringLiteral("prod"));
        QCOMPARE(choices[1].label, QStringLiteral("Прод"));
        QCOMPARE(choices[1].url, QStringLiteral("https://trelk.app"));
    }

    void backendFor_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("url");
        QTest::newRow("site") << "https://trelk.app" << "prod" << "https://trelk.app";
        QTest::newRow("site with slash") << "https://trelk.app/" << "prod" << "https://trelk.app";
        QTest::newRow("site with slashes and blanks") << "  https://trelk.app/// " << "prod" << "https://trelk.app";
        QTest::newRow("empty") << "" << "prod" << "https://trelk.app";
        // The match with the site is case-sensitive: one capital letter is enough to give bench,
        // and the spelling is kept as it came.
        QTest::newRow("capital letter") << "https://Trelk.app" << "bench" << "https://Trelk.app";
        QTest::newRow("the fixed bench") << "http://bench.trelk.local:8000/" << "bench" << "http://bench.trelk.local:8000";
        QTest::newRow("any other") << "http://192.168.1.5:8000" << "bench" << "http://192.168.1.5:8000";
    }
    void backendFor()
    {
        QFETCH(QString, server);
        QFETCH(QString, id);
        QFETCH(QString, url);
        // The leading :: is needed: inside the class the bare name finds this test slot, which
        // takes no argument.
        const Backend backend = ::backendFor(server);
        QCOMPARE(backend.id, id);
        QCOMPARE(backend.url, url);
        QCOMPARE(backend.label, id == QLatin1String("prod") ? QStringLiteral("Прод") : QStringLiteral("Тестовый стенд"));
    }
};

TRELK_TEST_MAIN(TestBackend)
#include "test_backend.moc"
