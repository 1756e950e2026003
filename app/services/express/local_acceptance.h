#pragma once

#include "core/app_error.h"
#include "core/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

// A run file whose acceptance scenario cannot be used.
class AcceptanceRecipeError : public AppError {
public:
    using AppError::AppError;
};

// The acceptance scenario of a version's "run.json": a text for the user and the commands that prove
// the version works, each an argument list started without a shell.
class LocalAcceptance {
public:
    QString scenario;
    QList<QStringList> commands;
    bool isolated = false;

    // Throws AcceptanceRecipeError.
    static LocalAcceptance fromRecipe(const QString &runJson);
    static LocalAcceptance load(const QString &folder);
    // Every command as compact JSON, one per line; what two recipes are compared by.
    QString description() const;

    // How long a command may run before its process tree is killed; tests shorten it.
    struct Limits {
        std::chrono::milliseconds command{std::chrono::seconds(1080)};
        // After a command's exit its output streams must end within this (a child it left holds them).
        std::chrono::milliseconds streams{std::chrono::seconds(10)};
    };
    static Limits &limits();
    static constexpr int outputTail = 4000;

    // Checks the folder's test endpoints, then runs the commands one by one in the folder; the record
    // without components, machine, revision and mode. Throws AcceptanceCommandError for a failed
    // command or endpoint.
    QCoro::Task<Json> verify(QString folder, QString commit, bool isolatedRun, std::function<void()> onScenario,
                             std::function<void(QString)> progress) const;
};
