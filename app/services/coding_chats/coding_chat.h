#pragma once

#include "core/json.h"

#include <QDateTime>
#include <QList>
#include <QString>

// One entry of a coding chat: what the user sent, the agent's texts and tool calls, the program's lines.
struct CodingMsg {
    QString role; // "user", "assistant", "assistant-live", "tool" or "status"
    QString text; // for a tool entry the compact JSON of the tool's input
    QString tool;
    QString label;
    QDateTime at; // local time
    // Microseconds past `at`'s millisecond, kept so that a loaded time is written back unchanged.
    int atMicros = 0;

    CodingMsg() = default;
    CodingMsg(QString role, QString text, QString tool = {}, QString label = {}, QDateTime at = {});

    Json toJson() const;
    // `loadedAt` stands in for a time that is missing or does not parse.
    static CodingMsg fromJson(const Json &object, const QDateTime &loadedAt = QDateTime::currentDateTime());

    // "2026-03-01T12:00:00.123" with ".123456" when microseconds are not zero; no zone.
    QString atText() const;
};

// One conversation with an agent; its id (creation time in milliseconds) names its file.
struct CodingChat {
    QString id;
    QString title;
    QString sessionId; // empty when none; "codex:…" and "kimi:…" for those engines
    QString epic;
    QString kind; // "", "dev", "review", "express" or "audit"
    QString reworkFor;
    QList<CodingMsg> messages;

    CodingChat() = default;
    CodingChat(QString epic, QString id, QString kind, QString title, QString sessionId = {}, QString reworkFor = {});

    Json toJson() const;
    // Throws JsonTypeError when "messages" is neither absent, null nor a list.
    static CodingChat fromJson(const Json &object, const QDateTime &loadedAt = QDateTime::currentDateTime());
};
