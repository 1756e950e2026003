/*
 * Answers questions about a project's history by running git in its bare repository and turning
 * the output into JSON. Each repository route first stores the project from its path in project_,
 * which git() and so the other helpers depend on. Names from a request pass through resolve() and
 * become full shas before they reach log or diff, and changes() supplies the file lists for
 * commits and pushes alike. Nothing about the history is cached, so a push shows up in the next
 * answer. The notifications are separate and live in memory.
 */
#include "demo_history.h"

#include "fake_platform.h"
#include "git_repos.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QUrl>

namespace {

// git's empty tree: the base of a first commit and of a push that made its branch.
const QString emptyTree = QStringLiteral("4b825dc642cb6eb9a060e54bf8d69288fbee4904");
// git's own notation for "no commit". pushList() sends it as the old tip of a created branch, and
// push() turns it back into an empty base.
const QString noCommit = QString(40, QLatin1Char('0'));
// Compared with QString::size(), so it counts UTF-16 units and not bytes.
constexpr qsizetype patchLimit = 200 * 1024;
// Must stay the character that %x1f writes in itemFormat and %1f in pushList().
constexpr char field = '\x1f';
// Ends a commit in the log output. A newline couldn't do that, because a commit's body may span
// many lines.
constexpr char record = '\x1e';
// Seven fields, in the order in which itemOf() reads them by index; a change here needs the same
// change there.
const QString itemFormat = QStringLiteral("--format=%H%x1f%h%x1f%s%x1f%an%x1f%ae%x1f%aI%x1f%b%x1e");

FakeReply historyProblem(int status, const char *detail) { return FakeReply::json(status, Json{{"detail", detail}}); }

std::string utf8(const QString &text) { return text.toStdString(); }

// The n-th path segment, decoded: "/api/projects/<id>/repo/commits/<sha>" has the sha at 6.
QString segmentOf(const FakeRequest &request, int n) { return QUrl::fromPercentEncoding(request.path.section(QLatin1Char('/'), n, n).toUtf8()); }

// Gives a null Json for a piece with fewer than seven fields, which callers take as "no commit".
// An empty body still counts as the seventh field, as its separator is printed all the same.
Json itemOf(const QString &line)
{
    const QStringList parts = line.split(QLatin1Char(field));
    if (parts.size() < 7)
        return Json();
    return Json{{"sha", utf8(parts[0])}, {"short", utf8(parts[1])}, {"subject", utf8(parts[2])}, {"author", utf8(parts[3])},
                {"email", utf8(parts[4])}, {"at", utf8(parts[5])}, {"body", utf8(parts[6].trimmed())}};
}

QList<Json> itemsOf(const QString &log)
{
    QList<Json> items;
    for (const QString &line : log.split(QLatin1Char(record), Qt::SkipEmptyParts)) {
        // git puts a newline after each record, so the next piece starts with one and the last
        // piece is nothing else. Trimming removes it and leaves the field separators alone, since
        // they aren't whitespace to Qt; the leftover last piece then fails the field count and is
        // dropped.
        Json item = itemOf(line.trimmed());
        if (!item.is_null())
            items.append(std::move(item));
    }
    return items;
}

// Keeps a name from being read as an option or as a range: "anna/login-code" passes, while "-1",
// "dev..prod" and "dev^" don't. resolve() therefore takes the "^" off before it asks.
bool plainName(const QString &name)
{
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9._/-]+$"));
    return !name.isEmpty() && !name.startsWith(QLatin1Char('-')) && !name.contains(QLatin1String("..")) && allowed.match(name).hasMatch();
}

} // namespace

DemoHistory::DemoHistory(FakePlatform &server, std::function<QString(const QString &projectId)> bare) : server_(server), bare_(std::move(bare))
{
    installHistory();
    installNotices();
}

// A failed command and one that printed nothing both give "", and only `ok` tells them apart. The
// folder is asked for at each run, so the first question about a project may be what creates its
// repository.
QString DemoHistory::git(const QStringList &arguments, bool *ok) const
{
    const QString dir = bare_(project_);
    if (dir.isEmpty()) {
        if (ok)
            *ok = false;
        return {};
    }
    const gitrepo::Run run = gitrepo::run(dir, arguments);
    if (ok)
        *ok = run.code == 0;
    return run.code == 0 ? run.out : QString();
}

// A full sha for a branch name or a sha, or for its parent with a "^" after it; "" for anything else.
QString DemoHistory::resolve(const QString &revision) const
{
    // One "^" is taken off for the check, so "dev^" is accepted and "dev^^" refused.
    QString name = revision;
    if (name.endsWith(QLatin1Char('^')))
        name.chop(1);
    if (!plainName(name))
        return {};
    bool ok = false;
    // `^{commit}` follows a tag to its commit and fails for anything that isn't one. The original
    // revision is used, so "dev^" is asked as "dev^^{commit}". For a first commit there is no
    // parent, the command fails and the result is "", which changes() understands.
    const QString sha = git({QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("--quiet"), QStringLiteral("--end-of-options"),
                             revision + QStringLiteral("^{commit}")},
                            &ok)
                            .trimmed();
    return ok ? sha : QString();
}

template<typename Answer> auto DemoHistory::forProject(Answer answer)
{
    return [this, answer](const FakeRequest &request) {
        // The path starts with a slash, so segment 0 is empty and the id in
        // "/api/projects/<id>/repo" is at 3. All requests share project_, so one answer has to be
        // finished before the next begins.
        project_ = segmentOf(request, 3);
        return answer(request);
    };
}

void DemoHistory::installHistory()
{
    // branches() and pushes() ignore the request, yet they too need forProject(), or they would
    // answer for the project asked about before.
    server_.handle("GET", "/api/projects/*/repo/branches", forProject([this](const FakeRequest &) { return branches(); }));
    server_.handle("GET", "/api/projects/*/repo/commits", forProject([this](const FakeRequest &r) { return commits(r); }));
    server_.handle("GET", "/api/projects/*/repo/commits/*", forProject([this](const FakeRequest &r) { return commit(r); }));
    server_.handle("GET", "/api/projects/*/repo/diff", forProject([this](const FakeRequest &r) { return diff(r); }));
    server_.handle("GET", "/api/projects/*/repo/pushes", forProject([this](const FakeRequest &) { return pushes(); }));
    server_.handle("GET", "/api/projects/*/repo/pushes/*", forProject([this](const FakeRequest &r) { return push(r); }));
}

FakeReply DemoHistory::branches() const
{
    bool ok = false;
    const QString refs = git({QStringLiteral("for-each-ref"), QStringLiteral("--sort=-committerdate"), QStringLiteral("--format=%(refname:short)"),
                              QStringLiteral("refs/heads")},
                             &ok);
    // Keeps an unreachable repository apart from one that has no branches; the latter gives 200
    // with an empty list.
    if (!ok)
        return historyProblem(503, "Репозиторий демо-проекта недоступен");
    Json items = Json::array();
    for (const QString &name : refs.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        items.push_back(Json{{"name", utf8(name)}});
    return FakeReply::json(200, Json{{"items", items}, {"work_branch", "local"}});
}

FakeReply DemoHistory::commits(const FakeRequest &request) const
{
    const QUrlQuery query = request.query();
    const QString tip = resolve(query.queryItemValue(QStringLiteral("ref"), QUrl::FullyDecoded));
    if (tip.isEmpty())
        return historyProblem(404, "Ветка не найдена");
    // toInt() gives 0 for a missing or unreadable number, so such a limit becomes 1; 500 becomes
    // 100. A negative skip becomes 0.
    const int limit = std::clamp(query.queryItemValue(QStringLiteral("limit")).toInt(), 1, 100);
    const int skip = std::max(0, query.queryItemValue(QStringLiteral("skip")).toInt());
    // Asks for one commit more than wanted to learn whether there is a further page: with a limit
    // of 20 git is asked for 21, and if all 21 come, `more` is true and the last is left out. The
    // closing "--" keeps the tip from being taken for a path.
    const QString log = git({QStringLiteral("log"), itemFormat, QStringLiteral("--max-count=%1").arg(limit + 1),
                             QStringLiteral("--skip=%1").arg(skip), tip, QStringLiteral("--")});
    QList<Json> items = itemsOf(log);
    const bool more = items.size() > limit;
    Json list = Json::array();
    for (qsizetype i = 0; i < std::min<qsizetype>(items.size(), limit); ++i) {
        Json item = items[i];
        item.erase("email");
        item.erase("body");
        const QString sha = QString::fromStdString(item.value("sha", std::string()));
        // Costs three git runs for each commit listed: one for the parent and two inside
        // changes(). A merge is compared with its first parent.
        const Json files = changes(resolve(sha + QStringLiteral("^")), sha);
        int additions = 0;
        int deletions = 0;
        for (const Json &file : files) {
            additions += file.value("additions", 0);
            deletions += file.value("deletions", 0);
        }
        item["files"] = files.size();
        item["additions"] = additions;
        item["deletions"] = deletions;
        list.push_back(std::move(item));
    }
    return FakeReply::json(200, Json{{"items", list}, {"more", more}});
}

Json DemoHistory::commitItem(const QString &sha) const
{
    const QList<Json> items = itemsOf(git({QStringLiteral("log"), QStringLiteral("-1"), itemFormat, sha, QStringLiteral("--")}));
    return items.isEmpty() ? Json() : items.first();
}

// The files between two commits as the change dialog lists them.
Json DemoHistory::changes(const QString &base, const QString &head) const
{
    // Without a base all files of `head` count as added, which is right for a first commit.
    const QString from = base.isEmpty() ? emptyTree : base;
    // With -z git separates by NUL and leaves paths unquoted, so names with spaces or Cyrillic
    // letters arrive as they are. Both commands need the same -M, or a rename in one would be a
    // deletion and an addition in the other and the counts wouldn't be found.
    const QStringList names =
        git({QStringLiteral("diff"), QStringLiteral("-M"), QStringLiteral("-z"), QStringLiteral("--name-status"), from, head, QStringLiteral("--")})
            .split(QLatin1Char('\0'), Qt::SkipEmptyParts);
    const QStringList counts =
        git({QStringLiteral("diff"), QStringLiteral("-M"), QStringLiteral("-z"), QStringLiteral("--numstat"), from, head, QStringLiteral("--")})
            .split(QLatin1Char('\0'), Qt::SkipEmptyParts);
    // numstat -z: "add\tdel\tpath", or "add\tdel\t" then old and new path for a rename.
    QHash<QString, QStringList> stats;
    for (qsizetype i = 0; i < counts.size(); ++i) {
        QStringList parts = counts[i].split(QLatin1Char('\t'));
        if (parts.size() < 3)
            continue;
        // A rename takes three entries: "3\t1\t", "old.js", "new.js". The new path is put in the
        // empty place and the two extra entries are skipped, so the counts are stored under
        // "new.js".
        if (parts[2].isEmpty() && i + 2 < counts.size()) {
            parts[2] = counts[i + 2];
            i += 2;
        }
        stats.insert(parts[2], parts);
    }
    Json files = Json::array();
    for (qsizetype i = 0; i < names.size(); ++i) {
        // Renames and copies carry a similarity score, so "R087" is cut to "R".
        const QString status = names[i].left(1);
        QString oldPath;
        // These two have the old path before the new one: "R087", "a.js", "b.js" gives oldPath
        // "a.js" here and path "b.js" below. The other kinds have one path.
        if ((status == QLatin1String("R") || status == QLatin1String("C")) && i + 2 < names.size())
            oldPath = names[++i];
        if (i + 1 >= names.size())
            break;
        const QString path = names[++i];
        const QStringList stat = stats.value(path);
        // numstat prints "-" in place of both counts for a binary file; they are sent as 0 with
        // this flag set.
        const bool binary = stat.size() >= 2 && stat[0] == QLatin1String("-");
        files.push_back(Json{{"path", utf8(path)}, {"old_path", oldPath.isEmpty() ? Json() : Json(utf8(oldPath))}, {"status", utf8(status)},
                             {"binary", binary}, {"additions", binary || stat.isEmpty() ? 0 : stat[0].toInt()},
                             {"deletions", binary || stat.isEmpty() ? 0 : stat[1].toInt()}});
    }
    return files;
}

FakeReply DemoHistory::commit(const FakeRequest &request) const
{
    const QString sha = resolve(segmentOf(request, 6));
    Json item = sha.isEmpty() ? Json() : commitItem(sha);
    if (item.is_null())
        return historyProblem(404, "Коммит не найден");
    // Empty for a first commit. It is sent as it is, and diff() accepts an empty base as the empty
    // tree.
    const QString base = resolve(sha + QStringLiteral("^"));
    Json branches = Json::array();
    // Lists the branches whose history includes the commit, not just those whose tip it is.
    for (const QString &name : git({QStringLiteral("branch"), QStringLiteral("--format=%(refname:short)"), QStringLiteral("--contains"), sha})
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        branches.push_back(utf8(name));
    item["branches"] = branches;
    item["base"] = utf8(base);
    item["changes"] = changes(base, sha);
    return FakeReply::json(200, item);
}

FakeReply DemoHistory::diff(const FakeRequest &request) const
{
    const QUrlQuery query = request.query();
    const QString baseName = query.queryItemValue(QStringLiteral("base"), QUrl::FullyDecoded);
    // A missing base means the empty tree, while a base that is given but can't be resolved stays
    // empty and ends in the 404 below.
    const QString base = baseName.isEmpty() ? emptyTree : resolve(baseName);
    const QString head = resolve(query.queryItemValue(QStringLiteral("head"), QUrl::FullyDecoded));
    const QString path = query.queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded);
    const QString oldPath = query.queryItemValue(QStringLiteral("old_path"), QUrl::FullyDecoded);
    if (base.isEmpty() || head.isEmpty() || path.isEmpty())
        return historyProblem(404, "Изменение не найдено");
    QStringList arguments{QStringLiteral("diff"), QStringLiteral("-M"), base, head, QStringLiteral("--"), path};
    // Limited to the new path alone, git couldn't see a rename and would show the whole file as
    // added.
    if (!oldPath.isEmpty())
        arguments << oldPath;
    QString patch = git(arguments);
    // Lines of file content in a patch start with a space, "+" or "-", so this text right after a
    // newline can come only from git itself.
    const bool binary = patch.contains(QLatin1String("\nBinary files "));
    const bool truncated = patch.size() > patchLimit;
    // The cut may fall in the middle of a line; `truncated` tells the client that the rest is
    // missing.
    if (truncated)
        patch.truncate(patchLimit);
    return FakeReply::json(200, Json{{"patch", binary ? std::string() : utf8(patch)}, {"binary", binary}, {"truncated", truncated}});
}

// No push log is kept: each branch's last push is the one that brought it to its tip, from the commit
// before (or made the branch, when the tip has no parent or stands on another branch's tip alone).
QList<Json> DemoHistory::pushList() const
{
    // Oldest tip first, so that ids grow with time. They are counted anew at each call and may
    // shift once a branch moves, so an id holds only while the branches stay as they are.
    const QString refs = git({QStringLiteral("for-each-ref"), QStringLiteral("--sort=committerdate"),
                              QStringLiteral("--format=%(refname:short)%1f%(objectname)"), QStringLiteral("refs/heads")});
    QList<Json> pushes;
    QSet<QString> tips;
    int id = 0;
    for (const QString &line : refs.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString branch = line.section(QLatin1Char(field), 0, 0);
        const QString tip = line.section(QLatin1Char(field), 1, 1);
        const Json item = commitItem(tip);
        if (item.is_null())
            continue;
        // A second branch on a tip already pushed was made by its push, with nothing new in it.
        const bool shared = tips.contains(tip);
        // Has to come after the lookup above, or each tip would count as already pushed.
        tips.insert(tip);
        const QString parent = resolve(tip + QStringLiteral("^"));
        const bool created = shared || parent.isEmpty();
        const QString old = created ? QString() : parent;
        // A shared tip must not be compared with its parent, or the same files would be counted
        // again for the second branch.
        const Json files = shared ? Json::array() : changes(parent, tip);
        int additions = 0;
        int deletions = 0;
        for (const Json &file : files) {
            additions += file.value("additions", 0);
            deletions += file.value("deletions", 0);
        }
        const int commits = shared ? 0 : 1;
        // Prepending puts the newest first. On the freshly seeded delivery, prod gets id 1 as
        // created from nothing, dev id 2 with prod's commit as old, and anna/login-code id 3.
        // local, on the same tip and later by name, gets id 4 with no commits or files.
        pushes.prepend(Json{{"id", ++id}, {"branch", utf8(branch)}, {"pusher", item.value("author", std::string())}, {"at", item.value("at", std::string())},
                            {"old", utf8(old.isEmpty() ? noCommit : old)}, {"new", utf8(tip)}, {"commits", commits},
                            {"files", files.size()}, {"additions", additions}, {"deletions", deletions}, {"created", created},
                            {"deleted", false}});
    }
    return pushes;
}

FakeReply DemoHistory::pushes() const
{
    // pushList() gives an empty list both for a broken repository and for one without branches, so
    // a small command finds out first which it is.
    bool ok = false;
    (void)git({QStringLiteral("rev-parse"), QStringLiteral("--git-dir")}, &ok);
    if (!ok)
        return historyProblem(503, "Репозиторий демо-проекта недоступен");
    Json items = Json::array();
    for (const Json &push : pushList())
        items.push_back(push);
    return FakeReply::json(200, Json{{"items", items}});
}

FakeReply DemoHistory::push(const FakeRequest &request) const
{
    // Unreadable text gives 0, which matches no push because ids start at 1.
    const int id = segmentOf(request, 6).toInt();
    for (const Json &summary : pushList()) {
        if (summary.value("id", 0) != id)
            continue;
        Json detail = summary;
        const QString tip = QString::fromStdString(summary.value("new", std::string()));
        const QString old = QString::fromStdString(summary.value("old", std::string()));
        const QString base = old == noCommit ? QString() : old;
        // "base..tip" leaves out what the branch had before. Without a base the tip alone is the
        // range, and for a first commit that is just the commit itself.
        const QString range = base.isEmpty() ? tip : base + QStringLiteral("..") + tip;
        Json items = Json::array();
        // A branch made on an existing tip has no base either, so without this check the log would
        // list that tip's whole history as new.
        if (summary.value("commits", 0) > 0)
            for (Json item : itemsOf(git({QStringLiteral("log"), itemFormat, QStringLiteral("--max-count=50"), range, QStringLiteral("--")}))) {
                item.erase("body");
                item.erase("email");
                items.push_back(std::move(item));
            }
        detail["items"] = items;
        detail["base"] = utf8(base);
        // For the same reason a push without files skips changes(), which would take the empty
        // base for the empty tree and report every file as added.
        detail["changes"] = summary.value("files", 0) > 0 ? changes(base, tip) : Json::array();
        return FakeReply::json(200, detail);
    }
    return historyProblem(404, "Пуш не найден");
}

// A couple of platform notifications about the first demo project; reading marks them all read.
void DemoHistory::installNotices()
{
    // The times are counted from the start of the demo, so the notices look recent in each run.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    notifications_ = Json::array({
        Json{{"id", "n-2"}, {"type", "document"}, {"title", "Бриф готов к согласованию / Доставка продуктов"},
             {"body", "ИИ-мастер собрал бриф по итогам интервью. Проверьте и согласуйте его."}, {"link", "/p/delivery/docs"},
             {"created_at", utf8(now.addSecs(-40 * 60).toString(Qt::ISODate))}, {"read_at", nullptr}},
        Json{{"id", "n-1"}, {"type", "rework"}, {"title", "Замечания к ТЗ / Доставка продуктов"},
             {"body", "Мария Соколова вернула раздел «Оплата» на доработку."}, {"link", "/p/delivery/docs"},
             {"created_at", utf8(now.addDays(-1).toString(Qt::ISODate))}, {"read_at", utf8(now.addDays(-1).addSecs(3600).toString(Qt::ISODate))}},
    });
    server_.handle("GET", "/api/notifications", [this](const FakeRequest &) { return FakeReply::json(200, Json{{"items", notifications_}}); });
    server_.handle("POST", "/api/notifications/read", [this](const FakeRequest &) {
        const std::string at = utf8(QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
        // Only unread items get the time, so an earlier read_at is kept. The list route reads the
        // same member and shows the change at once; a new run starts with n-2 unread again.
        for (Json &item : notifications_)
            if (item.value("read_at", Json()).is_null())
                item["read_at"] = at;
        return FakeReply::json(200, Json{{"ok", true}});
    });
    server_.replyJson("POST", "/api/telemetry", 200, Json{{"ok", true}});
    // A fixed answer: nothing is written to the repository, and the count is the same for each
    // project.
    server_.replyJson("POST", "/api/projects/*/repo/publish-docs", 200, Json{{"files", 12}});
    // Sent with reply() and its own content type because the body is Markdown text and not JSON.
    server_.reply("GET", "/api/ui-kit/skill", 200,
                  QStringLiteral("# UI-кит Trelk\n\nСобирайте экраны из компонентов каталога: кнопки, поля, карточки, таблицы. "
                                 "Цвета и размеры берите из токенов темы, отступы кратны 4 px, основной шрифт 14 px. "
                                 "Каждый экран проверяйте в светлой и тёмной теме.\n")
                      .toUtf8(),
                  {{"Content-Type", "text/markdown; charset=utf-8"}});
}
