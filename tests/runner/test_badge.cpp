/*
 * Checks the runner's side of the badge channel, the icon drawn for a count, and the conversion of
 * program arguments for the module. Channel tests send a call from the module's end of a
 * MessengerPair and compare both the reply and what a recording taskbar was asked to do, so no
 * real taskbar is needed. Icon tests look at single pixels of the drawn image. Argument tests
 * compare UTF-8 bytes.
 */
#include "badge_channel.h"
#include "badge_icon.h"
#include "messenger.h"
#include "module_arguments.h"
#include "test_env.h"

#include <QGuiApplication>
#include <QTest>

namespace {

// Records what the channel asked of the taskbar, one line per call.
class RecordingTaskbar final : public Taskbar {
public:
    QStringList calls;
    void setOverlay(const BadgeIcon &icon, const QString &description) override
    {
        // The drawn text and the description are recorded separately because they part above 99: a
        // count of 100 gives "overlay 99+ 15px 100".
        calls << QStringLiteral("overlay %1 %2px %3").arg(icon.text).arg(icon.fontPixels).arg(description);
    }
    void clearOverlay() override { calls << QStringLiteral("clear"); }
    void flash() override { calls << QStringLiteral("flash"); }
};

// Smoothed glyph edges are not pure white, hence the threshold. The disc's blue channel of 202
// passes it, but its red of 27 does not, so the background is never counted.
bool nearWhite(QRgb pixel) { return qRed(pixel) > 200 && qGreen(pixel) > 200 && qBlue(pixel) > 200; }

} // namespace

class TestBadge : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void calls_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariant>("argument");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("taskbar");
        // Counts below 1 clear the overlay, and so does anything that is not an integer, still
        // with a success reply.
        QTest::newRow("set 0") << "set" << QVariant(0) << "success" << "clear";
        QTest::newRow("set -1") << "set" << QVariant(-1) << "success" << "clear";
        QTest::newRow("set text") << "set" << QVariant(QStringLiteral("5")) << "success" << "clear";
        QTest::newRow("set nothing") << "set" << QVariant() << "success" << "clear";
        // 7.0 and true could be converted to 7 and 1, but the type decides here, not the
        // convertibility.
        QTest::newRow("set real") << "set" << QVariant(7.0) << "success" << "clear";
        QTest::newRow("set bool") << "set" << QVariant(true) << "success" << "clear";
        QTest::newRow("set 1") << "set" << QVariant(1) << "success" << "overlay 1 20px 1";
        QTest::newRow("set 7") << "set" << QVariant(7) << "success" << "overlay 7 20px 7";
        QTest::newRow("set 42") << "set" << QVariant(42) << "success" << "overlay 42 20px 42";
        QTest::newRow("set 99") << "set" << QVariant(99) << "success" << "overlay 99 20px 99";
        // From 100 on the icon shows "99+" in a smaller font, while the description keeps the
        // exact count.
        QTest::newRow("set 100") << "set" << QVariant(100) << "success" << "overlay 99+ 15px 100";
        QTest::newRow("set 12345") << "set" << QVariant(12345) << "success" << "overlay 99+ 15px 12345";
        QTest::newRow("set 64-bit") << "set" << QVariant::fromValue(qlonglong(42)) << "success" << "overlay 42 20px 42";
        // Only the low 32 bits of a 64-bit count are used: 2^32 + 5 leaves 5.
        QTest::newRow("64-bit low half") << "set" << QVariant::fromValue(qlonglong((1LL << 32) + 5)) << "success"
                                         << "overlay 5 20px 5";
        // The low half of 0x1FFFFFFFF is 0xFFFFFFFF, which is -1 as a signed 32-bit number, so the
        // overlay is cleared although the full value is positive.
        QTest::newRow("64-bit low half negative")
            << "set" << QVariant::fromValue(qlonglong(0x1FFFFFFFFLL)) << "success" << "clear";
        QTest::newRow("64-bit -1") << "set" << QVariant::fromValue(qlonglong(-1)) << "success" << "clear";
        QTest::newRow("notify map") << "notify" << QVariant(QVariantMap{{"title", "t"}, {"link", "x"}}) << "success"
                                    << "flash";
        QTest::newRow("notify none") << "notify" << QVariant() << "success" << "flash";
        QTest::newRow("open") << "open" << QVariant(QStringLiteral("coding-chat:1")) << "not implemented" << "";
        // "clear" is a word of the recorder and not a method of the channel, so the taskbar must
        // stay untouched.
        QTest::newRow("unknown") << "clear" << QVariant() << "not implemented" << "";
    }
    void calls()
    {
        QFETCH(QString, method);
        QFETCH(QVariant, argument);
        QFETCH(QString, reply);
        QFETCH(QString, taskbar);
        MessengerPair channels;
        // Declared before the channel that calls it, so it is destroyed after the channel.
        RecordingTaskbar recorder;
        BadgeChannel badge(channels.runnerEnd(), recorder);
        const ChannelReply answer = channels.moduleEnd().send("trelk/badge", method, argument);
        QCOMPARE(answer.kind == ChannelReply::Kind::Success           ? QString("success")
                 : answer.kind == ChannelReply::Kind::NotImplemented ? QString("not implemented")
                                                                      : QString("error"),
                 reply);
        // Success and refusal alike carry no value back.
        QVERIFY(!answer.value.isValid());
        // All calls are joined, so an unexpected second one would show as well; an empty string
        // means that the taskbar was left alone.
        QCOMPARE(recorder.calls.join(';'), taskbar);
    }

    void channelEndsWithItsObject()
    {
        MessengerPair channels;
        RecordingTaskbar recorder;
        {
            BadgeChannel badge(channels.runnerEnd(), recorder);
        }
        // This call would succeed while the channel object lives. Once it is gone, the module gets
        // the answer for a channel nobody handles, and the taskbar hears nothing.
        const ChannelReply answer = channels.moduleEnd().send("trelk/badge", "set", 3);
        QCOMPARE(answer.kind, ChannelReply::Kind::NotImplemented);
        QVERIFY(recorder.calls.isEmpty());
    }

    void iconPixels_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("one digit") << 7;
        QTest::newRow("two digits") << 42;
        QTest::newRow("99+") << 100;
    }
    void iconPixels()
    {
        QFETCH(int, count);
        const QImage image = drawBadgeIcon(count).image;
        QCOMPARE(image.size(), QSize(32, 32));
        // Transparent corners, opaque blue disc at its rim, white digits in the middle.
        for (const QPoint corner : {QPoint(0, 0), QPoint(31, 0), QPoint(0, 31), QPoint(31, 31)})
            QCOMPARE(qAlpha(image.pixel(corner)), 0);
        // These four pixels lie about 13.5 px from the centre, inside the smoothed edge, so the
        // colour can be compared exactly.
        for (const QPoint rim : {QPoint(16, 2), QPoint(16, 29), QPoint(6, 6), QPoint(25, 6)})
            QCOMPARE(image.pixel(rim), qRgba(27, 86, 202, 255));
        int white = 0;
        // The searched area, 24 by 20 pixels, leaves out the edges. The demand of more than 15
        // white pixels is low because the shape of the digits depends on the font.
        for (int y = 6; y < 26; ++y)
            for (int x = 4; x < 28; ++x)
                white += nearWhite(image.pixel(x, y)) && qAlpha(image.pixel(x, y)) == 255 ? 1 : 0;
        QVERIFY2(white > 15, qPrintable(QString::number(white)));
    }

    void arguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QList<QByteArray>>("utf8");
        // The first argument is the program name and is not passed on, so nothing remains.
        QTest::newRow("program name only") << QStringList{"trelk_helper"} << QList<QByteArray>{};
        QTest::newRow("cyrillic") << QStringList{"trelk_helper", "Проект 1", "--flag"}
                                  << QList<QByteArray>{"\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB5\xD0\xBA\xD1\x82 1", "--flag"};
        // A lone surrogate has no UTF-8 form. The whole argument becomes empty, its "x" included,
        // but it keeps its place, so "ok" is still the second one.
        QTest::newRow("lone surrogate") << QStringList{"trelk_helper", QString(QChar(0xD800)) + "x", "ok"}
                                        << QList<QByteArray>{"", "ok"};
        // In UTF-16 this character is two units; together they must give one sequence of four
        // bytes.
        QTest::newRow("surrogate pair") << QStringList{"trelk_helper", QString::fromUtf8("\xF0\x9F\x98\x80")}
                                        << QList<QByteArray>{"\xF0\x9F\x98\x80"};
    }
    void arguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QList<QByteArray>, utf8);
        const std::vector<QByteArray> got = moduleArguments(arguments);
        QCOMPARE(QList<QByteArray>(got.begin(), got.end()), utf8);
    }
};

TRELK_TEST_MAIN(TestBadge)
#include "test_badge.moc"
