#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class AgentOutputLines;
class QProcess;

// A short setup command's end: its exit code and everything it wrote, both streams in arrival order.
// Two codes are our own: 124 when it ran past its limit and was killed, 127 when it did not start.
struct SetupRun {
    int exitCode = 0;
    QString output;
};

// A long-lived interactive child of the agent setup (a sign-in command): its output arrives piece by
// piece, a code or a key can be written to it, and the setup object that started it kills it when the
// sign-in ends. Both streams are UTF-8 with malformed bytes allowed.
class SetupProcess : public QObject {
    Q_OBJECT
public:
    static constexpr int timedOut = 124;
    static constexpr int notStarted = 127;

    // Runs the command (program first) to its end by the agent launch rules with the merged PATH and
    // its input closed; past `limit` it is killed with its tree.
    static QCoro::Task<SetupRun> run(QStringList command, std::chrono::milliseconds limit = std::chrono::minutes(10));
    // Starts the command with its input open; nothing when the system refuses, with its reason in `startError`.
    static QCoro::Task<std::shared_ptr<SetupProcess>> start(QStringList command, QString *startError);

    ~SetupProcess() override;

    // Failures, a closed pipe included, are ignored.
    void write(const QString &text);
    void closeInput();
    void kill();
    bool ended() const { return _ended; }
    // The exit code once the process has ended (-1 after a crash or a kill).
    QCoro::Task<int> exitCode();

Q_SIGNALS:
    void output(const QString &piece);
    void finished(int exitCode);

private:
    explicit SetupProcess(std::unique_ptr<QProcess> process);

    std::unique_ptr<QProcess> _process;
    AgentOutputLines *_reader = nullptr;
    qint64 _pid = 0;
    bool _ended = false;
    int _exitCode = -1;
};
