#include "platform/folder_watch.h"

#include <QDir>
#include <QThread>

#include <functional>
#include <memory>
#include <vector>

#include <windows.h>

namespace {

// Runs a function on its own thread (QThread::create needs std::async, which not every Windows tool
// chain has).
class Reader : public QThread {
public:
    explicit Reader(std::function<void()> work) : _work(std::move(work)) {}

protected:
    void run() override { _work(); }

private:
    std::function<void()> _work;
};

} // namespace

// One handle on the root with the subtree flag: the system reports every change below it, however
// many folders there are. A reader thread waits for ReadDirectoryChangesW or the stop event and hands
// the paths to the object's thread; a zero-length answer means the system's buffer overflowed.
struct FolderWatch::Private {
    HANDLE folder = INVALID_HANDLE_VALUE;
    HANDLE stop = nullptr;
    std::unique_ptr<Reader> reader;
};

FolderWatch::FolderWatch(const QString &root, const QStringList &, QObject *parent) : QObject(parent), _d(std::make_shared<Private>())
{
    const QString base = QDir::toNativeSeparators(QDir::cleanPath(root));
    const std::wstring path = base.toStdWString();
    _d->folder = CreateFileW(path.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (_d->folder == INVALID_HANDLE_VALUE)
        return;
    _d->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE folder = _d->folder;
    HANDLE stop = _d->stop;
    // The object outlives the thread (the destructor joins it), and Qt drops queued calls to an
    // object that is gone.
    FolderWatch *watch = this;
    _d->reader = std::make_unique<Reader>([folder, stop, base, watch] {
        std::vector<DWORD> buffer(16 * 1024); // 64 KiB, DWORD-aligned as the call requires
        constexpr DWORD filter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_SIZE
                                 | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_ATTRIBUTES;
        OVERLAPPED overlapped{};
        overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        for (;;) {
            ResetEvent(overlapped.hEvent);
            if (!ReadDirectoryChangesW(folder, buffer.data(), DWORD(buffer.size() * sizeof(DWORD)), TRUE, filter, nullptr, &overlapped,
                                       nullptr))
                break;
            const HANDLE waits[2] = {overlapped.hEvent, stop};
            if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
                CancelIoEx(folder, &overlapped);
                DWORD ignored = 0;
                GetOverlappedResult(folder, &overlapped, &ignored, TRUE);
                break;
            }
            DWORD returned = 0;
            const BOOL ok = GetOverlappedResult(folder, &overlapped, &returned, FALSE);
            if (!ok && GetLastError() != ERROR_NOTIFY_ENUM_DIR)
                break;
            if (!ok || returned == 0) {
                QMetaObject::invokeMethod(watch, [watch] { Q_EMIT watch->overflowed(); }, Qt::QueuedConnection);
                continue;
            }
            QStringList paths;
            const auto *bytes = reinterpret_cast<const char *>(buffer.data());
            for (DWORD at = 0;;) {
                const auto *info = reinterpret_cast<const FILE_NOTIFY_INFORMATION *>(bytes + at);
                paths << base + QLatin1Char('\\') + QString::fromWCharArray(info->FileName, int(info->FileNameLength / sizeof(WCHAR)));
                if (info->NextEntryOffset == 0)
                    break;
                at += info->NextEntryOffset;
            }
            QMetaObject::invokeMethod(watch, [watch, paths] {
                for (const QString &changed : paths)
                    Q_EMIT watch->changed(changed);
            }, Qt::QueuedConnection);
        }
        CloseHandle(overlapped.hEvent);
    });
    _d->reader->start();
}

FolderWatch::~FolderWatch()
{
    if (_d->folder == INVALID_HANDLE_VALUE)
        return;
    SetEvent(_d->stop);
    _d->reader->wait();
    CloseHandle(_d->stop);
    CloseHandle(_d->folder);
}

bool FolderWatch::active() const { return _d->folder != INVALID_HANDLE_VALUE; }
