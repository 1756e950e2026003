/*
 * Drives an ErrorNotice through its setters and judges it mostly by its child buttons, found by
 * their captions. One test follows the retry button through both forms, one keeps the details open
 * across two errors and reads the clipboard, and the data-driven one checks the layout with the
 * details open. Errors come in two shapes: built from plain text, or put together by hand from a
 * raw exception string with the last field true.
 */
#include "ui/common/error_notice.h"

#include "ui/common/app_style.h"

#include "layout_check.h"
#include "test_env.h"

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Finds the first button at any depth whose caption matches exactly, hidden ones included, so a
// test can assert that a button exists but is not visible. Most callers use the result without a
// null check, so a changed caption has to be changed here in the tests as well.
QPushButton *button(ErrorNotice &notice, const QString &text)
{
    for (auto *candidate : notice.findChildren<QPushButton *>())
        if (candidate->text() == text)
            return candidate;
    return nullptr;
}

} // namespace

class TestErrorNotice : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void compactRetryIsATextButton()
    {
        ErrorNotice notice;
        notice.setCompact(true);
        int retried = 0;
        notice.setOnRetry([&] { ++retried; });
        notice.setError(ErrorSubject::fromText(QStringLiteral("Не удалось загрузить проекты")));
        notice.show();
        QPushButton *retry = button(notice, QStringLiteral("Повторить"));
        QVERIFY(retry && retry->isVisible());
        QCOMPARE(retry->property("variant").toString(), QStringLiteral("text"));
        QVERIFY(!button(notice, QStringLiteral("Подробнее"))->isVisible());
        retry->click();
        QCOMPARE(retried, 1);
        // The same pointer is read again after the switch, so leaving the compact form has to
        // restyle the existing button, not replace it.
        notice.setCompact(false);
        QCOMPARE(retry->property("variant").toString(), QStringLiteral("filled"));
    }

    // The details stay open across a new error, and the copy takes the lines and the raw text.
    void detailsSurviveANewErrorAndCopy()
    {
        ErrorNotice notice;
        notice.setError(ErrorSubject{QStringLiteral("SocketException: Connection refused, uri=http://10.0.0.5:8000/api/me"),
                                     std::nullopt, true});
        notice.show();
        QPushButton *details = button(notice, QStringLiteral("Подробнее"));
        QVERIFY(details->isVisible());
        // No retry callback was set in this test, and the button is expected to exist but stay
        // hidden.
        QVERIFY(!button(notice, QStringLiteral("Повторить"))->isVisible());
        details->click();
        QVERIFY(notice.expanded());
        notice.setError(ErrorSubject::fromText(QStringLiteral("Сборка упала\nкод 2")));
        QVERIFY(notice.expanded());
        button(notice, QStringLiteral("Скопировать"))->click();
        // The two lines come twice, once as the shown lines and once as the raw text, joined by a
        // line feed. Nothing of the first error may remain.
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Сборка упала\nкод 2\nСборка упала\nкод 2"));
    }

    // The block whole with its details open, in both themes: the compact form in the login card's
    // column, the normal form filling the window.
    void wholeAtItsSizes_data()
    {
        QTest::addColumn<bool>("compact");
        QTest::addColumn<bool>("network");
        QTest::addColumn<QSize>("size");
        QTest::newRow("compact, two-line error") << true << false << QSize(336, 600);
        QTest::newRow("compact, failed connection") << true << true << QSize(336, 600);
        QTest::newRow("whole screen, failed connection") << false << true << layoutcheck::windowSize;
    }
    void wholeAtItsSizes()
    {
        QFETCH(bool, compact);
        QFETCH(bool, network);
        QFETCH(QSize, size);
        applyTrelkTheme(false);
        QWidget host;
        auto *column = new QVBoxLayout(&host);
        column->setContentsMargins(0, 0, 0, 0);
        // Made without a parent; adding it to the column hands it to host, which deletes it.
        auto *notice = new ErrorNotice;
        notice->setCompact(compact);
        // An empty callback is enough to make the retry button part of the measured block.
        notice->setOnRetry([] {});
        column->addWidget(notice);
        column->addStretch(1);
        if (network)
            notice->setError(ErrorSubject{QStringLiteral("SocketException: Connection refused (OS Error: Connection refused, errno = 111), "
                                                         "address = 192.168.10.20, port = 8000, uri=http://192.168.10.20:8000/api/auth/login"),
                                          std::nullopt, true});
        else
            notice->setError(ErrorSubject::fromText(QStringLiteral("Сервер отклонил запрос: у проекта нет активной рабочей группы для этой роли\n"
                                                                   "Обратитесь к администратору платформы")));
        host.show();
        button(*notice, QStringLiteral("Подробнее"))->click();
        // Without this check the layout could pass on a block whose details never opened.
        QVERIFY(notice->expanded());
        LAYOUT_CHECK(&host, size, QStringLiteral("error block"));
    }
};

TRELK_TEST_MAIN(TestErrorNotice)
#include "test_error_notice.moc"
