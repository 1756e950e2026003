/*
 * Finds a local whisper.cpp program and a model file, runs the program on a WAV recording and
 * turns its output into plain text. A one-time warm-up supplies the recogniser folder and the
 * merged PATH; the two searches take copies of these and of the settings, look at the disk on a
 * worker and store their answers in the members that `installed` reads. A transcription runs both
 * searches, prepares the recording, starts the child process and waits for its end, its time limit
 * or a cancel. The free functions hold the name ranking, the argument list and the text parsing,
 * and touch no object state.
 */
#include "services/meetings/whisper.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/time_limit.h"
#include "core/wake.h"
#include "core/worker.h"
#include "platform/process_tree.h"
#include "services/agent_sessions/agent_output_lines.h"
#include "services/agents/agent_processes.h"
#include "services/agents/child_process.h"
#include "services/agents/kill_tree.h"
#include "services/agents/shell_env.h"
#include "services/meetings/wav_tools.h"
#include "services/projects/project_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>

#include <qcoro/qcorosignal.h>

#include <cmath>

namespace {

const QString failedText = QStringLiteral("Расшифровка не получилась");
const QString stoppedText = QStringLiteral("Расшифровка остановлена");
// Compared with what `wavPeakLevel` returns: a lower peak counts as silence, while a peak of
// exactly 0.004 still goes to the recogniser.
constexpr double silentPeak = 0.004;
// Bounds both the diagnostic lines kept while the process runs and the lines `lastOutputLines`
// takes from its output.
constexpr int tailLines = 8;

// Cuts after the last separator of either kind, so `/opt/Whisper-CLI` gives `whisper-cli` and a
// path with backslashes works on any system. Without a separator both lookups give -1, and the cut
// at 0 keeps the whole text.
QString fileNameOf(const QString &path)
{
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1).toLower();
}

// A program or a model named by a path: an existing file, a link to one counting as one.
bool isFileAt(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

QString joined(const QString &folder, const QString &name)
{
    return QDir::toNativeSeparators(QDir(folder).filePath(name));
}

// Every regular file under `folder`, depth first in listing order; links are neither followed nor listed.
void filesUnder(const QString &folder, QStringList &found, int depth = 0)
{
    // The starting folder is depth 0, so levels 0 to 16 are listed and anything deeper is left
    // out, which bounds the recursion.
    if (depth > 16)
        return;
    bool ok = false;
    const QList<files::Entry> listed = files::entries(folder, &ok);
    // A folder that cannot be listed adds nothing; what was found elsewhere stays in the list.
    if (!ok)
        return;
    for (const files::Entry &entry : listed) {
        const QString path = QDir(folder).filePath(entry.name);
        if (entry.kind == files::Kind::File)
            found << QDir::toNativeSeparators(path);
        else if (entry.kind == files::Kind::Dir)
            filesUnder(path, found, depth + 1);
    }
}

// Gathers the whole tree before choosing, because the best name may lie deeper than a worse one:
// `whisper-cli` in a subfolder wins over `main` at the top.
QString inHome(const QString &home)
{
    if (home.isEmpty() || files::kindOf(home) != files::Kind::Dir)
        return {};
    QStringList found;
    filesUnder(home, found);
    return pickWhisperBinary(found);
}

// Takes the first PATH folder that holds a fitting name and ranks names only within that folder:
// `whisper-cpp` in the first folder beats `whisper-cli` in the second.
QString inPath(const QString &pathList)
{
    // Leaves out `main`, a name that on the PATH could belong to any program.
    const QStringList names = whisperBinaryNames().filter(QRegularExpression(QStringLiteral("^whisper-")));
    for (const QString &entry : pathList.split(QDir::listSeparator())) {
        const QString folder = entry.trimmed();
        // An empty entry would make the candidate a relative path, and the search would look in
        // the current directory.
        if (folder.isEmpty())
            continue;
        for (const QString &name : names) {
            const QString candidate = joined(folder, name);
            if (isFileAt(candidate))
                return candidate;
        }
    }
    return {};
}

// What the worker learns about a recording. No `peak` means the level is unknown, which is not
// taken for silence; an empty `copy` means the original file goes to the recogniser.
struct Prepared {
    bool exists = false;
    qint64 durationMs = 0;
    std::optional<double> peak;
    QString copy;
};

} // namespace

// Created on first use and held by a plain pointer, so no destructor runs for it at exit.
Whisper &Whisper::instance()
{
    static Whisper *whisper = new Whisper;
    return *whisper;
}

// Can be called freely: while the warm-up runs, or once it has ended, nothing more starts. The
// flag is raised before the task is launched, so a repeated call during it returns at once.
void Whisper::discover()
{
    if (_discovering || _discovered)
        return;
    _discovering = true;
    runDetached(warmUp(), "whisper discovery");
}

// Each lookup has its own try block, so a failure of one neither skips the other nor keeps the
// flag and the signal from being set. Without that, `isAvailable` would wait for good.
QCoro::Task<void> Whisper::warmUp()
{
    QPointer<Whisper> self = this;
    try {
        auto finding = ProjectPaths::support();
        const QString support = co_await std::move(finding);
        if (self)
            _home = joined(support, QStringLiteral("whisper"));
    } catch (...) {
        logSwallowed("whisper folder");
    }
    try {
        auto merging = ShellEnv::path();
        co_await std::move(merging);
    } catch (...) {
        logSwallowed("whisper PATH");
    }
    if (!self)
        co_return;
    // The flags change before the signal goes out: a waiter resumed by it checks `_discovered`
    // again, and finding it false would wait for a signal that comes once.
    _discovering = false;
    _discovered = true;
    notifyChanged();
    Q_EMIT warmedUp();
}

QCoro::Task<bool> Whisper::isAvailable()
{
    QPointer<Whisper> self = this;
    discover();
    // The flag is tested first because the warm-up may already be over, and then the signal does
    // not come again.
    while (!_discovered) {
        auto waiting = qCoro(this, &Whisper::warmedUp);
        co_await std::move(waiting);
        if (!self)
            co_return false;
    }
    auto binary = binaryPath();
    co_await std::move(binary);
    if (!self)
        co_return false;
    auto model = modelPath();
    co_await std::move(model);
    // The searches above have just refreshed both members, so this answers for the disk as it is
    // now.
    co_return self && installed();
}

// Runs the search on a worker with copies of the setting, the remembered path, the folder and the
// cached PATH, so the worker reads no members. It starts the warm-up but does not wait for it; a
// caller that needs the folder and PATH filled in goes through `isAvailable`.
QCoro::Task<QString> Whisper::binaryPath()
{
    discover();
    QPointer<Whisper> self = this;
    const AppSettings *settings = AppSettings::instance();
    const QString setting = settings ? settings->whisperPath() : QString();
    const QString remembered = _remembered;
    const QString home = _home;
    const QString pathList = ShellEnv::cached();
    auto searching = onWorker([setting, remembered, home, pathList] { return searchWhisperBinary(setting, remembered, home, pathList); });
    const WhisperBinarySearch found = co_await std::move(searching);
    // The object is gone, so no member may be touched; the path itself is still a valid answer.
    if (!self)
        co_return found.path;
    // A path equal to the setting need not be remembered, since the setting is tried first anyway.
    if (!found.path.isEmpty() && found.path != setting)
        _remembered = found.path;
    // Written in the background, so the caller gets the path without waiting for the settings to
    // be stored.
    if (found.storeSetting)
        if (AppSettings *store = AppSettings::instance())
            runDetached(store->setWhisperPath(found.path), "whisper path");
    // Stored even when empty, so `installed` turns false once the program has disappeared.
    _binary = found.path;
    co_return found.path;
}

// Works like `binaryPath`, but remembers nothing between calls: the setting and the folder are
// looked at anew, and an empty result clears `_model`.
QCoro::Task<QString> Whisper::modelPath()
{
    discover();
    QPointer<Whisper> self = this;
    const AppSettings *settings = AppSettings::instance();
    const QString setting = settings ? settings->whisperModel() : QString();
    const QString home = _home;
    auto searching = onWorker([setting, home] { return searchWhisperModel(setting, home); });
    const QString found = co_await std::move(searching);
    if (self)
        _model = found;
    co_return found;
}

// Returns the one shared value by reference, so a change made here applies to the transcriptions
// that follow.
Whisper::Limits &Whisper::limits()
{
    static Limits all;
    return all;
}

// With the default limits, ten minutes of audio get 2 + 10 × 4 = 42 minutes. A negative length
// counts as zero, so a recording of unknown length still gets the base time.
std::chrono::milliseconds Whisper::limitFor(std::chrono::milliseconds audio)
{
    const Limits &limit = limits();
    return limit.base + std::chrono::milliseconds(qint64(std::ceil(double(std::max<qint64>(0, audio.count())) * limit.perAudio)));
}

// Looks for the program and the model anew on each call, checks and prepares the recording on a
// worker, then hands over to `run`. The temporary copy belongs to this method, which removes it
// whether the run succeeds or throws.
QCoro::Task<QString> Whisper::transcribe(QString file, QString language, std::function<void(double)> onProgress,
                                         std::shared_ptr<ChildStop> stop)
{
    QPointer<Whisper> self = this;
    auto findingBinary = binaryPath();
    const QString program = co_await std::move(findingBinary);
    if (!self)
        throw WhisperException(failedText);
    auto findingModel = modelPath();
    const QString model = co_await std::move(findingModel);
    if (!self)
        throw WhisperException(failedText);
    if (program.isEmpty() || model.isEmpty())
        throw WhisperException(QStringLiteral("Программа whisper не найдена. Можно поставить вручную: укажите в настройках путь к "
                                              "whisper-cli и к файлу модели ggml-*.bin"));

    // Reading the whole recording twice stays off the UI thread; only texts and a number come back.
    auto preparing = onWorker([file] {
        Prepared prepared;
        prepared.exists = files::kindOf(file) == files::Kind::File;
        if (!prepared.exists)
            return prepared;
        (void)repairMislabeledWav(file);
        prepared.durationMs = wavDuration(file);
        prepared.peak = wavPeakLevel(file);
        // Returns before the copy is made, so a silent recording leaves nothing to remove.
        if (prepared.peak && *prepared.peak < silentPeak)
            return prepared;
        // Failing to make the padded copy is no error: the empty path makes the run use the
        // original.
        prepared.copy = wavWithTrailingSilence(file).value_or(QString());
        return prepared;
    });
    const Prepared prepared = co_await std::move(preparing);
    if (!prepared.exists)
        throw WhisperException(failedText + QStringLiteral(": ") + file);
    if (prepared.peak && *prepared.peak < silentPeak)
        throw WhisperException(QStringLiteral("Запись беззвучная — микрофон ничего не записал. Проверьте устройство записи и "
                                              "уровень входа, потом запишите заново."));

    const QString copy = prepared.copy;
    // A coroutine cannot await inside a catch handler, so the failure is kept here, the copy is
    // removed on a worker, and then the failure is thrown again.
    std::exception_ptr failure;
    QString transcript;
    try {
        // The recogniser reads the copy if there is one, while the original path is passed along
        // for error texts. The time limit comes from the original's length, measured before the
        // silence was added.
        auto running = run(program, model, copy.isEmpty() ? file : copy, language, onProgress, file,
                           limitFor(std::chrono::milliseconds(prepared.durationMs)), stop);
        transcript = co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!copy.isEmpty()) {
        auto removing = onWorker([copy] { (void)files::remove(copy); });
        co_await std::move(removing);
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return transcript;
}

// Starts the recogniser and waits in one loop for three things that share a single wake: its end,
// the time limit and a cancel. Only after the process has ended is the outcome judged, in the
// order cancel, time limit, exit code, empty text.
QCoro::Task<QString> Whisper::run(QString program, QString model, QString file, QString language,
                                  std::function<void(double)> onProgress, QString shownPath, std::chrono::milliseconds limit,
                                  std::shared_ptr<ChildStop> stop)
{
    if (stop && stop->requested())
        throw WhisperException(stoppedText);
    const int threads = whisperThreads();
    const QStringList arguments = whisperArgs(language, model, threads, file);
    // The command line for error messages names the user's recording, not the temporary copy.
    const QString shown = program + QLatin1Char(' ') + whisperArgs(language, model, threads, shownPath).join(QLatin1Char(' '));
    auto environing = ShellEnv::env();
    const QMap<QString, QString> environment = co_await std::move(environing);
    std::unique_ptr<QProcess> process;
    try {
        auto starting = ChildProcess::start(program, arguments, environment);
        process = co_await std::move(starting);
    } catch (...) {
        throw WhisperException(failedText + QStringLiteral("\n\n") + shown + QStringLiteral("\n\n") + failureText());
    }

    // In the journal while it runs, so that a run of the program cut short leaves no recogniser behind.
    const qint64 pid = process->processId();
    runDetached(AgentProcesses::started(pid, program, QFileInfo(file).absolutePath()), "process journal");
    // Shared with the handlers, which may outlive this frame only as long as the process object.
    struct Output {
        QStringList out;
        QStringList tail;
        bool ended = false;
        Wake wake;
    };
    auto output = std::make_shared<Output>();
    // The first handler collects the lines that become the transcript; the second picks out
    // progress and keeps a short diagnostic tail.
    auto *lines = new AgentOutputLines(
        process.get(), [output](const AgentLine &line) { output->out << line.text(); },
        [output, onProgress](const AgentLine &line) {
            // Progress lines stop here, so they do not push the real error messages out of the
            // short tail.
            if (const std::optional<double> progress = parseWhisperProgress(line.text())) {
                if (onProgress)
                    onProgress(*progress);
                return;
            }
            const QString text = line.text().trimmed();
            if (text.isEmpty())
                return;
            output->tail << text;
            if (output->tail.size() > tailLines)
                output->tail.removeFirst();
        },
        process.get());
    const auto ended = [output] {
        output->ended = true;
        output->wake.fire();
    };
    // The end is reported through `finish`, not straight from the signal, so the wait below lasts
    // until the line reader has called `ended`.
    QObject::connect(process.get(), &QProcess::finished, lines, [lines, ended] { lines->finish(ended); });
    // The process may have ended before the signal was connected; then the signal would be missed
    // and the loop below would not finish.
    if (process->state() == QProcess::NotRunning)
        lines->finish(ended);
    // A recogniser that hangs would hold the queue for good: past its time, or at a cancel, its tree goes.
    if (stop)
        ChildProcess::attachStop(*stop, process.get());
    // The timer kills nothing itself: it wakes the loop, which then sees `passed` and ends the
    // process tree.
    const LimitTimer timer(limit, [output] { output->wake.fire(); });
    bool killed = false;
    while (!output->ended) {
        // A cancel asked before the stop held the process is done here.
        if ((timer.passed() || (stop && stop->requested())) && !killed) {
            killed = true;
            auto killing = killTree(startedProcessId(*process));
            co_await std::move(killing);
            // The process may have ended during the kill, so `ended` is checked again before
            // waiting.
            continue;
        }
        co_await output->wake.wait();
    }
    // The stop object must let go of the process before ownership is given away below.
    if (stop)
        ChildProcess::attachStop(*stop, nullptr);

    // Must be read before the process is released. A crash has no meaningful exit code and becomes
    // -1, so it cannot pass for success.
    const int code = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    runDetached(AgentProcesses::exited(pid), "process journal");
    ChildProcess::abandon(process.release(), "whisper");
    // Checked before the exit code, since a process ended on request would otherwise be reported
    // as a failed one.
    if (stop && stop->requested())
        throw WhisperException(stoppedText);
    if (killed) {
        // Rounded up to whole minutes, at least 1: a limit of 150 seconds is shown as 3.
        const qint64 minutes = std::max<qint64>(1, std::chrono::ceil<std::chrono::minutes>(limit).count());
        throw WhisperException(failedText + QStringLiteral(": распознавание не уложилось в ") + QString::number(minutes)
                               + QStringLiteral(" мин и остановлено"));
    }
    const QString out = output->out.join(QLatin1Char('\n'));
    if (code != 0) {
        QString message = failedText + QStringLiteral(" (код ") + QString::number(code) + QStringLiteral(")\n\n") + shown;
        // Diagnostics come first; if there were none, the last lines of the ordinary output stand
        // in for them.
        const QString detail = output->tail.isEmpty() ? lastOutputLines(out) : output->tail.join(QLatin1Char('\n'));
        if (!detail.isEmpty())
            message += QStringLiteral("\n\n") + detail;
        throw WhisperException(message);
    }
    // Full progress is reported after a zero exit code, whatever the last progress line said, and
    // before the text is checked.
    if (onProgress)
        onProgress(1.0);
    const QString transcript = cleanTranscript(out);
    if (transcript.isEmpty())
        throw WhisperException(QStringLiteral("Речь в записи не распознана"));
    co_return transcript;
}

// An older name in the setting is passed over at first and used as the last resort. With
// `/opt/main` set and `whisper-cli` in `home`, the latter is returned with `storeSetting` true;
// with nothing else found, `/opt/main` is returned if it exists. A remembered path is returned
// without a change to the setting.
WhisperBinarySearch searchWhisperBinary(const QString &setting, const QString &remembered, const QString &home,
                                        const QString &pathList)
{
    const bool older = isDeprecatedWhisperName(setting);
    if (!older && isFileAt(setting))
        return {setting, false};
    if (isFileAt(remembered))
        return {remembered, false};
    QString found = inHome(home);
    if (found.isEmpty())
        found = inPath(pathList);
    if (found.isEmpty())
        return {older && isFileAt(setting) ? setting : QString(), false};
    return {found, older && setting != found};
}

// Looks at the top level of `home` only, unlike the search for the program. If several other
// models lie there, listing order decides.
QString searchWhisperModel(const QString &setting, const QString &home)
{
    if (isFileAt(setting))
        return setting;
    if (home.isEmpty())
        return {};
    const QString named = joined(home, Whisper::defaultModelName);
    if (isFileAt(named))
        return named;
    bool ok = false;
    for (const files::Entry &entry : files::entries(home, &ok))
        if (entry.kind == files::Kind::File && entry.name.startsWith(QLatin1String("ggml-")) && entry.name.endsWith(QLatin1String(".bin")))
            return joined(home, entry.name);
    return {};
}

QStringList whisperBinaryNames()
{
#ifdef Q_OS_WIN
    return {QStringLiteral("whisper-cli"), QStringLiteral("whisper-cli.exe"), QStringLiteral("whisper-cpp"),
            QStringLiteral("whisper-cpp.exe"), QStringLiteral("main"), QStringLiteral("main.exe")};
#else
    return {QStringLiteral("whisper-cli"), QStringLiteral("whisper-cpp"), QStringLiteral("main")};
#endif
}

// Ranks are positions in the name list, so smaller is better, and starting from the list's size
// lets any known name win at first. The strict comparison keeps the earlier of two equal names.
QString pickWhisperBinary(const QStringList &paths)
{
    const QStringList names = whisperBinaryNames();
    QString best;
    qsizetype bestRank = names.size();
    for (const QString &path : paths) {
        const qsizetype rank = names.indexOf(fileNameOf(path));
        if (rank >= 0 && rank < bestRank) {
            best = path;
            bestRank = rank;
        }
    }
    return best;
}

// Checks both spellings on every system, since the setting is free text.
bool isDeprecatedWhisperName(const QString &path)
{
    const QString name = fileNameOf(path);
    return name == QLatin1String("main") || name == QLatin1String("main.exe");
}

// Builds the list for both the real run and the command shown in errors. The flags ask for text
// without timestamps (-nt), for progress lines (-pp), which `parseWhisperProgress` reads, and for
// no text context carried between segments (-mc 0). A blank language becomes `auto`.
QStringList whisperArgs(const QString &language, const QString &model, int threads, const QString &wavPath)
{
    const QString spoken = language.trimmed();
    QStringList arguments{QStringLiteral("-m"), model, QStringLiteral("-f"), wavPath, QStringLiteral("-l"),
                          spoken.isEmpty() ? QStringLiteral("auto") : spoken, QStringLiteral("-nt"), QStringLiteral("-pp"),
                          QStringLiteral("-mc"), QStringLiteral("0")};
    if (threads > 0)
        arguments << QStringLiteral("-t") << QString::number(threads);
    return arguments;
}

// Leaves two processors for the rest of the system within the bounds 2 to 8: 4 processors give 2
// threads, 8 give 6, 16 give 8, and a single one still gives 2.
int whisperThreads(int processors)
{
    return std::clamp(processors - 2, 2, 8);
}

// Finds the percentage anywhere in the line: `progress = 35%` gives 0.35. Values above 100 are
// held at 1, and a line without the pattern gives no value, which `run` treats as diagnostics.
std::optional<double> parseWhisperProgress(const QString &line)
{
    static const QRegularExpression pattern(QStringLiteral("progress\\s*=\\s*(\\d+)\\s*%"));
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    return std::clamp(match.captured(1).toDouble() / 100.0, 0.0, 1.0);
}

QString lastOutputLines(const QString &text)
{
    QStringList kept;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            kept << trimmed;
    }
    return kept.mid(std::max<qsizetype>(0, kept.size() - tailLines)).join(QLatin1Char('\n'));
}

// Drops blank and log lines, strips a leading bracketed stamp and joins the remaining words with
// single spaces. `[00:00 --> 00:02]  Да` gives `Да`, and a line made up of one bracketed mark
// disappears.
QString cleanTranscript(const QString &output)
{
    static const QRegularExpression stamp(QStringLiteral("^\\[[^\\]]*\\]\\s*"));
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    static const QStringList logPrefixes{QStringLiteral("whisper_"), QStringLiteral("main:"), QStringLiteral("ggml_"),
                                         QStringLiteral("system_info:"), QStringLiteral("output_")};
    QStringList words;
    for (const QString &raw : output.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || std::any_of(logPrefixes.begin(), logPrefixes.end(), [&](const QString &prefix) { return line.startsWith(prefix); }))
            continue;
        const QString spoken = QString(line).replace(stamp, QString()).trimmed();
        if (!spoken.isEmpty())
            words << spoken.split(spaces, Qt::SkipEmptyParts);
    }
    return stripHallucinations(words.join(QLatin1Char(' ')));
}

// Removes the phrases wherever they stand, with the dots, exclamation marks and spaces after them:
// `Привет. Спасибо за просмотр!` becomes `Привет.` A text of nothing but such phrases comes out
// empty, which `run` reports as no speech.
QString stripHallucinations(const QString &text)
{
    static const QRegularExpression fillers = [] {
        // The recogniser's known inventions on silence: closing lines of videos and subtitle credits.
        const QStringList phrases{
            QStringLiteral("Продолжение следует"),
            QStringLiteral("Спасибо за просмотр"),
            QStringLiteral("Подписывайтесь на канал"),
            QStringLiteral("Thank you for watching"),
            QStringLiteral("Thanks for watching"),
            QStringLiteral("Субтитры сделал DimaTorzok"),
            QStringLiteral("Субтитры создавал DimaTorzok"),
            QStringLiteral("Редактор субтитров А.Синецкая"),
            QStringLiteral("Корректор А.Егорова"),
            QStringLiteral("Субтитры подготовлены сообществом Amara.org"),
        };
        QStringList escaped;
        // Escaped so that a dot inside a phrase matches a dot and not any character.
        for (const QString &phrase : phrases)
            escaped << QRegularExpression::escape(phrase);
        return QRegularExpression(QStringLiteral("(?:") + escaped.join(QLatin1Char('|')) + QStringLiteral(")[\\s.!…]*"),
                                  QRegularExpression::CaseInsensitiveOption);
    }();
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    return QString(text).replace(fillers, QStringLiteral(" ")).replace(spaces, QStringLiteral(" ")).trimmed();
}

// Assumes a steady pace: 30 seconds spent at 0.25 means 120 in total, so 90 remain, shown as
// `~1:30`. Empty at 1 or above, and below 0.05, where the estimate would swing widely and zero
// would divide.
QString transcribeEta(std::chrono::milliseconds elapsed, double fraction)
{
    if (fraction < 0.05 || fraction >= 1.0)
        return {};
    const qint64 ms = elapsed.count();
    const qint64 remaining = std::llround(double(ms) / fraction - double(ms));
    // Cut down to whole seconds, so 2999 ms counts as 2 and shows nothing.
    const qint64 seconds = remaining / 1000;
    if (seconds <= 2)
        return {};
    if (seconds < 60)
        return QStringLiteral("осталось ~") + QString::number(seconds) + QStringLiteral(" с");
    // Seconds are padded to two digits, so 65 reads `1:05`.
    return QStringLiteral("осталось ~") + QString::number(seconds / 60) + QLatin1Char(':')
           + QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}
