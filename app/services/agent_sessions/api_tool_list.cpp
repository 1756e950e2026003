// The tool list an API agent is offered and the commands it is refused whatever the user allows.
#include "services/agent_sessions/api_agent_tools.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// One entry of a tool's parameter schema: the value type and the text the model reads about it.
Json property(const char *type, const char *description)
{
    return Json{{"type", type}, {"description", description}};
}

// Wraps a tool in the function-calling form: name, description and a JSON Schema object for the
// parameters.
Json tool(const char *name, const char *description, Json properties, std::initializer_list<const char *> required)
{
    // Starts as an explicit array so that a tool without mandatory keys, such as "list_dir", still
    // gets "required": [] and not null.
    Json requiredList = Json::array();
    for (const char *key : required)
        requiredList.push_back(key);
    // A braced list whose items are all pairs beginning with a string becomes a JSON object, which
    // is what the nested braces here rely on.
    return Json{{"type", "function"},
                {"function",
                 {{"name", name},
                  {"description", description},
                  {"parameters", {{"type", "object"}, {"properties", std::move(properties)}, {"required", std::move(requiredList)}}}}}};
}

} // namespace

// The names and keys must stay in step with ApiAgentTools::call, documentTool and apiToolView,
// which match them as plain strings. A tool renamed only here would be answered as unknown.
Json apiAgentTools(bool commands, bool docs)
{
    const char *inProject = "Путь относительно папки проекта";
    Json tools = Json::array();
    tools.push_back(tool("read_file", "Прочитать текстовый файл проекта. Строки пронумерованы.",
                         Json{{"path", property("string", inProject)},
                              {"offset", property("integer", "С какой строки начать (с 1), необязательно")},
                              {"limit", property("integer", "Сколько строк прочитать, необязательно")}},
                         {"path"}));
    tools.push_back(tool("write_file", "Создать или полностью перезаписать файл.",
                         Json{{"path", property("string", inProject)},
                              {"content", property("string", "Полное новое содержимое файла")}},
                         {"path", "content"}));
    // "replace_all" is described but not required, so the model may leave it out when the fragment
    // occurs once.
    tools.push_back(tool("edit_file",
                         "Заменить фрагмент в файле. old_string должен встречаться в файле ровно один раз (или задай replace_all).",
                         Json{{"path", property("string", inProject)},
                              {"old_string", property("string", "Точный заменяемый текст")},
                              {"new_string", property("string", "Новый текст")},
                              {"replace_all", property("boolean", "Заменить все вхождения")}},
                         {"path", "old_string", "new_string"}));
    // Nothing is required because resolveInside turns an empty path into the project folder
    // itself.
    tools.push_back(tool("list_dir", "Список файлов и папок.",
                         Json{{"path", property("string", "Папка относительно проекта; пусто — корень")}}, {}));
    tools.push_back(tool("search", "Поиск по содержимому файлов проекта (регулярное выражение).",
                         Json{{"pattern", property("string", "Регулярное выражение")},
                              {"path", property("string", "Где искать относительно проекта; пусто — везде")}},
                         {"pattern"}));
    // These three names are the ones call() passes to documentTool, which answers only when the
    // session has a project id; `docs` should be set on the same condition.
    if (docs) {
        tools.push_back(tool("docs_manifest",
                             "Получить свежий манифест документов текущего проекта. Сравни hash и items с локальным "
                             "docs/.manifest.json. Файлы docs/express/ ведёт Git.",
                             Json::object(), {}));
        tools.push_back(tool("read_document", "Получить свежий текст документа текущего проекта.",
                             Json{{"path", property("string", "Путь из docs_manifest")}}, {"path"}));
        // "since" is required because documentTool answers with an error text unless it gets a
        // whole number from 0 to the largest int.
        tools.push_back(tool("document_changes", "Узнать, что изменилось в документе текущего проекта.",
                             Json{{"path", property("string", "Путь из docs_manifest")},
                                  {"since", property("integer", "Локальная версия")}},
                             {"path", "since"}));
    }
    if (commands)
        tools.push_back(tool("run_command",
                             "Выполнить команду в терминале в папке проекта (тесты, сборка, git). Человек может отказать — "
                             "тогда объясни и продолжай без неё.",
                             Json{{"command", property("string", "Команда целиком")}}, {"command"}));
    return tools;
}

// A match anywhere in the line refuses the whole command: "cd x && sudo ls" is refused for its
// second half, while "pseudo" does not match. "rm -rf /" matches, but "rm -rf /tmp" does not,
// because a space or the end must follow the slash.
bool apiAgentDenied(const QString &command)
{
    // Static, so the patterns are compiled once, on the first call.
    static const QList<QRegularExpression> refused{
        QRegularExpression(QStringLiteral("(^|[;&|] *)sudo\\b")),
        QRegularExpression(QStringLiteral("\\bgit push\\b.*(--force\\b|-f\\b)")),
        QRegularExpression(QStringLiteral("\\bgit push( -u)? origin (main|dev|prod)\\b")),
        QRegularExpression(QStringLiteral("\\bgit reset --hard\\b")),
        QRegularExpression(QStringLiteral("\\brm -rf? +(/|~)( |$)")),
    };
    // Runs of whitespace, line breaks included, become one space. The patterns are written with
    // single spaces and would otherwise miss "git  push  origin main".
    const QString line = command.simplified();
    return std::any_of(refused.begin(), refused.end(), [&line](const QRegularExpression &pattern) {
        return pattern.match(line).hasMatch();
    });
}
