#pragma once

#include "core/app_error.h"
#include "core/json.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// A step of the independent review that failed, with its ready Russian message.
class IndependentReviewError : public AppError {
public:
    using AppError::AppError;
};

// The independent code review of one commit of the project folder by Codex, a second agent that did
// not write the code: the platform's policy and run, the repository's own checks per task in Codex's
// sandbox inside a temporary copy of the commit, Codex's read-only look at the diff, its answer
// checked and sent back. It keeps nothing between calls; each call works in a temporary folder of its
// own, and every child gets one fixed, minimal environment (none of this program's).
class IndependentReview {
public:
    using Progress = std::function<void(QString)>;

    // {"mode": "off"}; the start reply as it came when no run was opened; {"mode", "run"} otherwise.
    // Throws IndependentReviewError or ApiError, except in advisory mode, where a failure outside the
    // review proper gives a local "not_verified" run.
    static QCoro::Task<Json> run(QString folder, Progress progress, QString projectId, QString subject, QString target,
                                 QString commit = {}, bool pinnedRelease = false);
    // Codex's decoded answer in its normalised form (no "checks"); throws IndependentReviewError.
    static Json validateResult(const Json &value);

    // How one child ended: its exit code (124 past its time-out), standard output decoded as UTF-8 and
    // whether that output was cut at its byte limit.
    struct Child {
        int exit = -1;
        QString out;
        bool truncated = false;
    };

    // The review's limits; tests shorten them and put them back with `limits() = {}`.
    struct Limits {
        std::chrono::milliseconds child{45000};
        std::chrono::milliseconds checks{480000};
        std::chrono::milliseconds check{180000};
        std::chrono::milliseconds model{360000};
        std::chrono::milliseconds settle{5000};
    };
    static Limits &limits();

    static constexpr qsizetype outputLimit = 160000;
    static constexpr qsizetype diffLimit = 600000;
    static constexpr qsizetype criteriaLimit = 150000;
    static constexpr qsizetype answerLimit = 100000;
    static constexpr int maxTasks = 200;
    static constexpr int keptFindings = 30;
    static constexpr int keptManual = 12;
    static constexpr int logLimit = 3000;
    static constexpr char emptyTree[] = "4b825dc642cb6eb9a060e54bf8d69288fbee4904";
    static constexpr char folderPrefix[] = "trelk-code-review-";

    // The review's steps, open to its tests.
    static QCoro::Task<Child> _process(QString executable, QStringList arguments, QString folder, QMap<QString, QString> environment,
                                       QByteArray input = {}, qsizetype limit = outputLimit,
                                       std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    // Git through the program's one git runner, sealed the same way.
    static QCoro::Task<Child> _git(QString git, QStringList arguments, QString folder, QMap<QString, QString> environment,
                                   qsizetype limit = outputLimit);
    static QMap<QString, QString> _env(const QString &path, const QString &temporary);
    static QCoro::Task<QString> _ref(QString git, QString folder, QMap<QString, QString> environment, QStringList arguments);
    static QString _limit(const QString &text, int n);
    static bool _task(const QString &id);
    static bool _sha(const QString &commit);
    // Runs scripts/verify.sh of the commit once per task; the records go into `checks` as they come.
    static QCoro::Task<void> _checks(QString git, QString folder, QString temporary, QMap<QString, QString> environment, QString commit,
                                     QStringList tasks, std::shared_ptr<Json> checks, Progress progress);
    // The record of one check from the sandbox's outcome.
    static Json _checkRecord(const QString &task, const Child &outcome);
    static QCoro::Task<Json> _model(QString temporary, QMap<QString, QString> environment, QString commit, Json criteria, QString diff,
                                    Json checks);
    static Json _schema();
    static QString _prompt(const QString &commit, const QString &criteria, const QString &checks, const QString &diff);
};
