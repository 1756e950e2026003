/*
 * Holds the shown path and status of Python and Docker, and changes them by typing, by a file
 * dialog or by a search. All three ways end in a write to the settings, and notifyChanged() tells
 * the view to read the values again. The search stores what it finds first and checks afterwards,
 * because the checks read the settings and not the fields. The work runs as coroutines that may
 * outlive the object, so each holds a QPointer and tests it after a wait before touching members.
 */
#include "ui/shell/tool_paths_state.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/detached.h"
#include "services/agents/child_process.h"
#include "services/agents/program_search.h"
#include "ui/common/native_picker.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <stdexcept>

namespace {

const QString notSaved = QStringLiteral("Путь не сохранился. Измените его или выберите файл ещё раз.");
const QString searchFailed = QStringLiteral("Не удалось закончить поиск или сохранить пути. Попробуйте ещё раз.");

} // namespace

ToolPathsState::Hooks &ToolPathsState::hooks()
{
    // Built on the first call and shared by the whole process; the reference lets a subsystem
    // install its probe in the same object that dockerCheck() reads.
    static Hooks installed;
    return installed;
}

// Null settings give two empty fields; _savePath() and _findAndCheck() then return before any
// write.
ToolPathsState::ToolPathsState(AppSettings *settings, QObject *parent)
    : Notifier(parent)
    , _settings(settings)
    , _python(settings ? settings->pythonPath() : QString())
    , _docker(settings ? settings->dockerPath() : QString())
    , _limits{pythonVersionLimit, dockerProbeLimit}
{
}

QString ToolPathsState::text(Tool tool) const { return tool == Tool::Python ? _python : _docker; }

QString ToolPathsState::status(Tool tool) const { return tool == Tool::Python ? _pythonStatus : _dockerStatus; }

// The field must change before the write starts, since _savePath() compares the two when a write
// fails. The new text itself sends no notification; only a status that gets cleared does.
void ToolPathsState::edit(Tool tool, const QString &text)
{
    field(tool) = text;
    runDetached(_savePath(tool, text), "saving a tool path");
}

void ToolPathsState::_pathStatus(Tool tool, const QString &status)
{
    QString &target = tool == Tool::Python ? _pythonStatus : _dockerStatus;
    // Typing clears the status at each keystroke; without this test each one would notify the view
    // for nothing.
    if (target == status)
        return;
    target = status;
    notifyChanged();
}

// The path is taken by value, so the coroutine keeps its own copy while the write is pending.
QCoro::Task<void> ToolPathsState::_savePath(Tool tool, QString path)
{
    _pathStatus(tool, QString());
    if (!_settings)
        co_return;
    QPointer<ToolPathsState> guard(this);
    bool saved = true;
    try {
        auto writing = tool == Tool::Python ? _settings->setPythonPath(path) : _settings->setDockerPath(path);
        co_await std::move(writing);
    } catch (const std::exception &) {
        saved = false;
    }
    // A later keystroke has its own write; only the path still shown gets the warning.
    if (!saved && guard && text(tool) == path)
        _pathStatus(tool, notSaved);
}

QCoro::Task<void> ToolPathsState::_pick(Tool tool)
{
    // A pick and a search both write the fields, so neither starts while the other runs.
    if (_searching || _picking)
        co_return;
    _picking = true;
    notifyChanged();
    QPointer<ToolPathsState> guard(this);
    std::optional<QString> chosen;
    try {
        auto picking = NativePicker::pickFile();
        chosen = co_await std::move(picking);
    } catch (...) {
        // The flag has to fall before the rethrow, or every later pick and search would stop at
        // the first check.
        if (guard) {
            _picking = false;
            notifyChanged();
        }
        throw;
    }
    if (!guard)
        co_return;
    // No choice or an empty path leaves the field and the stored path as they were.
    if (chosen && !chosen->isEmpty()) {
        const QString path = QDir::toNativeSeparators(*chosen);
        field(tool) = path;
        notifyChanged();
        auto saving = _savePath(tool, path);
        co_await std::move(saving);
        if (!guard)
            co_return;
    }
    _picking = false;
    notifyChanged();
}

QCoro::Task<QString> ToolPathsState::pythonCheck()
{
    const QString python = _settings->pythonPath();
    if (python.isEmpty())
        co_return QStringLiteral("Python не найден — выберите python.exe вручную.");
    // The version text may come on either stream: old Pythons print it to stderr, newer ones to
    // stdout. That is why both are read and joined below.
    auto running = ChildProcess::run(python, {QStringLiteral("--version")}, _limits.python);
    const ChildOutcome outcome = co_await std::move(running);
    const QString out = QString::fromLocal8Bit(outcome.out);
    const QString err = QString::fromLocal8Bit(outcome.err);
    switch (outcome.end) {
    case ChildOutcome::End::FailedToStart:
        co_return QStringLiteral("Не удалось запустить ") + QDir::toNativeSeparators(python);
    case ChildOutcome::End::TimedOut:
        co_return QStringLiteral("python не ответил за 10 секунд");
    case ChildOutcome::End::Crashed:
    case ChildOutcome::End::Exited:
        break;
    }
    if (outcome.end == ChildOutcome::End::Exited && outcome.exitCode == 0)
        co_return QString(out + err).trimmed();
    // A crash and a non-zero exit code both come here, with the error stream put first.
    co_return QStringLiteral("python не ответил: ") + QString(err + out).trimmed();
}

QCoro::Task<QString> ToolPathsState::dockerCheck()
{
    // Starting from "missing" covers an empty path and a probe that is not installed, without a
    // branch for either.
    DockerAnswer probe{QString(), QStringLiteral("missing")};
    if (!_settings->dockerPath().isEmpty() && hooks().dockerProbe.installed()) {
        auto probing = hooks().dockerProbe(_limits.docker);
        probe = co_await std::move(probing);
    }
    if (probe.state == QLatin1String("running"))
        co_return QStringLiteral("Docker работает") + (probe.detail.isEmpty() ? QString() : QStringLiteral(" · ") + probe.detail);
    if (probe.state == QLatin1String("missing"))
        co_return QStringLiteral("Docker не найден — выберите docker.exe вручную.");
    // Any state other than "running" and "missing" gets this text, "stopped" included.
    co_return QStringLiteral("Программа найдена, но Docker Desktop не запущен")
        + (probe.detail.isEmpty() ? QString() : QStringLiteral(": ") + probe.detail);
}

QCoro::Task<void> ToolPathsState::_keepFound(Tool tool, QString path)
{
    // The bare name means nothing was found: the stored path and the field stay.
    if (!QFileInfo(path).isFile())
        co_return;
    QPointer<ToolPathsState> guard(this);
    // A failed write throws past the field's update into _findAndCheck(), so the field does not
    // show a path that was not stored.
    auto storing = tool == Tool::Python ? _settings->setPythonPath(path) : _settings->setDockerPath(path);
    co_await std::move(storing);
    if (!guard)
        co_return;
    field(tool) = path;
    notifyChanged();
}

QCoro::Task<void> ToolPathsState::_findAndCheck()
{
    if (_searching || _picking || !_settings)
        co_return;
    _searching = true;
    _pythonStatus.clear();
    _dockerStatus.clear();
    notifyChanged();
    QPointer<ToolPathsState> guard(this);
    try {
        auto findingPython = programs::find(QStringLiteral("python"), false);
        const QString python = co_await std::move(findingPython);
        auto findingDocker = programs::find(QStringLiteral("docker"), false);
        const QString docker = co_await std::move(findingDocker);
        if (!guard)
            co_return;
        auto keepingPython = _keepFound(Tool::Python, python);
        co_await std::move(keepingPython);
        if (!guard)
            co_return;
        auto keepingDocker = _keepFound(Tool::Docker, docker);
        co_await std::move(keepingDocker);
        if (!guard)
            co_return;
        auto checkingPython = pythonCheck();
        const QString pythonStatus = co_await std::move(checkingPython);
        if (!guard)
            co_return;
        // Shown at once, while the Docker check may still take up to its own limit.
        _pythonStatus = pythonStatus;
        notifyChanged();
        auto checkingDocker = dockerCheck();
        const QString dockerStatus = co_await std::move(checkingDocker);
        if (!guard)
            co_return;
        _dockerStatus = dockerStatus;
    } catch (const std::exception &error) {
        qWarning("tool search failed: %s", qPrintable(failureText(error)));
        if (!guard)
            co_return;
        _pythonStatus = searchFailed;
    }
    // Success and a caught failure both arrive here; the early returns above happen only when the
    // object, and the flag with it, is gone.
    _searching = false;
    notifyChanged();
}
