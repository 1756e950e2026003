#include "core/app_settings.h"
#include "core/detached.h"
#include "services/agents/ai_log.h"
#include "services/agents/secret_mask.h"
#include "services/shell/side_panels.h"

#include "fake_platform.h"
#include "test_env.h"

#include <QElapsedTimer>
#include <QUrl>
#include <QSignalSpy>

#include <cmath>

using namespace std::chrono;

namespace {

const QString feedPath = QStringLiteral("/api/ai-log");
const QChar thin(0x202F);

AiLogTime at(qint64 ms) { return AiLogTime(milliseconds(ms)); }

// "kind title body" per entry, oldest first.
QStringList lines(const AiLog &log)
{
    static const char *kinds[] = {"request", "response", "tool", "toolResult", "info", "error"};
    QStringList out;
    for (const AiLogEntry &entry : log.entries())
        out << QString::fromLatin1(kinds[int(entry.kind)]) + QLatin1Char(' ') + entry.title + QLatin1Char(' ') + entry.body;
    return out;
}

struct StatsCase {
    std::optional<double> response;
    std::optional<double> request;
    AiLog::StatsOptions options;
};

} // namespace

Q_DECLARE_METATYPE(StatsCase)
Q_DECLARE_METATYPE(std::optional<AiLogTime>)

class TestAiLog : public QObject {
    Q_OBJECT

    std::unique_ptr<FakePlatform> fake;

    AppSettings &settings() { return *AppSettings::instance(); }

    // A log that records.
    std::unique_ptr<AiLog> onLog()
    {
        auto log = std::make_unique<AiLog>();
        log->setEnabled(true);
        return log;
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        QVERIFY(testenv::await(AppSettings::init()));
    }

    void init()
    {
        fake = std::make_unique<FakePlatform>();
        QVERIFY(testenv::awaitVoid(settings().setServerUrl(fake->baseUrl())));
        QVERIFY(testenv::awaitVoid(settings().setToken(QStringLiteral("tok-7f3a9c2e51"))));
    }

    void cleanup()
    {
        AiLogPanel::instance().close();
        AiLog::instance().reset();
        fake.reset();
    }

    // Off records nothing and uses up no number; access follows the stored token.
    void recordsOnlyWhileOn()
    {
        AiLog log;
        log.add(QStringLiteral("Codex"), AiLogKind::info, QStringLiteral("до"), QString());
        QVERIFY(log.entries().isEmpty());
        QCOMPARE(log.lastSeq(), 0);

        QVERIFY(log.refreshAccess());
        log.add(QStringLiteral("Codex"), AiLogKind::request, QStringLiteral("первое"), QStringLiteral("текст"),
                {.context = QStringLiteral("Альфа · Чат 1")});
        QCOMPARE(log.entries().size(), 1);
        QCOMPARE(log.entries()[0].seq, 1);
        QCOMPARE(log.entries()[0].context, QStringLiteral("Альфа · Чат 1"));
        QCOMPARE(log.bodyChars(), 5);

        log.reset();
        QVERIFY(!log.enabled());
        QVERIFY(log.entries().isEmpty());
        QCOMPARE(log.bodyChars(), 0);
        log.add(QStringLiteral("Codex"), AiLogKind::info, QStringLiteral("выкл"), QString());
        log.setEnabled(true);
        log.add(QStringLiteral("Codex"), AiLogKind::info, QStringLiteral("снова"), QString());
        QCOMPARE(log.entries()[0].seq, 2);

        // clear() keeps the log on and the numbers running.
        log.clear();
        QVERIFY(log.enabled());
        log.add(QStringLiteral("Codex"), AiLogKind::info, QStringLiteral("после"), QString());
        QCOMPARE(log.entries()[0].seq, 3);

        QVERIFY(testenv::awaitVoid(settings().setToken(QString())));
        QVERIFY(!log.refreshAccess());
        QVERIFY(!log.enabled());
        QVERIFY(log.entries().isEmpty());
    }

    // Signing out by any screen removes the token, and the log of that account goes with it.
    void removingTheTokenResets()
    {
        auto log = onLog();
        log->add(QStringLiteral("Codex"), AiLogKind::request, QStringLiteral("Задача"), QStringLiteral("текст"));
        QVERIFY(testenv::awaitVoid(settings().setUserEmail(QStringLiteral("anna@example.org"))));
        QVERIFY(log->enabled());
        QCOMPARE(log->entries().size(), 1);
        QVERIFY(testenv::awaitVoid(settings().logout()));
        QVERIFY(!log->enabled());
        QVERIFY(log->entries().isEmpty());
    }

    void clip_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("cut"); // empty: unchanged
        QTest::newRow("short") << 12 << "";
        QTest::newRow("exactly the limit") << 200000 << "";
        QTest::newRow("one over") << 200001 << "1 символ";
        QTest::newRow("three over") << 200003 << "3 символа";
        QTest::newRow("far over") << 450000 << "250000 символов";
    }
    void clip()
    {
        QFETCH(int, length);
        QFETCH(QString, cut);
        // The head is all 'a', the tail all 'z', so each kept end shows where it came from.
        const QString text = QString(length / 2, QLatin1Char('a')) + QString(length - length / 2, QLatin1Char('z'));
        const QString clipped = AiLog::clip(text);
        if (cut.isEmpty()) {
            QCOMPARE(clipped, text);
            return;
        }
        const QString marker = QStringLiteral("\n\n…[вырезано ") + cut + QStringLiteral("]…\n\n");
        QCOMPARE(clipped, QString(100000, QLatin1Char('a')) + marker + QString(100000, QLatin1Char('z')));
    }

    // A surrogate pair across either edge of the cut goes out whole; the count says how many went.
    void clipKeepsWholeCharacters()
    {
        const QString pair = QStringLiteral("😀");
        const QString text = QString(99999, QLatin1Char('a')) + pair + QString(100000, QLatin1Char('m'))
                             + pair + QString(99999, QLatin1Char('z'));
        QCOMPARE(AiLog::clip(text), QString(99999, QLatin1Char('a')) + QStringLiteral("\n\n…[вырезано 100004 символа]…\n\n")
                                        + QString(99999, QLatin1Char('z')));
    }

    void trimming_data()
    {
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("bodyLength");
        QTest::addColumn<int>("kept");
        QTest::addColumn<int>("firstSeq");
        QTest::addColumn<qint64>("bodyChars");
        QTest::newRow("3000 entries stay") << 3000 << 1 << 3000 << 1 << qint64(3000);
        QTest::newRow("the 3001st drops the oldest") << 3001 << 1 << 3000 << 2 << qint64(3000);
        QTest::newRow("20 000 000 characters stay") << 100 << 200000 << 100 << 1 << qint64(20000000);
        QTest::newRow("one more body drops the oldest") << 101 << 200000 << 100 << 2 << qint64(20000000);
        // Each is clipped to 200 000 plus a marker of 32, so 99 fit.
        QTest::newRow("clipped bodies") << 100 << 300000 << 99 << 2 << qint64(19803168);
    }
    void trimming()
    {
        QFETCH(int, entries);
        QFETCH(int, bodyLength);
        QFETCH(int, kept);
        QFETCH(int, firstSeq);
        QFETCH(qint64, bodyChars);
        auto log = onLog();
        const QString body(bodyLength, QLatin1Char('x'));
        for (int i = 0; i < entries; ++i)
            log->add(QStringLiteral("Claude Code"), AiLogKind::response, QStringLiteral("Ответ"), body);
        QCOMPARE(log->entries().size(), kept);
        QCOMPARE(log->entries().first().seq, firstSeq);
        QCOMPARE(log->entries().last().seq, entries);
        QCOMPARE(log->bodyChars(), bodyChars);
    }

    // A body that pushes the total over the cap drops as many of the oldest as needed.
    void bigBodyDropsSeveral()
    {
        auto log = onLog();
        const QString small(10000, QLatin1Char('s'));
        const QString block(200000, QLatin1Char('y'));
        for (int i = 0; i < 5; ++i)
            log->add(QStringLiteral("Kimi"), AiLogKind::info, QStringLiteral("s") + QString::number(i), small);
        for (int i = 0; i < 99; ++i)
            log->add(QStringLiteral("Kimi"), AiLogKind::info, QStringLiteral("b") + QString::number(i), block);
        QCOMPARE(log->bodyChars(), 19850000);
        // Clipped to 200 033: five small ones are not enough, the oldest block goes too.
        log->add(QStringLiteral("Kimi"), AiLogKind::info, QStringLiteral("last"), QString(4000000, QLatin1Char('x')));
        QCOMPARE(log->entries().size(), 99);
        QCOMPARE(log->entries().first().title, QStringLiteral("b1"));
        QCOMPARE(log->bodyChars(), 19800033);
    }

    void timeOrder()
    {
        auto log = onLog();
        log->add(QStringLiteral("A"), AiLogKind::info, QStringLiteral("t100"), QString(), {.at = at(100)});
        log->add(QStringLiteral("A"), AiLogKind::info, QStringLiteral("t200"), QString(), {.at = at(200)});
        log->add(QStringLiteral("A"), AiLogKind::info, QStringLiteral("t200b"), QString(), {.at = at(200)});
        log->add(QStringLiteral("A"), AiLogKind::info, QStringLiteral("t150"), QString(), {.at = at(150)});
        log->add(QStringLiteral("A"), AiLogKind::info, QStringLiteral("t50"), QString(), {.at = at(50)});
        log->add(QStringLiteral("A"), AiLogKind::info, QStringLiteral("t100b"), QString(), {.at = at(100)});
        QStringList titles;
        for (const AiLogEntry &entry : log->entries())
            titles << entry.title;
        QCOMPARE(titles, (QStringList{"t50", "t100", "t100b", "t150", "t200", "t200b"}));
        // Without a time, the entry is stamped now and lands last.
        const AiLogTime before = AiLog::now();
        log->add(QStringLiteral("A"), AiLogKind::info, QStringLiteral("now"), QString());
        QCOMPARE(log->entries().last().title, QStringLiteral("now"));
        QVERIFY(log->entries().last().at >= before);
    }

    void notificationsAreThrottled()
    {
        auto log = onLog();
        QSignalSpy changed(log.get(), &Notifier::changed);
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 50; ++i)
            log->add(QStringLiteral("Codex"), AiLogKind::info, QString::number(i), QString());
        QCOMPARE(changed.count(), 0);
        QVERIFY(changed.wait(5000));
        QVERIFY(clock.elapsed() >= 100);
        QCOMPARE(changed.count(), 1);
        log->add(QStringLiteral("Codex"), AiLogKind::info, QStringLiteral("next"), QString());
        QCOMPARE(changed.count(), 1);
        // clear() tells at once, and the burst before it does not come again.
        log->clear();
        QCOMPARE(changed.count(), 2);
        log->reset();
        QCOMPARE(changed.count(), 3);
    }

    void stats_data()
    {
        QTest::addColumn<StatsCase>("input");
        QTest::addColumn<QString>("line");
        const QString space = thin;
        QTest::newRow("nothing") << StatsCase{} << QString();
        QTest::newRow("the full line")
            << StatsCase{321, 12345, {.cached = 10000, .generate = 45.2, .approx = true, .elapsed = milliseconds(7240)}}
            << QStringLiteral("запрос 12") + space + QStringLiteral("345 ток. (из кэша 10") + space
                   + QStringLiteral("000) · ответ 321 ток. · генерация ≈45 ток/с · 7.2 с");
        QTest::newRow("cache 0 adds nothing") << StatsCase{std::nullopt, 100, {.cached = 0}} << QStringLiteral("запрос 100 ток.");
        QTest::newRow("cache needs the request") << StatsCase{50, std::nullopt, {.cached = 20}} << QStringLiteral("ответ 50 ток.");
        QTest::newRow("speeds below 10 keep a decimal")
            << StatsCase{std::nullopt, std::nullopt, {.read = 9.44, .generate = 10.0}}
            << QStringLiteral("чтение 9.4 ток/с · генерация 10 ток/с");
        QTest::newRow("speeds of 0 are left out")
            << StatsCase{std::nullopt, std::nullopt, {.read = 0, .generate = 0}} << QString();
        QTest::newRow("zero tokens are shown") << StatsCase{0, 0, {}} << QStringLiteral("запрос 0 ток. · ответ 0 ток.");
        QTest::newRow("elapsed is whole milliseconds")
            << StatsCase{std::nullopt, std::nullopt, {.elapsed = microseconds(1999)}} << QStringLiteral("0.0 с");
        QTest::newRow("elapsed rounds to one decimal")
            << StatsCase{std::nullopt, std::nullopt, {.elapsed = milliseconds(1960)}} << QStringLiteral("2.0 с");
    }
    void stats()
    {
        QFETCH(StatsCase, input);
        QFETCH(QString, line);
        QCOMPARE(AiLog::stats(input.response, input.request, input.options), line);
    }

    void count_data()
    {
        QTest::addColumn<double>("number");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << QStringLiteral("0");
        QTest::newRow("three digits") << 999.0 << QStringLiteral("999");
        QTest::newRow("four digits") << 1000.0 << QStringLiteral("1") + thin + QStringLiteral("000");
        QTest::newRow("millions") << 1234567.0 << QStringLiteral("1") + thin + QStringLiteral("234") + thin + QStringLiteral("567");
        QTest::newRow("six digits") << 100000.0 << QStringLiteral("100") + thin + QStringLiteral("000");
        QTest::newRow("negative") << -1234.0 << QStringLiteral("-1") + thin + QStringLiteral("234");
        QTest::newRow("negative three digits") << -123.0 << QStringLiteral("-123");
        QTest::newRow("rounded up") << 1234.5 << QStringLiteral("1") + thin + QStringLiteral("235");
        QTest::newRow("small negative rounds to 0") << -0.4 << QStringLiteral("0");
    }
    void count()
    {
        QFETCH(double, number);
        QFETCH(QString, text);
        QCOMPARE(AiLog::count(number), text);
    }

    void statsFrom_data()
    {
        QTest::addColumn<int>("elapsedMs"); // -1: not given
        QTest::addColumn<QString>("timings");
        QTest::addColumn<QString>("usage");
        QTest::addColumn<QString>("line");
        QTest::newRow("openai usage, speed from the time")
            << 2000 << "{}" << R"({"completion_tokens": 50, "prompt_tokens": 200, "prompt_tokens_details": {"cached_tokens": 120}})"
            << QStringLiteral("запрос 200 ток. (из кэша 120) · ответ 50 ток. · генерация ≈25 ток/с · 2.0 с");
        QTest::newRow("llama timings")
            << 3100 << R"({"predicted_n": 64, "predicted_per_second": 31.7, "prompt_n": 10, "prompt_per_second": 250.4, "cache_n": 5})"
            << R"({"prompt_tokens": 15, "prompt_tokens_details": {"cached_tokens": 99}})"
            << QStringLiteral("запрос 15 ток. (из кэша 5) · ответ 64 ток. · чтение 250 ток/с · генерация 32 ток/с · 3.1 с");
        QTest::newRow("usage before timings")
            << -1 << R"({"predicted_n": 64})" << R"({"completion_tokens": 70})" << QStringLiteral("ответ 70 ток.");
        QTest::newRow("read speed needs prompt_n")
            << -1 << R"({"prompt_n": 0, "prompt_per_second": 99})" << "{}" << QString();
        QTest::newRow("values that are not numbers are missing")
            << 1000 << R"({"predicted_n": true, "predicted_per_second": "9"})" << R"({"completion_tokens": "50", "prompt_tokens": null})"
            << QStringLiteral("1.0 с");
        QTest::newRow("no speed without time") << 0 << "{}" << R"({"completion_tokens": 8})" << QStringLiteral("ответ 8 ток. · 0.0 с");
        QTest::newRow("no speed without elapsed") << -1 << "{}" << R"({"completion_tokens": 8})" << QStringLiteral("ответ 8 ток.");
    }
    void statsFrom()
    {
        QFETCH(int, elapsedMs);
        QFETCH(QString, timings);
        QFETCH(QString, usage);
        QFETCH(QString, line);
        const std::optional<microseconds> elapsed =
            elapsedMs < 0 ? std::nullopt : std::optional<microseconds>(milliseconds(elapsedMs));
        QCOMPARE(AiLog::statsFrom(elapsed, Json::parse(timings.toStdString()), Json::parse(usage.toStdString())), line);
    }

    void statsOfReadsTheReply()
    {
        const Json reply = Json::parse(R"({"usage": "broken", "timings": {"predicted_n": 12, "predicted_per_second": 4.26}})");
        QCOMPARE(AiLog::statsOf(reply, milliseconds(1500)), QStringLiteral("ответ 12 ток. · генерация 4.3 ток/с · 1.5 с"));
        QCOMPARE(AiLog::statsOf(Json::array(), milliseconds(0)), QStringLiteral("0.0 с"));
    }

    void stampsAndCopyText()
    {
        const QDateTime local(QDate(2026, 3, 5), QTime(7, 8, 9, 45));
        const AiLogTime time = AiLogTime(milliseconds(local.toMSecsSinceEpoch())) + microseconds(999);
        QCOMPARE(AiLog::stamp(time), QStringLiteral("07:08:09.045"));
        QCOMPARE(AiLog::fullStamp(time), QStringLiteral("05.03.2026 07:08:09.045"));

        auto log = onLog();
        log->add(QStringLiteral("Codex"), AiLogKind::response, QStringLiteral("Ответ"), QStringLiteral("готово\nвсё"),
                 {.at = time, .context = QStringLiteral("Альфа"), .meta = QStringLiteral("ответ 3 ток.")});
        log->add(QStringLiteral("Helper"), AiLogKind::info, QStringLiteral("Событие"), QString(), {.at = time});
        QCOMPARE(log->entries()[0].copyText(),
                 QStringLiteral("[05.03.2026 07:08:09.045] Codex · Ответ · Альфа\nответ 3 ток.\nготово\nвсё"));
        QCOMPARE(log->entries()[1].copyText(), QStringLiteral("[05.03.2026 07:08:09.045] Helper · Событие\n"));
    }

    void pretty_data()
    {
        QTest::addColumn<QByteArray>("value"); // JSON text; empty: no value
        QTest::addColumn<QString>("text");
        QTest::newRow("no value") << QByteArray() << QString();
        QTest::newRow("null") << QByteArray("null") << QString();
        QTest::newRow("text unchanged") << QByteArray(R"("  как есть ")") << QStringLiteral("  как есть ");
        QTest::newRow("number") << QByteArray("42") << QStringLiteral("42");
        QTest::newRow("object indented by two")
            << QByteArray(R"({"b": 1, "a": [true, "x"]})") << QStringLiteral("{\n  \"b\": 1,\n  \"a\": [\n    true,\n    \"x\"\n  ]\n}");
        QTest::newRow("empty object") << QByteArray("{}") << QStringLiteral("{}");
    }
    void pretty()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, text);
        const Json parsed = value.isEmpty() ? Json() : Json::parse(value.toStdString());
        QCOMPARE(::pretty(parsed), text);
    }

    void prettyOfBrokenText()
    {
        const Json value = Json::array({std::string("ok\xff")});
        QCOMPARE(::pretty(value), QStringLiteral("[\n  \"ok\uFFFD\"\n]"));
    }

    void parseTime_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<AiLogTime>>("time");
        const AiLogTime base = AiLogTime(seconds(1797328800)); // 2026-12-15 10:00:00 UTC
        QTest::newRow("utc") << "2026-12-15T10:00:00Z" << std::optional(base);
        QTest::newRow("microseconds") << "2026-12-15T10:00:00.123456Z" << std::optional(base + microseconds(123456));
        QTest::newRow("milliseconds and offset") << "2026-12-15T13:00:00.5+03:00" << std::optional(base + milliseconds(500));
        QTest::newRow("offset without colon, space") << "2026-12-15 05:30:00-0430" << std::optional(base);
        QTest::newRow("nanoseconds cut to micro") << "2026-12-15T10:00:00.000001999Z" << std::optional(base + microseconds(1));
        QTest::newRow("not a time") << "вчера" << std::optional<AiLogTime>();
        QTest::newRow("empty") << "" << std::optional<AiLogTime>();
        QTest::newRow("impossible date") << "2026-13-45T10:00:00Z" << std::optional<AiLogTime>();
    }
    void parseTime()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<AiLogTime>, time);
        QCOMPARE(AiLog::parseTime(text), time);
    }

    void parseTimeWithoutZoneIsLocal()
    {
        const QDateTime local(QDate(2026, 7, 1), QTime(12, 0));
        QCOMPARE(AiLog::parseTime(QStringLiteral("2026-07-01T12:00:00.000250")),
                 std::optional(AiLogTime(milliseconds(local.toMSecsSinceEpoch())) + microseconds(250)));
    }

    void secretMask_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("masked");
        QTest::newRow("plain text") << "ничего тайного, max_tokens=4096" << "ничего тайного, max_tokens=4096";
        QTest::newRow("stored token anywhere") << "curl ...?t=tok-7f3a9c2e51&x" << "curl ...?t=••••••&x";
        QTest::newRow("authorization header") << "Authorization: Bearer abc.def-123" << "Authorization: Bearer ••••••";
        QTest::newRow("json header") << R"({"authorization": "Basic dXNlcjpwYXNz"})" << R"({"authorization": "Basic ••••••"})";
        QTest::newRow("bearer elsewhere") << "-H 'bearer eyJhbGciOiJIUzI1NiJ9.e30'" << "-H 'bearer ••••••'";
        QTest::newRow("environment") << "set TRELK_TOKEN=abcdefgh12 && run" << "set TRELK_TOKEN=•••••• && run";
        QTest::newRow("json key") << R"({"access_token": "zz11yy22xx33", "n": 1})" << R"({"access_token": "••••••", "n": 1})";
        QTest::newRow("api key header") << "x-api-key: sk-ant-0123456789" << "x-api-key: ••••••";
        QTest::newRow("short values stay") << "token: null" << "token: null";
        QTest::newRow("password in a url") << "fatal: unable to access 'https://anna:s3cr%40t-pw@git.example/x.git/'"
                                           << "fatal: unable to access 'https://••••••@git.example/x.git/'";
        QTest::newRow("token as the user") << "git push https://ghp_0123456789abcdef@github.example/x.git main"
                                           << "git push https://••••••@github.example/x.git main";
        QTest::newRow("token with a dummy password") << "'https://ghp_0123456789abcdef:x-oauth-basic@github.example/x.git'"
                                                     << "'https://••••••@github.example/x.git'";
        QTest::newRow("short user alone") << "ssh://git@git.example:22/x.git" << "ssh://••••••@git.example:22/x.git";
        QTest::newRow("no user part") << "https://git.example/x.git?a=b@c" << "https://git.example/x.git?a=b@c";
    }
    void secretMask()
    {
        QFETCH(QString, text);
        QFETCH(QString, masked);
        QCOMPARE(SecretMask::apply(text, SecretMask::storedSecrets()), masked);
    }

    // The stored token inside a URL or an encoded header: every form is hidden, whatever stands around it.
    void encodedFormsOfStoredSecrets_data()
    {
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("gone");
        const QString token = QStringLiteral("tok-7f3a9c2e51");
        const QString odd = QStringLiteral("k/y+ä ?&=%x");
        for (int lead = 0; lead < 3; ++lead) {
            const QByteArray prefix = QByteArray("user:").left(3 + lead);
            const QByteArray encoded = QByteArray(prefix + token.toUtf8()).toBase64();
            QTest::addRow("basic header, %d bytes before", lead)
                << token << QStringLiteral("Authorization: Basic ") + QString::fromLatin1(encoded) << QString::fromLatin1(encoded.mid(8, 8));
            QTest::addRow("base64 in a body, %d bytes before", lead)
                << token << QStringLiteral("data=") + QString::fromLatin1(encoded) + QStringLiteral(" end")
                << QString::fromLatin1(encoded.mid(8, 8));
        }
        QTest::newRow("base64url") << odd
                                   << QStringLiteral("jwt ") + QString::fromLatin1(odd.toUtf8().toBase64(QByteArray::Base64UrlEncoding))
                                   << QString::fromLatin1(odd.toUtf8().toBase64(QByteArray::Base64UrlEncoding)).left(12);
        QTest::newRow("url-encoded") << odd << QStringLiteral("GET /x?key=") + QString::fromLatin1(QUrl::toPercentEncoding(odd))
                                     << QString::fromLatin1(QUrl::toPercentEncoding(odd));
        QTest::newRow("query form") << odd << QStringLiteral("a=1&k=k%2Fy%2B%C3%A4+%3F%26%3D%25x&b=2") << QStringLiteral("%C3%A4+%3F");
    }
    void encodedFormsOfStoredSecrets()
    {
        QFETCH(QString, secret);
        QFETCH(QString, text);
        QFETCH(QString, gone);
        QVERIFY(testenv::awaitVoid(settings().setMockupApiKey(secret)));
        const QString masked = SecretMask::apply(text, SecretMask::storedSecrets());
        QVERIFY2(!masked.contains(gone), qPrintable(masked));
        QVERIFY2(masked.contains(SecretMask::hidden), qPrintable(masked));
        QVERIFY(testenv::awaitVoid(settings().setMockupApiKey(QString())));
    }

    void environmentsAndCommandsForTheLog()
    {
        const QStringList known = SecretMask::storedSecrets();
        QCOMPARE(SecretMask::environment({{"ANTHROPIC_AUTH_TOKEN", "abc"}, {"ANTHROPIC_API_KEY", ""}, {"ANTHROPIC_BASE_URL", "http://x"},
                                          {"NOTE", "tok-7f3a9c2e51"}, {"MONKEY", "banana"}},
                                         known),
                 QStringLiteral("ANTHROPIC_API_KEY=\nANTHROPIC_AUTH_TOKEN=••••••\nANTHROPIC_BASE_URL=http://x\nMONKEY=banana\nNOTE=••••••"));
        QCOMPARE(SecretMask::command({"agent", "--api-key", "sk1", "--token=abc", "-p", "привет", "--model", "m", "tok-7f3a9c2e51"}, known),
                 QStringLiteral("agent --api-key •••••• --token=•••••• -p привет --model m ••••••"));
    }

    // Every writer goes through add(): bodies, titles and contexts are masked before they are kept.
    void entriesNeverHoldSecrets()
    {
        QVERIFY(testenv::awaitVoid(settings().setAgentServerToken(QStringLiteral("srv-9988776655"))));
        auto log = onLog();
        log->add(QStringLiteral("Claude Code"), AiLogKind::tool, QStringLiteral("Команда srv-9988776655"),
                 QStringLiteral("env ANTHROPIC_AUTH_TOKEN=srv-9988776655 TRELK_URL=x tok-7f3a9c2e51"),
                 {.context = QStringLiteral("tok-7f3a9c2e51")});
        const AiLogEntry &entry = log->entries().first();
        QCOMPARE(entry.title, QStringLiteral("Команда ••••••"));
        QCOMPARE(entry.body, QStringLiteral("env ANTHROPIC_AUTH_TOKEN=•••••• TRELK_URL=x ••••••"));
        QCOMPARE(entry.context, QStringLiteral("••••••"));
        QVERIFY(!entry.copyText().contains(QStringLiteral("9988776655")));
        // A secret stored later is hidden from then on.
        QVERIFY(testenv::awaitVoid(settings().setImageApiKey(QStringLiteral("img-key-424242"))));
        log->add(QStringLiteral("Helper"), AiLogKind::info, QStringLiteral("x"), QStringLiteral("key img-key-424242"));
        QCOMPARE(log->entries().last().body, QStringLiteral("key ••••••"));
        QVERIFY(testenv::awaitVoid(settings().setAgentServerToken(QString())));
        QVERIFY(testenv::awaitVoid(settings().setImageApiKey(QString())));
    }

    void platformRowBecomesEntries()
    {
        auto log = onLog();
        const Json row = Json::parse(R"({
            "id": 7, "ts": "2026-12-15T10:00:05.250Z", "model": "qwen-32b", "project": "Альфа", "purpose": "critic",
            "duration_ms": 5000,
            "messages": [{"role": "system", "text": "Ты критик"}, "junk", {"role": "user"}],
            "usage": {"prompt_tokens": 1200, "completion_tokens": 300, "cached_tokens": 1000,
                      "prompt_n": 200, "prompt_per_second": 812.3, "predicted_n": 280},
            "answer": "Замечаний нет"})");
        const AiLogTime end = AiLogTime(seconds(1797328805)) + milliseconds(250);
        // Written while the platform's call ran: the prompt goes before it, the answer after.
        log->add(QStringLiteral("Codex"), AiLogKind::info, QStringLiteral("между"), QString(), {.at = end - seconds(2)});
        log->addPlatform(row);
        QCOMPARE(lines(*log), (QStringList{"request system Ты критик", "request user ", "info между ", "response Ответ Замечаний нет"}));
        const AiLogEntry &prompt = log->entries()[0];
        QCOMPARE(prompt.source, QStringLiteral("Платформа · qwen-32b"));
        QCOMPARE(prompt.context, QStringLiteral("Альфа · critic"));
        QCOMPARE(prompt.at, end - seconds(5));
        QVERIFY(prompt.meta.isEmpty());
        const AiLogEntry &answer = log->entries()[3];
        QCOMPARE(answer.at, end);
        QCOMPARE(answer.meta, QStringLiteral("запрос 1") + thin + QStringLiteral("200 ток. (из кэша 1") + thin
                                  + QStringLiteral("000) · ответ 300 ток. · чтение 812 ток/с · генерация ≈60 ток/с · 5.0 с"));
    }

    void platformErrorRow()
    {
        auto log = onLog();
        const AiLogTime before = AiLog::now();
        log->addPlatform(Json::parse(R"({"id": 8, "ts": "не время", "purpose": "brief", "error": "timeout", "answer": "x"})"));
        QCOMPARE(lines(*log), QStringList{"error Ошибка timeout"});
        const AiLogEntry &entry = log->entries()[0];
        QCOMPARE(entry.source, QStringLiteral("Платформа · "));
        QCOMPARE(entry.context, QStringLiteral("brief"));
        QVERIFY(entry.meta.isEmpty());
        QVERIFY(entry.at >= before);
    }

    void pollTakesRowsAndMovesTheCursor()
    {
        auto log = onLog();
        const QString device = settings().deviceId();
        fake->replyOnce("GET", feedPath,
                        FakeReply::json(200, Json::parse(R"({"items": [
                            {"id": 3, "ts": "2026-12-15T10:00:00Z", "answer": "a3"},
                            {"ts": "2026-12-15T10:00:01Z", "answer": "no id"},
                            {"id": 5, "ts": "2026-12-15T10:00:02Z", "answer": "a5"}]})")));
        QVERIFY(testenv::awaitVoid(log->pollPlatform()));
        QCOMPARE(lines(*log), (QStringList{"response Ответ a3", "response Ответ no id", "response Ответ a5"}));
        QCOMPARE(log->afterId(), 5);
        const FakeRequest first = fake->lastRequest("GET", feedPath);
        QCOMPARE(first.query().queryItemValue(QStringLiteral("device")), device);
        QCOMPARE(first.query().queryItemValue(QStringLiteral("after")), QStringLiteral("0"));
        QCOMPARE(first.query().queryItemValue(QStringLiteral("limit")), QStringLiteral("30"));
        QCOMPARE(first.header("Authorization"), QByteArray("Bearer tok-7f3a9c2e51"));

        // After clear() only newer rows come, asked for from the same cursor.
        log->clear();
        fake->replyOnce("GET", feedPath, FakeReply::json(200, Json::parse(R"({"items": [{"id": 6.0, "answer": "a6"}]})")));
        QVERIFY(testenv::awaitVoid(log->pollPlatform()));
        QCOMPARE(fake->lastRequest("GET", feedPath).rawQuery.split('&').mid(1), (QList<QByteArray>{"after=5", "limit=200"}));
        QCOMPARE(lines(*log), QStringList{"response Ответ a6"});
        QCOMPARE(log->afterId(), 6);

        // After reset() and switching on again the feed starts from the beginning.
        log->reset();
        log->setEnabled(true);
        fake->replyOnce("GET", feedPath, FakeReply::json(200, Json::parse(R"({"items": []})")));
        QVERIFY(testenv::awaitVoid(log->pollPlatform()));
        QCOMPARE(fake->lastRequest("GET", feedPath).rawQuery.split('&').mid(1), (QList<QByteArray>{"after=0", "limit=30"}));
    }

    void pollFailuresAreSwallowed_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<qint64>("cursor");
        QTest::newRow("server error") << 500 << QByteArray(R"({"detail": "boom"})") << QStringList() << qint64(4);
        QTest::newRow("not json") << 200 << QByteArray("<html>") << QStringList() << qint64(4);
        // The row with an unusable id is not taken, so it cannot be taken again at every tick.
        QTest::newRow("id that is not a number")
            << 200 << QByteArray(R"({"items": [{"id": 9, "answer": "a9"}, {"id": "x", "answer": "ax"}, {"id": 11, "answer": "a11"}]})")
            << QStringList{"response Ответ a9"} << qint64(9);
        QTest::newRow("odd fields are read as missing")
            << 200 << QByteArray(R"({"items": [{"id": 10, "messages": {"role": "user"}, "usage": [1], "duration_ms": "5"}]})")
            << QStringList{"response Ответ "} << qint64(10);
    }
    void pollFailuresAreSwallowed()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, taken);
        QFETCH(qint64, cursor);
        auto log = onLog();
        fake->replyOnce("GET", feedPath, FakeReply::json(200, Json::parse(R"({"items": [{"id": 4}]})")));
        QVERIFY(testenv::awaitVoid(log->pollPlatform()));
        log->clear();
        fake->replyOnce("GET", feedPath, FakeReply(status, body, {{"Content-Type", "application/json"}}));
        QVERIFY(testenv::awaitVoid(log->pollPlatform(), 30000));
        QVERIFY(!log->polling());
        QCOMPARE(lines(*log), taken);
        QCOMPARE(log->afterId(), cursor);
    }

    void pollNeverOverlapsAndResetDropsALatePoll()
    {
        auto log = onLog();
        fake->replyJson("GET", feedPath, 200, Json::parse(R"({"items": [{"id": 12, "answer": "late"}]})")).withDelay(300);
        bool done = false;
        auto first = [&]() -> QCoro::Task<void> {
            co_await log->pollPlatform();
            done = true;
        };
        runDetached(first(), "first poll");
        QVERIFY(log->polling());
        QVERIFY(testenv::awaitVoid(log->pollPlatform()));
        QVERIFY(fake->waitForRequests("GET", feedPath, 1));
        QVERIFY(log->polling());
        log->reset();
        log->setEnabled(true);
        QTRY_VERIFY(done);
        QCOMPARE(fake->requestCount("GET", feedPath), 1);
        QVERIFY(log->entries().isEmpty());
        QCOMPARE(log->afterId(), 0);
        QVERIFY(!log->polling());
    }

    void offLogDoesNotPoll()
    {
        AiLog log;
        QVERIFY(testenv::awaitVoid(log.pollPlatform()));
        log.startPlatform();
        QVERIFY(!log.platformStarted());
        QCOMPARE(fake->requestCount("GET", feedPath), 0);
    }

    // The panel of the shell opens only with a token, and the feed runs while it is open.
    void panelDrivesTheFeed()
    {
        fake->replyJson("GET", feedPath, 200, Json::parse(R"({"items": []})"));
        AiLog &log = AiLog::instance();
        QVERIFY(testenv::awaitVoid(settings().setToken(QString())));
        AiLogPanel::instance().open();
        QVERIFY(!AiLogPanel::instance().isOpen());
        QVERIFY(!log.enabled());

        QVERIFY(testenv::awaitVoid(settings().setToken(QStringLiteral("tok-7f3a9c2e51"))));
        AiLogPanel::instance().open();
        QVERIFY(AiLogPanel::instance().isOpen());
        QVERIFY(log.enabled());
        QVERIFY(log.platformStarted());
        // At once (the poll is under way on return), then every 2 s.
        QVERIFY(log.polling());
        QVERIFY(fake->waitForRequests("GET", feedPath, 2, 10000));

        AiLogPanel::instance().close();
        QVERIFY(!log.platformStarted());
        QVERIFY(log.enabled());

        // Losing access (a logout) closes the panel's feed too.
        AiLogPanel::instance().open();
        QVERIFY(log.platformStarted());
        QSignalSpy access(&AiLogPanel::instance(), &AiLogPanel::accessUpdated);
        log.reset();
        QCOMPARE(access.count(), 1);
        QVERIFY(!log.platformStarted());
        QVERIFY(!AiLogPanel::instance().isOpen());
    }
};

TRELK_TEST_MAIN(TestAiLog)
#include "test_ai_log.moc"
