#include "ui/common/error_notice.h"

#include "test_env.h"

#include <QApplication>
#include <QClipboard>
#include <QPushButton>

namespace {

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
        QVERIFY(!button(notice, QStringLiteral("Повторить"))->isVisible());
        details->click();
        QVERIFY(notice.expanded());
        notice.setError(ErrorSubject::fromText(QStringLiteral("Сборка упала\nкод 2")));
        QVERIFY(notice.expanded());
        button(notice, QStringLiteral("Скопировать"))->click();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Сборка упала\nкод 2\nСборка упала\nкод 2"));
    }
};

TRELK_TEST_MAIN(TestErrorNotice)
#include "test_error_notice.moc"
