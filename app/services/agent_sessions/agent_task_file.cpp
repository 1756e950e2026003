#include "services/agent_sessions/agent_task_file.h"

#include "core/app_error.h"
#include "core/files.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

QString AgentTaskFile::newName()
{
    return QStringLiteral(".trelk-task-%1.md").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

QString AgentTaskFile::prompt(const QString &taskFile)
{
    return QStringLiteral("Прочитай файл ") + taskFile + QStringLiteral(" в этой папке и выполни задание из него.");
}

void AgentTaskFile::write(const QString &dir, const QString &task)
{
    if (!QDir().mkpath(dir))
        throw FileError::notWritten(dir);
    _name = newName();
    files::replaceOrThrow(QDir(dir).filePath(_name), task.toUtf8());
}

void AgentTaskFile::remove(const QString &dir) const
{
    if (!_name.isEmpty())
        QFile::remove(QDir(dir).filePath(_name));
}
