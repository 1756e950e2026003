#pragma once

#include "core/json.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <utility>

class CodingService;

// Texts by key in the order they were first set: the lane's handed-over and failed items keep the
// order in which they came, which the merge text and the notes follow.
class OrderedTexts {
public:
    void set(const QString &key, const QString &value);
    bool contains(const QString &key) const;
    QString value(const QString &key) const;
    void remove(const QString &key);
    bool isEmpty() const { return _entries.isEmpty(); }
    QStringList keys() const;
    const QList<std::pair<QString, QString>> &entries() const { return _entries; }

private:
    QList<std::pair<QString, QString>> _entries;
};

// One lane of the agent team: its chat engine, the plan item in work and what it handed over.
class LaneAgent {
public:
    LaneAgent(QString id, QString title, CodingService &service);

    QString id;
    QString title;
    CodingService *service;
    QString sentRevision;
    QString sentChat;
    QString item;
    QStringList done; // a set, kept in the order the items were added
    OrderedTexts ready;   // item -> commit
    OrderedTexts blocked; // item -> reason
    QString state = QStringLiteral("idle");
    QString note;
    int reminders = 0;
    QList<Json> questions;
    // What the preparations copied into the lane: file (relative to the lane) -> SHA-256 of the bytes copied.
    QMap<QString, QString> copies;
    // The lane's own edits that the last preparation left in place of the project's copy.
    QStringList kept;

    void addDone(const QString &number);
    // The lane's object of the lane state file.
    Json toJson() const;
    // Takes over a saved object; nothing is removed first. Throws on a value of the wrong type.
    void restore(const Json &saved);
};
