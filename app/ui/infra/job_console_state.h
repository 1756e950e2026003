#pragma once

#include "core/json.h"

#include <QObject>
#include <QString>

#include <memory>

class StreamStop;

// A run's output as the job console shows it: the text received so far, never cut, and the part the view
// has not laid out yet, which it takes a batch per frame. A stream event after `dispose` is dropped.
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
    const QString &out() const { return _out; }
    bool ended() const { return _ended; }
    bool hasPending() const { return _shown < _out.size(); }
    // Up to `most` characters not laid out yet, as received.
    QString takePending(qsizetype most);

Q_SIGNALS:
    // New text or the end arrived.
    void changed();

private:
    void _append(const QString &text);
    void _end(const QString &error);

    QString _projectId;
    Json _run;
    QString _out;
    qsizetype _shown = 0;
    bool _ended = false;
    // Ends the subscription's request, shared with the reader that holds the stream.
    std::shared_ptr<StreamStop> _stop;
};
