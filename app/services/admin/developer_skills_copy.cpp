// The account copy of the global skills: making it, writing it back, the account's restore and the
// automatic one of a new computer.
#include "core/app_settings.h"
#include "core/files.h"
#include "core/worker.h"
#include "services/admin/developer_skills.h"
#include "services/platform_client/trelk_api.h"

#include <QFileInfo>
#include <QHash>
#include <QUuid>

namespace {

// Both limits hold in each direction: `snapshot` refuses to make a larger copy and `restore`
// refuses to write one. `maxBytes` counts the files' own bytes, not the longer base64 text, and a
// copy of exactly 2000000 bytes still passes.
constexpr int maxFiles = 500;
constexpr qint64 maxBytes = 2000000;

// A note of who is signed in, held across a wait and compared afterwards. The defaulted comparison
// includes the token, so a new token for the same user already counts as a difference.
struct Account {
    QString token;
    QString server;
    QString user;
    bool operator==(const Account &) const = default;
};

// Without settings all three fields come back empty, which `restoreAccount` treats as nobody
// signed in.
Account signedIn()
{
    const AppSettings *settings = AppSettings::instance();
    if (!settings)
        return {};
    return Account{settings->token(), settings->serverUrl(), settings->userId()};
}

// One dotted segment at any depth is enough: "notes/.cache/a.txt" is hidden although its last name
// has no dot.
bool hidden(const QString &relative)
{
    const QStringList segments = relative.split(QLatin1Char('/'));
    return std::any_of(segments.cbegin(), segments.cend(), [](const QString &segment) { return segment.startsWith(QLatin1Char('.')); });
}

// Whether two entries cannot be on one disk together: a file where another needs a folder, or names
// equal but for case, which Windows keeps as one. Writing such a copy would fail halfway.
bool clashing(const SkillCopy &copy)
{
    // Both sets are needed because the entries may come in either order. With "a/b" first, "a/b/c"
    // finds its folder "a/b" among the files; with "a/b/c" first, "a/b" finds itself among the
    // folders. A path listed twice also counts as a clash.
    QSet<QString> fileNames;
    QSet<QString> folderNames;
    for (const auto &entry : copy) {
        const QString name = entry.first.toCaseFolded();
        if (fileNames.contains(name) || folderNames.contains(name))
            return true;
        fileNames.insert(name);
        // Takes each parent folder in turn: "s/img/a.png" yields "s", then "s/img". The loop ends
        // when no slash is left and `indexOf` gives -1.
        for (qsizetype slash = name.indexOf(QLatin1Char('/')); slash > 0; slash = name.indexOf(QLatin1Char('/'), slash + 1)) {
            const QString folder = name.left(slash);
            if (fileNames.contains(folder))
                return true;
            folderNames.insert(folder);
        }
    }
    return false;
}

} // namespace

SkillCopy DeveloperSkills::copyFromJson(const Json &files)
{
    // Anything but an object gives an empty copy. The paths are taken as they come; `restore`
    // checks them before it touches the disk.
    SkillCopy copy;
    if (!files.is_object())
        return copy;
    for (auto it = files.begin(); it != files.end(); ++it)
        copy.append({QString::fromStdString(it.key()), json::toQString(it.value())});
    return copy;
}

Json DeveloperSkills::copyToJson(const SkillCopy &copy)
{
    Json files = Json::object();
    for (const auto &[path, data] : copy)
        files[path.toStdString()] = json::str(data);
    return files;
}

QCoro::Task<SkillCopy> DeveloperSkills::snapshot() const
{
    auto listing = list(QString());
    const QList<SkillRecord> skills = co_await std::move(listing);
    QStringList slugs;
    for (const SkillRecord &skill : skills)
        slugs << skill.slug;
    const QString root = _root(QString());
    auto copying = onWorker([root, slugs] {
        SkillCopy copy;
        // Counts the bytes read so far over all skills, since the limit is for the whole copy and
        // not for one skill.
        qint64 total = 0;
        // Depth first, each folder's entries in listing order; hidden entries and links are left out.
        std::function<void(const QString &)> walk = [&](const QString &relativeFolder) {
            bool ok = true;
            const QString path = _join(root, relativeFolder);
            // An unreadable folder ends the whole snapshot, because a copy that silently lacked
            // its files would look complete.
            const QList<files::Entry> entries = files::entries(path, &ok);
            if (!ok)
                throw FileError::notRead(path);
            for (const files::Entry &entry : entries) {
                const QString relative = relativeFolder + QLatin1Char('/') + entry.name;
                if (hidden(relative))
                    continue;
                if (entry.kind == files::Kind::Dir) {
                    walk(relative);
                    continue;
                }
                if (entry.kind != files::Kind::File)
                    continue;
                // An unsupported path stops the copy instead of being left out, so the user learns
                // which file is in the way.
                if (!validPath(relative))
                    throw SkillError(QStringLiteral("Копия не поддерживает путь ") + relative);
                const QString file = _join(root, relative);
                // The size is looked at before reading, so a huge file is refused without being
                // loaded. With 1900000 bytes taken, a file of 100000 still fits and one of 100001
                // does not. The total then grows by the bytes really read.
                const qint64 size = files::stampOf(file).size;
                if (copy.size() >= maxFiles || total + size > maxBytes)
                    throw SkillError(QStringLiteral("Копия больше 2 МБ или 500 файлов"));
                const QByteArray bytes = files::read(file, files::Cap::source);
                total += bytes.size();
                copy.append({relative, QString::fromLatin1(bytes.toBase64())});
            }
        };
        for (const QString &slug : slugs)
            walk(slug);
        return copy;
    });
    co_return co_await std::move(copying);
}

QCoro::Task<QStringList> DeveloperSkills::restore(SkillCopy copy, bool replace) const
{
    if (copy.size() > maxFiles)
        throw SkillError(QStringLiteral("Копия содержит больше 500 файлов"));
    // Collected before the check below, since a skill's SKILL.md may stand after its other files
    // in the copy.
    QSet<QString> paths;
    for (const auto &entry : copy)
        paths.insert(entry.first);
    if (clashing(copy))
        throw SkillError(QStringLiteral("Копия содержит недопустимый путь навыка"));
    QList<QByteArray> decoded;
    qint64 total = 0;
    for (const auto &[path, data] : copy) {
        // Every entry must belong to a skill that the copy holds with its main file:
        // "notes/img/a.png" passes only if "notes/SKILL.md" is in the copy too.
        if (!validPath(path) || !paths.contains(path.section(QLatin1Char('/'), 0, 0) + QStringLiteral("/SKILL.md")))
            throw SkillError(QStringLiteral("Копия содержит недопустимый путь навыка"));
        // Without the abort option Qt skips characters that are not base64 and would return other
        // bytes instead of an error.
        const QByteArray::FromBase64Result bytes = QByteArray::fromBase64Encoding(data.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!bytes)
            throw SkillError(QStringLiteral("Копия повреждена: ") + path);
        total += bytes.decoded.size();
        if (total > maxBytes)
            throw SkillError(QStringLiteral("Копия больше 2 МБ"));
        // Kept in step with the copy: `decoded.at(i)` holds the bytes of entry `i`, which the
        // writing below relies on.
        decoded.append(bytes.decoded);
    }
    // The lambda takes copies of locals, never the coroutine's own parameters (g++ 12).
    const DeveloperSkills store = *this;
    const SkillCopy entries = copy;
    const bool replacing = replace;
    auto writing = onWorker([store, entries, decoded, replacing] {
        QStringList differing;
        QSet<QString> heldBack;
        // A missing file, or a folder in its place, is not the same as the copy, so it does not
        // pass as already restored.
        const auto sameAsCopy = [](const QString &file, const QString &data) {
            return files::kindOf(file) == files::Kind::File
                   && QString::fromLatin1(files::read(file, files::Cap::source).toBase64()) == data;
        };
        // Without `replace` one changed file holds back its whole skill, so local and copied files
        // are not mixed. If "a/SKILL.md" differs and "a/x.md" is missing, neither is written and
        // only "a/SKILL.md" is reported.
        for (const auto &[path, data] : entries) {
            const QString file = store._safeFile(QString(), path, false);
            if (!replacing && files::kindOf(file) == files::Kind::File && !sameAsCopy(file, data)) {
                differing << path;
                heldBack.insert(path.section(QLatin1Char('/'), 0, 0));
            }
        }
        QList<qsizetype> due;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const QString &path = entries.at(i).first;
            if (!heldBack.contains(path.section(QLatin1Char('/'), 0, 0))
                && !sameAsCopy(store._safeFile(QString(), path, false), entries.at(i).second))
                due << i;
        }
        // Leaves before the skills folder is created, so a restore with nothing to write changes
        // nothing on disk.
        if (due.isEmpty())
            return differing;
        // Every byte goes to a staging folder first, so a failing write leaves the skills as they were; a
        // skill new here then arrives whole by one rename, into one already here each file is renamed in.
        const QString root = store._safeFolder(QString(), {}, true);
        // Staging sits inside the skills folder so that files are moved into place by renaming,
        // and the random name keeps two restores apart.
        const QString staging = _join(root, QStringLiteral(".restore-") + QUuid::createUuid().toString(QUuid::Id128));
        try {
            for (const qsizetype i : due) {
                const QString file = _join(staging, entries.at(i).first);
                if (!files::makeFolder(QFileInfo(file).path()))
                    throw FileError::notWritten(file);
                files::replaceOrThrow(file, decoded.at(i));
            }
            QSet<QString> arrived;
            for (const qsizetype i : due) {
                const QString &path = entries.at(i).first;
                const QString slug = path.section(QLatin1Char('/'), 0, 0);
                if (arrived.contains(slug))
                    continue;
                // The first entry of a new skill moves its whole staged folder. The skill's later
                // entries are then skipped through `arrived`; otherwise they would find the folder
                // present and try to rename staged files that have already moved.
                if (files::kindOf(_join(root, slug)) == files::Kind::Missing) {
                    if (!files::rename(_join(staging, slug), _join(root, slug)))
                        throw FileError::notWritten(_join(root, slug));
                    arrived.insert(slug);
                    continue;
                }
                // The path is checked again right before the rename, this time creating the
                // subfolders that the skill here still lacks.
                const QString target = store._safeFile(QString(), path, true);
                if (!files::rename(_join(staging, path), target))
                    throw FileError::notWritten(target);
            }
        } catch (...) {
            files::removeTree(staging);
            throw;
        }
        files::removeTree(staging);
        return differing;
    });
    co_return co_await std::move(writing);
}

QCoro::Task<QStringList> DeveloperSkills::restoreAccount(bool replace)
{
    const Account noted = signedIn();
    if (noted.token.isEmpty() || noted.user.isEmpty())
        co_return QStringList();
    auto fetching = TrelkApi::developerSkills();
    const Json reply = co_await std::move(fetching);
    // The reply belongs to the account noted before the request. If the sign-in changed meanwhile,
    // it is dropped and nothing is written.
    if (!(signedIn() == noted))
        co_return QStringList();
    const QString revision = json::asText(json::field(reply, "revision"));
    if (revision.isEmpty())
        throw SkillError(QStringLiteral("У этого аккаунта ещё нет копии навыков в Gitea"));
    const DeveloperSkills store;
    const Json *files = json::field(reply, "files");
    auto restoring = store.restore(files ? copyFromJson(*files) : SkillCopy(), replace);
    const QStringList differing = co_await std::move(restoring);
    // With files left alone the revision is not recorded, so this computer does not count as
    // holding that copy.
    if (!differing.isEmpty())
        co_return differing;
    // Leaves out the token, unlike the check after the request: a token renewed during the disk
    // work still means the same account.
    const auto sameAccount = [&noted] {
        const Account now = signedIn();
        return now.server == noted.server && now.user == noted.user;
    };
    if (sameAccount()) {
        auto storing = AppSettings::instance()->setDeveloperSkillsRevision(revision);
        co_await std::move(storing);
        // Asked again because the account may change while the revision is being stored, and the
        // owner is read from the current settings.
        if (sameAccount()) {
            auto owning = AppSettings::instance()->setDeveloperSkillsOwner(AppSettings::instance()->developerSkillsAccount());
            co_await std::move(owning);
        }
    }
    co_return differing;
}

QCoro::Task<void> DeveloperSkills::hydrateNewMachine()
{
    const AppSettings *settings = AppSettings::instance();
    // A stored revision means the skills were restored or recorded here before, so there is
    // nothing to fill.
    if (!settings || settings->token().isEmpty() || settings->userId().isEmpty() || !settings->developerSkillsRevision().isEmpty())
        co_return;
    const QString owner = settings->developerSkillsOwner();
    // A computer whose skills are owned by another account is left alone; an empty owner lets the
    // restore go on.
    if (!owner.isEmpty() && owner != settings->developerSkillsAccount())
        co_return;
    const QPair<QString, QString> account{settings->serverUrl(), settings->userId()};
    if (_attempted().contains(account))
        co_return;
    // Marked before the first wait, so a second call during the download finds the account and
    // leaves.
    _attempted().insert(account);
    try {
        auto restoring = restoreAccount(false);
        co_await std::move(restoring);
    } catch (...) {
        // A computer without a copy, offline or refused tries again at the next start.
    }
}
