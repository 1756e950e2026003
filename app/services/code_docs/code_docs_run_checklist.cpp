/*
 * Turns what the agent does, and the files it leaves on disk, into a run's progress, checklist and
 * log. Steps come in through onStep, which updates the counters and the log; a timer has a worker
 * look for finished output files and ticks their points through markDone. Both ways end in recount
 * and note, and note is what tells the run that something changed. The worker gets copies only, so
 * the points and the log are changed after control is back from it.
 */
#include "services/code_docs/code_docs_run_checklist.h"

#include "core/dates.h"
#include "core/detached.h"
#include "core/worker.h"
#include "services/code_docs/code_docs_run.h"
#include "services/code_docs/code_docs_step_line.h"
#include "services/code_docs/code_docs_result.h"

#include <QFileInfo>
#include <QTimer>

#include <algorithm>

QString CodeDocsLogLine::stamp() const { return time.toString(dates::clockSeconds); }

CodeDocsRunChecklist::CodeDocsRunChecklist(CodeDocsRun &run)
    : _run(run)
{
}

QString CodeDocsRunChecklist::label(const QString &key) const
{
    // Labels that came with the points win over the fixed ones; a key known to neither is shown as
    // it is.
    if (const auto it = _labels.constFind(key); it != _labels.cend())
        return *it;
    const QString fixed = codeDocsPointLabel(key);
    return fixed.isEmpty() ? key : fixed;
}

void CodeDocsRunChecklist::note(const QString &text)
{
    if (text.isEmpty())
        return;
    _log.append(CodeDocsLogLine{QDateTime::currentDateTime(), text});
    // The oldest lines go first: at 3001 lines one is erased from the front.
    if (_log.size() > maxLogLines)
        _log.erase(_log.begin(), _log.begin() + (_log.size() - maxLogLines));
    _run.notifyChanged();
}

void CodeDocsRunChecklist::restart()
{
    _progress = 0;
    _expected = 0;
    _commands = 0;
    _reads.clear();
    _log.clear();
    setPoints({});
}

void CodeDocsRunChecklist::recount()
{
    // The maximum keeps the progress from going back, for example when a point is added. A real
    // reset has to write _progress directly.
    _progress = std::max(_progress, codeDocsProgress(_commands, int(_done.size()), int(_points.size()), int(_reads.size()), _expected, _run._stage));
}

void CodeDocsRunChecklist::setPoints(const QList<std::pair<QString, QString>> &points)
{
    _points.clear();
    _labels.clear();
    for (const auto &[key, label] : points) {
        _points.append(key);
        _labels.insert(key, label);
    }
    _done.clear();
}

void CodeDocsRunChecklist::addPoint(const QString &key, const QString &label)
{
    if (_points.contains(key))
        return;
    _points.append(key);
    _labels.insert(key, label);
}

void CodeDocsRunChecklist::markDone(const QString &key)
{
    // A key outside the list or already ticked is ignored, so a repeated report adds no second log
    // line.
    if (!_points.contains(key) || _done.contains(key))
        return;
    _done.insert(key);
    recount();
    note(QStringLiteral("✅ Готово: ") + label(key));
}

void CodeDocsRunChecklist::onStep(const AgentStep &step)
{
    const QString root = _run._work;
    // Reads are a set of relative paths, so a file read twice counts once; commands are counted
    // each time.
    if (step.reads())
        _reads.insert(codeDocsRel(step.path(), root));
    if (!step.command().isEmpty())
        ++_commands;
    const QString line = codeDocsStepLine(step, root);
    // Plain text from the agent, a step with no name, goes to the log but leaves the current
    // action as it was.
    if (!step.name.isEmpty() && !line.isEmpty())
        _run._action = line;
    recount();
    note(line);
}

void CodeDocsRunChecklist::watch()
{
    // The timer is the run's child and fires in the run's context: it goes with the run.
    _ticker = new QTimer(&_run);
    QObject::connect(_ticker, &QTimer::timeout, &_run, [this] { checkOutputs(); });
    _ticker->start(CodeDocsRun::limits().outputCheck);
}

void CodeDocsRunChecklist::unwatch()
{
    if (_ticker)
        _ticker->deleteLater();
    // deleteLater leaves the timer alive until the event loop gets to it, so the pointer is
    // cleared here and not left to QPointer.
    _ticker = nullptr;
}

void CodeDocsRunChecklist::checkOutputs()
{
    runDetached(checkOutputsNow(), "code docs outputs");
}

QCoro::Task<void> CodeDocsRunChecklist::checkOutputsNow()
{
    if (_run._work.isEmpty())
        co_return;
    // The checklist is reached through the run, so after the wait the pointer is tested before any
    // member is used.
    const QPointer<CodeDocsRun> self(&_run);
    const QString out = codeDocsOutDir(_run._work);
    QStringList due;
    for (const QString &key : std::as_const(_points))
        if (!_done.contains(key) && !codeDocsPointLabel(key).isEmpty())
            due << key;
    // The agent's folder is looked at on a worker: the ticker never holds the UI thread on the disk.
    auto offThread1 = onWorker([out, due] {
        QStringList found;
        for (const QString &key : due) {
            const QString name = key == QLatin1String("questions")    ? QStringLiteral("questions.json")
                                 : key == QLatin1String("components") ? QStringLiteral("components.json")
                                                                       : key + QStringLiteral(".md");
            const QFileInfo file(out + QLatin1Char('/') + name);
            // An empty file does not count: the agent may have created it without having written
            // it yet.
            if (file.isFile() && file.size() > 0)
                found << key;
        }
        return found;
    });
    const QStringList written = co_await std::move(offThread1);
    if (!self)
        co_return;
    for (const QString &key : written)
        markDone(key);
}
