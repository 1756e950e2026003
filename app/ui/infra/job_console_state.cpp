/*
 * Receives a run's log stream, keeps its recent end in memory and writes all of it to a temporary
 * file. readLog pulls the pieces and passes them to _append, which feeds both _kept and the
 * Writer; _end adds the error text, if there is one, and marks the end. The Writer appends on a
 * worker, one piece at a time, and reports through written, which whole awaits before it reads the
 * file back. Coroutines share ownership of the Writer, so it can outlive the state and still
 * remove the file.
 */
#include "ui/infra/job_console_state.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/worker.h"
#include "services/platform_client/http_client.h"
#include "services/platform_client/trelk_api.h"
#include "ui/common/bounded_text_view.h"

#include <QDir>
#include <QPointer>
#include <QUuid>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <utility>

namespace {

constexpr qsizetype keptChars = BoundedTextView::pieceChars;

// Holds the stream; leaving it drops the request.
QCoro::Task<void> readLog(QPointer<JobConsoleState> console, std::shared_ptr<StreamStop> stop, QString projectId, QString runId,
                          std::function<void(QPointer<JobConsoleState>, const QString &)> append,
                          std::function<void(QPointer<JobConsoleState>, const QString &)> end)
{
    QString failure;
    try {
        QCoro::AsyncGenerator<QString> log = TrelkApi::jobLogs(projectId, runId, stop);
        auto it = co_await log.begin();
        while (it != log.end()) {
            // Tested after each wait, because the stream may have been stopped or the state
            // deleted meanwhile. The callbacks dereference the pointer without a test of their
            // own.
            if (stop->stopped() || !console)
                co_return;
            append(console, *it);
            co_await ++it;
        }
    } catch (...) {
        failure = failureText();
    }
    // A stopped stream reports no end, so a cancelled request does not show up as an error in the
    // output.
    if (!stop->stopped() && console)
        end(console, failure);
}

} // namespace

// Writes what came, in order, one append at a time on a worker; removes the file once closed and idle.
struct JobConsoleState::Writer {
    QString path;
    QByteArray pending;
    bool busy = false;
    bool closed = false;
    bool failed = false;
    // Told each time the writer has caught up with what came.
    std::function<void()> idle;

    static QCoro::Task<void> drain(std::shared_ptr<Writer> writer)
    {
        // Set before the first wait: a write that comes during it then only adds to pending and
        // starts no second drain, which could put pieces in the wrong order.
        writer->busy = true;
        while (!writer->pending.isEmpty() && !writer->closed) {
            // Takes everything gathered so far and leaves pending empty for what comes during the
            // append. The worker gets its own copies and never touches the writer.
            const QByteArray piece = std::exchange(writer->pending, {});
            const QString path = writer->path;
            auto appending = onWorker([path, piece] { return files::append(path, piece); });
            const bool written = co_await std::move(appending);
            // One failed append marks the file as incomplete for good, and whole then answers with
            // the tail.
            writer->failed = writer->failed || !written;
        }
        writer->busy = false;
        // Reached after the append in progress is over, so the file is not removed under it. Text
        // still pending at the close is dropped.
        if (writer->closed) {
            const QString path = writer->path;
            auto removing = onWorker([path] { return files::remove(path); });
            co_await std::move(removing);
        } else if (writer->idle) {
            writer->idle();
        }
    }

    void write(const std::shared_ptr<Writer> &self, const QString &text)
    {
        pending += text.toUtf8();
        if (!busy)
            runDetached(drain(self), "job console file");
    }

    void close(const std::shared_ptr<Writer> &self)
    {
        closed = true;
        // A drain under way sees closed by itself and removes the file; otherwise one is started
        // just for the removal, and its loop is skipped.
        if (!busy) {
            busy = true;
            runDetached(drain(self), "job console file");
        }
    }
};

JobConsoleState::JobConsoleState(QString projectId, Json run, QObject *parent)
    : QObject(parent), _projectId(std::move(projectId)), _run(std::move(run)), _writer(std::make_shared<Writer>())
{
    // A guarded pointer, since the writer may finish after the state is gone.
    _writer->idle = [self = QPointer<JobConsoleState>(this)] {
        if (self)
            Q_EMIT self->written();
    };
    // The random part keeps two consoles apart, even for the same run.
    _writer->path = QDir::temp().filePath(QStringLiteral("trelk-job-") + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".log"));
}

JobConsoleState::~JobConsoleState()
{
    dispose();
    _writer->idle = nullptr;
    _writer->close(_writer);
}

void JobConsoleState::start()
{
    // _stop is never reset, so a state streams once: a second start does nothing, even after
    // dispose.
    if (_stop)
        return;
    _stop = std::make_shared<StreamStop>();
    // _append and _end are private; lambdas made inside a member may call them, while the free
    // function readLog could not.
    const auto append = [](QPointer<JobConsoleState> console, const QString &text) { console->_append(text); };
    const auto end = [](QPointer<JobConsoleState> console, const QString &error) { console->_end(error); };
    runDetached(readLog(this, _stop, _projectId, json::scalarText(_run, "id"), append, end), "job console stream");
}

void JobConsoleState::dispose()
{
    if (_stop)
        _stop->stop();
}

QString JobConsoleState::wholePath() const { return _writer->path; }

QString JobConsoleState::tail() const
{
    // Stepping over a low surrogate keeps the tail from beginning with half a character.
    qsizetype from = std::max<qsizetype>(0, _kept.size() - keptChars);
    if (from > 0 && _kept.at(from).isLowSurrogate())
        ++from;
    // The view lays out at most so many lines at once: the tail starts after a line break, so that
    // what it shows ends where the output does.
    int lines = 0;
    // Counts line breaks from the end. If pieceLines were 4, it would stop at the third break from
    // the end and return the text after it: two breaks, hence three lines, the last one empty when
    // the output ends with a break.
    for (qsizetype at = _kept.size() - 1; at >= from; --at)
        if (_kept.at(at) == QLatin1Char('\n') && ++lines == BoundedTextView::pieceLines - 1)
            return _kept.mid(at + 1);
    return _kept.mid(from);
}

QCoro::Task<QString> JobConsoleState::whole()
{
    const QPointer<JobConsoleState> self(this);
    const std::shared_ptr<Writer> writer = _writer;
    // Taken before the first wait, while the state surely exists. Later steps use the local writer
    // and this text, not the members.
    const QString fallback = tail();
    // What came before the copy is on disk first.
    while (self && (writer->busy || !writer->pending.isEmpty()) && !writer->closed) {
        // Waits at most 30 seconds a round; on a timeout the file is read as it stands. The loop
        // tests again after the signal, because more text may have come by then.
        auto waiting = qCoro(this, &JobConsoleState::written, std::chrono::seconds(30));
        const auto caughtUp = co_await std::move(waiting);
        if (!caughtUp)
            break;
    }
    if (!self || writer->failed)
        co_return fallback;
    const QString path = writer->path;
    try {
        auto reading = onWorker([path] { return files::readText(path, files::Cap::document); });
        QString text = co_await std::move(reading);
        co_return text;
    } catch (...) {
        co_return fallback;
    }
}

void JobConsoleState::_append(const QString &text)
{
    if (text.isEmpty())
        return;
    _received += text.size();
    _kept += text;
    // Trimming only past twice the size spreads the cost of moving the text. With keptChars at
    // 1000, a length of 2001 is cut to 1000, and about another 1000 characters pass before the
    // next cut.
    if (_kept.size() > 2 * keptChars)
        _kept.remove(0, _kept.size() - keptChars);
    _writer->write(_writer, text);
    ++_version;
    Q_EMIT changed();
}

void JobConsoleState::_end(const QString &error)
{
    // The error goes in as ordinary output, so it reaches the file and the copy, and it makes
    // empty false, so the console shows it even if nothing else came.
    if (!error.isEmpty())
        _append(QLatin1Char('\n') + error + QLatin1Char('\n'));
    _ended = true;
    ++_version;
    Q_EMIT changed();
}
