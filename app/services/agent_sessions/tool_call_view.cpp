/*
 * Turns one tool call of an agent, a tool name with its JSON input, into a title line and an
 * optional detail text. The exact tool name picks a formatter for its family, and that formatter
 * gives up with an empty optional when the field it is built around is missing or blank. Then, as
 * for an unknown tool, a generic view is built from the input itself, so a call always gets a
 * title. The functions keep no state between calls, and paths under the given root are shortened.
 */
#include "services/agent_sessions/tool_call_view.h"

#include "core/json.h"
#include "core/plural.h"
#include "core/text_cut.h"

#include <QStringList>

#include <optional>

namespace {

const QString wrench = QStringLiteral("🔧 ");
// Counted in QString's UTF-16 units and without the ellipsis, which is added after the cut.
constexpr qsizetype firstLineLimit = 160;

// The text of a member, "" when it is missing.
QString textOf(const Json &input, const char *key)
{
    return json::text(input, key);
}

// An explicit null counts as missing, so "limit": null adds nothing to a title.
bool present(const Json &input, const char *key)
{
    const Json *value = json::field(input, key);
    return value && !value->is_null();
}

// Shortens a text to one title line. The cut at the line break comes first and the length check
// second, so a long first line of a multi-line text loses the " …" mark and ends in the single
// ellipsis of the length cut. Callers compare the result with their text to learn whether anything
// was hidden.
QString firstLine(const QString &text)
{
    QString line = text;
    const qsizetype lineBreak = text.indexOf(QLatin1Char('\n'));
    if (lineBreak >= 0)
        line = text.left(lineBreak) + QStringLiteral(" …");
    if (line.size() > firstLineLimit)
        line = textcut::left(line, firstLineLimit) + QChar(0x2026);
    return line;
}

// Only "/" separates here: a path written with "\" is shown whole.
QString relativePath(const Json &input, const char *key, const QString &root)
{
    const QString value = textOf(input, key).trimmed();
    if (value.isEmpty() || root.isEmpty())
        return value;
    // The closing slash makes the match stop at a folder border: with root "/a/b", "/a/b/c.txt"
    // becomes "c.txt" while "/a/bc/d.txt" stays whole. A path equal to a root given without the
    // slash also stays whole.
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return value.startsWith(prefix) ? value.mid(prefix.size()) : value;
}

QString prettyInput(const Json &input)
{
    // An input without members gives no detail at all instead of a bare "{}".
    if (input.empty())
        return {};
    return QString::fromUtf8(json::dump(input, 2));
}

QString firstScalar(const Json &input)
{
    if (!input.is_object())
        return {};
    for (const auto &[key, value] : input.items()) {
        if (value.is_string()) {
            const QString text = json::toQString(value).trimmed();
            if (!text.isEmpty())
                return text;
        } else if (value.is_number() || value.is_boolean()) {
            return json::textForm(value);
        }
    }
    return {};
}

// The fallback that cannot fail: without a scalar the title is just the tool name, and the detail
// holds the whole input.
ToolCallView general(const QString &tool, const Json &input)
{
    const QString scalar = firstScalar(input);
    return {wrench + tool + (scalar.isEmpty() ? QString() : QStringLiteral(": ") + firstLine(scalar)), prettyInput(input)};
}

std::optional<ToolCallView> shell(const QString &tool, const Json &input)
{
    const QString command = textOf(input, "command").trimmed();
    if (command.isEmpty())
        return std::nullopt;
    const QString description = textOf(input, "description").trimmed();
    const QString line = firstLine(command);
    QString detail;
    // The detail is filled only when it adds something: a short one-line command without a
    // description is already complete in the title. Otherwise the full command is repeated,
    // followed by the description if there is one.
    if (line != command || !description.isEmpty())
        detail = description.isEmpty() ? command : command + QStringLiteral("\n— ") + description;
    return ToolCallView{wrench + tool + QStringLiteral(": ") + line, detail};
}

std::optional<ToolCallView> file(const QString &tool, const Json &input, const QString &root)
{
    const QString path = relativePath(input, "file_path", root);
    if (path.isEmpty())
        return std::nullopt;
    QString title = wrench + tool + QStringLiteral(": ") + path;
    // Collects the parts of a partial read, start first and then length, so either may stand alone
    // inside the parentheses.
    QStringList range;
    if (present(input, "offset"))
        range << QStringLiteral("с строки ") + textOf(input, "offset");
    if (present(input, "limit"))
        range << plural::counted(textOf(input, "limit"), QStringLiteral("строка"), QStringLiteral("строки"), QStringLiteral("строк"));
    if (!range.isEmpty())
        title += QStringLiteral(" (") + range.join(QStringLiteral(", ")) + QLatin1Char(')');

    QStringList lines;
    const QString full = textOf(input, "file_path");
    // The title may hold a shortened path, so the detail keeps the full one. The raw field is
    // compared with a trimmed path, so surrounding spaces also bring it here.
    if (full != path)
        lines << full;
    if (tool == QLatin1String("Write")) {
        const QString content = textOf(input, "content");
        // Only the size of the written content is shown, not the content. Lines are line breaks
        // plus one: "a\nb" gives 2 lines and 3 characters.
        if (!content.isEmpty())
            lines << plural::counted(content.count(QLatin1Char('\n')) + 1, QStringLiteral("строка"), QStringLiteral("строки"), QStringLiteral("строк")) + QStringLiteral(", ")
                         + plural::counted(content.size(), QStringLiteral("символ"), QStringLiteral("символа"), QStringLiteral("символов"));
    } else if (tool == QLatin1String("Edit")) {
        const QString before = textOf(input, "old_string");
        const QString after = textOf(input, "new_string");
        // One empty side is still shown, so a pure insertion or deletion remains readable as
        // before and after.
        if (!before.isEmpty() || !after.isEmpty())
            lines << QStringLiteral("— было —\n") + before + QStringLiteral("\n\n— стало —\n") + after;
    }
    return ToolCallView{title, lines.join(QLatin1Char('\n'))};
}

std::optional<ToolCallView> search(const QString &tool, const Json &input, const QString &root)
{
    const QString pattern = textOf(input, "pattern").trimmed();
    if (pattern.isEmpty())
        return std::nullopt;
    const QString place = relativePath(input, "path", root);
    // The pattern goes into the title uncut; the remaining search options are visible only in the
    // detail.
    return ToolCallView{wrench + tool + QStringLiteral(": ") + pattern + (place.isEmpty() ? QString() : QStringLiteral(" в ") + place),
                        prettyInput(input)};
}

std::optional<ToolCallView> fetch(const QString &tool, const Json &input)
{
    const QString address = textOf(input, "url").trimmed();
    if (address.isEmpty())
        return std::nullopt;
    const QString prompt = textOf(input, "prompt").trimmed();
    // Without a prompt the detail stays empty, because the title already has the whole address.
    return ToolCallView{wrench + tool + QStringLiteral(": ") + address,
                        prompt.isEmpty() ? QString() : address + QStringLiteral("\n— ") + prompt};
}

std::optional<ToolCallView> webSearch(const QString &tool, const Json &input)
{
    const QString query = textOf(input, "query").trimmed();
    if (query.isEmpty())
        return std::nullopt;
    return ToolCallView{wrench + tool + QStringLiteral(": ") + query, {}};
}

std::optional<ToolCallView> task(const QString &tool, const Json &input)
{
    const QString description = textOf(input, "description").trimmed();
    const QString type = textOf(input, "subagent_type").trimmed();
    if (description.isEmpty() && type.isEmpty())
        return std::nullopt;
    // The type stands in for a missing description, and is put in parentheses only when both
    // exist, so it never appears twice: "Find usages" with type "Explore" ends as "Find usages
    // (Explore)".
    QString title = wrench + tool + QStringLiteral(": ") + (description.isEmpty() ? type : description);
    if (!description.isEmpty() && !type.isEmpty())
        title += QStringLiteral(" (") + type + QLatin1Char(')');
    return ToolCallView{title, textOf(input, "prompt").trimmed()};
}

std::optional<ToolCallView> todos(const QString &tool, const Json &input)
{
    const Json *list = json::field(input, "todos");
    if (!list || !list->is_array() || list->empty())
        return std::nullopt;
    QStringList lines;
    for (const Json &todo : *list) {
        // Guards the field lookups below, which expect an object.
        if (!todo.is_object())
            continue;
        QString line = QStringLiteral("• ") + textOf(todo, "content");
        if (json::field(todo, "status"))
            line += QStringLiteral(" — ") + textOf(todo, "status");
        lines << line;
    }
    return ToolCallView{wrench + tool + QStringLiteral(": задач ") + QString::number(list->size()), lines.join(QLatin1Char('\n'))};
}

std::optional<ToolCallView> skill(const QString &tool, const Json &input)
{
    QString name = textOf(input, "skill").trimmed();
    if (name.isEmpty())
        name = textOf(input, "command").trimmed();
    if (name.isEmpty())
        return std::nullopt;
    return ToolCallView{wrench + tool + QStringLiteral(": ") + name, prettyInput(input)};
}

// Names are matched exactly, including case. An empty result means either an unknown tool or a
// known one whose key field is blank, and the caller treats both alike.
std::optional<ToolCallView> special(const QString &tool, const Json &input, const QString &root)
{
    if (tool == QLatin1String("Bash") || tool == QLatin1String("BashOutput"))
        return shell(tool, input);
    for (const char *name : {"Read", "Write", "Edit", "NotebookEdit", "MultiEdit"})
        if (tool == QLatin1String(name))
            return file(tool, input, root);
    if (tool == QLatin1String("Glob") || tool == QLatin1String("Grep"))
        return search(tool, input, root);
    if (tool == QLatin1String("WebFetch"))
        return fetch(tool, input);
    if (tool == QLatin1String("WebSearch"))
        return webSearch(tool, input);
    if (tool == QLatin1String("Task"))
        return task(tool, input);
    if (tool == QLatin1String("TodoWrite"))
        return todos(tool, input);
    if (tool == QLatin1String("Skill") || tool == QLatin1String("SlashCommand"))
        return skill(tool, input);
    return std::nullopt;
}

} // namespace

ToolCallView describeToolCall(const QString &tool, const Json &input, const QString &root)
{
    // The formatters and the fallback rely on getting an object. Any other input, such as a bare
    // string or an array, becomes an empty object and ends as the tool name alone with no detail.
    const Json object = input.is_object() ? input : Json::object();
    if (std::optional<ToolCallView> view = special(tool, object, root))
        return *view;
    return general(tool, object);
}
