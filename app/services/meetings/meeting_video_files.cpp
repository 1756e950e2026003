// The recordings of a project on disk: where they live, their sidecars, the list and a removal, each
// level walked from the project folder (or the program's data folder), and how a row shows them.
#include "services/meetings/meeting_video.h"

#include "core/app_error.h"
#include "core/dates.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/files_under.h"
#include "core/worker.h"
#include "services/projects/local_store.h"
#include "services/projects/project_layout.h"
#include "services/projects/project_paths.h"

#include <QDebug>
#include <QDir>

#include <algorithm>

namespace {

// Where a project's recordings live: ".trelk/conf" below the project folder, or "conf" below the
// project's store in the program's data folder when it has none; every level is walked from there.
struct ConfPlace {
    QString root;
    QString relative;
    QString folder;
};

QCoro::Task<ConfPlace> confPlace(QString projectId)
{
    auto finding = LocalStore::dirFor(projectId);
    const QString store = co_await std::move(finding);
    const QString project = ProjectPaths::folder(projectId);
    ConfPlace place;
    place.folder = QDir::toNativeSeparators(QDir(store).filePath(QStringLiteral("conf")));
    // Both paths are brought to forward slashes and cleaned before comparing, because a different
    // separator or a trailing slash alone would make equal folders look different. An empty
    // project folder is ruled out first, so a project without one falls to the store branch.
    const bool inProject = !project.isEmpty() && QDir::cleanPath(QDir::fromNativeSeparators(store))
                                                     == QDir::cleanPath(QDir::fromNativeSeparators(ProjectLayout::trelkIn(project)));
    place.root = inProject ? project : store;
    place.relative = inProject ? QStringLiteral(".trelk/conf") : QStringLiteral("conf");
    co_return place;
}

} // namespace

QCoro::Task<QString> ConfVideo::confDir(QString projectId)
{
    auto placing = confPlace(projectId);
    const ConfPlace place = co_await std::move(placing);
    // The worker gets its own copy of `place`. When the folder can't be made, the kind of what
    // stands there is returned instead, which lets the code below tell a link from other failures.
    auto making = onWorker([place] {
        if (files::makeFolderUnder(place.root, place.relative))
            return files::Kind::Dir;
        return files::kindUnder(place.root, place.relative);
    });
    const files::Kind made = co_await std::move(making);
    if (made == files::Kind::Link)
        throw FileError(QStringLiteral("Папка записей %1 ведёт по ссылке за пределы проекта: программа в ней не пишет").arg(place.folder),
                        FileError::Reason::Link);
    // Anything else that is not a folder, such as a plain file under that name or nothing at all,
    // ends as a write error, so a caller that gets a path back can count on a folder having been
    // there.
    if (made != files::Kind::Dir)
        throw FileError::notWritten(place.folder);
    co_return place.folder;
}

// The keys written here are the ones list() reads back, so a renamed key has to change in both
// places. The file is named after the whole video name: "a.mp4" gets "a.mp4.json".
bool ConfVideo::writeSidecar(const QString &video, const ConfSidecar &sidecar)
{
    Json object = Json::object();
    object["conference_id"] = json::str(sidecar.conferenceId);
    object["title"] = json::str(sidecar.title);
    object["started_at"] = json::str(sidecar.startedAt.toString(dates::isoSecond));
    object["duration_s"] = sidecar.durationS;
    object["part"] = sidecar.part;
    object["whole_screen"] = sidecar.wholeScreen;
    return files::replace(sidecarPath(video), json::dump(object));
}

// A missing file, text that is not JSON, JSON that is not an object and a thrown error all give
// the same empty object. That lets list() read its keys with defaults and still show a video whose
// sidecar is lost.
Json ConfVideo::readSidecar(const QString &video)
{
    try {
        const std::optional<QByteArray> bytes = files::readIfAny(sidecarPath(video), files::Cap::manifest);
        if (!bytes)
            return Json::object();
        const std::optional<Json> parsed = json::parse(*bytes);
        return parsed && parsed->is_object() ? *parsed : Json::object();
    } catch (...) {
        logSwallowed("recording sidecar");
        return Json::object();
    }
}

QCoro::Task<QList<ConfRecording>> ConfVideo::list(QString projectId)
{
    auto placing = confPlace(projectId);
    const ConfPlace place = co_await std::move(placing);
    auto listing = onWorker([place] {
        QList<ConfRecording> found;
        const QDir dir(place.folder);
        // Behind a link at any level from the root (a linked .trelk or .trelk/conf) nothing is listed.
        for (const files::Entry &entry : files::entriesUnder(place.root, place.relative)) {
            // Sidecars end in ".mp4.json" and drop out here, as do folders and links. The
            // comparison is case-sensitive, so a name ending in ".MP4" is not listed.
            if (entry.kind != files::Kind::File || !entry.name.endsWith(QLatin1String(".mp4")))
                continue;
            const QString file = QDir::toNativeSeparators(dir.filePath(entry.name));
            const Json sidecar = readSidecar(file);
            const files::Stamp stamp = files::stampOf(file);
            ConfRecording recording;
            recording.file = file;
            recording.root = place.root;
            // Joined with a forward slash and kept relative to the root, for example
            // ".trelk/conf/a.mp4": remove() hands exactly this pair to the guarded removal.
            recording.relative = place.relative + QLatin1Char('/') + entry.name;
            recording.title = json::scalarText(sidecar, "title");
            const QDateTime started = dates::parseIso(json::string(sidecar, "started_at"));
            // Without a usable start time in the sidecar the file's modification time stands in,
            // turned from nanoseconds to milliseconds, so the sort below has a date to work with.
            recording.startedAt = started.isValid() ? started : QDateTime::fromMSecsSinceEpoch(stamp.modifiedNs / 1000000);
            // The defaults match what the labels hide: 0 seconds gives an empty duration and part
            // 1 gives no part label.
            recording.durationS = int(json::integer(sidecar, "duration_s", 0));
            recording.size = std::max<qint64>(0, stamp.size);
            recording.part = int(json::integer(sidecar, "part", 1));
            recording.wholeScreen = json::boolean(sidecar, "whole_screen", true);
            found << recording;
        }
        // Newest first; the stable sort leaves recordings with equal start times in the order the
        // folder listing gave them.
        std::stable_sort(found.begin(), found.end(), [](const ConfRecording &a, const ConfRecording &b) { return a.startedAt > b.startedAt; });
        return found;
    });
    co_return co_await std::move(listing);
}

QCoro::Task<void> ConfVideo::remove(ConfRecording recording)
{
    const QString file = recording.file;
    const QString root = recording.root;
    const QString relative = recording.relative;
    // Walked again from the root it was listed below: a link put on the way since removes nothing.
    auto removing = onWorker([file, root, relative] {
        // The video goes first and its sidecar only after that worked, so a video that could not
        // be removed keeps its title and start time in the list. An empty root counts as a failure
        // before any path is walked. Failures end in the log, not in an exception.
        if (root.isEmpty() || !files::removeUnder(root, relative))
            qWarning().noquote() << "recording not removed:" << file;
        else if (!files::removeUnder(root, sidecarPath(relative)))
            qWarning().noquote() << "recording sidecar not removed:" << sidecarPath(file);
    });
    co_await std::move(removing);
}

QString ConfRecording::partLabel() const { return part <= 1 ? QString() : QStringLiteral("часть ") + QString::number(part); }

QString ConfRecording::sizeLabel() const
{
    // Whole units are cut, not rounded: 1000 bytes show as 0 КБ and 5767168 bytes (5.5 × 1048576)
    // as 5 МБ. Only gigabytes keep one decimal, so 1610612736 bytes show as 1.5.
    if (size < 1048576)
        return QString::number(size / 1024) + QStringLiteral(" КБ");
    if (size < 1073741824)
        return QString::number(size / 1048576) + QStringLiteral(" МБ");
    return QString::number(double(size) / 1073741824.0, 'f', 1) + QStringLiteral(" ГБ");
}

QString ConfRecording::durationLabel() const
{
    if (durationS <= 0)
        return {};
    // Minutes are not split into hours and seconds are padded to two digits: 125 gives "2:05" and
    // 3725 gives "62:05".
    return QString::number(durationS / 60) + QLatin1Char(':') + QStringLiteral("%1").arg(durationS % 60, 2, 10, QLatin1Char('0'));
}

QString ConfRecording::whenLabel() const
{
    // The year is left out, so recordings made on the same day of different years show the same
    // date.
    const QDate day = startedAt.date();
    return QString::number(day.day()) + QLatin1Char(' ') + dates::genitiveMonth(day.month()) + QStringLiteral(", ")
           + startedAt.time().toString(dates::clock);
}
