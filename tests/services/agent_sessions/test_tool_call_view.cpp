/*
 * Checks describeToolCall, which turns a tool's name, its JSON input and a project root into a
 * one-line title and a longer detail. Qt Test calls summaries() once for each row that
 * summaries_data() adds, and that body parses the input, builds the view and compares both texts
 * exactly. The rows show a pattern: the detail stays empty when the title has already said enough,
 * and falls back to the indented JSON for tools or inputs without a layout of their own. The emoji
 * case stands apart, because it builds its JSON object directly instead of parsing text.
 */
#include "services/agent_sessions/tool_call_view.h"

#include "test_env.h"

class TestToolCallView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void summaries_data()
    {
        QTest::addColumn<QString>("tool");
        // JSON with ' for " (moc misreads raw strings holding "//" or "/*").
        QTest::addColumn<QByteArray>("input");
        // Folder that paths in the title are shortened against; an empty root leaves them whole.
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detail");

        // 5 + 295 = 300 characters. The title keeps the first 160, which is "echo " and 155 x,
        // while the detail keeps all 300.
        const QString longCommand = QStringLiteral("echo ") + QString(295, QLatin1Char('x'));
        // Dropped lines are marked with a space and an ellipsis; a cut inside a line, as in the
        // 300-character row, gets the ellipsis without a space.
        QTest::newRow("bash, two lines") << "Bash" << QByteArray("{'command': 'npm ci\\nnpm test'}") << ""
                                         << "🔧 Bash: npm ci …" << "npm ci\nnpm test";
        QTest::newRow("bash, one line") << "Bash" << QByteArray("{'command': '  npm test '}") << "" << "🔧 Bash: npm test" << "";
        // The command fits the title, but a description still forces a detail, which then repeats
        // the command above it.
        QTest::newRow("bash, described") << "Bash" << QByteArray("{'command': 'npm test', 'description': ' Run tests '}") << ""
                                         << "🔧 Bash: npm test" << "npm test\n— Run tests";
        QTest::newRow("bash, 300 characters")
            << "Bash" << QByteArray("{'command': '" + longCommand.toUtf8() + "'}") << ""
            << QStringLiteral("🔧 Bash: ") + longCommand.left(160) + QStringLiteral("…") << longCommand;
        // The title takes the first usable value when the expected field is absent.
        QTest::newRow("bash output without a command") << "BashOutput" << QByteArray("{'bash_id': 'b7'}") << ""
                                                       << "🔧 BashOutput: b7" << "{\n  \"bash_id\": \"b7\"\n}";

        // The title has lost the C:/w/p/ part, so the detail has to give the full path.
        QTest::newRow("read, part of a file")
            << "Read" << QByteArray("{'file_path': 'C:/w/p/src/a.ts', 'offset': 10, 'limit': 50}") << "C:/w/p"
            << "🔧 Read: src/a.ts (с строки 10, 50 строк)" << "C:/w/p/src/a.ts";
        QTest::newRow("read, root with a slash")
            << "Read" << QByteArray("{'file_path': 'C:/w/p/src/a.ts', 'offset': 10, 'limit': 50}") << "C:/w/p/"
            << "🔧 Read: src/a.ts (с строки 10, 50 строк)" << "C:/w/p/src/a.ts";
        // After both levels of escaping the path does begin with the root, yet it is not
        // shortened. The title shows it whole, so the detail is empty.
        QTest::newRow("read, backslashes stay whole")
            << "Read" << QByteArray("{'file_path': 'C:\\\\w\\\\p\\\\src\\\\a.ts'}") << "C:\\w\\p" << "🔧 Read: C:\\w\\p\\src\\a.ts" << "";
        QTest::newRow("read, only a limit") << "Read" << QByteArray("{'file_path': 'a.ts', 'limit': 5}") << ""
                                            << "🔧 Read: a.ts (5 строк)" << "";
        // C:/w/p2/a.ts begins with the characters C:/w/p, so a bare prefix test would cut it to
        // "2/a.ts". The match must end at a folder boundary.
        QTest::newRow("read, a sibling folder is not inside")
            << "Read" << QByteArray("{'file_path': 'C:/w/p2/a.ts'}") << "C:/w/p" << "🔧 Read: C:/w/p2/a.ts" << "";
        // Line breaks count as characters: 1 + 1 + 1 + 1 + 3 = 7. Two breaks make three lines.
        QTest::newRow("write, size") << "Write" << QByteArray("{'file_path': 'C:/w/p/n.txt', 'content': 'a\\nb\\nccc'}") << "C:/w/p"
                                     << "🔧 Write: n.txt" << "C:/w/p/n.txt\n3 строки, 7 символов";
        // The Russian noun follows the number: 3 takes "строки" here, while 50 takes "строк" in
        // the read rows. The path was not shortened, so the detail gives the size alone.
        QTest::newRow("write, three lines of five characters") << "Write" << QByteArray("{'file_path': 'n.txt', 'content': 'a\\nb\\nc'}")
                                                               << "" << "🔧 Write: n.txt" << "3 строки, 5 символов";
        QTest::newRow("edit") << "Edit" << QByteArray("{'file_path': 'C:/w/p/a.ts', 'old_string': 'a', 'new_string': 'b'}")
                              << "C:/w/p" << "🔧 Edit: a.ts" << "C:/w/p/a.ts\n— было —\na\n\n— стало —\nb";
        QTest::newRow("multi-edit, the path only") << "MultiEdit" << QByteArray("{'file_path': 'C:/w/p/a.ts', 'edits': []}")
                                                   << "C:/w/p" << "🔧 MultiEdit: a.ts" << "C:/w/p/a.ts";
        QTest::newRow("edit without a path") << "Edit" << QByteArray("{'old_string': 'a'}") << ""
                                             << "🔧 Edit: a" << "{\n  \"old_string\": \"a\"\n}";

        // Expects "pattern" before "path", the order of the input. A JSON type that sorted its
        // keys would swap them and fail here.
        QTest::newRow("grep in a folder") << "Grep" << QByteArray("{'pattern': 'TODO', 'path': 'C:/w/p/src'}") << "C:/w/p"
                                          << "🔧 Grep: TODO в src"
                                          << "{\n  \"pattern\": \"TODO\",\n  \"path\": \"C:/w/p/src\"\n}";
        QTest::newRow("glob everywhere") << "Glob" << QByteArray("{'pattern': '*.ts'}") << "C:/w/p" << "🔧 Glob: *.ts"
                                         << "{\n  \"pattern\": \"*.ts\"\n}";
        QTest::newRow("web fetch with a prompt") << "WebFetch" << QByteArray("{'url': 'https://a.example/x', 'prompt': ' summary '}")
                                                 << "" << "🔧 WebFetch: https://a.example/x" << "https://a.example/x\n— summary";
        QTest::newRow("web fetch alone") << "WebFetch" << QByteArray("{'url': 'https://a.example/x'}") << ""
                                         << "🔧 WebFetch: https://a.example/x" << "";
        // The domain filter appears in neither text, so not every field of a known tool reaches
        // the view.
        QTest::newRow("web search") << "WebSearch" << QByteArray("{'query': 'qt 6.4 qlabel', 'allowed_domains': ['qt.io']}") << ""
                                    << "🔧 WebSearch: qt 6.4 qlabel" << "";
        QTest::newRow("task, both") << "Task" << QByteArray("{'description': 'Review', 'subagent_type': 'reviewer', 'prompt': ' Look '}")
                                    << "" << "🔧 Task: Review (reviewer)" << "Look";
        QTest::newRow("task, type only") << "Task" << QByteArray("{'subagent_type': 'reviewer'}") << "" << "🔧 Task: reviewer" << "";
        // The title counts all 3 entries, but the bare 7 is no object and gets no line. An entry
        // without a status is listed without the dash.
        QTest::newRow("todos") << "TodoWrite"
                               << QByteArray("{'todos': [{'content': 'Тесты', 'status': 'in_progress'}, {'content': 'Сборка'}, 7]}")
                               << "" << "🔧 TodoWrite: задач 3" << "• Тесты — in_progress\n• Сборка";
        QTest::newRow("todos, empty list") << "TodoWrite" << QByteArray("{'todos': []}") << "" << "🔧 TodoWrite"
                                           << "{\n  \"todos\": []\n}";
        QTest::newRow("skill") << "Skill" << QByteArray("{'skill': 'pdf'}") << "" << "🔧 Skill: pdf" << "{\n  \"skill\": \"pdf\"\n}";
        QTest::newRow("slash command") << "SlashCommand" << QByteArray("{'command': '/review'}") << "" << "🔧 SlashCommand: /review"
                                       << "{\n  \"command\": \"/review\"\n}";

        // The blank scope is skipped, so "abc" is the first value worth showing. This too rests on
        // input order: sorted keys would put limit first and give 3.
        QTest::newRow("outside tool, first scalar") << "mcp__docs__find" << QByteArray("{'scope': '  ', 'query': 'abc', 'limit': 3}")
                                                    << "" << "🔧 mcp__docs__find: abc"
                                                    << "{\n  \"scope\": \"  \",\n  \"query\": \"abc\",\n  \"limit\": 3\n}";
        // The array is passed over and the number wins over the later string, so position decides
        // and not type.
        QTest::newRow("outside tool, a number first") << "mcp__x__y" << QByteArray("{'items': [1], 'n': 2.5, 'q': 'z'}") << ""
                                                      << "🔧 mcp__x__y: 2.5"
                                                      << "{\n  \"items\": [\n    1\n  ],\n  \"n\": 2.5,\n  \"q\": \"z\"\n}";
        QTest::newRow("outside tool, a boolean") << "mcp__x__y" << QByteArray("{'dry': false}") << "" << "🔧 mcp__x__y: false"
                                                 << "{\n  \"dry\": false\n}";
        // The detail is JSON text, so the line break stays written as an escape there.
        QTest::newRow("multi-line scalar") << "Other" << QByteArray("{'text': 'one\\ntwo'}") << "" << "🔧 Other: one …"
                                           << "{\n  \"text\": \"one\\ntwo\"\n}";
        QTest::newRow("empty input") << "Bash" << QByteArray("{}") << "" << "🔧 Bash" << "";
        // An array is valid JSON but has no named fields, so the title is the bare tool name, as
        // for an empty object.
        QTest::newRow("unreadable input") << "Read" << QByteArray("[1, 2]") << "" << "🔧 Read" << "";
    }

    void summaries()
    {
        QFETCH(QString, tool);
        QFETCH(QByteArray, input);
        QFETCH(QString, root);
        QFETCH(QString, title);
        QFETCH(QString, detail);
        // Every apostrophe becomes a double quote, so a row cannot hold an apostrophe inside a
        // value. Input that fails to parse is treated as an empty object.
        const Json parsed = json::parse(input.replace('\'', '"')).value_or(Json::object());
        const ToolCallView view = describeToolCall(tool, parsed, root);
        QCOMPARE(view.title, title);
        QCOMPARE(view.detail, detail);
    }

    // A cut at 160 characters never leaves half of a character that takes two code units.
    void cutKeepsWholeCharacters()
    {
        // The emoji takes code units 159 and 160, counted from zero, so a cut after 160 units
        // would keep its first half. The title must stop at 159.
        const QString command = QString(159, QLatin1Char('x')) + QStringLiteral("😀tail");
        const ToolCallView view = describeToolCall(QStringLiteral("Bash"), Json{{"command", command.toStdString()}}, {});
        QCOMPARE(view.title, QStringLiteral("🔧 Bash: ") + QString(159, QLatin1Char('x')) + QStringLiteral("…"));
    }
};

TRELK_TEST_MAIN(TestToolCallView)
#include "test_tool_call_view.moc"
