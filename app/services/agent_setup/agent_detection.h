#pragma once

#include "services/agent_setup/setup_process.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>

class AgentSetup;

// Finding the agent's program: the check that starts the setup, the searches it makes, and the short
// commands the recipes ask the program.
class AgentDetection {
public:
    explicit AgentDetection(AgentSetup &setup);

    // Finds the program (and, unless quick, Git and the installers), then asks whether it is signed in.
    QCoro::Task<void> check(bool quick = false);
    // The searches, each giving a path or "".
    QCoro::Task<QString> which(QString name);
    QCoro::Task<QString> find(bool refresh = true);
    QCoro::Task<QString> quickFind();
    // The first candidate that starts and says it is Codex; the first failure is kept in `codexProblem`.
    QCoro::Task<QString> workingCodex(QStringList candidates);
    // Short commands through the setup's process layer.
    QCoro::Task<SetupRun> run(QStringList command, std::chrono::milliseconds limit = std::chrono::minutes(10));

    const QString &executable() const { return _executable; }
    // The program the install's wait saw appear.
    void foundAt(const QString &path) { _executable = path; }
    const QString &codexProblem() const { return _codexProblem; }

private:
    // The first of the recipe's install places that holds the program, looked for on a worker.
    QCoro::Task<QString> _firstInstalled() const;

    AgentSetup &_setup;
    QString _executable;
    QString _codexProblem;
};
