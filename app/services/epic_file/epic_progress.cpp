/*
 * Reads the status of an epic and of its tasks from the front matter of a text file, and works out
 * the phase to show from that and other facts. read joins the path, readFile loads and decodes the
 * bytes, and parse scans line by line with a few fixed patterns rather than a YAML parser. A
 * missing, refused or undecodable file gives the same empty value, so a caller cannot tell these
 * cases apart. epicPhase and furtherStatus depend on their arguments alone.
 */
#include "services/epic_file/epic_progress.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/json.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>

namespace {

// A value as written: surrounding blanks already gone, then one quote off each end.
QString cleaned(QString value)
{
    // The ends are handled apart and need not match: "'done" without a closing quote also gives
    // "done".
    if (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\'')))
        value.remove(0, 1);
    if (value.endsWith(QLatin1Char('"')) || value.endsWith(QLatin1Char('\'')))
        value.chop(1);
    return value;
}

int rank(const QString &status)
{
    if (status == QLatin1String("todo"))
        return 0;
    if (status == QLatin1String("inprogress"))
        return 1;
    if (status == QLatin1String("done"))
        return 2;
    return -1;
}

QString rightTrimmed(QString line)
{
    // Only the tail is cut, because indentation carries meaning in this format.
    while (!line.isEmpty() && line.back().isSpace())
        line.chop(1);
    return line;
}

} // namespace

const EpicProgress &EpicProgress::empty()
{
    // Static, because callers get a reference to it.
    static const EpicProgress none;
    return none;
}

int EpicProgress::done() const
{
    return int(std::count_if(tasks.cbegin(), tasks.cend(), [](const auto &task) { return task.second == QLatin1String("done"); }));
}

EpicProgress EpicProgress::read(const QString &folder, const QString &relative)
{
    if (folder.isEmpty() || relative.isEmpty())
        return empty();
    QString file = folder;
    // Leaves exactly one separator at the joint, however many the folder ended with.
    while (file.endsWith(QLatin1Char('/')) || file.endsWith(QLatin1Char('\\')))
        file.chop(1);
    return readFile(QDir::toNativeSeparators(file + QLatin1Char('/') + relative));
}

EpicProgress EpicProgress::readFile(const QString &path)
{
    if (path.isEmpty())
        return empty();
    // The development agent writes the file: a link, a pipe or a file past the plan's cap gives nothing.
    std::optional<QByteArray> read;
    try {
        read = files::readIfAny(path, files::Cap::plan);
    } catch (const FileError &) {
        logSwallowed("reading an epic file");
    }
    if (!read)
        return empty();
    const QByteArray &bytes = *read;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    // One invalid sequence rejects the whole file, so no replacement characters get into ids or
    // statuses.
    if (decoder.hasError())
        return empty();
    EpicProgress progress = parse(text);
    // Kept even when parse found no front matter, so the text is still available.
    progress.raw = text;
    return progress;
}

EpicProgress EpicProgress::parse(const QString &text)
{
    static const QRegularExpression taskStart(QStringLiteral(R"(^\s*-\s+id:\s*(.+?)\s*$)"));
    // The first group is the indentation, which tells the epic's own status from a task's.
    static const QRegularExpression field(QStringLiteral(R"(^(\s*)status:\s*(.+?)\s*$)"));
    QString normal = text;
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList lines = normal.split(QLatin1Char('\n'));
    if (lines.isEmpty() || lines.first().trimmed() != QLatin1String("---"))
        return empty();
    EpicProgress progress;
    bool listOpen = false;
    qsizetype current = -1; // the task started last, while a status line may still follow
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        // The closing fence ends the scan, so list items in the body are not taken for tasks;
        // without it the scan runs to the end.
        if (line.trimmed() == QLatin1String("---"))
            break;
        if (const QRegularExpressionMatch task = taskStart.match(line); task.hasMatch()) {
            // Forgets the previous task first, so a status under an id outside "tasks:" attaches
            // to nothing.
            current = -1;
            if (!listOpen)
                continue;
            const QString id = cleaned(task.captured(1));
            for (qsizetype t = 0; t < progress.tasks.size(); ++t)
                if (progress.tasks.at(t).first == id)
                    current = t;
            if (current < 0) {
                progress.tasks.append({id, QStringLiteral("todo")});
                current = progress.tasks.size() - 1;
            } else {
                progress.tasks[current].second = QStringLiteral("todo");
            }
            continue;
        }
        if (const QRegularExpressionMatch status = field.match(line); status.hasMatch()) {
            const QString value = cleaned(status.captured(2));
            // No indentation means the epic's own status, which also ends the current task.
            if (status.capturedLength(1) == 0) {
                progress.status = value;
                current = -1;
            } else if (current >= 0) {
                progress.tasks[current].second = value;
            }
            continue;
        }
        // Blank, indented and dashed lines belong to what is open and close nothing.
        if (line.isEmpty() || line.startsWith(QLatin1Char(' ')) || line.startsWith(QLatin1Char('-')))
            continue;
        // Any other line at column zero closes the list unless it is exactly "tasks:"; "tasks: []"
        // opens nothing.
        listOpen = rightTrimmed(line) == QLatin1String("tasks:");
        current = -1;
    }
    return progress;
}

EpicPhase epicPhase(bool allDone, bool hasChat, const std::optional<Json> &review, bool reviewing, const QString &reworkFor,
                    const QString &status, bool working)
{
    // The first match wins: a review or work under way hides whatever the file says.
    if (reviewing)
        return EpicPhase::reviewing;
    if (working)
        return EpicPhase::working;
    // A rework verdict outranks a "done" status until reworkFor names this very review. An empty
    // reworkFor never matches, even when the review has no id.
    if (review && json::text(*review, "verdict") == QLatin1String("rework"))
        return !reworkFor.isEmpty() && reworkFor == json::text(*review, "id") ? EpicPhase::readyForReview : EpicPhase::reworkNeeded;
    if (status == QLatin1String("done") || allDone)
        return EpicPhase::readyForReview;
    if (hasChat || status == QLatin1String("inprogress"))
        return EpicPhase::inProgress;
    return EpicPhase::notStarted;
}

QString furtherStatus(const QString &first, const QString &second)
{
    if (rank(first) < 0)
        return rank(second) >= 0 ? second : first;
    return rank(second) > rank(first) ? second : first;
}
