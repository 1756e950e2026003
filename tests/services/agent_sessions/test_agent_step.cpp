#include "services/agent_sessions/agent_step.h"

#include "test_env.h"

namespace {

// JSON with ' for " (moc misreads raw strings holding "//" or "/*").
using testenv::jsonLine;

// One step a line: "name input-json" for a tool step, "text: …" for a text step.
QStringList stepDescribed(const QList<AgentStep> &steps)
{
    QStringList lines;
    for (const AgentStep &step : steps)
        lines << (step.name.isEmpty() ? QString(QStringLiteral("text: ") + step.text)
                                      : QString(step.name + QLatin1Char(' ') + QString::fromUtf8(json::dump(step.input))));
    return lines;
}

} // namespace

class TestAgentStep : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void steps_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("claude: blank text and a read")
            << "claude"
            << jsonLine("{'type':'assistant','message':{'content':[{'type':'text','text':'  '},"
                    "{'type':'tool_use','name':'Read','input':{'file_path':'C:/p/a.ts'}}]}}")
            << QStringList{R"(Read {"file_path":"C:/p/a.ts"})"};
        QTest::newRow("claude: text, thinking, tool without input")
            << "claude"
            << jsonLine("{'type':'assistant','message':{'content':[{'type':'thinking','thinking':'hm'},{'type':'text','text':' Смотрю '},"
                    "{'type':'tool_use','name':'Bash','input':'npm test'},'junk']}}")
            << QStringList{QStringLiteral("text: Смотрю"), QStringLiteral("Bash {}")};
        QTest::newRow("claude: a tool result of the user")
            << "claude" << jsonLine("{'type':'user','message':{'content':[{'type':'tool_result','content':'ok'}]}}") << QStringList{};
        QTest::newRow("claude: content not a list")
            << "claude" << jsonLine("{'type':'assistant','message':{'content':'text'}}") << QStringList{};
        QTest::newRow("claude: the result line") << "claude" << jsonLine("{'type':'result','is_error':false}") << QStringList{};

        QTest::newRow("codex: two file changes")
            << "codex"
            << jsonLine("{'type':'item.completed','item':{'type':'file_change','changes':[{'path':'a.txt','kind':'add'},3,{'path':'b/c.txt'}]}}")
            << QStringList{R"(Write {"file_path":"a.txt"})", R"(Write {"file_path":"b/c.txt"})"};
        QTest::newRow("codex: a command starts")
            << "codex" << jsonLine("{'type':'item.started','item':{'type':'command_execution','command':'bash -lc ls'}}")
            << QStringList{R"(Bash {"command":"bash -lc ls"})"};
        QTest::newRow("codex: a command completes")
            << "codex" << jsonLine("{'type':'item.completed','item':{'type':'command_execution','command':'ls','exit_code':0}}")
            << QStringList{};
        QTest::newRow("codex: a file change starts") << "codex"
                                                     << jsonLine("{'type':'item.started','item':{'type':'file_change','changes':[{'path':'a'}]}}")
                                                     << QStringList{};
        QTest::newRow("codex: the agent's message")
            << "codex" << jsonLine("{'type':'item.completed','item':{'type':'agent_message','text':' Готово '}}")
            << QStringList{QStringLiteral("text: Готово")};
        QTest::newRow("codex: an empty message") << "codex" << jsonLine("{'type':'item.completed','item':{'type':'agent_message','text':' '}}")
                                                 << QStringList{};
        QTest::newRow("codex: older form, command as a list")
            << "codex" << jsonLine("{'id':'1','msg':{'type':'exec_command_begin','command':['git','status']}}")
            << QStringList{R"(Bash {"command":"git status"})"};
        QTest::newRow("codex: older form, message") << "codex" << jsonLine("{'id':'1','msg':{'type':'agent_message','message':'Сделал'}}")
                                                    << QStringList{QStringLiteral("text: Сделал")};
        QTest::newRow("codex: turn completed") << "codex" << jsonLine("{'type':'turn.completed','usage':{}}") << QStringList{};

        QTest::newRow("kimi: text then a read")
            << "kimi"
            << jsonLine("{'role':'assistant','content':'Готово','tool_calls':[{'id':'c1','type':'function',"
                    "'function':{'name':'ReadFile','arguments':'{\\'path\\':\\'src/a.py\\'}'}}]}")
            << QStringList{QStringLiteral("text: Готово"), R"(Read {"path":"src/a.py","file_path":"src/a.py"})"};
        QTest::newRow("kimi: shell and glob in a directory")
            << "kimi"
            << jsonLine("{'role':'assistant','content':[{'type':'text','text':' '}],'tool_calls':["
                    "{'function':{'name':'Shell','arguments':{'command':'ls'}}},"
                    "{'function':{'name':'Glob','arguments':{'pattern':'*.md','directory':'docs'}}}]}")
            << QStringList{R"(Bash {"command":"ls"})", R"(Glob {"pattern":"*.md","directory":"docs","path":"docs"})"};
        QTest::newRow("kimi: a tool message") << "kimi" << jsonLine("{'role':'tool','content':'ok'}") << QStringList{};

        for (const char *engine : {"claude", "codex", "kimi"}) {
            QTest::addRow("%s: not JSON", engine) << engine << QStringLiteral("Reading files…") << QStringList{};
            QTest::addRow("%s: a JSON list", engine) << engine << QStringLiteral("[1, 2]") << QStringList{};
            QTest::addRow("%s: broken JSON", engine) << engine << QStringLiteral("{\"type\": \"assistant\", ") << QStringList{};
        }
    }

    void steps()
    {
        QFETCH(QString, engine);
        QFETCH(QString, line);
        QFETCH(QStringList, expected);
        const QList<AgentStep> steps = engine == QLatin1String("claude") ? claudeSteps(line)
                                       : engine == QLatin1String("codex") ? codexSteps(line)
                                                                          : kimiSteps(line);
        QCOMPARE(stepDescribed(steps), expected);
    }

    void derivedValues_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("reads");

        QTest::newRow("read") << "Read" << jsonLine("{'file_path':'C:/p/a.ts'}") << "" << "C:/p/a.ts" << true;
        QTest::newRow("bash") << "Bash" << jsonLine("{'command':'  npm test \\n'}") << "npm test" << "" << false;
        QTest::newRow("bash without a command") << "Bash" << jsonLine("{}") << "" << "" << false;
        QTest::newRow("a command of another tool") << "Task" << jsonLine("{'command':'ls'}") << "" << "" << false;
        QTest::newRow("notebook") << "NotebookEdit" << jsonLine("{'notebook_path':'n.ipynb'}") << "" << "n.ipynb" << false;
        QTest::newRow("file path wins") << "Write" << jsonLine("{'notebook_path':'n.ipynb','file_path':'w.txt'}") << "" << "w.txt" << false;
    }

    void derivedValues()
    {
        QFETCH(QString, name);
        QFETCH(QString, input);
        const AgentStep step{name, *json::parse(input.toUtf8()), {}};
        QTEST(step.command(), "command");
        QTEST(step.path(), "path");
        QTEST(step.reads(), "reads");
    }
};

TRELK_TEST_MAIN(TestAgentStep)
#include "test_agent_step.moc"
