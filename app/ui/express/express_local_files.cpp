/*
 * Reads the plan and the status of a project folder incrementally: the caller passes the previous
 * result back in, and what did not change is kept. For each file readLocalIfChanged answers
 * nullopt to keep the parsed value or bytes to replace it, with empty bytes for a missing or
 * refused file. Nothing is remembered here between calls, so the returned struct has to be carried
 * to the next one.
 */
#include "ui/express/express_local_files.h"

#include "core/app_error.h"
#include "services/express/express_paths.h"

#include <QStringDecoder>
#include <QStringList>

namespace {

// The file's bytes when it changed since `file` saw it; none when unchanged. A refusal empties the
// bytes and keeps its text until the file changes.
std::optional<QByteArray> readLocalIfChanged(const QString &path, files::Cap cap, ExpressLocalFile &file)
{
    if (file.path != path)
        file = ExpressLocalFile{path, {}, {}};
    const files::Kind kind = files::kindOf(path);
    if (kind == files::Kind::Missing) {
        // A file already known to be missing reports nothing; the first time it vanishes, empty
        // bytes clear the old content.
        if (file.stamp == files::Stamp{} && file.error.isEmpty())
            return std::nullopt;
        file.stamp = {};
        file.error.clear();
        return QByteArray();
    }
    // Taken before the read, so a file that changes during a refused read has another stamp next
    // time and is tried again.
    const files::Stamp now = files::stampOf(path);
    if (!file.error.isEmpty() && now == file.stamp)
        return std::nullopt;
    try {
        if (kind != files::Kind::File)
            (void)files::read(path, cap); // refused at once, with its reason
        const bool hadError = !file.error.isEmpty();
        file.error.clear();
        // A stamp kept with a refusal does not stand for delivered content, so it must not make
        // readIfChanged skip the file.
        if (hadError)
            file.stamp = {};
        return files::readIfChanged(path, cap, file.stamp);
    } catch (const FileError &refused) {
        const bool same = file.error == refused.text() && file.stamp == now;
        file.error = refused.text();
        file.stamp = now;
        if (same)
            return std::nullopt;
        return QByteArray();
    }
}

} // namespace

QString ExpressLocalFiles::error() const
{
    QStringList lines;
    for (const ExpressLocalFile *file : {&planFile, &statusFile})
        if (!file->error.isEmpty())
            lines << file->error;
    return lines.join(QLatin1Char('\n'));
}

ExpressLocalFiles readExpressLocalFiles(QString folder, ExpressLocalFiles seen)
{
    // Another folder drops everything, or the old project's plan would stay visible.
    if (seen.folder != folder)
        seen = ExpressLocalFiles{folder, {}, {}, {}, Json::object()};
    if (folder.isEmpty())
        return seen;
    const QString planPath = ExpressPaths::existing(folder, QStringLiteral("PLAN.md"));
    if (const std::optional<QByteArray> bytes = readLocalIfChanged(planPath, files::Cap::plan, seen.planFile)) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(*bytes);
        // One bad byte sequence discards the whole text.
        seen.plan = decoder.hasError() ? QString() : text;
    }
    const QString statusPath = ExpressPaths::existing(folder, QStringLiteral("status.json"));
    if (const std::optional<QByteArray> bytes = readLocalIfChanged(statusPath, files::Cap::status, seen.statusFile)) {
        const std::optional<Json> parsed = json::parse(*bytes);
        // Valid JSON such as [1] is also replaced by an empty object.
        seen.status = parsed && parsed->is_object() ? *parsed : Json::object();
    }
    return seen;
}
