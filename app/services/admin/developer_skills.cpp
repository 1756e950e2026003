#include "services/admin/developer_skills.h"

#include "core/file_name.h"
#include "core/files.h"
#include "core/files_under.h"
#include "core/worker.h"
#include "services/repo_sync/git_runner.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

QString skillsPrefix(const QString &slug) { return QStringLiteral(".agents/skills/") + slug; }

// Lines split at "\n" or "\r\n".
QStringList linesOf(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    return lines;
}

// One skill found by the listing, before git gives its scope.
struct Found {
    QString slug;
    QString markdown;
};

} // namespace

DeveloperSkills::DeveloperSkills() : home(QDir::homePath()) {}

const QRegularExpression &DeveloperSkills::slugPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9][a-z0-9-]{0,63}$"));
    return pattern;
}

const QRegularExpression &DeveloperSkills::_part()
{
    static const QRegularExpression pattern(QStringLiteral("^[a-zA-Z0-9_][a-zA-Z0-9_.-]{0,79}$"));
    return pattern;
}

bool DeveloperSkills::validPath(const QString &relative)
{
    const QStringList segments = relative.split(QLatin1Char('/'));
    if (segments.size() < 2 || segments.size() > 10 || !slugPattern().match(segments.first()).hasMatch())
        return false;
    return std::all_of(segments.cbegin(), segments.cend(), [](const QString &segment) {
        // Each part is a local name as it is (the file layer's one rule: no device, no trailing dot).
        return _part().match(segment).hasMatch() && isPlainFileName(segment);
    });
}

std::optional<QString> DeveloperSkills::nameOf(const QString &markdown)
{
    qsizetype start = 0;
    while (start < markdown.size() && markdown.at(start).isSpace())
        ++start;
    const QStringList lines = linesOf(markdown.mid(start));
    if (lines.isEmpty() || lines.first().trimmed() != QLatin1String("---"))
        return std::nullopt;
    qsizetype closing = -1;
    for (qsizetype i = 1; i < lines.size() && closing < 0; ++i)
        if (lines.at(i).trimmed() == QLatin1String("---"))
            closing = i;
    if (closing < 0)
        return std::nullopt;
    static const QRegularExpression nameLine(QStringLiteral("^name:\\s*[\"']?([a-z0-9-]+)[\"']?\\s*$"));
    for (qsizetype i = 1; i < closing; ++i) {
        const QRegularExpressionMatch match = nameLine.match(lines.at(i));
        if (match.hasMatch() && slugPattern().match(match.captured(1)).hasMatch())
            return match.captured(1);
    }
    return std::nullopt;
}

QString DeveloperSkills::descriptionOf(const QString &markdown)
{
    // Blanks after the colon stay on its line: an empty description never takes the next line.
    static const QRegularExpression line(QStringLiteral("^description:[ \\t]*(.*)$"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(markdown);
    if (!match.hasMatch())
        return {};
    QString text = match.captured(1).trimmed();
    const auto quote = [](QChar c) { return c == QLatin1Char('"') || c == QLatin1Char('\''); };
    if (!text.isEmpty() && quote(text.front()))
        text.remove(0, 1);
    if (!text.isEmpty() && quote(text.back()))
        text.chop(1);
    return text;
}

QString DeveloperSkills::draft()
{
    return QStringLiteral("---\nname: my-skill\ndescription: \"\"\n---\n\n\n");
}

QString DeveloperSkills::_join(const QString &base, const QString &relative) { return QDir(base).filePath(relative); }

QString DeveloperSkills::_base(const QString &folder) const
{
    const QString base = folder.isEmpty() ? home : folder;
    if (base.isEmpty())
        throw SkillError(QStringLiteral("Не найдена домашняя папка"));
    return base;
}

QString DeveloperSkills::_root(const QString &folder) const { return _join(_base(folder), QStringLiteral(".agents/skills")); }

QString DeveloperSkills::folder(const QString &folder) const { return QDir::toNativeSeparators(_root(folder)); }

QString DeveloperSkills::_safeFolder(const QString &folder, const QStringList &segments, bool create) const
{
    QString path = _base(folder);
    const QStringList levels = QStringList{QStringLiteral(".agents"), QStringLiteral("skills")} + segments;
    for (const QString &level : levels) {
        path = _join(path, level);
        switch (files::kindOf(path)) {
        case files::Kind::Missing:
            if (create && !files::makeFolderUnder(_base(folder), QDir(_base(folder)).relativeFilePath(path)))
                throw FileError::notWritten(path);
            break;
        case files::Kind::Dir:
            break;
        default:
            throw SkillError(QStringLiteral("Не записываю навык через ссылку или обычный файл: ") + level);
        }
    }
    return path;
}

QString DeveloperSkills::_safeFile(const QString &folder, const QString &relative, bool create) const
{
    if (!validPath(relative))
        throw SkillError(QStringLiteral("Недопустимый путь навыка: ") + relative);
    QStringList segments = relative.split(QLatin1Char('/'));
    const QString last = segments.takeLast();
    const QString file = _join(_safeFolder(folder, segments, create), last);
    const files::Kind kind = files::kindOf(file);
    if (kind != files::Kind::Missing && kind != files::Kind::File)
        throw SkillError(QStringLiteral("Нельзя изменить файл навыка: ") + relative);
    return file;
}

QCoro::Task<GitResult> DeveloperSkills::_git(QString folder, QStringList args)
{
    auto finding = GitRunner::_git();
    const QString git = co_await std::move(finding);
    auto running = GitRunner::_run(git, QStringList{QStringLiteral("-C"), folder} + args,
                                   GitRunOptions{GitEncoding::utf8, {}, GitRunner::gitTimeout, std::nullopt, false});
    co_return co_await std::move(running);
}

QCoro::Task<bool> DeveloperSkills::_tracked(QString folder, QString slug)
{
    auto asking = _git(folder, {QStringLiteral("ls-files"), QStringLiteral("-z"), QStringLiteral("--"), skillsPrefix(slug) + QLatin1Char('/')});
    const GitResult result = co_await std::move(asking);
    if (!result.ok())
        throw SkillError(QStringLiteral("Папка проекта не является репозиторием Git"));
    co_return !result.rawOut.isEmpty();
}

QCoro::Task<bool> DeveloperSkills::_ignored(QString folder, QString slug)
{
    auto asking = _git(folder, {QStringLiteral("check-ignore"), QStringLiteral("--"), skillsPrefix(slug) + QStringLiteral("/SKILL.md")});
    const GitResult result = co_await std::move(asking);
    if (result.code != 0 && result.code != 1)
        throw SkillError(QStringLiteral("Не удалось проверить правила Git"));
    co_return result.code == 0;
}

QCoro::Task<void> DeveloperSkills::_exclude(QString folder, QString slug)
{
    auto asking = _git(folder, {QStringLiteral("rev-parse"), QStringLiteral("--path-format=absolute"), QStringLiteral("--git-path"),
                                QStringLiteral("info/exclude")});
    const GitResult result = co_await std::move(asking);
    if (!result.ok())
        throw SkillError(QStringLiteral("Не найдены локальные исключения Git"));
    const QString exclude = result.out.trimmed();
    const QString line = QStringLiteral("/.agents/skills/") + slug + QLatin1Char('/');
    auto writing = onWorker([exclude, line] {
        const std::optional<QByteArray> bytes = files::readIfAny(exclude, files::Cap::manifest);
        if (bytes && linesOf(QString::fromUtf8(*bytes)).contains(line))
            return;
        const QString parent = QFileInfo(exclude).absolutePath();
        if (!files::makeFolder(parent) || !files::append(exclude, (QLatin1Char('\n') + line + QLatin1Char('\n')).toUtf8()))
            throw FileError::notWritten(exclude);
    });
    co_await std::move(writing);
}

QCoro::Task<QList<SkillRecord>> DeveloperSkills::list(QString folder) const
{
    // The lambdas take copies of locals, never the coroutine's own parameters (g++ 12).
    const DeveloperSkills store = *this;
    const QString dir = folder;
    auto reading = onWorker([store, dir] {
        QList<Found> found;
        const QString root = store._root(dir);
        if (files::kindOf(root) == files::Kind::Missing)
            return found;
        bool ok = true;
        const QList<files::Entry> entries = files::entries(root, &ok);
        if (!ok)
            throw FileError::notRead(root);
        for (const files::Entry &entry : entries) {
            if (entry.kind != files::Kind::Dir || !slugPattern().match(entry.name).hasMatch())
                continue;
            const QString file = store._safeFile(dir, entry.name + QStringLiteral("/SKILL.md"), false);
            if (files::kindOf(file) == files::Kind::Missing)
                continue;
            found.append(Found{entry.name, files::readText(file, files::Cap::source)});
        }
        return found;
    });
    const QList<Found> found = co_await std::move(reading);
    QList<SkillRecord> records;
    for (const Found &skill : found) {
        SkillScope scope = SkillScope::global;
        if (!folder.isEmpty()) {
            auto tracking = _tracked(folder, skill.slug);
            const bool tracked = co_await std::move(tracking);
            scope = SkillScope::shared;
            if (!tracked) {
                auto ignoring = _ignored(folder, skill.slug);
                const bool ignored = co_await std::move(ignoring);
                if (ignored)
                    scope = SkillScope::personal;
            }
        }
        records.append(SkillRecord{skill.markdown, scope, skill.slug});
    }
    std::sort(records.begin(), records.end(), [](const SkillRecord &a, const SkillRecord &b) { return a.slug < b.slug; });
    co_return records;
}

QCoro::Task<void> DeveloperSkills::save(QString folder, QString slug, QString markdown, SkillScope scope, bool editing) const
{
    if (!slugPattern().match(slug).hasMatch() || nameOf(markdown) != slug)
        throw SkillError(QStringLiteral("Имя папки и поле name в SKILL.md должны совпадать"));
    const DeveloperSkills store = *this;
    const QString dir = folder;
    const QString relative = slug + QStringLiteral("/SKILL.md");
    auto looking = onWorker([store, dir, relative] { return files::kindOf(store._safeFile(dir, relative, false)) != files::Kind::Missing; });
    const bool exists = co_await std::move(looking);
    if (!editing && exists)
        throw SkillError(QStringLiteral("Навык с таким именем уже существует"));
    if (!folder.isEmpty()) {
        auto tracking = _tracked(folder, slug);
        const bool tracked = co_await std::move(tracking);
        if (scope == SkillScope::personal) {
            if (tracked)
                throw SkillError(QStringLiteral("Навык уже отслеживается Git и не может стать личным"));
            auto excluding = _exclude(folder, slug);
            co_await std::move(excluding);
            auto ignoring = _ignored(folder, slug);
            const bool ignored = co_await std::move(ignoring);
            if (!ignored)
                throw SkillError(QStringLiteral("Git не применил локальное исключение"));
        } else if (!tracked) {
            auto ignoring = _ignored(folder, slug);
            const bool ignored = co_await std::move(ignoring);
            if (ignored)
                throw SkillError(QStringLiteral("Git исключает этот путь. Выберите личный навык или другое имя"));
        }
    }
    const QByteArray bytes = markdown.toUtf8();
    auto writing = onWorker([store, dir, relative, bytes] {
        (void)store._safeFile(dir, relative, true);
        // Level by level from the folder, so a link put on the way after the look above is refused too.
        files::replaceUnderOrThrow(store._base(dir), QStringLiteral(".agents/skills/") + relative, bytes);
    });
    co_await std::move(writing);
}

QCoro::Task<void> DeveloperSkills::remove(QString folder, SkillRecord skill) const
{
    if (skill.scope == SkillScope::shared)
        throw SkillError(QStringLiteral("Общий навык удаляется обычным коммитом"));
    if (!folder.isEmpty()) {
        auto tracking = _tracked(folder, skill.slug);
        const bool tracked = co_await std::move(tracking);
        bool ignored = false;
        if (!tracked) {
            auto ignoring = _ignored(folder, skill.slug);
            ignored = co_await std::move(ignoring);
        }
        if (tracked || !ignored)
            throw SkillError(QStringLiteral("Этот навык уже не личный"));
    }
    const DeveloperSkills store = *this;
    const QString dir = folder;
    const QString relative = skill.slug + QStringLiteral("/SKILL.md");
    auto removing = onWorker([store, dir, relative] {
        const QString file = store._safeFile(dir, relative, false);
        if (files::kindOf(file) == files::Kind::Missing)
            return;
        const QString skillFolder = QFileInfo(file).path();
        if (!files::removeTreeUnder(store._base(dir), QStringLiteral(".agents/skills/") + QFileInfo(relative).path()))
            throw FileError::notWritten(skillFolder);
    });
    co_await std::move(removing);
}

QSet<QPair<QString, QString>> &DeveloperSkills::_attempted()
{
    static QSet<QPair<QString, QString>> attempted;
    return attempted;
}
