/*
 * Turns a process's two output channels into lines, or into raw text pieces, and passes them to
 * the handlers. In line mode bytes gather per channel until a line feed, and each line enters one
 * queue shared by both channels. Long lines are decoded on a worker while their queue entry holds
 * their place, so the order stays as read. finish() takes the remaining output and runs its
 * callback once the queue is empty.
 */
#include "services/agent_sessions/agent_output_lines.h"

#include "core/detached.h"
#include "core/worker.h"

#include <QProcess>
#include <QTimer>

AgentOutputLines::AgentOutputLines(QProcess *process, LineHandler onOut, LineHandler onErr, QObject *parent)
    : QObject(parent), _process(process), _onOut(std::move(onOut)), _onErr(std::move(onErr))
{
    connect(process, &QProcess::readyReadStandardOutput, this, [this] { read(_out, _process->readAllStandardOutput(), false); });
    connect(process, &QProcess::readyReadStandardError, this, [this] { read(_err, _process->readAllStandardError(), false); });
}

AgentOutputLines::AgentOutputLines(QProcess *process, Pieces, PieceHandler onOut, PieceHandler onErr, QObject *parent)
    : QObject(parent), _process(process), _onOutPiece(std::move(onOut)), _onErrPiece(std::move(onErr)), _pieces(true)
{
    connect(process, &QProcess::readyReadStandardOutput, this, [this] { readPiece(false, _process->readAllStandardOutput()); });
    connect(process, &QProcess::readyReadStandardError, this, [this] { readPiece(true, _process->readAllStandardError()); });
}

// The callback is posted to the process instead of called here, so it does not run inside this
// destructor, and it is dropped if the process goes first.
AgentOutputLines::~AgentOutputLines()
{
    // A line still being decoded is let go; its worker ends by itself and finds this reader gone.
    // What waited for the last lines still runs while the process is there.
    if (_then && _process)
        QTimer::singleShot(0, _process.data(), std::move(_then));
}

void AgentOutputLines::finish(std::function<void()> then)
{
    const QPointer<AgentOutputLines> self(this);
    // Both channels are emptied before any handler runs, because a handler may end this reader.
    const QByteArray out = _process ? _process->readAllStandardOutput() : QByteArray();
    const QByteArray err = _process ? _process->readAllStandardError() : QByteArray();
    if (_pieces) {
        readPiece(false, out);
        if (!self)
            return;
        readPiece(true, err);
        // Pieces are handed on at once and nothing waits in the queue, so the callback can run
        // directly.
        if (self && then)
            then();
        return;
    }
    read(_out, out, true);
    if (!self)
        return;
    read(_err, err, true);
    if (!self)
        return;
    // Set only after both channels are read. If a long line is still being decoded, the deliver()
    // below returns early and the one after decoding runs the callback.
    _finished = true;
    _then = std::move(then);
    deliver();
}

// Reading "ab\ncd" ends the line "ab" and keeps "cd"; a following "e\n" completes "cde".
void AgentOutputLines::read(Channel &channel, const QByteArray &bytes, bool last)
{
    qsizetype start = 0;
    for (qsizetype at = bytes.indexOf('\n'); at >= 0; at = bytes.indexOf('\n', start)) {
        endLine(channel, bytes.mid(start, at - start));
        start = at + 1;
    }
    if (start < bytes.size() && !channel.dropping) {
        channel.pieces.append(start == 0 ? bytes : bytes.mid(start));
        channel.size += bytes.size() - start;
    }
    if (!channel.dropping && channel.size > lineLimit) {
        // The rest of this line goes unseen; its bytes are not kept.
        channel.dropping = true;
        channel.pieces.clear();
        channel.size = 0;
        _queue.push_back(Queued{true, AgentLine(droppedNotice, std::nullopt), nullptr});
    }
    // The last line may lack a line feed. Output that ends with one leaves size 0, so no extra
    // empty line appears.
    if (last && channel.size > 0)
        endLine(channel, {});
    if (last)
        channel.dropping = false;
    deliver();
}

void AgentOutputLines::readPiece(bool err, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    // Each channel keeps its own decoder between reads. Bytes that yield no text yet do not reach
    // the handler.
    const QString text = (err ? _errText : _outText).decode(bytes);
    if (!text.isEmpty())
        (err ? _onErrPiece : _onOutPiece)(text);
}

void AgentOutputLines::endLine(Channel &channel, QByteArray tail)
{
    QByteArrayList pieces = std::exchange(channel.pieces, {});
    const qsizetype size = std::exchange(channel.size, 0) + tail.size();
    // The line feed that ends a dropped line only clears the flag; its notice was queued when the
    // limit was passed.
    if (std::exchange(channel.dropping, false))
        return;
    // A lone line feed has no pieces, so an empty one is added to stand for the empty line.
    if (!tail.isEmpty() || pieces.isEmpty())
        pieces.append(std::move(tail));
    take(channel.err, std::move(pieces), size);
}

namespace {

// A line's pieces as one, without the carriage return of a CRLF line end.
QByteArray joinedLine(const QByteArrayList &pieces)
{
    QByteArray line = pieces.size() == 1 ? pieces.first() : pieces.join();
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

// Decodes a big line on a worker into `slot`, then lets the reader hand on what is ready in order.
QCoro::Task<void> decodeOutputLine(QPointer<AgentOutputLines> reader, std::shared_ptr<std::optional<AgentLine>> slot,
                                   QByteArrayList pieces, std::function<void(AgentOutputLines *)> deliver)
{
    QByteArrayList parts = std::move(pieces);
    auto working = onWorker([parts = std::move(parts)] {
        QString text = QString::fromUtf8(joinedLine(parts));
        std::optional<Json> value = AgentLine::decode(text);
        return AgentLine(std::move(text), std::move(value));
    });
    AgentLine line = co_await std::move(working);
    // The slot is shared with the queue entry, so filling it is valid even if the reader has gone
    // meanwhile.
    slot->emplace(std::move(line));
    if (reader)
        deliver(reader.data());
}

} // namespace

void AgentOutputLines::take(bool err, QByteArrayList pieces, qsizetype size)
{
    // Reached when the bytes that carry a line past the limit also hold its end, so read() never
    // saw it as unfinished. The notice goes to the error handler whichever channel the line came
    // from.
    if (size > lineLimit) {
        _queue.push_back(Queued{true, AgentLine(droppedNotice, std::nullopt), nullptr});
        return;
    }
    if (size < workerBytes) {
        _queue.push_back(Queued{err, AgentLine(QString::fromUtf8(joinedLine(pieces))), nullptr});
        return;
    }
    auto slot = std::make_shared<std::optional<AgentLine>>();
    _queue.push_back(Queued{err, std::nullopt, slot});
    runDetached(decodeOutputLine(QPointer<AgentOutputLines>(this), slot, std::move(pieces),
                                 [](AgentOutputLines *reader) { reader->deliver(); }),
                "decoding a long output line");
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
        if (front.decoded) {
            if (!front.decoded->has_value()) {
                // An undecoded front holds back the lines behind it, even finished ones. The flag
                // is released so that the worker's completion can resume delivery.
                _delivering = false;
                return;
            }
            // Moved out, not copied: the line and its decoded value may be megabytes.
            front.line.emplace(std::move(**front.decoded));
            front.decoded.reset();
        }
        const AgentLine line = std::move(*front.line);
        const LineHandler handler = front.err ? _onErr : _onOut;
        // The line and handler are held locally and the entry removed before the call, since the
        // handler may add to the queue or destroy the reader.
        _queue.pop_front();
        handler(line);
        if (!self)
            return;
    }
    _delivering = false;
    // Emptying `_then` first makes the callback run once. It comes last because it may delete this
    // reader.
    if (_finished && _then)
        std::exchange(_then, nullptr)();
}
