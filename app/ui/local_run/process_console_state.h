#pragma once

#include "core/notifier.h"

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class AgentOutputLines;
class QProcess;

// Starts the process that a console shows (LocalRun::start and the like) and hands it over running.
using ProcessStarter = std::function<QCoro::Task<std::unique_ptr<QProcess>>()>;

// What the process console shows: the output as it grows, whether the process runs and how it ended. It owns
// the process: when the state goes (the console closed) a process still running is stopped with its tree.
class ProcessConsoleState : public Notifier {
    Q_OBJECT
public:
    static constexpr qsizetype outputCap = 200000;
    static constexpr qsizetype outputKept = 100000;

    explicit ProcessConsoleState(ProcessStarter starter, QObject *parent = nullptr);
    ~ProcessConsoleState() override;

    // The output as a terminal shows it: a carriage return takes the cursor back to the start of its line,
    // so what follows writes over that line (a progress bar stays one line).
    const QString &output() const { return _output; }
    // Where the last line starts: the output before it never changes but by a cut.
    qsizetype lineStart() const { return _lineStart; }
    // Grows by one each time text was written over the last line rather than after it.
    int rewrites() const { return _rewrites; }
    // Grows by one each time the output was cut back and must be shown anew.
    int cuts() const { return _cuts; }
    // None while the process runs; -1 after a failure.
    std::optional<int> exitCode() const { return _exitCode; }
    bool running() const { return !_exitCode.has_value(); }

    // Ends the started process and everything it started.
    void stop();
    // Stops listening and ends a process that still runs; the state shows nothing more.
    void abandon();

private:
    QCoro::Task<void> _run(ProcessStarter starter);
    void _append(const QString &text);
    void _write(QStringView run);
    void _finished();

    QString _output;
    int _cuts = 0;
    qsizetype _lineStart = 0;
    int _rewrites = 0;
    qsizetype _column = 0; // the cursor within the last line
    bool _returned = false; // a carriage return came last; a line feed next makes it one line break
    std::optional<int> _exitCode;
    std::unique_ptr<QProcess> _process;
    qint64 _pid = 0;
    QPointer<AgentOutputLines> _reader;
    bool _abandoned = false;
    bool _stopRequested = false;
};
