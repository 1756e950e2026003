#pragma once

#include "core/json.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

class StreamStop;

// A run's output as the job console shows it. The whole output goes to a file on disk as it comes (the
// run's output is never cut); memory keeps only its tail, as much as the bounded text view shows at
// once. A stream event after `dispose` is dropped; the file goes with the state.
class JobConsoleState : public QObject {
    Q_OBJECT
public:
    JobConsoleState(QString projectId, Json run, QObject *parent = nullptr);
    ~JobConsoleState() override;

    // Starts the stream from the beginning of the run's output.
    void start();
    // Cancels the subscription; the run itself goes on.
    void dispose();

    const Json &run() const { return _run; }
    bool ended() const { return _ended; }
    // Nothing has come yet.
    bool empty() const { return _received == 0; }
    // Characters received in all.
    qint64 received() const { return _received; }
    // The end of the output the view shows: at most a piece of the bounded text view, cut at a line
    // break where there is one.
    QString tail() const;
    // The tail is not all of the output.
    bool cut() const { return _received > tail().size(); }
    // Grows with every change of the output.
    quint64 version() const { return _version; }
    // Where the whole output is written.
    QString wholePath() const;
    // The whole output received so far, read back from disk once what came is written.
    QCoro::Task<QString> whole();

Q_SIGNALS:
    // New text or the end arrived.
    void changed();
    // The file has caught up with what came.
    void written();

private:
    struct Writer;
    void _append(const QString &text);
    void _end(const QString &error);

    QString _projectId;
    Json _run;
    // The last part received, trimmed back to `keptChars` once it holds twice as much.
    QString _kept;
    qint64 _received = 0;
    quint64 _version = 0;
    bool _ended = false;
    std::shared_ptr<Writer> _writer;
    // Ends the subscription's request, shared with the reader that holds the stream.
    std::shared_ptr<StreamStop> _stop;
};
