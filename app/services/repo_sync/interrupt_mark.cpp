/*
 * Keeps a small file inside a folder's .git while a rebase or merge runs, and reads it back later.
 * Placing, finding and clearing send their file work through one shared queue to a worker, so what
 * find reports follows from the order of the calls. The mark lives as long as the shared pointer
 * that place returns.
 */
#include "services/repo_sync/interrupt_mark.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/serial_queue.h"
#include "core/worker.h"

#include <QByteArrayView>
#include <QDir>

namespace {

constexpr QByteArrayView backPrefix{"back: "};

SerialQueue &markQueue()
{
    static SerialQueue queue;
    return queue;
}

QCoro::Task<void> removeMark(QString path)
{
    return markQueue().run([path] { return onWorker([path] { (void)files::remove(path); }); });
}

} // namespace

QString InterruptMark::pathOf(const QString &dir)
{
    return QDir(dir).filePath(QStringLiteral(".git/trelk-operation"));
}

QCoro::Task<std::shared_ptr<InterruptMark>> InterruptMark::place(QString dir, QString back)
{
    const QString path = pathOf(dir);
    // With `back` set to main the file holds two lines, this fixed one and "back: main"; find
    // takes the branch from the second.
    QByteArray bytes = "rebase or merge of Trelk Helper\n";
    if (!back.isEmpty())
        bytes += backPrefix.toByteArray() + back.toUtf8() + '\n';
    // A mark that cannot be written only loses the undoing after a kill.
    auto writing = markQueue().run([path, bytes] { return onWorker([path, bytes] { (void)files::replace(path, bytes); }); });
    co_await std::move(writing);
    co_return std::shared_ptr<InterruptMark>(new InterruptMark(path));
}

InterruptMark::~InterruptMark()
{
    // A destructor cannot co_await, so the removal runs on by itself, with its own copy of the
    // path because the object is gone by then.
    runDetached(removeMark(_path), "interrupt mark removal");
}

QCoro::Task<InterruptMark::Found> InterruptMark::find(QString dir)
{
    const QString path = pathOf(dir);
    return markQueue().run([path] {
        return onWorker([path] {
            Found found;
            if (files::kindOf(path) == files::Kind::Missing)
                return found;
            // Set before the read, so that a read that throws still reports the mark.
            found.present = true;
            try {
                const QByteArray bytes = files::read(path, files::Cap::settings);
                for (const QByteArray &line : bytes.split('\n')) {
                    if (line.startsWith(backPrefix)) {
                        found.back = QString::fromUtf8(line.mid(backPrefix.size()));
                        break;
                    }
                }
            } catch (const FileError &) {
                // A mark that is a link or no file is still a mark; it names no branch to return to.
                logSwallowed("interrupt mark");
            }
            return found;
        });
    });
}

QCoro::Task<void> InterruptMark::settled()
{
    // An empty job at the back of the queue ends only after the earlier ones.
    return markQueue().run(doneTask);
}

QCoro::Task<void> InterruptMark::clear(QString dir)
{
    return removeMark(pathOf(dir));
}
