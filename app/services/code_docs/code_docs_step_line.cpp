/*
 * Turns one agent step into a short line for the log, chosen by the tool's name. Paths go through
 * codeDocsRel and commands through codeDocsCommand, so the long path of the work folder does not
 * show. Long text is then squeezed into one line and cut. An empty result means there is nothing
 * to log, and the functions keep no state between calls apart from their compiled patterns.
 */
#include "services/code_docs/code_docs_step_line.h"

#include "core/json.h"
#include "core/plural.h"

#include <QRegularExpression>

namespace {

// Every run of whitespace as one blank, trimmed, cut to `limit` characters and "…".
QString stepOneLine(const QString &text, qsizetype limit)
{
    // The limit does not count the ellipsis: 305 characters with a limit of 300 give 300 and "…".
    const QString line = text.simplified();
    return line.size() > limit ? line.left(limit) + QStringLiteral("…") : line;
}

QString rootWithoutSeparators(const QString &root)
{
    // Takes off separators of both kinds, so the caller can add exactly one of its choice.
    QString trimmed = root;
    while (trimmed.endsWith(QLatin1Char('/')) || trimmed.endsWith(QLatin1Char('\\')))
        trimmed.chop(1);
    return trimmed;
}

} // namespace

QString codeDocsRel(const QString &path, const QString &root)
{
    // The lazy start stops at the first such folder. "C:\tmp\trelk-code-docs\17\src\a.cpp" becomes
    // "src/a.cpp", and the root is not consulted.
    static const QRegularExpression workFolder(QStringLiteral(R"(^.*?/trelk-code-docs/\d+/)"));
    QString rel = path;
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (const QRegularExpressionMatch match = workFolder.match(rel); match.hasMatch())
        return rel.mid(match.capturedLength());
    QString base = root;
    base.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // The slash is part of the comparison, so with the root "/work/app" the path "/work/app2/x"
    // stays whole.
    if (!base.isEmpty() && rel.startsWith(base + QLatin1Char('/')))
        rel.remove(0, base.size() + 1);
    if (rel.startsWith(QLatin1String("./")))
        rel.remove(0, 2);
    return rel;
}

QString codeDocsCommand(const QString &command, const QString &root)
{
    // The start of a path ends at a blank, a quote or "=", so the words around it survive: "cat
    // /tmp/trelk-code-docs/5/src/a.c" becomes "cat src/a.c".
    static const QRegularExpression workFolder(QStringLiteral(R"([^\s"'=]*[\\/]trelk-code-docs[\\/]\d+[\\/])"));
    QString text = command;
    text.remove(workFolder);
    const QString base = rootWithoutSeparators(root);
    if (!base.isEmpty()) {
        // Removed wherever it occurs, once for each separator, since the command's own separators
        // are not converted. An empty root is skipped: it would strip every slash.
        text.remove(base + QLatin1Char('/'));
        text.remove(base + QLatin1Char('\\'));
    }
    return text;
}

QString codeDocsStepLine(const AgentStep &step, const QString &root)
{
    const QString &tool = step.name;
    const auto rel = [&root](const QString &path) { return codeDocsRel(path, root); };
    const auto in = [&step, &rel]() {
        const QString where = rel(json::text(step.input, "path"));
        return where.isEmpty() ? QString() : QStringLiteral(" в ") + where;
    };
    // A step without a tool name is the agent's own text.
    if (tool.isEmpty()) {
        const QString text = stepOneLine(step.text, 300);
        return text.isEmpty() ? QString() : QStringLiteral("💬 ") + text;
    }
    if (tool == QLatin1String("Read")) {
        QString line = QStringLiteral("📖 Читает ") + rel(step.path());
        const Json *offset = json::field(step.input, "offset");
        const Json *limit = json::field(step.input, "limit");
        if (offset || limit) {
            line += QStringLiteral(" (с ") + (offset ? json::textForm(*offset) : QStringLiteral("1"));
            if (limit)
                line += QStringLiteral(", ") + plural::counted(json::textForm(*limit), QStringLiteral("строка"), QStringLiteral("строки"), QStringLiteral("строк"));
            line += QLatin1Char(')');
        }
        return line;
    }
    if (tool == QLatin1String("Write"))
        return QStringLiteral("✍ Пишет ") + rel(step.path());
    if (tool == QLatin1String("Edit") || tool == QLatin1String("MultiEdit") || tool == QLatin1String("NotebookEdit"))
        return QStringLiteral("✍ Правит ") + rel(step.path());
    if (tool == QLatin1String("Bash") || tool == QLatin1String("BashOutput")) {
        // The folder's path is removed before the cut, so it does not use up the 240 characters.
        const QString command = stepOneLine(codeDocsCommand(step.command(), root), 240);
        return command.isEmpty() ? QString() : QStringLiteral("⌨ Команда: ") + command;
    }
    if (tool == QLatin1String("Grep"))
        return QStringLiteral("🔎 Ищет «") + stepOneLine(json::text(step.input, "pattern"), 120) + QStringLiteral("»") + in();
    if (tool == QLatin1String("Glob"))
        return QStringLiteral("🗂 Список файлов ") + stepOneLine(json::text(step.input, "pattern"), 120) + in();
    if (tool == QLatin1String("LS"))
        return QStringLiteral("🗂 Смотрит папку ") + rel(json::text(step.input, "path"));
    if (tool == QLatin1String("Task")) {
        // The description is preferred; the helper's type stands in when it is empty.
        QString what = json::text(step.input, "description");
        if (what.isEmpty())
            what = json::text(step.input, "subagent_type");
        return QStringLiteral("🤝 Помощник: ") + stepOneLine(what, 160);
    }
    if (tool == QLatin1String("TodoWrite")) {
        const Json *todos = json::field(step.input, "todos");
        // A missing list or one that is not an array counts as 0 items.
        return QStringLiteral("📝 План: ") + plural::counted(qint64(todos && todos->is_array() ? todos->size() : 0), QStringLiteral("пункт"), QStringLiteral("пункта"), QStringLiteral("пунктов"));
    }
    return QStringLiteral("🔧 ") + tool;
}
