#include "services/agent_sessions/agent_output_lines.h"

#include <QProcess>

AgentOutputLines::AgentOutputLines(QProcess *process, LineHandler onOut, LineHandler onErr, QObject *parent)
    : QObject(parent), _process(process), _onOut(std::move(onOut)), _onErr(std::move(onErr))
{
    connect(process, &QProcess::readyReadStandardOutput, this,
            [this] { read(_out, _process->readAllStandardOutput(), _onOut, false); });
    connect(process, &QProcess::readyReadStandardError, this,
            [this] { read(_err, _process->readAllStandardError(), _onErr, false); });
}

void AgentOutputLines::finish()
{
    const QPointer<AgentOutputLines> self(this);
    const QByteArray out = _process ? _process->readAllStandardOutput() : QByteArray();
    const QByteArray err = _process ? _process->readAllStandardError() : QByteArray();
    read(_out, out, _onOut, true);
    if (self)
        read(_err, err, _onErr, true);
}

void AgentOutputLines::read(Channel &channel, const QByteArray &bytes, const LineHandler &handler, bool last)
{
    channel.pending += bytes;
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype at = channel.pending.indexOf('\n', channel.searched); at >= 0; at = channel.pending.indexOf('\n', start)) {
        qsizetype end = at;
        if (end > start && channel.pending.at(end - 1) == '\r')
            --end;
        lines.append(QString::fromUtf8(channel.pending.constData() + start, end - start));
        start = at + 1;
    }
    channel.pending.remove(0, start);
    channel.searched = channel.pending.size();
    if (last && !channel.pending.isEmpty()) {
        if (channel.pending.endsWith('\r'))
            channel.pending.chop(1);
        lines.append(QString::fromUtf8(channel.pending));
        channel.pending.clear();
        channel.searched = 0;
    }
    // The handler may end the session and this reader with it.
    const LineHandler call = handler;
    const QPointer<AgentOutputLines> self(this);
    for (const QString &line : std::as_const(lines)) {
        call(line);
        if (!self)
            return;
    }
}
