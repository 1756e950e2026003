/*
 * Moves a project's data from older places into the .trelk folder inside its project folder, and
 * builds the paths of both layouts. plan() only reads the disk and returns the steps worth doing;
 * apply() carries them out in order, while merge(), mergeEntry() and moveEntity() call one another
 * down the tree and add to one shared MoveReport. What already stands at the target keeps its
 * place: equal files are dropped, an index may be combined, and other clashes land beside it under
 * a .old name. When bytes are copied, the source is removed only afterwards, so a failed step can
 * be planned again.
 */
#include "services/projects/project_layout.h"

#include "core/app_error.h"
#include "core/json.h"
#include "core/files.h"
#include "core/files_under.h"

#include <QDir>
#include <QFileInfo>

namespace {

using files::Kind;
using files::kindOf;

// Tells an unreadable folder (*ok false) from an empty one. An installed hook replaces the disk
// listing entirely, and its nullopt counts as unreadable.
QStringList listFolder(const QString &dir, bool *ok)
{
    if (const auto &lister = ProjectLayout::hooks().list; lister.installed()) {
        const std::optional<QStringList> names = lister(dir);
        *ok = names.has_value();
        return names.value_or(QStringList());
    }
    return files::list(dir, ok);
}

bool renameEntity(const QString &from, const QString &to)
{
    if (const auto &renamer = ProjectLayout::hooks().rename; renamer.installed())
        return renamer(from, to);
    // One rename, never a copy in its place: the copy is the caller's fallback.
    return files::rename(from, to);
}

QString parentOf(const QString &path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absolutePath());
}

QString nameOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

void removeOrThrow(const QString &path)
{
    if (!files::remove(path))
        throw LayoutError(QStringLiteral("не удалось удалить %1").arg(path));
}

// Whether both files hold the same bytes; a file that cannot be read (past the cap among them) is not
// the same, so it is set aside rather than dropped.
bool sameFile(const QString &a, const QString &b)
{
    // Sizes are compared first, so files of different length are never read.
    if (QFileInfo(a).size() != QFileInfo(b).size())
        return false;
    try {
        return files::read(a, files::Cap::document) == files::read(b, files::Cap::document);
    } catch (const FileError &) {
        return false;
    }
}

// Gives nullopt for a missing, unreadable or malformed file and for JSON that is not an object;
// combineIndex() then gives up and the entry is set aside.
std::optional<Json> readObject(const QString &path)
{
    std::optional<QByteArray> bytes;
    try {
        bytes = files::readIfAny(path, files::Cap::journal);
    } catch (const FileError &) {
        return std::nullopt;
    }
    if (!bytes)
        return std::nullopt;
    auto parsed = json::parse(*bytes);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return parsed;
}

// The target wins on a key present in both; recordings under "media" are merged one level deeper.
bool combineIndex(const QString &from, const QString &to)
{
    const auto source = readObject(from);
    const auto target = readObject(to);
    if (!source || !target)
        return false;
    // Starts from the source and lays the target over it. Source {"a":1,"media":{"x":1}} and
    // target {"a":2,"media":{"y":2}} give {"a":2,"media":{"x":1,"y":2}}.
    Json result = *source;
    for (auto it = target->begin(); it != target->end(); ++it)
        result[it.key()] = it.value();
    const Json *sourceMedia = json::field(*source, "media");
    const Json *targetMedia = json::field(*target, "media");
    // The loop above let the target's whole "media" replace the source's, which would lose
    // recordings known only to the source, so the field is rebuilt from both. A "media" that is
    // not an object counts as absent.
    if ((sourceMedia && sourceMedia->is_object()) || (targetMedia && targetMedia->is_object())) {
        Json media = sourceMedia && sourceMedia->is_object() ? *sourceMedia : Json::object();
        if (targetMedia && targetMedia->is_object())
            for (auto it = targetMedia->begin(); it != targetMedia->end(); ++it)
                media[it.key()] = it.value();
        result["media"] = media;
    }
    return files::replace(to, json::dump(result, 1));
}

// Works from the deepest folders up, since a parent can become empty only after its children are
// gone. Links are not entered, and an unreadable folder is left as it is.
void dropEmptyFolders(const QString &dir)
{
    bool ok = false;
    const QStringList names = listFolder(dir, &ok);
    if (!ok)
        return;
    for (const QString &name : names) {
        const QString path = ProjectLayout::join(dir, name);
        if (kindOf(path) == Kind::Dir)
            dropEmptyFolders(path);
    }
    (void)files::removeEmptyFolder(dir);
}

void moveEntity(const QString &from, const QString &to, MoveReport &report);

// One entry of a merge: the first matching rule applies.
void mergeEntry(const QString &entry, const QString &target, MoveReport &report, bool combine)
{
    const Kind targetKind = kindOf(target);
    const Kind entryKind = kindOf(entry);
    if (targetKind == Kind::Missing) {
        moveEntity(entry, target, report);
        return;
    }
    if (entryKind == Kind::Dir && targetKind == Kind::Dir) {
        // Combining is switched off below the top level: only the index.json directly in the store
        // is an index, and a deeper file of that name is treated like any other.
        ProjectLayout::merge(entry, target, report, false);
        return;
    }
    if (entryKind == Kind::File && targetKind == Kind::File && sameFile(entry, target)) {
        removeOrThrow(entry);
        ++report.duplicates;
        return;
    }
    // If combining fails, for example on malformed JSON, control falls through and the entry is
    // set aside, so its content is kept.
    if (combine && entryKind == Kind::File && nameOf(entry) == QLatin1String("index.json")
        && combineIndex(entry, target)) {
        removeOrThrow(entry);
        ++report.copied;
        return;
    }
    // Looks for the first free name: if notes.md and notes.md.old exist, the entry becomes
    // notes.md.old2, then notes.md.old3 the next time.
    QString aside = target + QStringLiteral(".old");
    for (int number = 2; kindOf(aside) != Kind::Missing; ++number)
        aside = target + QStringLiteral(".old") + QString::number(number);
    moveEntity(entry, aside, report);
    report.setAside << aside;
}

// Tries a rename first, which counts as one move even for a whole folder. When that fails, the
// kind of the source decides: a link is recreated, a folder is rebuilt entry by entry through
// merge(), and the rest is copied. A folder moved this way adds its files to `copied` instead of
// adding one to `moved`.
void moveEntity(const QString &from, const QString &to, MoveReport &report)
{
    if (renameEntity(from, to)) {
        ++report.moved;
        return;
    }
    switch (kindOf(from)) {
    case Kind::Missing:
        throw LayoutError(QStringLiteral("%1 пропал во время переноса").arg(from));
    case Kind::Link:
        if (!files::copyLink(from, to))
            throw LayoutError(QStringLiteral("не удалось пересоздать ссылку %1").arg(to));
        removeOrThrow(from);
        ++report.moved;
        return;
    case Kind::Dir:
        // Never merge through a link or over a file that already holds the place.
        if (kindOf(to) != Kind::Missing)
            throw LayoutError(QStringLiteral("не удалось перенести %1: место %2 занято").arg(from, to));
        if (!files::makeFolder(to))
            throw LayoutError(QStringLiteral("не удалось создать папку %1").arg(to));
        ProjectLayout::merge(from, to, report, false);
        return;
    case Kind::File:
    case Kind::Other:
        break;
    }
    // A move to another disk: the bytes are copied whole, never through a link, and checked by size.
    if (!files::copy(from, to, files::Cap::archive))
        throw LayoutError(QStringLiteral("не удалось скопировать %1 в %2").arg(from, to));
    if (QFileInfo(to).size() != QFileInfo(from).size()) {
        (void)files::remove(to);
        throw LayoutError(QStringLiteral("%1: копия не сошлась по размеру").arg(from));
    }
    // Comes last on purpose: until the copy exists with the right size, the source is the only
    // complete one. If this removal fails, the step reports an error and both files remain.
    removeOrThrow(from);
    ++report.copied;
}

// Drops empty values and repeats, keeping the first occurrence: "shop", "", "p1", "shop" become
// "shop", "p1". A slug equal to the id therefore gives one candidate.
QStringList orderedSet(const QStringList &values)
{
    QStringList out;
    for (const QString &value : values)
        if (!value.isEmpty() && !out.contains(value))
            out << value;
    return out;
}

// Names from the platform name legacy folders only when they are one plain segment.
QStringList safeNames(const QStringList &values)
{
    QStringList out;
    for (const QString &value : orderedSet(values))
        if (ProjectLayout::isSafeSegment(value))
            out << value;
    return out;
}

// Guards a root, its parents and its ordinary content. For the root /work/app, the sources /work
// and /work/app/src are refused, while /work/app/.trelk/chats may move.
bool touchesRoot(const QString &source, const QString &root)
{
    if (ProjectLayout::samePath(source, root) || files::isWithin(root, source))
        return true;
    // The hidden folder itself is guarded with the root; only what lies inside it may move.
    return files::isWithin(source, root) && !files::isWithin(source, ProjectLayout::trelkIn(root));
}

// A step whose target lies inside its source would move a folder into itself.
bool movesIntoItself(const MoveStep &step)
{
    return files::isWithin(step.to, step.from);
}

} // namespace

QString MoveStep::text() const
{
    return kind + QStringLiteral(": ") + from + QStringLiteral(" → ") + to;
}

QString MoveReport::text() const
{
    return QStringLiteral("перенесено %1, скопировано файлов %2, дублей %3, рядом с суффиксом %4, ошибок %5")
        .arg(moved)
        .arg(copied)
        .arg(duplicates)
        .arg(setAside.size())
        .arg(errors.size());
}

// Trailing separators are cut before one is added, so "data/" and "data" give the same path. The
// segment is appended unchecked; names from outside have to pass isSafeSegment() or
// requireSegment() first.
QString ProjectLayout::join(const QString &base, const QString &segment)
{
    QString out = QDir::toNativeSeparators(base);
    while (out.size() > 1 && (out.endsWith(QLatin1Char('/')) || out.endsWith(QLatin1Char('\\'))))
        out.chop(1);
    return out + QDir::separator() + segment;
}

// Turns any text into a name usable as one folder on Windows too, or into an empty string when
// nothing is left. "a:b?. " becomes "a-b-. " and, after trimming blanks and trailing dots, "a-b-".
// Callers have to handle the empty result.
QString ProjectLayout::safeSegment(const QString &name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || QStringLiteral("\\/:*?\"<>|").contains(c))
            out += QLatin1Char('-');
        else
            out += c;
    }
    out = out.trimmed();
    while (out.endsWith(QLatin1Char('.')) || out.endsWith(QLatin1Char(' ')))
        out.chop(1);
    if (out.isEmpty())
        return {};
    static const QStringList reserved = [] {
        QStringList names{QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"), QStringLiteral("NUL")};
        for (int i = 1; i <= 9; ++i)
            names << QStringLiteral("COM%1").arg(i) << QStringLiteral("LPT%1").arg(i);
        return names;
    }();
    // Windows reserves these device names with an extension as well, so only the part before the
    // first dot is compared, in upper case: "con.txt" becomes "_con.txt".
    const QString stem = out.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    if (reserved.contains(stem))
        out.prepend(QLatin1Char('_'));
    return out;
}

// Rejects a bad name by throwing where safeSegment() would alter it, for names that must be used
// exactly as given.
QString ProjectLayout::requireSegment(const QString &name)
{
    if (!isSafeSegment(name))
        throw LayoutError(QStringLiteral("Недопустимое имя папки: «%1»").arg(name));
    return name;
}

QString ProjectLayout::makeDir(const QString &dir)
{
    if (!files::makeFolder(dir))
        throw LayoutError(QStringLiteral("Не удалось создать папку %1").arg(dir));
    return QDir::toNativeSeparators(dir);
}

// The folder is created from `root` and `relative`; `dir` serves only as the returned path and in
// messages, so the caller has to pass the same place in both forms.
QString ProjectLayout::makeDirUnder(const QString &root, const QString &relative, const QString &dir)
{
    if (files::makeFolderUnder(root, relative))
        return QDir::toNativeSeparators(dir);
    // A link on the way (a repository can carry one) would put the program's files outside the folder.
    if (files::kindUnder(root, relative) == files::Kind::Link)
        throw LayoutError(QStringLiteral("Папка %1 ведёт по ссылке за пределы %2: программа в ней не пишет").arg(dir, root));
    throw LayoutError(QStringLiteral("Не удалось создать папку %1").arg(dir));
}

bool ProjectLayout::samePath(const QString &a, const QString &b)
{
    return files::canonical(a) == files::canonical(b);
}

// One set for the whole process, returned by reference: a hook installed here affects each later
// listing and rename.
ProjectLayout::Hooks &ProjectLayout::hooks()
{
    static Hooks installed;
    return installed;
}


QString ProjectLayout::trelkIn(const QString &folder) { return join(folder, QStringLiteral(".trelk")); }

QString ProjectLayout::inProject(const QString &folder, const QString &area) { return join(trelkIn(folder), area); }

QString ProjectLayout::legacyChats(const QString &support, const QString &projectId)
{
    return join(join(support, QStringLiteral("coding")), projectId);
}

QString ProjectLayout::legacyDesigns(const QString &support) { return join(support, QStringLiteral("designs")); }

QString ProjectLayout::legacyMockups(const QString &support, const QString &name)
{
    return join(join(support, QStringLiteral("mockups")), name);
}

QString ProjectLayout::legacyStore(const QString &support, const QString &projectId)
{
    return join(join(support, QStringLiteral(".trelk")), projectId);
}

// Collects candidates from the known older places, then keeps those that exist and may be moved.
// Nothing is changed on disk. Order matters where several sources share a target: the first one
// there keeps the plain name, and clashing entries of later ones are set aside. Unlike apply(),
// this throws when the previous folder's .trelk cannot be listed.
QList<MoveStep> ProjectLayout::plan(const QString &folder, const QString &projectId, const QString &support,
                                    const PlanOptions &options)
{
    QList<MoveStep> candidates;
    const QStringList names = safeNames({options.slug, projectId});
    // The id becomes a path segment below, so an id that is not a plain name yields no chats or
    // store step.
    const bool idSafe = isSafeSegment(projectId);

    QStringList bases;
    if (!options.workDir.isEmpty())
        bases << QDir::toNativeSeparators(options.workDir);
    const QString supportMockups = join(support, QStringLiteral("mockups"));
    if (!bases.contains(supportMockups))
        bases << supportMockups;
    // With the slug "shop" and the id "p1", each base gives two sources, base/shop and base/p1,
    // both ending in the project's .trelk/mockups.
    for (const QString &base : bases)
        for (const QString &name : names)
            candidates << MoveStep{QStringLiteral("mockups"), join(base, name), inProject(folder, QStringLiteral("mockups"))};

    if (idSafe)
        candidates << MoveStep{QStringLiteral("chats"), legacyChats(support, projectId),
                               inProject(folder, QStringLiteral("chats"))};
    for (const QString &id : safeNames(options.designIds))
        candidates << MoveStep{QStringLiteral("designs"), join(legacyDesigns(support), id),
                               join(inProject(folder, QStringLiteral("designs")), id)};
    if (idSafe)
        candidates << MoveStep{QStringLiteral("store"), legacyStore(support, projectId), trelkIn(folder)};
    for (const QString &name : names)
        candidates << MoveStep{QStringLiteral("recordings"), join(join(support, QStringLiteral("recordings")), name),
                               inProject(folder, QStringLiteral("media"))};

    const QString previous = options.previousFolder;
    // The project was attached to another folder before: the entries of that .trelk are moved one
    // by one, except "express", which stays behind.
    if (!previous.isEmpty() && !samePath(previous, folder) && kindOf(trelkIn(previous)) == Kind::Dir) {
        bool ok = false;
        const QStringList entries = listFolder(trelkIn(previous), &ok);
        if (!ok)
            throw LayoutError(QStringLiteral("не удалось прочитать папку %1").arg(trelkIn(previous)));
        for (const QString &name : entries) {
            if (name == QLatin1String("express"))
                continue;
            // The kind is more than a label: apply() combines indexes only for "store", so with
            // another kind a second index.json would be set aside.
            const QString kind = name == QLatin1String("index.json") ? QStringLiteral("store")
                                                                      : QStringLiteral("previous:") + name;
            candidates << MoveStep{kind, join(trelkIn(previous), name), join(trelkIn(folder), name)};
        }
    }

    // The project folder is guarded along with the caller's list; blank entries are skipped.
    QStringList roots{folder};
    for (const QString &root : options.protect)
        if (!root.trimmed().isEmpty())
            roots << root;
    QList<MoveStep> steps;
    for (const MoveStep &step : candidates) {
        // An absent source is the usual case. It also makes planning repeatable: what has been
        // moved already yields no step.
        if (kindOf(step.from) == Kind::Missing || samePath(step.from, step.to) || movesIntoItself(step))
            continue;
        bool guarded = false;
        for (const QString &root : roots)
            guarded = guarded || touchesRoot(step.from, root);
        if (!guarded)
            steps << step;
    }
    return steps;
}

MoveReport ProjectLayout::apply(const QList<MoveStep> &steps)
{
    MoveReport report;
    for (const MoveStep &step : steps) {
        // Checked again although plan() filters such steps, because the list comes from the
        // caller.
        if (movesIntoItself(step))
            continue;
        const bool combine = step.kind == QLatin1String("store");
        // Caught per step, so one failure becomes a line in the report and the remaining steps
        // still run. Entries moved before the failure stay at the target.
        try {
            switch (kindOf(step.from)) {
            case Kind::Missing:
                break;
            case Kind::Dir:
                merge(step.from, step.to, report, combine);
                break;
            default:
                // A single file or link needs its parent folder made here; for folders merge()
                // does that itself.
                if (!files::makeFolder(parentOf(step.to)))
                    throw LayoutError(QStringLiteral("не удалось создать папку %1").arg(parentOf(step.to)));
                mergeEntry(step.from, step.to, report, combine);
                break;
            }
        } catch (const LayoutError &error) {
            report.errors << step.from + QStringLiteral(": ") + error.message();
        } catch (const std::exception &) {
            report.errors << step.from + QStringLiteral(": ") + failureText();
        }
    }
    return report;
}

// Moves the whole folder at once when the target folder does not exist, and goes entry by entry
// otherwise. A source that is not a real folder, a link to one included, is ignored. An exception
// from an entry ends the loop and leaves the rest in the source.
void ProjectLayout::merge(const QString &from, const QString &to, MoveReport &report, bool combine)
{
    if (kindOf(from) != Kind::Dir)
        return;
    if (kindOf(to) != Kind::Dir) {
        if (!files::makeFolder(parentOf(to)))
            throw LayoutError(QStringLiteral("не удалось создать папку %1").arg(parentOf(to)));
        moveEntity(from, to, report);
        return;
    }
    bool ok = false;
    const QStringList names = listFolder(from, &ok);
    // Stopping here matters: treating an unreadable folder as empty would report success with its
    // content left behind.
    if (!ok)
        throw LayoutError(QStringLiteral("не удалось прочитать папку %1").arg(from));
    for (const QString &name : names)
        mergeEntry(join(from, name), join(to, name), report, combine);
    // The entries have left by now, so what remains is at most empty folders from the nested
    // merges and the source itself.
    dropEmptyFolders(from);
}
