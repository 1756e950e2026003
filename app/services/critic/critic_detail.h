#pragma once

#include "services/critic/critic_overview.h"
#include "services/critic/critic_summary.h"

#include <map>

// The full critic state of one document, as the critic dialog loads it, and the overview of a project.

struct CriticDocument {
    // "brief" marks the project brief.
    QString type;
    QString title;
    int version = 0;
    QString stageTitle;
    static CriticDocument fromJson(const Json &object);
};

struct CriticFinding {
    QString id;
    int number = 0;
    QString categoryTitle;
    QString severity;
    QString severityTitle;
    QString title;
    QString place;
    QString detail;
    QString evidence;
    QString consequence;
    QString fixSign;
    QString question;
    QString state;
    QString reason;
    QString reasonTitle;
    QString note;
    QString checkNote;
    QString answer;
    QString decidedBy;
    bool isNew = false;
    // The record as it came, for telling a changed finding from an unchanged one.
    QByteArray digest;

    static CriticFinding fromJson(const Json &object);
    bool waits() const;
    bool selectable() const;
    bool canKeep() const;
    bool canReopen() const;
    bool advice() const { return severity == QLatin1String("advice"); }
    QString stateTitle() const;
};

struct CriticNewIssue {
    QString title;
    QString place;
    QString detail;
};

// A re-check of fixed findings.
struct CriticCheck {
    QString id;
    QString state;
    QString summary;
    QList<CriticNewIssue> newIssues;
    QStringList findingIds;
    int subjectVersion = 0;
    std::optional<QDateTime> finishedAt;
    QString error;

    static CriticCheck fromJson(const Json &object);
    bool running() const { return state == QLatin1String("running"); }
    bool failed() const { return state == QLatin1String("failed"); }
};

struct CriticHistoryItem {
    QString kind;
    QString state;
    std::optional<int> score;
    QString verdict;
    int subjectVersion = 0;
    std::optional<QDateTime> createdAt;
    bool isAuto = false;

    static CriticHistoryItem fromJson(const Json &object);
    QString text() const;
};

struct CriticKeepReason {
    QString key;
    QString title;
};

struct CriticDetail : CriticSummary {
    CriticDocument document;
    QList<CriticFinding> findings;
    std::optional<CriticCheck> check;
    QList<CriticHistoryItem> history;
    QList<CriticKeepReason> keepReasons;
    // Each key of the record but "findings" as it came: a view tells by them which of its parts changed.
    std::map<std::string, QByteArray> parts;

    static CriticDetail fromJson(const Json &object);
    QByteArray part(const char *key) const;
    QList<CriticFinding> selectable() const;
    bool proposalBusy() const;
    bool canFix() const;
    bool canCheck() const;
    // "№3, №5" for the findings among `ids`, in list order.
    QString numbersOf(const QStringList &ids) const;
};
