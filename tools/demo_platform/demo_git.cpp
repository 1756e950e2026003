/*
 * Serves one project's git repository over smart HTTP by running `git http-backend` for each
 * request. The constructor picks the folder and registers three routes, but makes no repository.
 * The first authorised request, or a direct call of bare(), leads through seed() to fill(), which
 * replays the project's hard-coded steps in a throwaway work tree and pushes them into the bare
 * repository. Credentials are kept as complete header values and checked before the repository is
 * touched.
 */
#include "demo_git.h"

#include "fake_platform.h"
#include "git_http_backend.h"
#include "git_repos.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// serve() blocks while the backend runs, so this is also about the longest that one stuck request
// can hold up its caller.
constexpr int backendTimeoutMs = 60000;

// The demo's commits carry a team member's name, not the fixtures' one.
QProcessEnvironment demoIdentity()
{
    // Starts empty, so it carries these four variables alone and is no copy of the process's
    // environment.
    QProcessEnvironment identity;
    // git reads author and committer separately; setting one would leave the other to the
    // machine's own git configuration.
    for (const char *name : {"GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME"})
        identity.insert(QLatin1String(name), QStringLiteral("Анна Демо"));
    for (const char *name : {"GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL"})
        identity.insert(QLatin1String(name), QStringLiteral("anna@demo.trelk.ru"));
    return identity;
}

// Success is exit code 0 and nothing else; the command's output is dropped here. A caller that
// passes no identity gets the undated one.
bool git(const QString &dir, const QStringList &arguments, QProcessEnvironment identity = demoIdentity())
{
    return gitrepo::run(dir, arguments, identity).code == 0;
}

// The seeded steps lie some days apart, the last one yesterday, so the history reads as a project's.
QProcessEnvironment datedIdentity(int daysAgo)
{
    QProcessEnvironment identity = demoIdentity();
    // Three more hours come off the whole days: daysAgo 1 gives a moment 27 hours back. Both dates
    // get the same value, and DemoHistory sorts branches by the committer's, so steps on different
    // days give their branches a definite order.
    const QString at = QDateTime::currentDateTimeUtc().addDays(-daysAgo).addSecs(-3 * 3600).toString(Qt::ISODate);
    identity.insert(QStringLiteral("GIT_AUTHOR_DATE"), at);
    identity.insert(QStringLiteral("GIT_COMMITTER_DATE"), at);
    return identity;
}

// A product's history: each step a commit and the branches it reaches ("tags/<name>" a tag).
struct SeedStep {
    // UTF-8 text, which fill() converts with fromUtf8 before handing it to git.
    const char *message;
    // Pairs of a path relative to the work tree and the file's whole text. The steps share one
    // work tree, so a file that a later step doesn't name stays as it was.
    QList<std::pair<QString, QString>> files;
    QStringList branches;
};

// The delivery's history: prod behind dev behind local, its versions 1 and 2 tagged where they were cut.
QList<SeedStep> deliverySteps()
{
    // The third step puts two branches on one commit, so DemoHistory::pushList() reports one of
    // them as a push that brought nothing new.
    return {
        {"Каталог блюд",
         {{"README.md", "# Доставка продуктов\n\nВеб-витрина, API заказов и приложение курьера.\n"},
          {"web/package.json", "{\n  \"name\": \"delivery-web\",\n  \"private\": true,\n  \"scripts\": { \"start\": \"node src/index.js\" }\n}\n"},
          {"web/src/index.js", "// Витрина: каталог блюд.\nconsole.log('catalog');\n"},
          {"api/package.json", "{\n  \"name\": \"delivery-api\",\n  \"private\": true,\n  \"scripts\": { \"start\": \"node src/server.js\", \"migrate\": \"node src/migrate.js\" }\n}\n"},
          {"api/Dockerfile", "FROM node:20-alpine\nWORKDIR /app\nCOPY api/ .\nCMD [\"npm\", \"start\"]\n"},
          {"api/src/server.js", "// API заказов.\nrequire('http').createServer((_, res) => res.end('ok')).listen(8080);\n"}},
         {QStringLiteral("prod"), QStringLiteral("tags/v1")}},
        {"Корзина и оформление заказа",
         {{"web/src/cart.js", "// Корзина: позиции, сумма, оформление заказа.\nexport const total = (items) => items.reduce((sum, item) => sum + item.price * item.count, 0);\n"},
          {"api/src/migrate.js", "// Миграции базы заказов.\nconsole.log('migrated');\n"}},
         {QStringLiteral("dev"), QStringLiteral("tags/v2")}},
        {"Вход по одноразовому коду",
         {{"web/src/login.js", "// Вход по одноразовому коду из SMS.\nexport const codeLength = 6;\n"},
          {"courier/README.md", "# Приложение курьера\n\nСборки для Windows и macOS.\n"}},
         {QStringLiteral("local"), QStringLiteral("anna/login-code")}},
    };
}

// The express product of the clinic: its version 1 on the express branch, tagged once fixed; dev and prod
// hold the start, as on the platform's git every project has local, dev and prod.
QList<SeedStep> clinicSteps()
{
    // The second commit goes to the express branch and its tag alone, which leaves local, dev and
    // prod one commit behind it.
    return {
        {"Заготовка проекта", {{"README.md", "# Запись в клинику\n\nОнлайн-запись к врачам сети клиник «Здоровье».\n"}},
         {QStringLiteral("local"), QStringLiteral("dev"), QStringLiteral("prod")}},
        {"Каталог клиник, свободные окна и запись по SMS-коду",
         {{"web/package.json", "{\n  \"name\": \"clinic-web\",\n  \"private\": true,\n  \"scripts\": { \"start\": \"node src/index.js\", \"test\": \"node --test\" }\n}\n"},
          {"web/src/index.js", "// Поиск врача: клиника, специальность, свободные окна на 14 дней.\nconsole.log('clinic');\n"},
          {"web/src/slots.js", "// Свободные окна: занятые не показываются.\nexport const free = (slots) => slots.filter((slot) => !slot.taken);\n"},
          {"api/src/server.js", "// API записей и подтверждение по SMS-коду.\nrequire('http').createServer((_, res) => res.end('ok')).listen(8080);\n"},
          {"docker-compose.yml", "services:\n  web:\n    image: node:20-alpine\n    working_dir: /app\n    volumes: ['./web:/app']\n    command: npm start\n    ports: ['3000:3000']\n"}},
         {QStringLiteral("express/v1"), QStringLiteral("tags/express-v1")}},
    };
}

// The warehouse's code as the customer's former contractor left it: a working product, no documents.
QList<SeedStep> warehouseSteps()
{
    return {
        {"Учёт остатков",
         {{"README.md", "# Склад\n\nУчёт остатков и инвентаризация.\n"},
          {"server/package.json", "{\n  \"name\": \"warehouse-server\",\n  \"private\": true,\n  \"scripts\": { \"start\": \"node src/app.js\" }\n}\n"},
          {"server/src/app.js", "// Остатки по складам: приход, расход, перемещение.\nconst stock = new Map();\nexport const receive = (sku, count) => stock.set(sku, (stock.get(sku) ?? 0) + count);\n"},
          {"server/src/inventory.js", "// Инвентаризация: расхождения между учётом и пересчётом.\nexport const gaps = (counted, booked) => Object.keys(counted).filter((sku) => counted[sku] !== booked[sku]);\n"},
          {"web/index.html", "<!doctype html>\n<title>Склад</title>\n<main id=\"stock\">Остатки</main>\n"},
          {"web/src/stock.js", "// Таблица остатков с поиском по артикулу.\nexport const find = (rows, sku) => rows.filter((row) => row.sku.includes(sku));\n"}},
         {QStringLiteral("local"), QStringLiteral("dev"), QStringLiteral("prod")}},
    };
}

QList<SeedStep> seedStepsOf(const QString &slug)
{
    if (slug == QLatin1String("delivery"))
        return deliverySteps();
    if (slug == QLatin1String("clinic"))
        return clinicSteps();
    if (slug == QLatin1String("warehouse"))
        return warehouseSteps();
    // An unknown slug gives an empty list, which is what seeded() tests for.
    return {};
}

} // namespace

bool DemoGit::seeded(const QString &slug) { return !seedStepsOf(slug).isEmpty(); }

// Members are initialised in the order the class declares them, slug_ before repoPath_. The path
// has to be built from slug_, since the parameter has been moved from by then.
DemoGit::DemoGit(FakePlatform &server, const QString &stateFile, QString slug, QString login, QString key)
    : server_(server), slug_(std::move(slug)), repoPath_(QStringLiteral("demo/") + slug_ + QStringLiteral(".git"))
{
    allow(login, key);
    if (stateFile.isEmpty()) {
        // The object owns this folder, so the repository disappears with it and the next run seeds
        // a new one.
        temporary_ = std::make_unique<QTemporaryDir>();
        root_ = temporary_->path();
    } else {
        // A state file "/data/state.json" gives "/data/demo-git". Projects with the same state
        // file share that root and are told apart by repoPath_.
        root_ = QFileInfo(stateFile).absoluteDir().filePath(QStringLiteral("demo-git"));
    }
    const QString base = QStringLiteral("/git/") + repoPath_;
    // The handlers keep `this`, so the object must stay alive and at its address for as long as
    // the server can call them.
    server_.handle("GET", base + QStringLiteral("/info/refs"), [this](const FakeRequest &r) { return serve(r, QStringLiteral("/info/refs")); });
    for (const QString &service : {QStringLiteral("/git-upload-pack"), QStringLiteral("/git-receive-pack")})
        server_.handle("POST", base + service, [this, service](const FakeRequest &r) { return serve(r, service); });
}

QString DemoGit::cloneUrl() const { return server_.baseUrl() + QStringLiteral("/git/") + repoPath_; }

bool DemoGit::seed()
{
    const QString bare = QDir(root_).filePath(repoPath_);
    // `git init --bare` writes HEAD, so its presence marks a repository from an earlier run. That
    // one is kept, with whatever was pushed to it since, and not seeded again.
    if (QFileInfo::exists(QDir(bare).filePath(QStringLiteral("HEAD"))))
        return true;
    QDir().mkpath(bare);
    if (fill(bare))
        return true;
    // A half-made repository would pass for a whole one on the next start.
    QDir(bare).removeRecursively();
    return false;
}

// Any failing git command ends the work with false, and seed() then removes what was made. A slug
// without steps gives an empty repository and true.
bool DemoGit::fill(const QString &bare)
{
    // seed() has created the path down to `bare`, so root_ exists for git to run in. `-b local`
    // points the repository's HEAD at local, the branch a plain clone checks out.
    if (!git(root_, {QStringLiteral("init"), QStringLiteral("--bare"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("local"), bare}))
        return false;
    QTemporaryDir work;
    const QString dir = work.path();
    if (!git(dir, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("local"), dir}))
        return false;
    const QList<SeedStep> steps = seedStepsOf(slug_);
    // Three days lie between steps and the last is one day old: three steps give 7, 4 and 1, two
    // give 4 and 1, a single one gives 1.
    int daysAgo = 3 * int(steps.size()) - 2;
    for (const SeedStep &step : steps) {
        const QProcessEnvironment identity = datedIdentity(daysAgo);
        daysAgo -= 3;
        for (const auto &[path, text] : step.files)
            gitrepo::writeFile(QDir(dir).filePath(path), text);
        if (!git(dir, {QStringLiteral("add"), QStringLiteral("-A")})
            || !git(dir, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QString::fromUtf8(step.message)}, identity))
            return false;
        for (const QString &branch : step.branches) {
            // The full ref name is needed because git can't tell from a source of HEAD whether a
            // new name is to be a branch or a tag. "prod" becomes "HEAD:refs/heads/prod" and
            // "tags/v1" becomes "HEAD:refs/tags/v1".
            const QString ref = branch.startsWith(QLatin1String("tags/")) ? QStringLiteral("refs/") + branch : QStringLiteral("refs/heads/") + branch;
            if (!git(dir, {QStringLiteral("push"), QStringLiteral("-q"), bare, QStringLiteral("HEAD:") + ref}))
                return false;
        }
    }
    return true;
}

QString DemoGit::bare()
{
    // Made on first use: most runs of the demo never touch git.
    if (!seeded_)
        seeded_ = seed();
    // A failure isn't remembered: seeded_ stays false, so the next call tries again.
    if (!seeded_) {
        std::fprintf(stderr, "demo platform: the demo git repository could not be made in %s\n", qPrintable(root_));
        return {};
    }
    return QDir(root_).filePath(repoPath_);
}

void DemoGit::allow(const QString &user, const QString &password)
{
    // Storing the finished header value turns the check into a set lookup. Adding the same pair
    // twice changes nothing.
    allowed_.insert("Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64());
}

bool DemoGit::authorised(const FakeRequest &request) const { return allowed_.contains(request.header("Authorization")); }

// One CGI run of `git http-backend` a request; the server waits for it (the demo has one user).
FakeReply DemoGit::serve(const FakeRequest &request, const QString &service)
{
    // git first asks without credentials and sends them after a 401 with this header. Refusing
    // before bare() also means that such a request never creates the repository.
    if (!authorised(request))
        return FakeReply(401, "Нужен логин и ключ доступа к репозиторию.\n", {{"WWW-Authenticate", "Basic realm=\"Trelk demo git\""}});
    if (bare().isEmpty())
        return FakeReply(500, "Демо-репозиторий не создан.\n");
    // The values are positional and must follow the order of the struct's fields. The content
    // encoding goes along because git may gzip a request body, and the body is passed on as it
    // came.
    const GitBackendRequest cgi{request.method, QLatin1Char('/') + repoPath_ + service, QString::fromLatin1(request.rawQuery),
                                request.header("Content-Type"), request.header("Content-Encoding"), request.header("Git-Protocol"),
                                request.body.size(), QStringLiteral("demo")};
    QProcess backend;
    backend.setProcessEnvironment(gitBackendEnvironment(root_, cgi));
    backend.start(QStringLiteral("git"), {QStringLiteral("http-backend")});
    backend.write(request.body);
    // Closes the backend's input once the body is written; a backend reading up to the end of
    // input would otherwise wait until the timeout.
    backend.closeWriteChannel();
    if (!backend.waitForFinished(backendTimeoutMs)) {
        backend.kill();
        // Waits for the killed process to end, so that the QProcess isn't destroyed while it still
        // runs.
        backend.waitForFinished();
        return FakeReply(504, "git http-backend did not answer in time\n");
    }
    // The status comes from the headers the backend printed, not from its exit code. Its error
    // output is used only when no reply could be parsed.
    const std::optional<GitBackendReply> reply = parseGitBackendOutput(backend.readAllStandardOutput());
    if (!reply)
        return FakeReply(500, "git http-backend: " + backend.readAllStandardError() + '\n');
    return FakeReply(reply->code(), reply->body, reply->headers);
}
