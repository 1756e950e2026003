/*
 * Resolves where each express file of a project folder lives, and reads, writes and rewrites those
 * files and the texts that mention them. The choice rests on one marker file, looked up on disk at
 * each call: `gitPath` combines it with the kind of the name, and `path`, `existing`, `taskText`
 * and `layout` build on that answer. Laying out a task runs in a fixed order: status first, then
 * the task text, then the ports if none are there. The rest merges the agent's permission file and
 * turns legacy ".express" mentions in tasks and ignore rules into the current paths.
 */
#include "services/express/express_paths.h"

#include "core/files.h"
#include "core/files_under.h"
#include "core/worker.h"
#include "services/express/express_ports.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {

// The result has native separators, so it suits file calls but not git paths or ignore rules;
// those come from `gitPath`, which keeps "/".
QString underFolder(const QString &folder, const QString &relative)
{
    return QDir::toNativeSeparators(folder + QLatin1Char('/') + relative);
}

// A reference to an express file in a task text: a first segment, then optionally "/" and a rest that
// stops at whitespace, quotes, brackets and list punctuation.
const QRegularExpression &docReference()
{
    // Group 1 is the name below the express folder: "(.trelk/express/audit/a.md)" captures
    // "audit/a.md". A full stop ending the sentence is captured too, and `taskText` takes it off
    // again.
    static const QRegularExpression pattern(QStringLiteral(R"(\.trelk/express/([A-Za-z0-9_.-]+(?:/[^\s`"<>),;]*)?))"));
    return pattern;
}

// An agent's or the user's JSON file: none when missing, refused (a link, a pipe, past its cap) or broken.
std::optional<Json> readJsonFile(const QString &path, files::Cap cap)
{
    // Missing, refused and unparsable files all come back as none, and only a refusal is logged. A
    // caller that must tell these cases apart, as `writePermissions` does, reads the file itself.
    try {
        const std::optional<QByteArray> bytes = files::readIfAny(path, cap);
        return bytes ? json::parse(*bytes) : std::nullopt;
    } catch (const FileError &failure) {
        qWarning("%s", qPrintable(failure.text()));
        return std::nullopt;
    }
}

QString permissionFile(const QString &folder) { return underFolder(folder, QStringLiteral(".claude/settings.local.json")); }

// The list under `key` as texts, duplicates dropped, then the entries of `extra` it lacks.
Json mergedEntries(const Json *existing, const QStringList &extra)
{
    // Order is kept, the existing entries first. A missing or non-array value counts as an empty
    // list, and an entry that is no string is carried over as its JSON text. ["Edit","Edit"] with
    // the extras "Edit" and "Read" gives ["Edit","Read"].
    QStringList entries;
    if (existing && existing->is_array())
        for (const Json &entry : *existing) {
            const QString text = entry.is_string() ? json::toQString(entry)
                                                   : QString::fromUtf8(json::dump(entry));
            if (!entries.contains(text))
                entries << text;
        }
    for (const QString &entry : extra)
        if (!entries.contains(entry))
            entries << entry;
    Json list = Json::array();
    for (const QString &entry : entries)
        list.push_back(entry.toStdString());
    return list;
}

// The legacy folder as a word of its own: not part of a longer name or path segment.
const QRegularExpression &legacyText()
{
    // "./.express/PLAN.md" matches, while "my.express" and ".express-old" do not. The replacement
    // ".trelk/express" holds no ".express", so a second pass changes nothing.
    static const QRegularExpression pattern(QStringLiteral(R"((?<![\w.-])\.express(?![\w-]))"));
    return pattern;
}

const QRegularExpression &legacyFileKey()
{
    // Anchored at the start, unlike the text pattern: "./.express/BUILD.md" matches with
    // "BUILD.md" in group 2, but "src/.express/x" is some other folder's file and stays.
    static const QRegularExpression pattern(QStringLiteral(R"(^(\./)?\.express/(.*)$)"));
    return pattern;
}

} // namespace

QString ExpressPaths::dirIn(const QString &folder) { return underFolder(folder, QStringLiteral(".trelk/express")); }

QString ExpressPaths::legacyDirIn(const QString &folder) { return underFolder(folder, QStringLiteral(".express")); }

bool ExpressPaths::usesDocs(const QString &folder)
{
    // Without the check for an empty folder the marker would be looked up from the root of the
    // disk.
    return !folder.isEmpty() && QFileInfo::exists(underFolder(folder, QStringLiteral("docs/express/.layout")));
}

// Either the first segment or the extension decides. "design/tokens.json" is a document because of
// its folder and "PLAN.MD" because of its ending, while "status.json" is neither and so stays
// under ".trelk/express" in both layouts.
bool ExpressPaths::isDocument(const QString &name)
{
    static const QStringList documentFolders{QStringLiteral("audit"), QStringLiteral("changes"), QStringLiteral("design"),
                                             QStringLiteral("evidence"), QStringLiteral("lanes")};
    static const QRegularExpression documentName(
        QStringLiteral(R"(\.(md|mdx|rst|adoc|txt|pdf|docx?|odt|xlsx?|ods|pptx?|csv|tsv|rtf)$)"),
        QRegularExpression::CaseInsensitiveOption);
    return documentFolders.contains(name.section(QLatin1Char('/'), 0, 0)) || documentName.match(name).hasMatch();
}

// The path is relative to the folder and always has "/" in it, which `_layFiles` relies on when it
// cuts off the file name to get the parent folder.
QString ExpressPaths::gitPath(const QString &folder, const QString &name)
{
    return (usesDocs(folder) && isDocument(name) ? QStringLiteral("docs/express/") : QStringLiteral(".trelk/express/")) + name;
}

QString ExpressPaths::path(const QString &folder, const QString &name) { return underFolder(folder, gitPath(folder, name)); }

QString ExpressPaths::existing(const QString &folder, const QString &name)
{
    const QString native = QDir::toNativeSeparators(name);
    // Order is priority. With the docs layout "PLAN.md" is sought in docs/express, then
    // .trelk/express, then .express; without it the first two places are the same.
    const QStringList places{path(folder, name), dirIn(folder) + QDir::separator() + native,
                             legacyDirIn(folder) + QDir::separator() + native};
    // Links and folders are passed over, so a link in the current place does not hide a regular
    // file in an older one.
    for (const QString &place : places)
        if (const QFileInfo info(place); info.isFile() && !info.isSymLink())
            return place;
    // Nothing found: the answer is the place where the file belongs now, so a non-empty result
    // does not mean that the file exists.
    return places.first();
}

QString ExpressPaths::taskText(const QString &folder, const QString &text)
{
    // Legacy mentions must become ".trelk/express/..." first, as the pattern below finds only that
    // form.
    const QString fixed = fixText(text);
    if (!usesDocs(folder))
        return fixed;
    QString out;
    qsizetype from = 0;
    for (auto it = docReference().globalMatch(fixed); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        QString name = match.captured(1);
        QString dots;
        // Dots at the end belong to the sentence. Left on, "PLAN.md." would fail the extension
        // test and keep its old folder; here "PLAN.md" is resolved and the dot is put back after
        // it.
        while (name.endsWith(QLatin1Char('.'))) {
            name.chop(1);
            dots += QLatin1Char('.');
        }
        // A name that is no document gets the same ".trelk/express/" prefix back, so mentions of
        // JSON state files come out unchanged.
        out += fixed.mid(from, match.capturedStart() - from) + gitPath(folder, name) + dots;
        from = match.capturedEnd();
    }
    return out + fixed.mid(from);
}

QString ExpressPaths::taskPrompt(const QString &folder, const QString &prompt, bool pinned)
{
    const QString body = taskText(folder, prompt);
    // A task without a prompt stays empty, so the sections below never stand alone without a task.
    if (body.isEmpty())
        return {};
    QString out;
    // These sections go ahead of the task text, since the first one tells the agent to prefer its
    // paths over older descriptions further down.
    if (usesDocs(folder))
        out += QStringLiteral(
            "## Пути в текущей рабочей копии\n\n"
            "План, решения, отчёт, ответы, дизайн и доказательства веди в `docs/express/` и коммить вместе с кодом. "
            "Это исключение из правила «docs/ только для чтения». Остальные документы в docs/ кладёт Helper. "
            "JSON состояния, запуска, портов и конфигурации остаются в `.trelk/express/`. "
            "Не создавай дубликаты документов там. "
            "Если далее старое описание папок расходится с этим, используй пути из этого раздела.\n\n");
    if (pinned)
        out += QStringLiteral(
            "## Проверенный комплект редакции\n\n"
            "Helper уже проверил SHA-256 каждого файла задания перед установкой. "
            "Для этой редакции источником служит локальный `.trelk/helper/pinned-docs.json`: "
            "revision и hashes (путь → SHA-256). Если нужно перечитать манифест, читай этот файл. "
            "Не вызывай MCP docs_manifest и не обновляй закреплённые документы из текущих черновиков. "
            "Если файл комплекта отсутствует или его хэш не совпадает, укажи путь и попроси восстановить "
            "комплект через Helper.\n\n");
    return out + body;
}

// Gives an object in every case, empty when the file is missing, broken or holds another JSON
// type, so callers can look up fields without checking first.
Json ExpressPaths::readStatus(const QString &folder)
{
    if (folder.isEmpty())
        return Json::object();
    const std::optional<Json> status = readJsonFile(existing(folder, QStringLiteral("status.json")), files::Cap::status);
    return status && status->is_object() ? *status : Json::object();
}

bool ExpressPaths::foreignStatus(const Json &status, qint64 version)
{
    const Json *own = json::field(status, "version");
    // A status without a numeric version is not called foreign, so an empty object from
    // `readStatus` never is.
    if (!own || !own->is_number())
        return false;
    // Fractions are compared as they are instead of being cut to an integer: for version 3, 3.0 is
    // its own and 3.5 is foreign.
    if (own->is_number_float())
        return own->get<double>() != double(version);
    return json::integer(status, "version", version) != version;
}

// Writes to the file that `existing` finds, so a status still in the legacy folder is updated
// there rather than doubled. The path is made relative again because the write starts from the
// project folder.
void ExpressPaths::writeStatus(const QString &folder, const Json &status)
{
    // Level by level from the project folder: a linked .trelk or .trelk/express is refused.
    files::replaceUnderOrThrow(folder, QDir(folder).relativeFilePath(existing(folder, QStringLiteral("status.json"))), json::dump(status));
}

QString ExpressPaths::readPlan(const QString &folder)
{
    if (folder.isEmpty())
        return {};
    return planText(readPlanBytes(folder));
}

// Empty bytes stand for an empty folder name, a missing plan, a refused one and a plan with no
// content alike; a refusal is logged.
QByteArray ExpressPaths::readPlanBytes(const QString &folder)
{
    if (folder.isEmpty())
        return {};
    try {
        return files::readIfAny(existing(folder, QStringLiteral("PLAN.md")), files::Cap::plan).value_or(QByteArray());
    } catch (const FileError &failure) {
        qWarning("%s", qPrintable(failure.text()));
        return {};
    }
}

QString ExpressPaths::planText(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    // The error state is known only after decoding. Invalid UTF-8 drops the whole text, so no plan
    // with replacement characters is passed on.
    return decoder.hasError() ? QString() : text;
}

QString ExpressPaths::taskRevision(const QString &folder, const QString &activeRevision)
{
    // A revision that is already active wins without touching the disk. Otherwise the SHA-256 of
    // BUILD.md stands in, 64 hex digits that change with any byte of the file.
    if (!activeRevision.isEmpty())
        return activeRevision;
    if (folder.isEmpty())
        return {};
    try {
        const std::optional<QByteArray> bytes = files::readIfAny(existing(folder, QStringLiteral("BUILD.md")), files::Cap::plan);
        // An existing but empty BUILD.md still has a hash; only a missing or refused one gives an
        // empty revision.
        return bytes ? QString::fromLatin1(QCryptographicHash::hash(*bytes, QCryptographicHash::Sha256).toHex()) : QString();
    } catch (const FileError &failure) {
        qWarning("%s", qPrintable(failure.text()));
        return {};
    }
}

QCoro::Task<void> ExpressPaths::layout(QString folder, qint64 version, Json task, bool pinned)
{
    // The parameters are taken by value and copied into the worker's lambda, so they stay valid
    // while the coroutine is suspended.
    auto fileWork = onWorker([folder, version, task, pinned] { return _layFiles(folder, version, task, pinned); });
    const bool portsMissing = co_await std::move(fileWork);
    // A ports file already in place is kept, so laying out again does not hand the project new
    // ports.
    if (portsMissing) {
        auto finding = expressFreePorts();
        const Json table = co_await std::move(finding);
        const QString root = folder;
        // "ports.json" is not a document, so this is ".trelk/express/ports.json" in both layouts.
        const QString ports = gitPath(folder, QStringLiteral("ports.json"));
        auto fileWork2 = onWorker([root, ports, table] { files::replaceUnderOrThrow(root, ports, json::dump(table, 2)); });
        co_await std::move(fileWork2);
    }
}

// Returns true when the ports file is missing and `layout` has to write it. An exception from here
// ends `layout` before any ports are sought.
bool ExpressPaths::_layFiles(const QString &folder, qint64 version, const Json &task, bool pinned)
{
    // Level by level from the project folder: a linked .trelk or .trelk/express is refused.
    if (!files::makeFolderUnder(folder, QStringLiteral(".trelk/express")))
        throw FileError::notWritten(dirIn(folder));
    const QString statusFile = dirIn(folder) + QDir::separator() + QStringLiteral("status.json");
    // Only a status already in the current folder is reset; none is created when there is none.
    if (files::kindOf(statusFile) == files::Kind::File) {
        const std::optional<Json> status = readJsonFile(statusFile, files::Cap::status);
        const Json current = status && status->is_object() ? *status : Json::object();
        // A status of another version or a finished one starts over as "planning" with zero
        // progress. One of the same version that is not done is kept, and so is an unreadable one,
        // since it counts as an empty object.
        if (foreignStatus(current, version) || json::string(current, "state") == QLatin1String("done")) {
            Json planning = Json::object();
            planning["version"] = version;
            planning["state"] = "planning";
            planning["done"] = 0;
            planning["total"] = 0;
            planning["current"] = "";
            planning["note"] = "";
            files::replaceUnderOrThrow(folder, QStringLiteral(".trelk/express/status.json"), json::dump(planning));
        }
    }
    const QString build = gitPath(folder, QStringLiteral("BUILD.md"));
    // The parent depends on the layout: "docs/express/BUILD.md" gives "docs/express", which the
    // first step above did not create.
    if (!files::makeFolderUnder(folder, build.left(build.lastIndexOf(QLatin1Char('/')))))
        throw FileError::notWritten(path(folder, QStringLiteral("BUILD.md")));
    files::replaceUnderOrThrow(folder, build, taskPrompt(folder, json::string(task, "prompt"), pinned).toUtf8());
    // Whatever else stands in that place, whatever its kind, counts as present.
    return files::kindOf(path(folder, QStringLiteral("ports.json"))) == files::Kind::Missing;
}

namespace {

QStringList textsOf(std::initializer_list<const char *> entries)
{
    // The entries are decoded as Latin-1, so they have to stay plain ASCII.
    QStringList texts;
    for (const char *entry : entries)
        texts << QString::fromLatin1(entry);
    return texts;
}

} // namespace

const QStringList &ExpressPaths::allowList()
{
    // `permissionsGranted` looks for "Bash(docker compose:*)" from this list as the sign of a
    // grant; changing that entry here means changing it there too.
    static const QStringList entries = textsOf({
        "Edit", "Write", "Read", "Glob", "Grep", "Bash(npm:*)", "Bash(npx:*)", "Bash(pnpm:*)", "Bash(yarn:*)",
        "Bash(node:*)", "Bash(flutter:*)", "Bash(dart:*)", "Bash(cargo:*)", "Bash(rustup:*)", "Bash(rustc:*)",
        "Bash(python:*)", "Bash(python3:*)", "Bash(pip:*)", "Bash(pip3:*)", "Bash(uv:*)", "Bash(alembic:*)",
        "Bash(pytest:*)", "Bash(uvicorn:*)", "Bash(docker compose:*)", "Bash(docker build:*)", "Bash(docker ps:*)",
        "Bash(docker logs:*)", "Bash(docker exec:*)", "Bash(git add:*)", "Bash(git commit:*)", "Bash(git status:*)",
        "Bash(git log:*)", "Bash(git diff:*)", "Bash(git checkout:*)", "Bash(git branch:*)", "Bash(git show:*)",
        "Bash(git merge:*)", "Bash(git rev-parse:*)", "Bash(git worktree list:*)", "Bash(git push origin local:*)",
        "Bash(git push -u origin local:*)", "Bash(curl http://localhost:*)", "Bash(curl -s http://localhost:*)",
        "Bash(curl http://127.0.0.1:*)", "Bash(curl -s http://127.0.0.1:*)", "Bash(mkdir:*)", "Bash(ls:*)",
        "Bash(cat:*)", "Bash(cp:*)", "Bash(mv:*)", "Bash(touch:*)", "Bash(chmod:*)", "Bash(sleep:*)", "Bash(lsof:*)",
        "Bash(which:*)", "Bash(bash scripts/:*)", "Bash(./scripts/:*)", "Bash(make:*)"});
    return entries;
}

// Returned by value, because a lane's list has one entry more. Deny rules win over allow rules in
// Claude Code, so that entry also overrides the two pushes of "local" in the allow list.
QStringList ExpressPaths::denyList(bool lane)
{
    QStringList entries = textsOf({"Bash(sudo:*)",
                        "Bash(git push --force:*)",
                        "Bash(git push -f:*)",
                        "Bash(git push origin main:*)",
                        "Bash(git push origin dev:*)",
                        "Bash(git push origin prod:*)",
                        "Bash(git reset --hard:*)",
                        "Bash(rm -rf /:*)",
                        "Bash(rm -rf ~:*)"});
    // A lane works on its own branch; the main agent merges and pushes.
    if (lane)
        entries << QStringLiteral("Bash(git push:*)");
    return entries;
}

// Entries are only added, never taken away: a call without `allowGranted` leaves an earlier allow
// list as it is, and a lane's extra deny entry stays once written.
void ExpressPaths::writePermissions(const QString &folder, bool allowGranted, bool lane)
{
    const QString dir = underFolder(folder, QStringLiteral(".claude"));
    const QString file = permissionFile(folder);
    // Written in place only: through a link the merge would change a file outside the project.
    if (files::isLink(dir) || files::isLink(file))
        throw PermissionFileError(QStringLiteral("Файл разрешений агента %1 — ссылка. Замените её обычным файлом "
                                                 "и повторите.")
                                      .arg(file));
    if (!files::makeFolder(dir))
        throw PermissionFileError(QStringLiteral("Не удалось создать папку %1.").arg(dir));
    Json settings = Json::object();
    if (files::kindOf(file) != files::Kind::Missing) {
        // The user's own file is never replaced by one without their entries.
        std::optional<QByteArray> bytes;
        // The failure is not lost: `bytes` stays unset, and the check below turns that into an
        // error naming the file.
        try {
            bytes = files::read(file, files::Cap::settings);
        } catch (const FileError &) {
        }
        const std::optional<Json> parsed = bytes ? json::parse(*bytes) : std::nullopt;
        // Three outcomes: an object is taken over, a file with nothing but whitespace counts as
        // empty settings, and anything else is refused so that it is not overwritten.
        if (parsed && parsed->is_object())
            settings = *parsed;
        else if (!bytes || !bytes->trimmed().isEmpty())
            throw PermissionFileError(QStringLiteral("Файл разрешений агента %1 не читается как объект JSON. "
                                                     "Исправьте или удалите его и повторите.")
                                          .arg(file));
    }
    Json permissions = Json::object();
    if (const Json *own = json::field(settings, "permissions")) {
        if (!own->is_object())
            throw PermissionFileError(QStringLiteral("В файле разрешений агента %1 поле «permissions» — не объект. "
                                                     "Исправьте файл и повторите.")
                                          .arg(file));
        // Working on copies keeps every other key of the settings and of "permissions"; only the
        // two lists are replaced.
        permissions = *own;
    }
    if (allowGranted)
        permissions["allow"] = mergedEntries(json::field(permissions, "allow"), allowList());
    // The deny list is written whether or not the allow list was granted.
    permissions["deny"] = mergedEntries(json::field(permissions, "deny"), denyList(lane));
    settings["permissions"] = std::move(permissions);
    if (!files::replace(file, json::dump(settings, 2)))
        throw PermissionFileError(QStringLiteral("Не удалось записать файл разрешений агента %1.").arg(file));
}

bool ExpressPaths::permissionsGranted(const QString &folder)
{
    const QString file = permissionFile(folder);
    if (folder.isEmpty() || files::isLink(file))
        return false;
    const std::optional<Json> settings = readJsonFile(file, files::Cap::settings);
    if (!settings || !settings->is_object())
        return false;
    // One entry stands for the whole grant, so a user who added exactly this entry by hand counts
    // as having granted it.
    const Json allow = json::array(json::object(*settings, "permissions"), "allow");
    return std::any_of(allow.begin(), allow.end(), [](const Json &entry) {
        return entry == "Bash(docker compose:*)";
    });
}

QString ExpressPaths::fixText(const QString &text)
{
    QString out = text;
    out.replace(legacyText(), QStringLiteral(".trelk/express"));
    return out;
}

Json ExpressPaths::fixTask(const Json &task)
{
    // Anything but an object is handed back untouched.
    if (!task.is_object())
        return task;
    Json out = task;
    // Keys that are absent or hold no string are left as they are.
    for (const char *key : {"prompt", "lane_prompt", "loop"}) {
        const Json *value = json::field(task, key);
        if (value && value->is_string())
            out[key] = json::str(fixText(json::toQString(*value)));
    }
    const Json *files = json::field(task, "files");
    if (files && files->is_object()) {
        // The keys are file paths and the values stay untouched. The object is built anew because
        // keys cannot be renamed in place; if two keys end up as one path, the later in iteration
        // order wins.
        Json fixed = Json::object();
        for (auto it = files->begin(); it != files->end(); ++it) {
            const QString key = QString::fromStdString(it.key());
            const QRegularExpressionMatch match = legacyFileKey().match(key);
            const QString newKey = match.hasMatch() ? QStringLiteral(".trelk/express/") + match.captured(2) : key;
            fixed[newKey.toStdString()] = it.value();
        }
        out["files"] = std::move(fixed);
    }
    return out;
}

// Expects a relative path with "/" separators. "DOCS/Express/a.md" is inside, while
// "docs/expressway" is not, thanks to the slash in the prefix test.
bool ExpressPaths::isDocsPath(const QString &path)
{
    // Windows' disks take "docs/Express" for the express build's own folder.
    return path.compare(QLatin1String("docs/express"), Qt::CaseInsensitive) == 0
           || path.startsWith(QLatin1String("docs/express/"), Qt::CaseInsensitive);
}

QString ExpressPaths::fixDocsIgnore(const QString &text)
{
    static const QStringList docsForms{QStringLiteral("docs/"), QStringLiteral("/docs/"), QStringLiteral("docs"),
                                       QStringLiteral("/docs"), QStringLiteral("docs/*"), QStringLiteral("/docs/*")};
    QString body = text;
    while (!body.isEmpty() && body.back().isSpace())
        body.chop(1);
    QStringList out;
    bool docsMet = false;
    for (const QString &line : body.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        // Dropped here and added once at the end, because in an ignore file the last matching rule
        // decides.
        if (trimmed == QLatin1String("!docs/express/"))
            continue;
        if (docsForms.contains(trimmed)) {
            // The first docs rule is replaced where it stands and later forms of it are dropped.
            if (!docsMet)
                out.append(QStringLiteral("docs/*"));
            docsMet = true;
            continue;
        }
        out.append(line);
    }
    out.append(QStringLiteral("!docs/express/"));
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QStringList ExpressPaths::fixIgnoreLines(const QStringList &lines, bool addIfMissing)
{
    static const QStringList serviceForms{
        QStringLiteral(".trelk"),           QStringLiteral(".trelk/"),           QStringLiteral("/.trelk"),
        QStringLiteral("/.trelk/"),         QStringLiteral(".trelk/*"),          QStringLiteral("/.trelk/*"),
        QStringLiteral("!.trelk/express"),  QStringLiteral("!.trelk/express/"),  QStringLiteral("!/.trelk/express"),
        QStringLiteral("!/.trelk/express/")};
    // Group 1 keeps a leading "!" or "/": "!/.express/PLAN.md" becomes "!/.trelk/express/PLAN.md".
    // At least one character must follow the slash, so a bare ".express/" line is left alone.
    static const QRegularExpression legacy(QStringLiteral("^(!?/?)\\.express/(.+)$"));
    QStringList out;
    bool serviceMet = false;
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (serviceForms.contains(trimmed)) {
            // The first service rule gives way to the pair, with the exception after the wildcard
            // it lifts; the others are dropped, so repeated runs add no copies.
            if (!serviceMet)
                out << QStringLiteral(".trelk/*") << QStringLiteral("!.trelk/express/");
            serviceMet = true;
            continue;
        }
        const QRegularExpressionMatch match = legacy.match(trimmed);
        // A line that does not match is kept as written, with its own spaces, not in its trimmed
        // form.
        out.append(match.hasMatch() ? match.captured(1) + QStringLiteral(".trelk/express/") + match.captured(2) : line);
    }
    if (addIfMissing && !serviceMet)
        out << QStringLiteral(".trelk/*") << QStringLiteral("!.trelk/express/");
    return out;
}

std::optional<QString> ExpressPaths::fixIgnore(const QString &text)
{
    QString body = text;
    while (!body.isEmpty() && body.back().isSpace())
        body.chop(1);
    // Splitting an empty text would give one empty line and so a blank line at the top of the new
    // file; an empty list avoids that.
    const QStringList lines = body.isEmpty() ? QStringList() : body.split(QLatin1Char('\n'));
    const QStringList fixed = fixIgnoreLines(lines, true);
    // None means that nothing has to be written. Whitespace at the end was cut before comparing,
    // so a difference there alone does not count as a change.
    if (fixed.join(QLatin1Char('\n')) == lines.join(QLatin1Char('\n')))
        return std::nullopt;
    return fixed.join(QLatin1Char('\n')) + QLatin1Char('\n');
}
