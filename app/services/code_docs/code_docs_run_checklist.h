#pragma once

#include "services/agent_sessions/agent_step.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <utility>

class CodeDocsRun;
class QTimer;

struct CodeDocsLogLine {
    QDateTime time; // local time
    QString text;
    // "HH:mm:ss", 24-hour clock.
    QString stamp() const;
};

// A run's progress, its checklist of points and its log. While the agent works it looks into the
// copy's "trelk-out" for the points already written.
class CodeDocsRunChecklist {
public:
    explicit CodeDocsRunChecklist(CodeDocsRun &run);

    static constexpr int maxLogLines = 3000;

    QString label(const QString &key) const;
    void markDone(const QString &key);
    void onStep(const AgentStep &step);
    void note(const QString &text);

    double progress() const { return _progress; }
    const QList<CodeDocsLogLine> &log() const { return _log; }
    int expected() const { return _expected; }
    const QSet<QString> &reads() const { return _reads; }
    int commands() const { return _commands; }
    const QStringList &points() const { return _points; }
    const QSet<QString> &done() const { return _done; }

private:
    friend class CodeDocsRun;
    friend class CodeDocsRunSaving;

    // A new analysis: no progress, no reads, no log, no points.
    void restart();
    void recount();
    void setPoints(const QList<std::pair<QString, QString>> &points);
    void addPoint(const QString &key, const QString &label);
    // The look at the agent's output every `CodeDocsRun::limits().outputCheck`, and its end.
    void watch();
    void unwatch();
    void checkOutputs();
    QCoro::Task<void> checkOutputsNow();

    CodeDocsRun &_run;
    double _progress = 0;
    QList<CodeDocsLogLine> _log;
    int _expected = 0;
    QSet<QString> _reads;
    int _commands = 0;
    QStringList _points;
    QSet<QString> _done;
    QMap<QString, QString> _labels;
    QPointer<QTimer> _ticker;
};
