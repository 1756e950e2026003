#pragma once

#include "core/json.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The platform critic's records of one document, read leniently: a missing or mistyped key takes its
// default, and nothing is ever refused. Every judgement is the server's; these only show it.

// The tone of a score, in the order the views colour it.
enum class CriticTone { none, bad, warn, calm, good };

// One next step: "review", "proposal", "check", "decide", "wait", "none" or a server's own.
struct CriticNext {
    QString action;
    QString hint;
    QStringList checkIds;

    static CriticNext fromJson(const Json &object);
    bool waiting() const { return action == QLatin1String("wait"); }
};

struct CriticReview {
    QString id;
    std::optional<int> score;
    QString verdict;
    QString summary;
    int subjectVersion = 0;
    bool stale = false;
    std::optional<QDateTime> finishedAt;
    bool isAuto = false;
    QString model;
    std::optional<int> promptVersion;
    // "stop", "problem", "risk", "advice", in this order.
    QList<std::pair<QString, int>> counts;
    int pending = 0;
    bool repeat = false;
    int newCount = 0;
    QStringList good;
    QString drift;
    QStringList keepTop3;
    QStringList notChecked;

    static CriticReview fromJson(const Json &object);
    CriticTone tone() const;
    QString scoreText() const;
    QString countsText() const;
    int countOf(const QString &severity) const;
};

struct CriticRun {
    QString kind;
    static CriticRun fromJson(const Json &object);
    bool fixes() const { return kind == QLatin1String("fixes"); }
};

struct CriticFailure {
    QString id;
    QString error;
    std::optional<QDateTime> at;
    QString kind;

    static CriticFailure fromJson(const Json &object);
    bool fixes() const { return kind == QLatin1String("fixes"); }
    QString text() const;
};

struct CriticChange {
    int number = 0;
    QString note;
    // Only an explicit false counts as not done.
    bool done = true;
    static CriticChange fromJson(const Json &object);
};

struct CriticDiff {
    QStringList sectionsAdded;
    QStringList sectionsRemoved;
    QStringList sectionsChanged;
    int linesAdded = 0;
    int linesRemoved = 0;

    static CriticDiff fromJson(const Json &object);
    bool empty() const;
};

struct CriticProposal {
    QString id;
    QString state;
    int round = 0;
    QStringList findingIds;
    QString contentMd;
    QList<CriticChange> changes;
    QString error;
    bool outdated = false;
    std::optional<CriticDiff> diff;

    static CriticProposal fromJson(const Json &object);
    bool ready() const { return state == QLatin1String("ready"); }
    bool running() const { return state == QLatin1String("running"); }
    bool failed() const { return state == QLatin1String("failed"); }
    bool stale() const { return state == QLatin1String("stale") || (ready() && outdated); }
    int skipped() const;
};

// The critic state of one document.
struct CriticSummary {
    QString documentId;
    std::optional<CriticReview> review;
    std::optional<CriticFailure> failed;
    std::optional<CriticRun> running;
    std::optional<CriticProposal> proposal;
    int roundsUsed = 0;
    int roundsMax = 0;
    // None: the server did not say.
    std::optional<bool> canEdit;
    std::optional<CriticNext> serverNext;

    static CriticSummary fromJson(const Json &object);
    // None when the value is not an object.
    static std::optional<CriticSummary> parse(const Json &value);

    // The server's step when it names an action, else the one the state calls for.
    CriticNext next() const;
    bool working() const;
    QString roundsText() const;
};

// The chip's one line.
QString criticChipText(const std::optional<CriticSummary> &summary);
