/*
 * Converts chats and their entries to JSON and back. A time is held in two parts, a `QDateTime`
 * down to the millisecond and the remaining microseconds; `parseTime` splits it on loading and
 * `atText` joins it on saving. Optional texts are left out of the JSON when empty, and come back
 * through the same keys.
 */
#include "services/coding_chats/coding_chat.h"

#include "core/dates.h"
#include "core/json.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace {

// Date, time and an optional fraction of up to any digits, then an optional zone.
const QRegularExpression isoTime(QStringLiteral(
    R"(^(\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}(?::\d{2})?)(?:[.,](\d+))?(Z|[+-]\d{2}(?::?\d{2})?)?$)"));

// `at` includes the milliseconds; `micros` is only the rest, from 0 to 999.
struct ParsedTime {
    QDateTime at;
    int micros = 0;
};

// The fraction is taken out before the date is parsed, then padded or cut to six digits. For
// ".1234567" that gives 123456: 123 ms go into `at` and 456 is returned as `micros`. For ".5" it
// gives 500000, so 500 ms and 0. Digits past the sixth are dropped, not rounded.
std::optional<ParsedTime> parseTime(const QString &text)
{
    const QRegularExpressionMatch match = isoTime.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    QString base = match.captured(1);
    // The pattern guarantees ten characters of date before the separator, so index 10 is either
    // "T" or a space.
    base[10] = QLatin1Char('T');
    const QString zone = match.captured(3);
    QDateTime at = dates::parseIso(base + zone);
    if (!at.isValid())
        return std::nullopt;
    const QString fraction = QString(match.captured(2) + QStringLiteral("000000")).left(6);
    const int micros = fraction.toInt();
    at = at.addMSecs(micros / 1000);
    // A time without a zone is not converted, which matches `atText` writing local time with no
    // zone.
    if (!zone.isEmpty())
        at = at.toLocalTime();
    return ParsedTime{at, micros % 1000};
}

void putText(Json &object, const char *key, const QString &value)
{
    object[key] = json::str(value);
}

} // namespace

// In the initialisers `at` means the parameter, not the member. An omitted or invalid time becomes
// the current one.
CodingMsg::CodingMsg(QString role, QString text, QString tool, QString label, QDateTime at)
    : role(std::move(role)), text(std::move(text)), tool(std::move(tool)), label(std::move(label)),
      at(at.isValid() ? std::move(at) : QDateTime::currentDateTime())
{
}

QString CodingMsg::atText() const
{
    const QDateTime local = at.toLocalTime();
    QString text = local.toString(dates::isoMillis);
    // Padding to three digits keeps the place value: 7 microseconds after ".123" must read
    // ".123007", not ".1237".
    if (atMicros != 0)
        text += QStringLiteral("%1").arg(atMicros, 3, 10, QLatin1Char('0'));
    return text;
}

Json CodingMsg::toJson() const
{
    Json object = Json::object();
    putText(object, "role", role);
    putText(object, "text", text);
    if (!tool.isEmpty())
        putText(object, "tool", tool);
    if (!label.isEmpty())
        putText(object, "label", label);
    putText(object, "at", atText());
    return object;
}

CodingMsg CodingMsg::fromJson(const Json &object, const QDateTime &loadedAt)
{
    CodingMsg msg;
    msg.role = json::text(object, "role");
    msg.text = json::text(object, "text");
    msg.tool = json::text(object, "tool");
    msg.label = json::text(object, "label");
    if (const auto parsed = parseTime(json::text(object, "at"))) {
        msg.at = parsed->at;
        msg.atMicros = parsed->micros;
    } else {
        msg.at = loadedAt;
    }
    return msg;
}

// The epic comes first here, unlike in the struct. All parameters are strings, so swapped
// arguments would still compile.
CodingChat::CodingChat(QString epic, QString id, QString kind, QString title, QString sessionId, QString reworkFor)
    : id(std::move(id)), title(std::move(title)), sessionId(std::move(sessionId)), epic(std::move(epic)),
      kind(std::move(kind)), reworkFor(std::move(reworkFor))
{
}

Json CodingChat::toJson() const
{
    Json object = Json::object();
    putText(object, "id", id);
    putText(object, "title", title);
    putText(object, "session_id", sessionId);
    if (!epic.isEmpty())
        putText(object, "epic", epic);
    if (!kind.isEmpty())
        putText(object, "kind", kind);
    if (!reworkFor.isEmpty())
        putText(object, "rework_for", reworkFor);
    Json list = Json::array();
    for (const CodingMsg &msg : messages)
        list.push_back(msg.toJson());
    object["messages"] = std::move(list);
    return object;
}

CodingChat CodingChat::fromJson(const Json &object, const QDateTime &loadedAt)
{
    CodingChat chat(json::text(object, "epic"), json::text(object, "id"), json::text(object, "kind"),
                    json::text(object, "title"), json::text(object, "session_id"), json::text(object, "rework_for"));
    const Json *messages = json::field(object, "messages");
    if (messages && !messages->is_null()) {
        if (!messages->is_array())
            throw JsonTypeError(QStringLiteral("messages"));
        // Items that are not objects are skipped, so one bad entry does not lose the chat. Entries
        // without a usable time all share the same `loadedAt`.
        for (const Json &item : *messages)
            if (item.is_object())
                chat.messages.append(CodingMsg::fromJson(item, loadedAt));
    }
    return chat;
}
