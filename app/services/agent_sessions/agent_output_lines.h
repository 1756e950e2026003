#pragma once

#include "services/agents/agent_line.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringDecoder>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QProcess;

// The subscriptions to a process's standard output and standard error: both decoded as UTF-8 with
// malformed bytes replaced (a character split between two reads is kept whole) and handed on line by
// line, without the line break, in the order they came. Read errors are ignored. A line longer than
// `lineLimit` bytes is never held: it is dropped, and the error handler gets the line `droppedNotice`
// in its place (the sessions show it as status). A big line is decoded, as text and as JSON, on a
// worker thread. Deleting it drops both subscriptions.
//
// In pieces mode (a console that shows what comes as it comes) each read is handed on at once instead,
// decoded the same way, line breaks and carriage returns included, without a line limit.
class AgentOutputLines : public QObject {
    Q_OBJECT
public:
    using LineHandler = std::function<void(const AgentLine &)>;

    static constexpr qsizetype lineLimit = 16 * 1024 * 1024;
    // From this size on a line is decoded off the UI thread.
    static constexpr qsizetype workerBytes = 256 * 1024;
    static inline const QString droppedNotice = QStringLiteral("Строка вывода длиннее 16 МБ пропущена");

    using PieceHandler = std::function<void(const QString &)>;
    struct Pieces {};

    AgentOutputLines(QProcess *process, LineHandler onOut, LineHandler onErr, QObject *parent = nullptr);
    AgentOutputLines(QProcess *process, Pieces, PieceHandler onOut, PieceHandler onErr, QObject *parent = nullptr);
    ~AgentOutputLines() override;

    // Reads what the process left and hands on the last lines that had no line break; then runs `then`,
    // once every line is handed on (later when a big line is still being decoded).
    void finish(std::function<void()> then = {});
    // The bytes of unfinished lines held now; never much past `lineLimit` per stream.
    qsizetype heldBytes() const { return _out.size + _err.size; }

private:
    struct Channel {
        // The line under way, its bytes in the pieces they came in: a long line is never copied into a
        // growing buffer (each growth of a megabytes-long one held the UI thread). A line break byte
        // never sits inside a character.
        QByteArrayList pieces;
        qsizetype size = 0;
        bool dropping = false; // the line under way is past the limit: its bytes go until its line break
        bool err = false;
    };
    // A line waiting to be handed on, in order: ready, or being decoded on a worker, which fills
    // `decoded` (shared: the worker may finish after this reader is gone).
    struct Queued {
        bool err = false;
        std::optional<AgentLine> line;
        std::shared_ptr<std::optional<AgentLine>> decoded;
    };

    void read(Channel &channel, const QByteArray &bytes, bool last);
    void readPiece(bool err, const QByteArray &bytes);
    // The line under way ends with `tail`.
    void endLine(Channel &channel, QByteArray tail);
    void take(bool err, QByteArrayList pieces, qsizetype size);
    void deliver();

    QPointer<QProcess> _process;
    LineHandler _onOut;
    LineHandler _onErr;
    Channel _out;
    Channel _err{.err = true};
    std::deque<Queued> _queue;
    PieceHandler _onOutPiece;
    PieceHandler _onErrPiece;
    QStringDecoder _outText{QStringDecoder::Utf8};
    QStringDecoder _errText{QStringDecoder::Utf8};
    bool _pieces = false;
    std::function<void()> _then;
    bool _finished = false;
    bool _delivering = false;
};
