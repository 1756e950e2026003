#include "services/agents/subagent_tracker.h"
#include "test_env.h"

#include <QFile>
#include <QTest>

namespace {

// The shapes Claude Code's stream-json uses for a launch, a subagent's own words, a tool result
// and a background task's notification.
Json launch(const char *id, const char *name, Json input)
{
    Json use = {{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", std::move(input)}};
    return {{"type", "assistant"},
            {"parent_tool_use_id", nullptr},
            {"message", {{"role", "assistant"}, {"content", Json::array({Json{{"type", "text"}, {"text", "Запускаю"}}, use})}}}};
}

Json spoken(const char *parent, const char *text)
{
    return {{"type", "assistant"},
            {"parent_tool_use_id", parent},
            {"message", {{"content", Json::array({Json{{"type", "text"}, {"text", text}}})}}}};
}

Json result(const char *id, Json content, bool isError = false)
{
    Json element = {{"type", "tool_result"}, {"tool_use_id", id}, {"content", std::move(content)}};
    if (isError)
        element["is_error"] = true;
    return {{"type", "user"}, {"message", {{"role", "user"}, {"content", Json::array({element})}}}};
}

Json notification(const QString &body)
{
    return {{"type", "user"}, {"message", {{"role", "user"}, {"content", json::str(body)}}}};
}

using Entries = QList<QMap<QString, QString>>;
QMap<QString, QString> entry(const QString &description, const QString &agentId)
{
    return {{QStringLiteral("description"), description}, {QStringLiteral("agentId"), agentId}};
}

} // namespace

class TestSubagentTracker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row feeds a few stream lines after launching "Task" toolu_1 ("Тесты") and names what is left.
    void outcomes_data()
    {
        QTest::addColumn<QList<Json>>("events");
        QTest::addColumn<Entries>("interrupted");
        const Entries none;
        QTest::newRow("plain result: done") << QList<Json>{result("toolu_1", "Готово. agentId: a1b2 (for SendMessage)")}
                                            << none;
        QTest::newRow("result as a list of texts")
            << QList<Json>{result("toolu_1", Json::array({Json{{"type", "text"}, {"text", "Сделано"}},
                                                          Json{{"type", "text"}, {"text", "agentId: z7"}}}))}
            << none;
        QTest::newRow("error result keeps it")
            << QList<Json>{result("toolu_1", "agentId: e1 failed", true)} << Entries{entry("Тесты", "e1")};
        QTest::newRow("background launch keeps working")
            << QList<Json>{result("toolu_1", "Async agent launched successfully. agentId: x9")} << Entries{entry("Тесты", "x9")};
        QTest::newRow("background done by tool-use id")
            << QList<Json>{result("toolu_1", "Async agent launched successfully. agentId: x9"),
                           notification("<task-notification><tool-use-id>toolu_1</tool-use-id><status>completed</status>"
                                        "</task-notification>")}
            << none;
        QTest::newRow("background killed by task id")
            << QList<Json>{result("toolu_1", "Async agent launched successfully. agentId: x9"),
                           notification("<task-notification>\n<task-id>x9</task-id>\n<status>killed</status>\n</task-notification>")}
            << none;
        QTest::newRow("other status changes nothing")
            << QList<Json>{result("toolu_1", "{\"isAsync\": true, \"agentId\": \"n\"} agentId: x9"),
                           notification("<task-notification><task-id>x9</task-id><status>running</status></task-notification>")}
            << Entries{entry("Тесты", "x9")};
        QTest::newRow("notification tag missing is ignored")
            << QList<Json>{result("toolu_1", "Async agent launched successfully. agentId: x9"),
                           notification("<tool-use-id>toolu_1</tool-use-id><status>completed</status>")}
            << Entries{entry("Тесты", "x9")};
        QTest::newRow("notification in a text element gives the id")
            << QList<Json>{Json{{"type", "user"},
                                {"message", {{"content", Json::array({Json{{"type", "text"},
                                                                           {"text", "<task-notification><tool-use-id>toolu_1"
                                                                                    "</tool-use-id><task-id>t5</task-id>"
                                                                                    "<status>failed</status></task-notification>"}}})}}}}}
            << Entries{entry("Тесты", "t5")};
        QTest::newRow("own limit text stays interrupted")
            << QList<Json>{spoken("toolu_1", "Session limit reached ∙ resets 3pm"), result("toolu_1", "agentId: a1 done")}
            << Entries{entry("Тесты", "a1")};
        QTest::newRow("limit in the result")
            << QList<Json>{result("toolu_1", "You've hit your usage limit · resets 5pm agentId: q1")} << Entries{entry("Тесты", "q1")};
        QTest::newRow("limit in a notification")
            << QList<Json>{result("toolu_1", "Async agent launched successfully. agentId: x9"),
                           notification("<task-notification><task-id>x9</task-id><status>completed</status>"
                                        "<result>Weekly limit reached, resets Mon</result></task-notification>")}
            << Entries{entry("Тесты", "x9")};
        QTest::newRow("subagent text without limit words")
            << QList<Json>{spoken("toolu_1", "Читаю файлы"), result("toolu_1", "ok")} << none;
        QTest::newRow("result for an id not tracked")
            << QList<Json>{result("toolu_9", "agentId: zz")} << Entries{entry("Тесты", "")};
        QTest::newRow("garbage elements are skipped")
            << QList<Json>{Json{{"type", "user"}, {"message", {{"content", Json::array({42, "x", nullptr})}}}},
                           Json{{"type", "assistant"}, {"message", {{"content", "just text"}}}}, Json::array({1, 2}),
                           Json{{"type", "user"}}}
            << Entries{entry("Тесты", "")};
    }
    void outcomes()
    {
        QFETCH(QList<Json>, events);
        QFETCH(Entries, interrupted);
        SubagentTracker tracker;
        tracker.feed(launch("toolu_1", "Task", {{"description", "  Тесты "}, {"prompt", "Запусти тесты"}}));
        for (const Json &event : events)
            tracker.feed(event);
        QCOMPARE(tracker.interruptedForJob(), interrupted);
    }

    void launches()
    {
        SubagentTracker tracker;
        tracker.feed(launch("toolu_a", "Agent", {{"subagent_type", "Explore"}}));
        tracker.feed(launch("toolu_b", "Task", Json::object()));
        tracker.feed(launch("toolu_c", "Bash", {{"description", "ls"}}));   // not a subagent
        tracker.feed(launch("", "Task", {{"description", "без id"}}));       // no id: not tracked
        // A subagent launching its own subagent is not the main agent speaking.
        Json nested = launch("toolu_d", "Task", {{"description", "вложенный"}});
        nested["parent_tool_use_id"] = "toolu_a";
        tracker.feed(nested);
        QCOMPARE(tracker.interruptedForJob(), (Entries{entry("Explore", ""), entry("", "")}));

        // A second launch under a known id starts a fresh record in the same place.
        tracker.feed(result("toolu_a", "agentId: old"));
        tracker.feed(launch("toolu_a", "Agent", {{"description", "Заново"}}));
        QCOMPARE(tracker.interruptedForJob(), (Entries{entry("Заново", ""), entry("", "")}));
        const QList<Subagent> left = tracker.interrupted();
        QCOMPARE(left.size(), 2);
        QVERIFY(!left.first().done && !left.first().limited);
    }

    // Lines in the form Claude Code 2.1 writes them, one JSON object per line.
    void streamLines()
    {
        SubagentTracker tracker;
        QFile sampled(testenv::testDataDir() + QStringLiteral("/services/agents/fixtures/claude_subagents.jsonl"));
        QVERIFY(sampled.open(QIODevice::ReadOnly));
        while (!sampled.atEnd())
            tracker.feed(json::parse(sampled.readLine()).value());
        QCOMPARE(tracker.interruptedForJob(),
                 (Entries{entry("Проверить сборку", "b19e44"), entry("Фоновый обзор", "a7f3c2")}));

        // The captured output of the real program has no subagents in it.
        SubagentTracker real;
        QFile file(testenv::testDataDir() + QStringLiteral("/fixtures/agents/claude-print-stream-json-nologin.out"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        int fed = 0;
        while (!file.atEnd())
            if (const std::optional<Json> event = json::parse(file.readLine().trimmed())) {
                real.feed(*event);
                ++fed;
            }
        QCOMPARE(fed, 3);
        QVERIFY(real.interrupted().isEmpty());
    }

    void resumeNote()
    {
        QCOMPARE(subagentResumeNote({}), QString());
        QCOMPARE(subagentResumeNote({entry(" Тесты ", "a1"), entry("", "")}),
                 QStringLiteral("Лимит сессии прервал и запущенных тобой субагентов. Продолжи каждого с того места, где он "
                                "остановился, а не запускай задачу заново.\n"
                                "Этих продолжи через SendMessage на их agentId — так у них сохранится весь контекст:\n"
                                "- «Тесты» — agentId: a1\n"
                                "Эти не успели вернуть agentId — запусти их снова, передав, что уже сделано, чтобы они "
                                "продолжили, а не начали с нуля:\n"
                                "- «без названия»"));
        // Only one group: the other sentence is left out; a missing agent id counts as empty.
        QCOMPARE(subagentResumeNote({{{QStringLiteral("description"), QStringLiteral("Обзор")}}}),
                 QStringLiteral("Лимит сессии прервал и запущенных тобой субагентов. Продолжи каждого с того места, где он "
                                "остановился, а не запускай задачу заново.\n"
                                "Эти не успели вернуть agentId — запусти их снова, передав, что уже сделано, чтобы они "
                                "продолжили, а не начали с нуля:\n"
                                "- «Обзор»"));
    }
};

TRELK_TEST_MAIN(TestSubagentTracker)
#include "test_subagent_tracker.moc"
