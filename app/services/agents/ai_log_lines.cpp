/*
 * Turns one line of an agent program's output into AI log entries. The three public line functions
 * share formatLine, which stops early when the log is off or the line is blank, and logs a line
 * that is not a JSON object as it stands. A decoded object goes to the writer for its agent, which
 * picks entry kinds and titles from the "type" or "role" field. Writers may throw on a field of
 * the wrong kind; formatLine catches that and logs the raw line. The Kimi readers and resultText
 * at the end take message parts to pieces for the writers.
 */
#include "services/agents/ai_log_lines.h"

#include "core/json.h"
#include "services/agents/ai_log.h"

#include <exception>
#include <optional>

namespace {

const QString outputTitle = QStringLiteral("Вывод");

// The text of a value where the line must hold one; another kind ends in the "Вывод" entry.
QString textOf(const Json &object, const char *key)
{
    // A missing field and a null both give "", so callers compare the result without a check of
    // their own. A value such as "type": 5 throws, and the throw must stay inside formatLine's try
    // block.
    const Json *value = json::field(object, key);
    if (!value || value->is_null())
        return {};
    if (!value->is_string())
        throw JsonTypeError(QString::fromLatin1(key));
    return json::toQString(*value);
}

// The number as the line gives it: 3 stays "3", 0.125 stays "0.125".
QString numberText(const Json &value)
{
    return QString::fromStdString(value.dump());
}

// The common start: the decoded object, or nothing when the line was blank or has been logged as it stands.
template<typename Write>
void formatLine(const QString &source, const QString &context, const AgentLine &line, bool braceFirst, Write write)
{
    AiLog &log = AiLog::instance();
    // Tested before any trimming or decoding, so a switched-off log costs next to nothing per
    // output line.
    if (!log.enabled())
        return;
    const QString trimmed = line.text().trimmed();
    if (trimmed.isEmpty())
        return;
    const auto raw = [&] { log.add(source, AiLogKind::info, outputTitle, trimmed, {.context = context}); };
    // With braceFirst, plain text is logged without asking for its JSON at all. Without it, json()
    // decides; the outcome for text that is no object is the same raw entry.
    if (braceFirst && !trimmed.startsWith(QLatin1Char('{')))
        return raw();
    const std::optional<Json> &decoded = line.json();
    if (!decoded || !decoded->is_object())
        return raw();
    try {
        // Entries written before a throw stay in the log, and the raw line follows them. An
        // assistant message with a good text block and then a block whose type is a number gives
        // "Ответ" and after it "Вывод".
        write(log, *decoded, trimmed);
    } catch (...) {
        raw();
    }
}

// Writes the entries for one Claude Code object, chosen by its "type". One assistant or user line
// can give several entries, one per content block, in block order. A type without a branch here
// writes nothing, unlike in codexLine and kimiLine, where unknown input is logged whole.
void claudeLine(AiLog &log, const QString &source, const QString &context, const Json &object)
{
    // A non-null parent id marks a line that belongs to a subagent. The add helper puts the suffix
    // on each title, so the branches below need not care who spoke.
    const Json *parent = json::field(object, "parent_tool_use_id");
    const QString suffix = parent && !parent->is_null() ? QStringLiteral(" · субагент") : QString();
    const auto add = [&](AiLogKind kind, const QString &title, const QString &body, const QString &meta = {}) {
        log.add(source, kind, title + suffix, body, {.context = context, .meta = meta});
    };
    const QString type = textOf(object, "type");
    const Json message = json::object(object, "message");
    const Json content = json::array(message, "content");

    if (type == QLatin1String("system")) {
        if (textOf(object, "subtype") == QLatin1String("init"))
            add(AiLogKind::info, QStringLiteral("Сессия"),
                QStringLiteral("модель: ") + json::text(object, "model") + QStringLiteral("\nпапка: ") + json::text(object, "cwd")
                    + QStringLiteral("\nсессия: ") + json::text(object, "session_id"));
    } else if (type == QLatin1String("assistant")) {
        for (const Json &block : content) {
            if (!block.is_object())
                continue;
            const QString kind = textOf(block, "type");
            if (kind == QLatin1String("text"))
                add(AiLogKind::response, QStringLiteral("Ответ"), json::text(block, "text"));
            else if (kind == QLatin1String("thinking")) {
                // Thinking that is blank after trimming is left out, while a text block is passed
                // on whatever it holds.
                const QString thinking = json::text(block, "thinking").trimmed();
                if (!thinking.isEmpty())
                    add(AiLogKind::info, QStringLiteral("Размышление"), thinking);
            } else if (kind == QLatin1String("tool_use")) {
                const Json *name = json::field(block, "name");
                // A missing or null name shows as "?", so the call still gets its entry; a missing
                // input leaves the body empty.
                const QString tool = name && !name->is_null() ? json::textForm(*name) : QStringLiteral("?");
                const Json *input = json::field(block, "input");
                add(AiLogKind::tool, QStringLiteral("Инструмент ") + tool, input ? pretty(*input) : QString());
            }
        }
    } else if (type == QLatin1String("user")) {
        for (const Json &block : content) {
            // Only tool results are taken from user messages; other blocks in them are passed
            // over.
            if (!block.is_object() || textOf(block, "type") != QLatin1String("tool_result"))
                continue;
            const Json *result = json::field(block, "content");
            // Missing content is handed over as null, which resultText turns into an empty body
            // through pretty().
            const QString body = resultText(result ? *result : Json());
            if (json::boolean(block, "is_error"))
                add(AiLogKind::error, QStringLiteral("Инструмент вернул ошибку"), body);
            else
                add(AiLogKind::toolResult, QStringLiteral("Результат инструмента"), body);
        }
    } else if (type == QLatin1String("control_request")) {
        const Json request = json::object(object, "request");
        const Json *name = json::field(request, "tool_name");
        // The description comes first and the input under it. Empty parts are not added, so the
        // join leaves no blank line when one of them is absent.
        QStringList parts;
        const QString description = json::text(request, "description");
        if (!description.isEmpty())
            parts << description;
        const Json *input = json::field(request, "input");
        const QString shown = input ? pretty(*input) : QString();
        if (!shown.isEmpty())
            parts << shown;
        add(AiLogKind::tool,
            QStringLiteral("Просит разрешения: ") + (name && !name->is_null() ? json::textForm(*name) : QStringLiteral("?")),
            parts.join(QLatin1Char('\n')));
    } else if (type == QLatin1String("result")) {
        const Json usage = json::object(object, "usage");
        QString meta;
        if (!usage.empty()) {
            AiLog::StatsOptions options;
            const std::optional<double> output = json::numberIfAny(usage, "output_tokens");
            // The request size is the sum of three counts, a missing one being 0: input 10, cache
            // creation 200 and cache read 3000 give 3210, with 3000 of them also reported as
            // cached.
            const double request = json::numberIfAny(usage, "input_tokens").value_or(0)
                + json::numberIfAny(usage, "cache_creation_input_tokens").value_or(0) + json::numberIfAny(usage, "cache_read_input_tokens").value_or(0);
            options.cached = json::numberIfAny(usage, "cache_read_input_tokens").value_or(0);
            // The API time is in milliseconds, so 500 output tokens in 10000 ms give 500 / 10 = 50
            // tokens per second. The test for a positive time keeps zero out of the division, and
            // the speed is marked approximate.
            if (const std::optional<double> api = json::numberIfAny(object, "duration_api_ms"); output && api && *api > 0) {
                options.generate = *output / (*api / 1000);
                options.approx = true;
            }
            // Milliseconds become whole microseconds: 1234.5 ms is stored as 1234500, and anything
            // finer is cut off.
            if (const std::optional<double> ms = json::numberIfAny(object, "duration_ms"))
                options.elapsed = std::chrono::microseconds(qint64(*ms * 1000));
            meta = AiLog::stats(output, request, options);
        }
        // The parts make one line such as "шагов 3 · стоимость $0.125 · success"; each appears
        // only when its field is usable.
        QStringList parts;
        if (const Json *turns = json::field(object, "num_turns"); turns && !turns->is_null())
            parts << QStringLiteral("шагов ") + json::textForm(*turns);
        if (const Json *cost = json::field(object, "total_cost_usd"); cost && cost->is_number())
            parts << QStringLiteral("стоимость $") + numberText(*cost);
        // A subtype that is not a text throws here. Nothing has been added for this line yet, so
        // the raw entry is then the only one.
        if (const QString subtype = textOf(object, "subtype"); !subtype.isEmpty())
            parts << subtype;
        // The duration goes into the body only when there is no meta line; otherwise the usage
        // line already carries the elapsed time and it would show twice.
        if (const Json *ms = json::field(object, "duration_ms"); meta.isEmpty() && ms && ms->is_number())
            parts << QStringLiteral("длительность ") + numberText(*ms) + QStringLiteral(" мс");
        QString body = parts.join(QStringLiteral(" · "));
        // The final answer goes below the summary line, and only when it is a text that is not
        // empty.
        if (const Json *result = json::field(object, "result"); result && result->is_string() && !json::toQString(*result).isEmpty())
            body += QLatin1Char('\n') + json::toQString(*result);
        add(json::boolean(object, "is_error") ? AiLogKind::error : AiLogKind::info, QStringLiteral("Итог хода"), body, meta);
    }
}

// Writes the entries for one Codex event. Items are logged when completed; a command is also
// logged when it starts, so it appears twice, first as a call and then with its exit code and
// output. Thread and turn starts are dropped, and an event of unknown type is logged whole under
// its type.
void codexLine(AiLog &log, const QString &context, const Json &event, const QString &trimmed)
{
    const QString source = QStringLiteral("Codex");
    const auto add = [&](AiLogKind kind, const QString &title, const QString &body, const QString &meta = {}) {
        log.add(source, kind, title, body, {.context = context, .meta = meta});
    };
    const QString type = textOf(event, "type");
    const Json item = json::object(event, "item");
    const QString itemType = textOf(item, "type");

    if (type == QLatin1String("item.completed")) {
        if (itemType == QLatin1String("agent_message"))
            add(AiLogKind::response, QStringLiteral("Ответ"), json::text(item, "text"));
        else if (itemType == QLatin1String("reasoning"))
            add(AiLogKind::info, QStringLiteral("Размышление"), json::text(item, "text"));
        else if (itemType == QLatin1String("command_execution")) {
            // A finished command reads "Команда · код 0" with "$ ls" on the first body line and
            // the output below it. Without an exit code the title shows "?".
            const Json *code = json::field(item, "exit_code");
            add(AiLogKind::toolResult,
                QStringLiteral("Команда · код ") + (code && !code->is_null() ? json::textForm(*code) : QStringLiteral("?")),
                QStringLiteral("$ ") + json::text(item, "command") + QLatin1Char('\n') + json::text(item, "aggregated_output"));
        } else if (itemType == QLatin1String("file_change")) {
            const Json *changes = json::field(item, "changes");
            add(AiLogKind::tool, QStringLiteral("Правка файлов"), changes ? pretty(*changes) : QString());
        } else
            add(AiLogKind::info, itemType.isEmpty() ? QStringLiteral("событие") : itemType, pretty(item));
    } else if (type == QLatin1String("item.started")) {
        if (itemType == QLatin1String("command_execution"))
            add(AiLogKind::tool, QStringLiteral("Команда"), QStringLiteral("$ ") + json::text(item, "command"));
    } else if (type == QLatin1String("turn.completed")) {
        // Usage is read twice on purpose of form: as an object for the figures, and as a pointer
        // so that the body stays empty when the field is absent.
        const Json usage = json::object(event, "usage");
        const Json *raw = json::field(event, "usage");
        AiLog::StatsOptions options;
        // Left unset when the count is missing, unlike in claudeLine, where a missing cached count
        // becomes 0. The input count is passed on as it is, with nothing added to it.
        options.cached = json::numberIfAny(usage, "cached_input_tokens");
        add(AiLogKind::info, QStringLiteral("Итог хода"), raw ? pretty(*raw) : QString(),
            AiLog::stats(json::numberIfAny(usage, "output_tokens"), json::numberIfAny(usage, "input_tokens"), options));
    } else if (type == QLatin1String("error") && json::text(event, "message").trimmed().startsWith(QLatin1String("Reconnecting"))) {
        // This branch has to stand before the general error branch, which would otherwise log each
        // reconnect notice as an error.
        add(AiLogKind::info, QStringLiteral("Повтор подключения"), json::text(event, "message").trimmed());
    } else if (type == QLatin1String("error") || type == QLatin1String("turn.failed")) {
        // The "error" field wins over "message"; when both are missing or null the whole event
        // becomes the body, so an error entry is never left without its source.
        const Json *error = json::field(event, "error");
        if (!error || error->is_null())
            error = json::field(event, "message");
        add(AiLogKind::error, QStringLiteral("Ошибка"), error && !error->is_null() ? pretty(*error) : pretty(event));
    } else if (type != QLatin1String("thread.started") && type != QLatin1String("turn.started")) {
        add(AiLogKind::info, type.isEmpty() ? QStringLiteral("Событие") : type, trimmed);
    }
}

// Writes the entries for one Kimi message, chosen by its "role". An assistant message can give a
// thought, an answer and then one entry per tool call, in that order. A message of another role is
// logged whole.
void kimiLine(AiLog &log, const QString &context, const Json &object, const QString &trimmed)
{
    const QString source = QStringLiteral("Kimi");
    const auto add = [&](AiLogKind kind, const QString &title, const QString &body) {
        log.add(source, kind, title, body, {.context = context});
    };
    const QString role = textOf(object, "role");
    const Json *content = json::field(object, "content");
    // Missing content is treated as null, for which kimiThink and kimiText both return an empty
    // text, so a message holding only tool calls gives no empty answer.
    const Json value = content ? *content : Json();
    if (role == QLatin1String("assistant")) {
        if (const QString think = kimiThink(value); !think.isEmpty())
            add(AiLogKind::info, QStringLiteral("Размышление"), think);
        if (const QString text = kimiText(value); !text.isEmpty())
            add(AiLogKind::response, QStringLiteral("Ответ"), text);
        for (const Json &call : json::array(object, "tool_calls")) {
            // Only the name and input are shown; the call's id, which is read as well, does not
            // reach the log.
            const KimiToolCall read = kimiToolCall(call);
            add(AiLogKind::tool, QStringLiteral("Инструмент ") + read.name, pretty(read.input));
        }
    } else if (role == QLatin1String("tool")) {
        add(AiLogKind::toolResult, QStringLiteral("Результат инструмента"),
            value.is_array() ? resultText(value) : json::textForm(value));
    } else {
        // The title falls back from the type to the role and then to a fixed word, so it is never
        // empty.
        QString title = textOf(object, "type");
        if (title.isEmpty())
            title = role;
        add(AiLogKind::info, title.isEmpty() ? QStringLiteral("Событие") : title, trimmed);
    }
}

} // namespace

void aiLogClaudeLine(const QString &source, const QString &context, const AgentLine &line)
{
    // The source name comes from the caller here, while the other two agents have fixed names. The
    // writer captures by reference, which holds because formatLine calls it before returning.
    formatLine(source, context, line, true,
               [&](AiLog &log, const Json &object, const QString &) { claudeLine(log, source, context, object); });
}

void aiLogCodexLine(const QString &context, const AgentLine &line)
{
    formatLine(QStringLiteral("Codex"), context, line, false,
               [&](AiLog &log, const Json &object, const QString &trimmed) { codexLine(log, context, object, trimmed); });
}

void aiLogKimiLine(const QString &context, const AgentLine &line)
{
    formatLine(QStringLiteral("Kimi"), context, line, false,
               [&](AiLog &log, const Json &object, const QString &trimmed) { kimiLine(log, context, object, trimmed); });
}

// Reads a tool call in either of two shapes, with name and arguments inside a "function" object or
// directly on the call; the nested ones win.
KimiToolCall kimiToolCall(const Json &call)
{
    const Json function = json::object(call, "function");
    const Json *arguments = json::field(function, "arguments");
    if (!arguments)
        arguments = json::field(call, "arguments");
    KimiToolCall read;
    // Starting from an empty object keeps the input an object on all paths, also when the
    // arguments are missing, null or blank text.
    read.input = Json::object();
    if (arguments && arguments->is_object())
        read.input = *arguments;
    else if (arguments && arguments->is_string() && !json::toQString(*arguments).trimmed().isEmpty()) {
        // Arguments may come as JSON packed in a text: "{\"path\":\"a\"}" is unpacked to an object
        // with path. Text that does not decode to an object, such as "ls -la", is kept as
        // {"arguments": "ls -la"} so that nothing is lost.
        const std::optional<Json> decoded = json::parse(json::toQString(*arguments).toUtf8());
        if (decoded && decoded->is_object())
            read.input = *decoded;
        else
            read.input = Json{{"arguments", *arguments}};
    }
    if (const Json *id = json::field(call, "id"))
        read.id = json::textForm(*id);
    const Json *name = json::field(function, "name");
    if (!name || name->is_null())
        name = json::field(call, "name");
    read.name = name && !name->is_null() ? json::textForm(*name) : QStringLiteral("?");
    return read;
}

// Pieces are joined without a separator and trimmed only at the end, so spaces between them
// survive: "Hel" followed by a text part "lo" gives "Hello". Parts of other types, thoughts among
// them, are skipped.
QString kimiText(const Json &content)
{
    if (content.is_string())
        return json::toQString(content).trimmed();
    if (!content.is_array())
        return {};
    QString text;
    for (const Json &part : content) {
        if (part.is_string())
            text += json::toQString(part);
        else if (part.is_object() && json::string(part, "type") == QLatin1String("text"))
            text += json::text(part, "text");
    }
    return text.trimmed();
}

QString kimiThink(const Json &content)
{
    // Thoughts exist only as parts of a list; plain text content has none and is left to kimiText.
    if (!content.is_array())
        return {};
    QString text;
    for (const Json &part : content) {
        if (!part.is_object() || json::string(part, "type") != QLatin1String("think"))
            continue;
        // The thought is taken from "think", or from "text" when that is missing or null.
        const Json *think = json::field(part, "think");
        if (!think || think->is_null())
            think = json::field(part, "text");
        if (think && !think->is_null())
            text += json::textForm(*think);
    }
    return text.trimmed();
}

QString resultText(const Json &content)
{
    if (content.is_string())
        return json::toQString(content);
    // Null ends as an empty text and an object as indented JSON, both through pretty().
    if (!content.is_array())
        return pretty(content);
    QStringList pieces;
    for (const Json &part : content) {
        const QString type = json::string(part, "type");
        // An image is replaced by a short marker, which keeps its data out of the log. Parts of
        // unknown form, plain texts included, go through pretty().
        if (part.is_object() && type == QLatin1String("text"))
            pieces << json::text(part, "text");
        else if (part.is_object() && type == QLatin1String("image"))
            pieces << QStringLiteral("[картинка]");
        else
            pieces << pretty(part);
    }
    return pieces.join(QLatin1Char('\n'));
}
