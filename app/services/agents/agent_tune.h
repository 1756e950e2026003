#pragma once

#include "core/hook.h"
#include "core/json.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

struct RemoteConn;

// The resolved agent, model and effort of one run; "" for the model or the effort means the agent's
// own default (nothing is passed). Computed from the settings when the run starts.
struct AgentTune {
    QString agent;
    QString model;
    QString effort;

    bool operator==(const AgentTune &) const = default;

    static AgentTune of(const QString &work, const QString &agent = {});
    static AgentTune remote(const RemoteConn &conn);
    static std::optional<AgentTune> fromJson(const Json &value);
    Json toJson() const;

    // "claude-server" belongs to the "claude" family; every other engine is its own.
    static QString family(const QString &agent);
    // The stored choice: "" the general setting, "-" the agent's own default, else a model or effort.
    static QString rawModel(const QString &work, const QString &agent);
    static QString rawEffort(const QString &work, const QString &agent);
    static QString generalModel(const QString &agent);
    static QString generalEffort(const QString &agent);
    static QCoro::Task<void> setModel(QString work, QString agent, QString value);
    static QCoro::Task<void> setEffort(QString work, QString agent, QString value);
    static QStringList efforts(const QString &agent);
    static bool modelChoice(const QString &agent);
    // The models to offer: Claude Code's fixed list, Codex's model cache (else a fixed list), the model
    // aliases of Kimi Code's configuration, as readModelFiles last read them (the first ask starts a read).
    static QStringList knownModels(const QString &agent);
    // Reads Codex's model cache and Kimi Code's configuration on a worker, for knownModels.
    static QCoro::Task<void> readModelFiles();
    static QStringList usedAgents();

    struct Hooks {
        // The engine of image generation, which the designs install; without it usedAgents skips it.
        Hook<QString()> imageEngine;
    };
    static Hooks &hooks();
    // The user's profile folder, where Codex and Kimi Code keep their files (tests point it elsewhere).
    static QString profileFolder();

    QStringList claudeArgs() const;
    bool helperTicks() const;
    QString line() const;
    QString label() const;
    QString activityLabel() const;
};
