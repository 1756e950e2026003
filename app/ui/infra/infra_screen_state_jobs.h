#pragma once

#include "ui/infra/infra_screen_state_record.h"
#include "core/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include <qcoro/qcorotask.h>

class InfraScreenState;

// The jobs card: the declared jobs, written back whole, their runs, and starting, stopping and
// watching a run.
class InfraJobs {
public:
    // The job editor's fields as typed; `components` are the names it offers.
    struct JobDraft {
        QString name;
        QString component;
        QString command;
        QString timeout = QStringLiteral("45");
        QString description;
        QStringList components;
    };
    static constexpr int shownRuns = 8;

    explicit InfraJobs(InfraScreenState &state) : _state(state) {}

    const Json &record() const { return _record.value(); }
    // Another value for every reply kept: what a card key compares.
    quint64 generation() const { return _record.generation(); }
    QList<Json> jobList() const;
    QList<Json> shownRunList() const;
    bool jobsEnabled() const;
    bool canStartJob() const;
    static JobDraft jobDraftOf(const Json &job, const QStringList &components);
    static Json jobRecordOf(const JobDraft &draft);
    // "started_at" with its first "T" a space and nothing from the first ".".
    static QString runStartText(const QString &startedAt);
    // The label of a run's status; `tone` is "green", "red", "blue" or "grey".
    static QString runStatusLabel(const QString &status, QString *tone = nullptr);
    QCoro::Task<void> editJob(int index);
    QCoro::Task<void> removeJob(int index);
    QCoro::Task<void> startJob(QString name);
    QCoro::Task<void> stopJob(Json run);
    QCoro::Task<void> openConsole(Json run);

private:
    friend class InfraScreenState;

    // True when the platform took the list (a failed re-read after it still counts as saved).
    QCoro::Task<bool> _saveJobs(QList<Json> list, QString note);

    // An edit whose save failed: the job it was for (its index and record as read) and what was typed.
    struct Unsaved {
        int index;
        Json original;
        JobDraft draft;
    };

    InfraScreenState &_state;
    InfraRecord _record{Json::object()};
    std::optional<Unsaved> _unsaved;
};
