/*
 * Watches a folder tree through one inotify descriptor. The constructor opens it, sends the first
 * walk to a worker and listens with a socket notifier. The handler drains the queue, finds each
 * event's folder in the map, adds folders that appear, and emits its signals only after that. The
 * walk and the handler share the map under the lock, and the walk's own pointer to Private keeps
 * the descriptor open until it ends.
 */
#include "platform/folder_watch.h"

#include "core/detached.h"
#include "core/worker.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSocketNotifier>

#include <sys/inotify.h>
#include <unistd.h>

#include <climits>

// inotify watches one folder per descriptor, so every folder below the root gets its own watch and
// folders created later are added as they appear.
struct FolderWatch::Private {
    int fd = -1;
    QStringList skipped;
    QMutex lock; // the first walk adds folders on a worker thread while events already arrive
    QHash<int, QString> folders;
    QSocketNotifier *notifier = nullptr;

    ~Private()
    {
        if (fd >= 0)
            ::close(fd);
    }

    QString folderOf(int wd)
    {
        const QMutexLocker locked(&lock);
        return folders.value(wd);
    }

    void add(const QString &folder)
    {
        constexpr uint32_t mask = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO
                                  | IN_DELETE_SELF | IN_MOVE_SELF;
        const int wd = inotify_add_watch(fd, QFile::encodeName(folder).constData(), mask | IN_ONLYDIR);
        if (wd < 0)
            return;
        {
            // The lock covers only the insert: add calls itself below, and QMutex is not
            // recursive, so holding it longer would deadlock.
            const QMutexLocker locked(&lock);
            folders.insert(wd, folder);
        }
        // Listing starts after the watch is in the map, so a folder made meanwhile is listed,
        // reported or both. Adding it twice does no harm, as inotify returns the same number
        // again. Links are left out, so the walk cannot go round in circles.
        QDirIterator below(folder, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
        while (below.hasNext()) {
            const QString sub = below.next();
            if (!skipped.contains(below.fileName()))
                add(sub);
        }
    }
};

FolderWatch::FolderWatch(const QString &root, const QStringList &skipped, QObject *parent) : QObject(parent), _d(std::make_shared<Private>())
{
    _d->skipped = skipped;
    _d->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (_d->fd < 0)
        return;
    const QString top = QDir::cleanPath(root);
    if (!QFileInfo(top).isDir()) {
        ::close(_d->fd);
        // With -1, active() gives false and ~Private does not close the number a second time.
        _d->fd = -1;
        return;
    }
    // A large tree has thousands of folders: they are walked off the UI thread.
    runDetached(onWorker([d = _d, top] { d->add(top); }), "folder watch walk");
    _d->notifier = new QSocketNotifier(_d->fd, QSocketNotifier::Read, this);
    connect(_d->notifier, &QSocketNotifier::activated, this, [this] {
        alignas(inotify_event) char buffer[64 * 1024];
        QStringList paths;
        bool lost = false;
        for (;;) {
            const ssize_t length = ::read(_d->fd, buffer, sizeof buffer);
            if (length <= 0)
                break;
            for (ssize_t at = 0; at < length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                // The step comes before each continue below, or a skipped event would be read
                // again forever. The length covers the name and its padding.
                at += ssize_t(sizeof(inotify_event) + event->len);
                // An overflow event belongs to no watch, so it must be caught before the folder
                // lookup drops it.
                if (event->mask & IN_Q_OVERFLOW) {
                    lost = true;
                    continue;
                }
                const QString folder = _d->folderOf(event->wd);
                if (folder.isEmpty())
                    continue;
                // The system has removed this watch, for instance because its folder was deleted,
                // so the entry goes too.
                if (event->mask & IN_IGNORED) {
                    const QMutexLocker locked(&_d->lock);
                    _d->folders.remove(event->wd);
                    continue;
                }
                // Without a name the event concerns the watched folder itself.
                const QString name = event->len > 0 ? QFile::decodeName(event->name) : QString();
                const QString path = name.isEmpty() ? folder : folder + QLatin1Char('/') + name;
                // A folder moved in may already hold others, so add walks all of it. A skipped
                // folder gets no watch, yet its own appearance is still reported.
                if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) && !_d->skipped.contains(name))
                    _d->add(path);
                paths << path;
            }
        }
        if (lost)
            Q_EMIT overflowed();
        for (const QString &path : std::as_const(paths))
            Q_EMIT changed(path);
    });
}

FolderWatch::~FolderWatch()
{
    // The notifier goes before the descriptor it watches; a walk still running keeps the rest alive.
    delete _d->notifier;
}

bool FolderWatch::active() const { return _d->fd >= 0; }
