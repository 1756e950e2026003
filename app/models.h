#pragma once

#include "core/json.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// Records of the platform's data shared by many screens. Built by fromJson, which gives every missing
// field its default and throws JsonTypeError only where a number, object or list has the wrong kind.

struct Project {
    QString id;
    QString slug;
    QString name;
    QString description;
    QString workgroup;
    QString wgRole;
    QString func;
    QString funcLabel;
    int stage = 1;
    QString status;
    int openQuestions = 0;
    QString customer;
    QString phaseLabel;
    int stagesTotal = 8;
    QString infraDev;
    QString infraProd;
    QString flow = QStringLiteral("classic");
    std::optional<QDateTime> createdAt;

    static Project fromJson(const Json &json);
    bool isClient() const;
    bool isExpress() const;
};

// The tabs of a project screen, in rail order. Texts shown to the user come from the table in
// models.cpp; code keys on the enum.
enum class ProjectTab {
    express,
    wizard,
    interview,
    interviewYulvi,
    tasks,
    estimate,
    chats,
    mockups,
    files,
    infra,
    artifacts,
    promo,
    journal,
    admin,
};

// The two sections of the chats tab.
enum class ChatsSection { ai, team };

// Who sees a tab on the rail.
struct ProjectTabRules {
    bool client = false;
    bool express = false;
    bool platformAdmin = false;
    bool infraAllowed = false;
};

QString projectTabTitle(ProjectTab tab);
// The telemetry key and icon name ("wizard", "interview-yulvi").
QString projectTabKey(ProjectTab tab);
QList<ProjectTab> projectTabs(const ProjectTabRules &rules);
QString chatsSectionTitle(ChatsSection section);

struct Mockup {
    QString id;
    int version = 0;
    QString title;
    QString status = QStringLiteral("draft");
    int screens = 0;
    int openPins = 0;
    QString format = QStringLiteral("html");
    QString componentId;

    static Mockup fromJson(const Json &json);
    bool isDraft() const;
    bool isApproved() const;
    bool isShared() const;
};

struct Pin {
    QString id;
    QString kind = QStringLiteral("element");
    QString screen;
    QString target;
    QString text;
    QString status = QStringLiteral("new");
    QString author;
    bool guest = false;

    static Pin fromJson(const Json &json);
    bool isOpen() const;
    bool isAccepted() const;
};

struct Question {
    QString id;
    QString text;
    QString rationale;
    QString status = QStringLiteral("open");
    QString answerText;
    QList<Json> attachments;
    bool transcribing = false;

    static Question fromJson(const Json &json);
};

struct Topic {
    QString title;
    bool covered = false;
};

struct InterviewState {
    QString sessionId;
    QString scenarioTitle;
    QString scenarioId;
    QList<Json> scenarios;
    QList<Question> questions;
    QList<Topic> topics;
    int done = 0;
    int total = 0;
    bool readyForRequirements = false;
    bool llm = false;
    QString agentState = QStringLiteral("idle");
    QString agentError;
    Json digest = Json::object();

    static InterviewState fromJson(const Json &json);
    QList<Question> pending() const;
    QList<Question> answered() const;
    QList<Question> dismissed() const;
    bool digestBuilding() const;
    bool auditing() const;
    bool digestFresh() const;
    bool digestReady() const;
    bool digestNeeded() const;
};
