#include "platform/process_tree.h"

#include <QProcess>

#include <qcoro/qcorosignal.h>

#include <windows.h>

#include <memory>

QCoro::Task<void> killProcessTree(qint64 pid)
{
    // taskkill ends the whole tree; its exit code and output say nothing we act on (a gone id fails).
    auto taskkill = std::make_unique<QProcess>();
    taskkill->setProgram(QStringLiteral("taskkill"));
    taskkill->setArguments({QStringLiteral("/PID"), QString::number(pid), QStringLiteral("/T"), QStringLiteral("/F")});
    taskkill->setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments *arguments) { arguments->flags |= CREATE_NO_WINDOW; });
    taskkill->setStandardOutputFile(QProcess::nullDevice());
    taskkill->setStandardErrorFile(QProcess::nullDevice());
    taskkill->start();
    while (taskkill->state() != QProcess::NotRunning) {
        auto change = qCoro(taskkill.get(), &QProcess::stateChanged);
        co_await std::move(change);
    }
}

// No lookup on Windows: an orphan is then never matched, and the journal is only emptied at start-up.
QString processCommandLine(qint64) { return {}; }
