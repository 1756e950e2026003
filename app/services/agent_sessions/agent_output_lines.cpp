#include "services/agent_sessions/agent_output_lines.h"

#include <QFutureWatcher>
#include <QProcess>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

AgentOutputLines::AgentOutputLines(QProcess *process, LineHandler onOut, LineHandler onErr, QObject *parent)
    : QObject(parent), _process(process), _onOut(std::move(onOut)), _onErr(std::move(onErr))
{
    connect(process, &QProcess::readyReadStandardOutput, this, [this] { read(_out, _process->readAllStandardOutput(), false); });
    connect(process, &QProcess::readyReadStandardError, this, [this] { read(_err, _process->readAllStandardError(), false); });
}

AgentOutputLines::~AgentOutputLines()
{
    // A line still being decoded is let go; its worker ends by itself. What waited for the last lines
    // still runs while the process is there.
    for (const Queued &queued : _queue)
        if (queued.decoding)
            queued.decoding->disconnect(this);
    if (_then && _process)
        QTimer::singleShot(0, _process.data(), std::move(_then));
}

void AgentOutputLines::finish(std::function<void()> then)
{
    const QPointer<AgentOutputLines> self(this);
    const QByteArray out = _process ? _process->readAllStandardOutput() : QByteArray();
    const QByteArray err = _process ? _process->readAllStandardError() : QByteArray();
    read(_out, out, true);
    if (!self)
        return;
    read(_err, err, true);
    if (!self)
        return;
    _finished = true;
    _then = std::move(then);
    deliver();
}

void AgentOutputLines::read(Channel &channel, const QByteArray &bytes, bool last)
{
    channel.pending += bytes;
    qsizetype start = 0;
    for (qsizetype at = channel.pending.indexOf('\n', channel.searched); at >= 0; at = channel.pending.indexOf('\n', start)) {
        qsizetype end = at;
        if (end > start && channel.pending.at(end - 1) == '\r')
            --end;
        if (!std::exchange(channel.dropping, false))
            take(channel, channel.pending.constData() + start, end - start);
        start = at + 1;
    }
    channel.pending.remove(0, start);
    channel.searched = channel.pending.size();
    if (!channel.dropping && channel.pending.size() > lineLimit) {
        channel.dropping = true;
        _queue.push_back(Queued{true, AgentLine(droppedNotice, std::nullopt), nullptr});
    }
    if (channel.dropping) {
        // The rest of this line goes unseen; its bytes are not kept.
        channel.pending.clear();
        channel.searched = 0;
    }
    if (last && !channel.pending.isEmpty()) {
        if (channel.pending.endsWith('\r'))
            channel.pending.chop(1);
        if (!channel.dropping)
            take(channel, channel.pending.constData(), channel.pending.size());
        channel.pending.clear();
        channel.searched = 0;
    }
    if (last)
        channel.dropping = false;
    deliver();
}

void AgentOutputLines::take(Channel &channel, const char *data, qsizetype size)
{
    if (size > lineLimit) {
        _queue.push_back(Queued{true, AgentLine(droppedNotice, std::nullopt), nullptr});
        return;
    }
    if (size < workerBytes) {
        _queue.push_back(Queued{channel.err, AgentLine(QString::fromUtf8(data, size)), nullptr});
        return;
    }
    auto *decoding = new QFutureWatcher<AgentLine>(this);
    connect(decoding, &QFutureWatcherBase::finished, this, &AgentOutputLines::deliver);
    decoding->setFuture(QtConcurrent::run([bytes = QByteArray(data, size)] {
        QString text = QString::fromUtf8(bytes);
        std::optional<Json> value = AgentLine::decode(text);
        return AgentLine(std::move(text), std::move(value));
    }));
    _queue.push_back(Queued{channel.err, std::nullopt, decoding});
}

void AgentOutputLines::deliver()
{
    // A handler may read more output (and so come back here) or end this reader.
    if (_delivering)
        return;
    const QPointer<AgentOutputLines> self(this);
    _delivering = true;
    while (!_queue.empty()) {
        Queued &front = _queue.front();
        if (front.decoding) {
            if (!front.decoding->isFinished()) {
                _delivering = false;
                return;
            }
            // Moved out, not copied: the line and its decoded value may be megabytes.
            front.line.emplace(front.decoding->future().takeResult());
            front.decoding->deleteLater();
            front.decoding = nullptr;
        }
        const AgentLine line = std::move(*front.line);
        const LineHandler handler = front.err ? _onErr : _onOut;
        _queue.pop_front();
        handler(line);
        if (!self)
            return;
    }
    _delivering = false;
    if (_finished && _then)
        std::exchange(_then, nullptr)();
}
