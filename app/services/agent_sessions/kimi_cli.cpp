/*
 * Holds the pure parts of talking to Kimi Code: building its command lines, and turning its help,
 * exit codes and output lines into values the rest of the program uses. The argument builders are
 * layered, a chat turn being the one-shot task arguments plus the resumption. The one shared state
 * is the help cache behind KimiCaps; the remaining functions depend on their parameters alone,
 * except for the random id.
 */
#include "services/agent_sessions/kimi_cli.h"

#include "core/json.h"
#include "services/agent_sessions/agent_step.h"
#include "services/agent_sessions/program_help.h"
#include "services/agents/ai_log_lines.h"

#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

ProgramHelp &help()
{
    // Created on first use and shared by KimiCaps::of and KimiCaps::forget, so forgetting affects
    // the same cache that the next read consults.
    static ProgramHelp read({QStringLiteral("--help")});
    return read;
}

QStringList resumeArgs(bool continueLast, const QString &sessionId)
{
    // A known id wins over continueLast, so the two options are never passed together. With
    // neither, the program gets no resume option and starts afresh.
    if (!sessionId.isEmpty())
        return {QStringLiteral("--session"), sessionId};
    if (continueLast)
        return {QStringLiteral("--continue")};
    return {};
}

// The part of a path after its last separator.
QString lastPart(const QString &path)
{
    // lastIndexOf gives -1 for a missing separator, so a bare "main.cpp" is cut from 0 and
    // returned whole; "src/main.cpp" is cut from 4 and gives "main.cpp".
    return path.mid(std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/'))) + 1);
}

} // namespace

QCoro::Task<KimiCaps> KimiCaps::of(QString executable)
{
    auto reading = help().of(executable);
    const std::optional<QString> text = co_await std::move(reading);
    co_return text ? fromHelp(*text) : KimiCaps{};
}

KimiCaps KimiCaps::fromHelp(const QString &text)
{
    // The values are positional and must follow the order of the fields in KimiCaps: print, then
    // streamInput.
    return {text.contains(QLatin1String("--print")), text.contains(QLatin1String("--input-format"))};
}

void KimiCaps::forget() { help().forget(); }

QStringList kimiSessionArgs(const QString &model, bool continueLast, const QString &sessionId)
{
    // No prompt is among these arguments: in stream mode messages arrive on standard input as JSON
    // lines.
    QStringList arguments{QStringLiteral("--print"), QStringLiteral("--input-format"), QStringLiteral("stream-json"),
                          QStringLiteral("--output-format"), QStringLiteral("stream-json")};
    arguments << resumeArgs(continueLast, sessionId);
    if (!model.isEmpty())
        arguments << QStringLiteral("-m") << model;
    return arguments;
}

QStringList kimiTaskArgs(const QString &prompt, const KimiCaps &caps, const QString &model)
{
    QStringList arguments;
    // Passed only when the help mentions it, so a program that does not list the option is not
    // handed it.
    if (caps.print)
        arguments << QStringLiteral("--print");
    arguments << QStringLiteral("-p") << prompt << QStringLiteral("--output-format") << QStringLiteral("stream-json");
    if (!model.isEmpty())
        arguments << QStringLiteral("-m") << model;
    return arguments;
}

QStringList kimiTurnArgs(const QString &prompt, const KimiCaps &caps, const QString &model, bool continueLast,
                         const QString &sessionId)
{
    return kimiTaskArgs(prompt, caps, model) + resumeArgs(continueLast, sessionId);
}

QString kimiSessionIn(const QString &text)
{
    // An id needs at least 8 characters and a digit; the lookahead demands the digit so that
    // ordinary words are not taken for ids. "Resuming session: ab12cd34" gives "ab12cd34", while
    // "resume session yesterday" gives nothing.
    static const QRegularExpression pattern(
        QStringLiteral("(?:kimi\\s+(?:-r|-S|--resume|--session)\\s+|resum(?:e|ing) session[:\\s]+"
                       "|session[ _-]?id[\"']?\\s*[:=]\\s*[\"']?)"
                       "((?=[A-Za-z0-9_-]*[0-9])[A-Za-z0-9][A-Za-z0-9_-]{7,})"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString newKimiSessionId()
{
    quint8 bytes[16];
    // Four 32-bit values fill the 16 bytes. The next two lines then set the version and variant
    // bits of a UUID: a byte 6 of 0xFF becomes 0x4F, and a byte 8 of 0xFF becomes 0xBF.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes), 4);
    bytes[6] = quint8((bytes[6] & 0x0F) | 0x40);
    bytes[8] = quint8((bytes[8] & 0x3F) | 0x80);
    const QString hex = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes), 16).toHex());
    // The 32 hex digits are grouped 8-4-4-4-12, which makes 36 characters and also satisfies
    // validResumeId.
    return hex.mid(0, 8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4) + QLatin1Char('-')
           + hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20, 12);
}

QString kimiExitText(int code)
{
    switch (code) {
    case 0:
        return {};
    case 1:
        return QStringLiteral("Kimi: ошибка без повтора — проверьте вход в Kimi (kimi login), квоту подписки и настройки Kimi");
    case 75:
        return QStringLiteral("Kimi: временный сбой — лимит запросов, ошибка сервера или сети. Повторите чуть позже");
    // A crashed process lands here too, as watchProcess reports it with code -1.
    default:
        return QStringLiteral("Kimi завершился с кодом ") + QString::number(code);
    }
}

QString kimiLine(const AgentLine &line)
{
    const QString trimmed = line.text().trimmed();
    if (trimmed.isEmpty())
        return {};
    if (!trimmed.startsWith(QLatin1Char('{')))
        return trimmed;
    const Json *message = agentJsonLine(line);
    if (!message || json::string(*message, "role") != QLatin1String("assistant"))
        return {};
    QStringList pieces;
    const Json *content = json::field(*message, "content");
    const QString text = content ? kimiText(*content) : QString();
    if (!text.isEmpty())
        pieces << text;
    const Json *calls = json::field(*message, "tool_calls");
    if (calls && calls->is_array())
        for (const Json &call : *calls) {
            const KimiToolCall tool = kimiToolCall(call);
            QString subject;
            // The first of these keys with a non-null value becomes the subject, so a path is
            // preferred to a command and a command to a pattern.
            for (const char *key : {"path", "command", "pattern"})
                if (const Json *value = json::field(tool.input, key); value && !value->is_null()) {
                    subject = json::textForm(*value);
                    break;
                }
            // Paths are shortened to the file name: a ReadFile of "src/main.cpp" shows as "·
            // ReadFile main.cpp".
            if (json::field(tool.input, "path"))
                subject = lastPart(subject);
            // Trimming drops the trailing space of a call that has no subject.
            pieces << QString(QStringLiteral("· ") + tool.name + QLatin1Char(' ') + subject).trimmed();
        }
    return pieces.join(QLatin1Char('\n'));
}

QPair<QString, Json> kimiToolView(const QString &name, const Json &input)
{
    // The copy gains "file_path" and keeps "path"; an existing "file_path" is not overwritten.
    // path points into input, not into the copy, so it stays valid while the copy changes.
    Json fileInput = input;
    const Json *path = json::field(input, "path");
    if (path && path->is_string() && !json::field(input, "file_path"))
        fileInput["file_path"] = *path;
    if (name == QLatin1String("Shell"))
        return {QStringLiteral("Bash"), input};
    if (name == QLatin1String("ReadFile"))
        return {QStringLiteral("Read"), fileInput};
    if (name == QLatin1String("WriteFile"))
        return {QStringLiteral("Write"), fileInput};
    if (name == QLatin1String("StrReplaceFile"))
        return {QStringLiteral("Edit"), fileInput};
    if (name == QLatin1String("SearchWeb"))
        return {QStringLiteral("WebSearch"), input};
    if (name == QLatin1String("FetchURL"))
        return {QStringLiteral("WebFetch"), input};
    const Json *directory = json::field(input, "directory");
    // Here "directory" is repeated as "path" unless a "path" is already given: {"directory":
    // "src"} gains "path": "src".
    if (name == QLatin1String("Glob") && !json::field(input, "path") && directory && directory->is_string()) {
        Json globInput = input;
        globInput["path"] = *directory;
        return {name, globInput};
    }
    // A name without a counterpart above passes through unchanged, with its input.
    return {name, input};
}
