#pragma once

#include "core/json.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// How one component of the user's product runs on this computer. A plain value: callers change only
// plans they built or copied (a copy goes through JSON and back).
struct RunPlan {
    QString kind;
    QString cwd;
    QString composeFile;
    QString dockerfile;
    QString context = QStringLiteral(".");
    QStringList prepare;
    QString run;
    QString device;
    int port = 0;
    QString url;
    // Kept in insertion order: the override file and the container options list them so.
    QList<QPair<QString, QString>> env;
    QString backendOf;
    QString backendVar;
    QStringList required; // "requires" in JSON (a keyword in C++)
    QStringList hostOnly;
    QString note;
    QString source = QStringLiteral("detected");

    RunPlan() = default;
    RunPlan(QString kindValue, QString cwdValue) : kind(std::move(kindValue)), cwd(std::move(cwdValue)) {}

    bool isService() const;
    bool isApp() const;
    bool needsDevice() const;
    bool runnableHere() const;

    // Throws JsonTypeError when "prepare", "requires" or "host_only" is not a list or "env" not an object.
    // The reader says where the plan comes from; a "source" in the JSON is ignored, so a plan from the
    // platform can never pass for one detected here and skip the question before it runs.
    static RunPlan fromJson(const Json &json, const QString &source = QStringLiteral("saved"));
    // "source" is never written.
    Json toJson() const;
};
