/*
 * Checks how describeError turns an error and the configured platform address into a title, a
 * hint, detail lines and a network flag. The table holds plain API and text errors first, then
 * network errors whose text is taken apart for address, cause and request. One test function runs
 * over all rows and compares the whole result.
 */
#include "services/shell/error_info.h"
#include "test_env.h"

#include <QTest>

// Qt Test stores column values in QVariant, so the type must be known to the meta-type system
// before addColumn can use it.
Q_DECLARE_METATYPE(ErrorSubject)

namespace {

// The text falls back to the status, such as HTTP 500, while the second member keeps the empty
// message. This lets describeError tell a missing message from a real one.
ErrorSubject api(const QString &message, int status)
{
    return ErrorSubject{message.isEmpty() ? QStringLiteral("HTTP %1").arg(status) : message, message, false};
}

// No message at all, unlike the empty one that api can pass, and the last member marks the error
// as a network error.
ErrorSubject network(const QString &text)
{
    return ErrorSubject{text, std::nullopt, true};
}

} // namespace

class TestErrorInfo : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void describe_data()
    {
        QTest::addColumn<ErrorSubject>("error");
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QStringList>("details");
        QTest::addColumn<bool>("isNetwork");

        // This hint goes with a configured address other than the production one; an empty setting
        // gets the hint below instead.
        const QString benchHint = QStringLiteral(
            "Тестовый стенд не отвечает: он мог уснуть (крышка закрыта), быть выключен или вы в другой сети. "
            "Как только стенд проснётся — нажмите «Повторить».");
        const QString prodHint = QStringLiteral("Проверьте подключение к интернету и повторите.");

        // A text of one line is already the title, so the details stay empty instead of repeating
        // it.
        QTest::newRow("api one line") << api("Нет доступа к проекту", 403) << "https://trelk.app"
                                      << "Нет доступа к проекту" << "" << QStringList{} << false;
        // The general title says nothing about the cause, so the status text moves into the
        // details.
        QTest::newRow("api without message") << api("", 500) << "https://trelk.app" << "Не получилось" << ""
                                             << QStringList{"HTTP 500"} << false;
        QTest::newRow("one-line text") << ErrorSubject::fromText("Файл не найден") << "" << "Файл не найден" << ""
                                       << QStringList{} << false;
        // The first line becomes the title, and the details keep the full text, first line
        // included.
        QTest::newRow("two-line text") << ErrorSubject::fromText("Сборка упала\nкод 2") << "" << "Сборка упала" << ""
                                       << QStringList{"Сборка упала\nкод 2"} << false;
        QTest::newRow("empty text") << ErrorSubject::fromText("  ") << "" << "Не получилось" << "" << QStringList{} << false;
        // The word certificate alone must not turn a plain text into a network error.
        QTest::newRow("certificate without marker")
            << ErrorSubject::fromText("certificate expired") << "" << "certificate expired" << "" << QStringList{} << false;

        QTest::newRow("refused on a bench")
            << network("SocketException: Connection refused (OS Error: Connection refused, errno = 111, "
                       "address = 10.0.0.5, port = 8000), uri=http://10.0.0.5:8000/api/projects")
            << "http://10.0.0.5:8000" << "Соединение с платформой не установлено" << benchHint
            << QStringList{"Недоступен адрес 10.0.0.5, порт 8000",
                           "Причина: по адресу никто не принимает соединения — платформа не запущена "
                           "(Connection refused, errno 111)",
                           "Запрос: http://10.0.0.5:8000/api/projects",
                           "Платформа в настройках: тестовый стенд http://10.0.0.5:8000"}
            << true;
        // A cause that is not in the known list is shown as the system worded it, in both places.
        // There is no errno and no request line, because the text has neither.
        QTest::newRow("unknown system reason")
            << network("SocketException: odd (OS Error: Something odd, address = 10.0.0.5, port = 8000)")
            << "https://trelk.app" << "Соединение с платформой не установлено" << prodHint
            << QStringList{"Недоступен адрес 10.0.0.5, порт 8000", "Причина: Something odd (Something odd)",
                           "Платформа в настройках: прод https://trelk.app"}
            << true;
        // The error names no address, so host and port are taken from the configured platform.
        QTest::newRow("time-out without address")
            << network("TimeoutException: no bytes for 60 s") << "http://bench.example:8443"
            << "Соединение с платформой не установлено" << benchHint
            << QStringList{"Недоступен адрес bench.example, порт 8443", "Причина: адрес не ответил вовремя",
                           "Платформа в настройках: тестовый стенд http://bench.example:8443"}
            << true;
        // The known phrase makes this a network error although it came as plain text. With no
        // address in the text or the settings, both of those lines are left out.
        QTest::newRow("marker in a plain text")
            << ErrorSubject::fromText("Connection refused") << "" << "Соединение с платформой не установлено" << prodHint
            << QStringList{"Причина: по адресу никто не принимает соединения — платформа не запущена"} << true;
        // The address has no explicit port, so none is shown. Being https does not make it
        // production: it still gets the hint for a bench.
        QTest::newRow("unknown host")
            << network("SocketException: Host nowhere.example not found, uri=https://nowhere.example/api/me")
            << "https://nowhere.example" << "Соединение с платформой не установлено" << benchHint
            << QStringList{"Недоступен адрес nowhere.example",
                           "Причина: имя сервера не найдено (DNS) — нет интернета или ошибка в адресе",
                           "Запрос: https://nowhere.example/api/me",
                           "Платформа в настройках: тестовый стенд https://nowhere.example"}
            << true;
    }
    void describe()
    {
        QFETCH(ErrorSubject, error);
        QFETCH(QString, configured);
        QFETCH(QString, title);
        QFETCH(QString, hint);
        QFETCH(QStringList, details);
        QFETCH(bool, isNetwork);
        const ErrorInfo info = describeError(error, configured);
        QCOMPARE(info.title, title);
        QCOMPARE(info.hint, hint);
        QCOMPARE(info.details, details);
        QCOMPARE(info.network, isNetwork);
        // The raw text survives whatever the title and details leave out; just its outer white
        // space is removed.
        QCOMPARE(info.raw, error.text.trimmed());
    }
};

TRELK_TEST_MAIN(TestErrorInfo)
#include "test_error_info.moc"
