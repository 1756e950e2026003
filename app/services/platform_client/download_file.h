#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

// A download's bytes as they arrive: a worker puts them on disk in order under the file layer's
// temporary name beside the target, and one rename puts them in place once all have come. The UI
// thread never writes, nobody sees half a file, and a link planted at the target is replaced, never
// written through.
class DownloadFile {
public:
    explicit DownloadFile(QString target);
    // Bytes of a download that was not committed are removed.
    ~DownloadFile();
    DownloadFile(const DownloadFile &) = delete;
    DownloadFile &operator=(const DownloadFile &) = delete;

    // Queues the bytes; false once a write failed, so the caller stops the transfer.
    bool queue(QByteArray bytes);
    bool failed() const;
    // Waits for the queued bytes and puts the file in place (an empty one when none came). Throws FileError.
    QCoro::Task<void> commit();
    // Waits for the queued bytes and removes them: a failed download leaves nothing once its task ends.
    QCoro::Task<void> discard();

    struct State;

private:
    std::shared_ptr<State> _state;
};
