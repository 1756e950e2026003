/*
 * Gives a run its own task file: a random name, the write on a worker, the prompt that points the
 * agent to it, and the removal.
 */
#include "services/agent_sessions/agent_task_file.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/files_under.h"
#include "core/worker.h"

#include <QDir>
#include <QRandomGenerator>

QString AgentTaskFile::newName()
{
    // Padded with zeros to a fixed width: 0x1a2b becomes "00001a2b".
    return QStringLiteral(".trelk-task-%1.md").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

QString AgentTaskFile::prompt(const QString &taskFile)
{
    return QStringLiteral("Прочитай файл ") + taskFile + QStringLiteral(" в этой папке и выполни задание из него.");
}

QCoro::Task<void> AgentTaskFile::write(QString dir, QString task)
{
    const QString name = newName();
    // Set before the first suspension, so remove() knows the name even while the write is under
    // way or after it failed.
    _name = name;
    const QString folder = dir;
    const QByteArray bytes = task.toUtf8();
    auto working = onWorker([folder, name, bytes] {
        if (!files::makeFolder(folder))
            throw FileError::notWritten(folder);
        // The run's folder may be reached through a link of the user's: the file goes where it leads.
        files::replaceUnderOrThrow(folder, name, bytes);
    });
    co_await std::move(working);
}

void AgentTaskFile::remove(const QString &dir) const
{
    if (_name.isEmpty())
        return;
    // The folder and name are captured as copies, since this object may be gone when the worker
    // runs.
    runDetached(onWorker([dir, name = _name] { files::removeUnder(dir, name); }), "removing a task file");
}
