#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QByteArray>

#include <functional>

class QProcess;

// The subscriptions to a process's standard output and standard error: both decoded as UTF-8 with
// malformed bytes replaced (a character split between two reads is kept whole) and handed on line by
// line, without the line break. Read errors are ignored. Deleting it drops both subscriptions.
class AgentOutputLines : public QObject {
    Q_OBJECT
public:
    using LineHandler = std::function<void(const QString &)>;

    AgentOutputLines(QProcess *process, LineHandler onOut, LineHandler onErr, QObject *parent = nullptr);

    // Reads what the process left and hands on the last lines that had no line break.
    void finish();

private:
    struct Channel {
        QByteArray pending; // bytes after the last line break; a line break byte never sits inside a character
        qsizetype searched = 0; // how much of `pending` holds no line break
    };

    void read(Channel &channel, const QByteArray &bytes, const LineHandler &handler, bool last);

    QPointer<QProcess> _process;
    LineHandler _onOut;
    LineHandler _onErr;
    Channel _out;
    Channel _err;
};
