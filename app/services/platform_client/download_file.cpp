/*
 * Writes a download to a temporary file as its bytes arrive and puts it in place of the target at
 * the end. queue() adds to a shared buffer and starts one detached writer if none is running;
 * commit() and discard() wait for that writer before they touch the file. The state is held by
 * shared pointer, so the writer can outlive the DownloadFile. Its flags have no lock and must be
 * used from one thread; only file operations go to the worker.
 */
#include "services/platform_client/download_file.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/worker.h"

#include <QFileInfo>

#include <coroutine>
#include <utility>

struct DownloadFile::State {
    QString target;
    QString temporary;
    QByteArray pending;
    bool flushing = false;
    bool failed = false;
    bool started = false;   // a temporary file may exist
    bool abandoned = false; // the download went away uncommitted
    // Holds a single handle, so only one commit or discard may be waiting at a time.
    std::coroutine_handle<> waiter;
};

namespace {

using DownloadState = std::shared_ptr<DownloadFile::State>;

QCoro::Task<void> removeDownloadLeftover(QString temporary)
{
    auto removing = onWorker([temporary] { (void)files::remove(temporary); });
    co_await std::move(removing);
}

// One writer per download: the queued bytes go to the end of the temporary file, in arrival order.
QCoro::Task<void> flushDownload(DownloadState state)
{
    while (!state->pending.isEmpty() && !state->failed && !state->abandoned) {
        // Takes the whole buffer at once. If two chunks arrive during this append, the next round
        // writes them together.
        const QByteArray bytes = std::exchange(state->pending, QByteArray());
        const QString temporary = state->temporary;
        // Set before the append, as even a failed one may leave a file to remove.
        state->started = true;
        try {
            auto appending = onWorker([temporary, bytes] { return files::append(temporary, bytes); });
            const bool appended = co_await std::move(appending);
            if (!appended)
                state->failed = true;
        } catch (...) {
            logSwallowed("download write");
            state->failed = true;
        }
    }
    // Nothing suspends between the last loop test and this line, so no queued bytes are missed. It
    // must come before the resume, as the waiting coroutine expects the writer to be done.
    state->flushing = false;
    // The destructor leaves removal to a running writer, since deleting during an append could
    // bring the file back.
    if (state->abandoned) {
        auto removing = removeDownloadLeftover(state->temporary);
        co_await std::move(removing);
        co_return;
    }
    if (std::coroutine_handle<> waiter = std::exchange(state->waiter, nullptr))
        waiter.resume();
}

struct FlushEnd {
    DownloadState state;
    bool await_ready() const noexcept { return !state->flushing; }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { state->waiter = waiter; }
    void await_resume() const noexcept {}
};

} // namespace

DownloadFile::DownloadFile(QString target) : _state(std::make_shared<State>())
{
    _state->temporary = files::temporaryNameFor(target);
    _state->target = std::move(target);
}

DownloadFile::~DownloadFile()
{
    _state->waiter = nullptr;
    if (_state->abandoned)
        return;
    _state->abandoned = true;
    _state->pending.clear();
    if (_state->started && !_state->flushing)
        runDetached(removeDownloadLeftover(_state->temporary), "download leftover");
}

// True means accepted, not written: a failed write shows up in a later call, in failed() or in
// commit().
bool DownloadFile::queue(QByteArray bytes)
{
    if (_state->failed || _state->abandoned)
        return false;
    _state->pending += bytes;
    if (!_state->flushing && !_state->pending.isEmpty()) {
        // Set before the start because the coroutine runs at once and clears the flag itself.
        _state->flushing = true;
        runDetached(flushDownload(_state), "download write");
    }
    return true;
}

bool DownloadFile::failed() const { return _state->failed; }

QCoro::Task<void> DownloadFile::commit()
{
    const DownloadState state = _state;
    // A named awaiter: g++ 12 destroys a temporary of a co_await expression twice.
    FlushEnd flushed{state};
    co_await flushed;
    // Here abandoned is still false after a failed write, so discard() or the destructor can
    // remove the leftover.
    if (state->failed || state->abandoned)
        throw FileError::notWritten(state->target);
    // Past this point the temporary file is the rename's to place or remove.
    state->abandoned = true;
    const bool started = state->started;
    const QString temporary = state->temporary;
    const QString target = state->target;
    auto placing = onWorker([started, temporary, target] {
        // No bytes ever came, so there is no temporary file to rename and the target becomes an
        // empty file.
        if (!started) {
            files::replaceOrThrow(target, QByteArray());
            return;
        }
        // The folder may have become a link meanwhile: the bytes never land through it.
        if (files::isLink(QFileInfo(target).absolutePath()) || !files::rename(temporary, target)) {
            (void)files::remove(temporary);
            throw FileError::notWritten(target);
        }
    });
    co_await std::move(placing);
}

QCoro::Task<void> DownloadFile::discard()
{
    const DownloadState state = _state;
    FlushEnd flushed{state};
    co_await flushed;
    // After a commit or an earlier discard there is nothing left to remove.
    if (state->abandoned)
        co_return;
    state->abandoned = true;
    state->pending.clear();
    if (!state->started)
        co_return;
    auto removing = removeDownloadLeftover(state->temporary);
    co_await std::move(removing);
}
