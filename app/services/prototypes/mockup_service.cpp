/*
 * Builds prototypes for a project's components and tracks the state of each build. build() claims
 * the component's MockupBuild and turns failures into its error text. _build() fetches the task,
 * prepares a work folder, has an agent or a remote model produce mockup.json, reads it back,
 * uploads it and passes the reply to _critic(), which may start one repair build. Services stay
 * registered per project, so the static queries can walk them. Coroutines that touch the service
 * after a wait first check a QPointer to it, because the builds go with the service.
 */
#include "services/prototypes/mockup_service.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/files_under.h"
#include "core/worker.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/agents/ai_routing.h"
#include "services/agents/remote_conn.h"
#include "services/agents/remote_model.h"
#include "services/platform_client/trelk_api.h"
#include "services/projects/project_paths.h"

#include <QDir>
#include <QPointer>

namespace {

std::map<QString, MockupService *> &registry()
{
    static std::map<QString, MockupService *> services;
    return services;
}

// Ids in the order their services were created, which the sorted map does not keep. Each id is
// added together with its service, and the walkers below rely on that when they use find() without
// a null check.
QStringList &registryOrder()
{
    static QStringList order;
    return order;
}

// The agent and the remote model both leave their answer under this name in the work folder, where
// _build() reads it.
const QString taskFile = QStringLiteral("mockup.json");

QString joined(const QStringList &texts) { return texts.join(QStringLiteral("; ")); }

// The text forms of an array's elements; none for anything else.
QStringList textsOf(const Json &object, const char *key)
{
    QStringList out;
    for (const Json &item : json::array(object, key))
        out << json::textForm(item);
    return out;
}

// A name from the platform as one safe path component: letters, digits, "_", "." and "-".
QString safeComponent(const QString &text)
{
    // Letters of any script pass here, unlike in folderName(): "Экран 1/а" becomes "Экран_1_а".
    QString out = text;
    for (QChar &c : out)
        if (!c.isLetterOrNumber() && c != QLatin1Char('_') && c != QLatin1Char('.') && c != QLatin1Char('-'))
            c = QLatin1Char('_');
    return out;
}

// The agent works in the folder itself, so it is told to write mockup.json there. A revision asks
// for an object with "ops", the member _upload() looks for; the task's context comes last.
QString taskText(const QString &prompt, const Json &task, bool revise, bool hasRefs)
{
    QStringList lines{prompt, QString(), QStringLiteral("## Куда положить результат"), QString()};
    lines << (revise ? QStringLiteral("В этой же папке файл `mockup.json` с объектом `{\"ops\": [...]}` — только список правок, не мокап целиком.")
                     : QStringLiteral("В этой же папке файл `mockup.json` с мокапом целиком. Существующий файл перезапиши."));
    if (hasRefs)
        lines << QStringLiteral("Эталоны, о которых говорит задание, лежат в подпапке `refs/` — посмотри их перед работой.");
    lines << QString() << json::text(task, "context");
    return lines.join(QLatin1Char('\n'));
}

// The counterpart for a model that answers in text: the JSON itself is asked for as the reply.
// References are not mentioned, since they exist only as files in the work folder.
QString remoteTaskText(const QString &prompt, const Json &task, bool revise)
{
    QStringList lines{prompt, QString(), QStringLiteral("## Как отдать результат"), QString()};
    lines << (revise ? QStringLiteral("Ответь одним JSON-объектом `{\"ops\": [...]}` — только список правок, не мокап целиком.")
                     : QStringLiteral("Ответь одним JSON-объектом — мокапом целиком (то, что лежало бы в `mockup.json`)."));
    lines << QStringLiteral("Без пояснений и текста вокруг.") << QString() << json::text(task, "context");
    return lines.join(QLatin1Char('\n'));
}

// A failure that ends a build with a message of its own.
class BuildStop : public AppError {
public:
    using AppError::AppError;
};

// What the reading of "mockup.json" gave: the object, or the reason it is not one.
struct Answer {
    // False only when there is no file. One that cannot be read or parsed counts as present with a
    // failure, so _build() can tell the two cases apart in its message.
    bool present = false;
    Json value;
    QString failure;
};

Answer readAnswer(const QString &path)
{
    Answer answer;
    try {
        const std::optional<QByteArray> bytes = files::readIfAny(path, files::Cap::evidence);
        if (!bytes)
            return answer;
        answer.present = true;
        answer.value = json::decode(*bytes);
        if (!answer.value.is_object())
            answer.failure = QStringLiteral("ожидался объект");
    } catch (const std::exception &error) {
        answer.present = true;
        answer.failure = failureText(error);
    }
    return answer;
}

} // namespace

// The stage covers the steps around the agent, such as the upload; the runner counts by itself
// even when no stage is set.
bool MockupBuild::running() const { return !stage.isEmpty() || (runner && runner->running()); }

// True only for the very version the critic judged, with problems on record and no build running.
// If semanticMockupId is "m5", asking about "m6" or an empty id gives false.
bool MockupBuild::canRetrySemantic(const QString &mockupId) const
{
    return !running() && !mockupId.isEmpty() && mockupId == semanticMockupId && !semanticProblems.isEmpty();
}

// On the judged draft the critic's message goes first; in other cases the build's own error is
// given.
QString MockupBuild::errorForDraft(const QString &mockupId) const
{
    return canRetrySemantic(mockupId) && !semanticError.isEmpty() ? semanticError : error;
}

void MockupBuild::clearSemantic()
{
    semanticError.clear();
    semanticProblems.clear();
    semanticMockupId.clear();
    semanticNote.clear();
}

MockupService::MockupService(QString projectId)
    : Notifier(nullptr), _projectId(std::move(projectId))
{
}

MockupService &MockupService::of(const QString &projectId)
{
    // operator[] makes an empty slot for a new id, and writing through the reference registers the
    // service.
    MockupService *&service = registry()[projectId];
    if (!service) {
        service = new MockupService(projectId);
        registryOrder() << projectId;
    }
    return *service;
}

// Looks up without creating, so a question about an idle project leaves no service behind.
MockupService *MockupService::find(const QString &projectId)
{
    const auto it = registry().find(projectId);
    return it == registry().end() ? nullptr : it->second;
}

// One notifier shared by all services, for listeners that follow work in any project without
// holding its service.
Notifier &MockupService::activity()
{
    static Notifier *notifier = new Notifier(nullptr);
    return *notifier;
}

void MockupService::setError(const QString &error)
{
    _error = error;
    notifyListeners();
}

void MockupService::notifyListeners()
{
    notifyChanged();
    Q_EMIT activity().changed();
}

bool MockupService::busy() const
{
    for (const auto &[id, build] : _builds)
        if (build->running())
            return true;
    return false;
}

MockupBuild *MockupService::buildOf(const QString &componentId) const
{
    const auto it = _builds.find(componentId);
    return it == _builds.end() ? nullptr : it->second.get();
}

bool MockupService::buildingComponent(const QString &componentId) const
{
    const MockupBuild *build = buildOf(componentId);
    return build && build->running();
}

bool MockupService::buildingFor(const QString &projectId)
{
    const MockupService *service = find(projectId);
    return service && service->busy();
}

QString MockupService::stageFor(const QString &projectId)
{
    const MockupService *service = find(projectId);
    if (!service)
        return {};
    QStringList stages;
    for (const QString &component : service->_order) {
        const MockupBuild *build = service->buildOf(component);
        // The build needs no null check, because _start() adds the id to _order together with the
        // build.
        if (build->running())
            stages << build->stage;
    }
    if (stages.size() == 1)
        return stages.first();
    // With several builds running only their number is given: three of them end the text in 3.
    return stages.isEmpty() ? QString() : QStringLiteral("собирается прототипов: ") + QString::number(stages.size());
}

QStringList MockupService::workingNow()
{
    QStringList lines;
    for (const QString &projectId : registryOrder()) {
        const MockupService *service = find(projectId);
        if (!service->busy())
            continue;
        // The name is known only after build() has been called; until then the id stands in for
        // it.
        const QString name = service->_projectName.isEmpty() ? projectId : service->_projectName;
        lines << QStringLiteral("Прототип «") + name + QStringLiteral("»: ") + stageFor(projectId);
    }
    return lines;
}

QCoro::Task<void> MockupService::stopAll()
{
    // The runners are gathered before the first wait, so the registry and the build lists are not
    // walked while they may change. A runner deleted in the meantime reads as null and is skipped.
    QList<QPointer<AgentRunner>> runners;
    for (const QString &projectId : registryOrder()) {
        const MockupService *service = find(projectId);
        for (const QString &component : service->_order)
            runners << service->buildOf(component)->runner;
    }
    for (const QPointer<AgentRunner> &runner : runners) {
        if (!runner)
            continue;
        auto stopping = runner->stop();
        co_await std::move(stopping);
    }
}

// Goes at the end of a task text as a further section, hence the blank line in front; the critic's
// problems follow, one per line.
QString MockupService::semanticRepairPrompt(const QStringList &problems)
{
    return QStringLiteral("\n\n## Независимый семантический критик\n\n"
                          "Сравни макет с документами и исправь именно сценарии, а не число экранов. Не удаляй нужные разные "
                          "сценарии; состояния данных объедини внутри них. Сохрани исправления как полный mockup.json.\n")
        + problems.join(QLatin1Char('\n'));
}

// Each character other than a Latin letter, a digit, "_", "." or "-" becomes "_", so "форма/1"
// gives "______1". An empty id stays empty, which workDir() takes to mean the root.
QString MockupService::folderName(const QString &componentId)
{
    QString out = componentId;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        const bool latin = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9');
        if (!latin && u != '_' && u != '.' && u != '-')
            c = QLatin1Char('_');
    }
    // "." and ".." would name the root or its parent.
    if (out == QStringLiteral(".") || out == QStringLiteral(".."))
        out.fill(QLatin1Char('_'));
    return out;
}

// The id goes in front so that two references with the same file name stay apart. Id "7" with file
// name "a/b c.png" gives "7-b_c.png".
QString MockupService::refFileName(const Json &ref)
{
    QString name = json::text(ref, "file_name");
    // Cuts at the last slash of either kind. With neither present both searches give -1, so mid(0)
    // keeps the whole name.
    name = name.mid(qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))) + 1);
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral(".."))
        name = QStringLiteral("ref.png");
    return safeComponent(json::text(ref, "id")) + QLatin1Char('-') + safeComponent(name);
}

QCoro::Task<QString> MockupService::workDir(QString name, QString componentId)
{
    const QPointer<MockupService> self(this);
    auto rooting = ProjectPaths::mockupsRoot(_projectId, name);
    const QString root = co_await std::move(rooting);
    if (!self)
        co_return QString();
    const QString folder = folderName(componentId);
    auto making = onWorker([root, folder] {
        // An empty folder means the root itself. Otherwise files::inside() may give no path, which
        // ends in the same error as a folder that cannot be made.
        const std::optional<QString> dir = folder.isEmpty() ? std::optional(root) : files::inside(root, folder);
        if (!dir || !files::makeFolder(*dir))
            throw FileError::notWritten(QDir(root).filePath(folder));
        return *dir;
    });
    const QString dir = co_await std::move(making);
    co_return dir;
}

void MockupService::_stage(MockupBuild &build, const QString &stage)
{
    build.stage = stage;
    notifyListeners();
}

// Finds or creates the component's build and clears its last error texts. The critic's problems
// and the id they belong to are kept, so a retry stays possible if the new build fails before the
// critic's answer arrives.
MockupBuild &MockupService::_start(const QString &componentId)
{
    std::unique_ptr<MockupBuild> &slot = _builds[componentId];
    if (!slot) {
        slot = std::make_unique<MockupBuild>();
        slot->componentId = componentId;
        slot->runner = new AgentRunner(this);
        // The runner's changes are passed on as the service's own, so listeners need not know the
        // runner.
        connect(slot->runner, &Notifier::changed, this, &MockupService::notifyListeners);
        _order << componentId;
    }
    slot->error.clear();
    slot->semanticError.clear();
    return *slot;
}

// Reads the project's prototypes again. A failure goes into _error and leaves the old list in
// place, so it does not fail the build that asked for the reload.
QCoro::Task<void> MockupService::load(QString projectId)
{
    const QPointer<MockupService> self(this);
    _loading = true;
    notifyListeners();
    try {
        auto listing = TrelkApi::mockups(projectId);
        QList<Mockup> mockups = co_await std::move(listing);
        if (!self)
            co_return;
        _mockups = std::move(mockups);
        _error.clear();
    } catch (...) {
        if (!self)
            co_return;
        _error = failureText();
    }
    _loading = false;
    notifyListeners();
}

QCoro::Task<QString> MockupService::build(Project project, QString componentId, MockupBuildOptions options)
{
    // One build per component at a time: a second call gets an empty string at once. The critic's
    // repair starts while the outer build still counts as running, so it needs retry to pass this
    // check.
    if (buildingComponent(componentId) && !options.retry)
        co_return QString();
    const QPointer<MockupService> self(this);
    _projectName = project.name;
    // The reference is good across the waits only while the service lives, which is why its later
    // uses come after a check of self.
    MockupBuild &build = _start(componentId);
    QString result;
    try {
        auto running = _build(project, componentId, options);
        result = co_await std::move(running);
    } catch (const BuildStop &stop) {
        if (self)
            build.error = stop.text();
    } catch (...) {
        if (self)
            build.error = failureText();
    }
    if (!self)
        co_return QString();
    // Cleared after success and failure alike; a stage left behind would keep running() true and
    // turn later builds away.
    build.stage.clear();
    notifyListeners();
    co_return result;
}

QCoro::Task<QString> MockupService::_build(Project project, QString componentId, MockupBuildOptions options)
{
    const QPointer<MockupService> self(this);
    // build() has called _start() before this, so the entry exists.
    MockupBuild &build = *_builds.at(componentId);

    _stage(build, QStringLiteral("готовлю задание"));
    auto fetching = TrelkApi::mockupTask(project.id, componentId, MockupTaskOptions{options.basedOn, options.changes});
    const Json task = co_await std::move(fetching);
    if (!self)
        co_return QString();
    auto locating = workDir(project.slug.isEmpty() ? project.id : project.slug, componentId);
    const QString dir = co_await std::move(locating);
    if (!self)
        co_return QString();

    const Json refs = json::array(task, "refs");
    if (!refs.empty()) {
        auto fetching = _fetchRefs(&build, project, refs, dir);
        co_await std::move(fetching);
        if (!self)
            co_return QString();
    }

    auto writingSkill = _writeSkill(dir);
    co_await std::move(writingSkill);
    if (!self)
        co_return QString();

    AppSettings *settings = AppSettings::instance();
    // A prompt from the settings goes before the task's own, and basedOn decides which of the two
    // settings is read. If it is blank, or there are no settings, the task's prompt is used.
    QString prompt = settings ? (options.basedOn.isEmpty() ? settings->mockupPrompt() : settings->mockupRevisePrompt()) : QString();
    if (prompt.trimmed().isEmpty())
        prompt = json::text(task, "prompt");
    // The mode in the platform's task decides whether edits are asked for; basedOn alone does not.
    const bool revise = json::text(task, "mode") == QStringLiteral("revise");
    const QString answerPath = QDir(dir).filePath(taskFile);
    // A mockup.json left by an earlier build would pass for this one's answer if the agent wrote
    // nothing.
    auto clearing = onWorker([answerPath] { files::remove(answerPath); });
    co_await std::move(clearing);
    if (!self)
        co_return QString();

    const QString engine = AiRouting::mockupEngine(QStringLiteral("mockup"));
    if (engine == QStringLiteral("remote")) {
        // Outside a repair semanticFeedback is empty, and adding it leaves the text as it was.
        auto asking = _askRemote(&build, remoteTaskText(prompt, task, revise) + options.semanticFeedback, answerPath);
        co_await std::move(asking);
        if (!self)
            co_return QString();
    } else {
        auto running = _runAgent(&build, engine, project, componentId, taskText(prompt, task, revise, !refs.empty()) + options.semanticFeedback, dir);
        co_await std::move(running);
        if (!self)
            co_return QString();
    }

    _stage(build, QStringLiteral("проверяю результат"));
    auto reading = onWorker([answerPath] { return readAnswer(answerPath); });
    const Answer answer = co_await std::move(reading);
    if (!self)
        co_return QString();
    if (!answer.present)
        throw BuildStop(QStringLiteral("Агент не создал mockup.json в ") + QDir::toNativeSeparators(dir));
    if (!answer.failure.isEmpty())
        throw BuildStop(QStringLiteral("Прототип не разобрался: ") + answer.failure);

    _stage(build, QStringLiteral("выгружаю версию"));
    auto uploading = _upload(&build, project, componentId, answer.value, revise, options);
    const Json reply = co_await std::move(uploading);
    if (!self)
        co_return QString();
    notifyListeners();

    // Detached, so the build does not wait for the event to be delivered.
    runDetached(TrelkApi::appEvent(project.id, QStringLiteral("app.mockup.build")), "the prototype build event");
    // Comes before the critic's part, so the uploaded version can already be listed while a repair
    // runs.
    auto reloading = load(project.id);
    co_await std::move(reloading);
    if (!self)
        co_return QString();
    auto judging = _critic(project, componentId, reply, options);
    const QString result = co_await std::move(judging);
    co_return result;
}

// The references the task names, into the work folder's refs/; one already there is kept.
QCoro::Task<void> MockupService::_fetchRefs(MockupBuild *build, Project project, Json refs, QString dir)
{
    const QPointer<MockupService> self(this);
    _stage(*build, QStringLiteral("скачиваю эталоны"));
    auto making = onWorker([dir] {
        const std::optional<QString> refsDir = files::inside(dir, QStringLiteral("refs"));
        // An empty string stands for a folder that could not be made; the loop then skips the
        // references and the build goes on.
        return refsDir && files::makeFolder(*refsDir) ? *refsDir : QString();
    });
    const QString refsDir = co_await std::move(making);
    if (!self)
        co_return;
    for (const Json &ref : refs) {
        if (!ref.is_object() || refsDir.isEmpty())
            continue;
        const QString name = refFileName(ref);
        auto checking = onWorker([refsDir, name] {
            const std::optional<QString> file = files::inside(refsDir, name);
            // Gives a path only when nothing is there yet. A reference already present and a name
            // that files::inside() gives no path for both come back empty and are skipped.
            return file && files::kindOf(*file) == files::Kind::Missing ? *file : QString();
        });
        const QString file = co_await std::move(checking);
        if (!self)
            co_return;
        if (file.isEmpty())
            continue;
        // Best effort, so one reference that fails to download stops neither the others nor the
        // build.
        auto downloading = bestEffort(TrelkApi::downloadRef(project.id, json::text(ref, "id"), file), "a prototype reference");
        co_await std::move(downloading);
        if (!self)
            co_return;
    }
}

// The platform's UI kit skill for the agent; without it the build goes on.
QCoro::Task<void> MockupService::_writeSkill(QString dir)
{
    const QPointer<MockupService> self(this);
    try {
        auto fetchingSkill = TrelkApi::uiKitSkill();
        const QString skill = co_await std::move(fetchingSkill);
        if (!self)
            co_return;
        auto writing = onWorker([dir, skill] {
            // Level by level from the work folder: a linked .claude takes nothing outside.
            if (files::makeFolderUnder(dir, QStringLiteral(".claude/skills/mockup-to-ui")))
                files::replaceUnder(dir, QStringLiteral(".claude/skills/mockup-to-ui/SKILL.md"), skill.toUtf8());
        });
        co_await std::move(writing);
        if (!self)
            co_return;
    } catch (...) {
        logSwallowed("the UI kit skill");
        if (!self)
            co_return;
    }
}

// A remote model's answer, written where an agent would have left mockup.json.
QCoro::Task<void> MockupService::_askRemote(MockupBuild *build, QString text, QString answerPath)
{
    const QPointer<MockupService> self(this);
    const RemoteConn conn = RemoteConn::of(QStringLiteral("mockup"));
    _stage(*build, conn.label() + QStringLiteral(" собирает прототип"));
    auto asking = RemoteModel::complete(text,
                                        QStringLiteral("Ты собираешь мокап интерфейса из библиотеки платформы. Отвечай только "
                                                       "JSON-объектом — содержимым файла mockup.json, без пояснений."),
                                        conn);
    const QString answer = co_await std::move(asking);
    if (!self)
        co_return;
    QByteArray bytes;
    try {
        // Only the extracted JSON is written, not the raw reply, so _build() can read the file as
        // it reads an agent's. A reply without usable JSON ends the build with a message of its
        // own; other failures reach build() as they are.
        bytes = json::dump(RemoteModel::extractJson(answer), 1);
    } catch (const RemoteFormatError &error) {
        throw BuildStop(QStringLiteral("Модель ответила не прототипом: ") + error.text());
    } catch (const JsonDecodeError &error) {
        throw BuildStop(QStringLiteral("Модель ответила не прототипом: ") + failureText(error));
    }
    auto writing = onWorker([answerPath, bytes] { files::replaceOrThrow(answerPath, bytes); });
    co_await std::move(writing);
    if (!self)
        co_return;
}

QCoro::Task<void> MockupService::_runAgent(MockupBuild *build, QString engine, Project project, QString componentId, QString text, QString dir)
{
    const QPointer<MockupService> self(this);
    // Only these two names are passed to the runner; for another value the engine option stays
    // empty and the stage text is the general one.
    const bool named = engine == QStringLiteral("codex") || engine == QStringLiteral("kimi");
    _stage(*build, engine == QStringLiteral("codex")  ? QStringLiteral("Codex собирает прототип")
            : engine == QStringLiteral("kimi") ? QStringLiteral("Kimi собирает прототип")
                                               : QStringLiteral("агент собирает прототип"));
    QString context = QStringLiteral("Прототип · ") + project.name;
    if (!componentId.isEmpty())
        context += QStringLiteral(" · ") + componentId;
    AgentRunOptions runOptions;
    runOptions.engine = named ? engine : QString();
    auto running = build->runner->run(text, dir, context, QStringLiteral("mockup"), runOptions);
    const bool done = co_await std::move(running);
    // build belongs to the service, so self is checked before the runner is asked for its error.
    if (!self)
        co_return;
    if (!done)
        throw BuildStop(build->runner->error());
}

// The answer as a new version, or as edits to the version it revises; what the platform objects to
// stays as the build's error.
QCoro::Task<Json> MockupService::_upload(MockupBuild *build, Project project, QString componentId, Json value, bool revise, MockupBuildOptions options)
{
    const QPointer<MockupService> self(this);
    Json reply;
    const Json *ops = json::field(value, "ops");
    // Edits are sent only if the task asked for a revision and the answer has a non-null "ops". An
    // answer to a revision that holds a whole mockup instead goes the other way, as a new version
    // that still names basedOn.
    if (revise && ops && !ops->is_null()) {
        auto revising = TrelkApi::reviseMockup(project.id, options.basedOn, options.note, ops->is_array() ? *ops : Json::array());
        reply = co_await std::move(revising);
        if (!self)
            co_return Json();
        // Problems here are remarks and not a failure: the text is kept on the build, and the
        // reply still goes on to the critic step.
        if (const QStringList problems = textsOf(reply, "problems"); !problems.isEmpty())
            build->error = QStringLiteral("Замечания к правкам: ") + joined(problems);
    } else {
        auto creating = TrelkApi::createBlocksMockup(project.id, componentId, value, json::text(value, "title"),
                                                     BlocksMockupOptions{options.basedOn, options.note});
        reply = co_await std::move(creating);
        if (!self)
            co_return Json();
        if (const QStringList problems = textsOf(reply, "problems"); !problems.isEmpty())
            build->error = QStringLiteral("Замечания к прототипу: ") + joined(problems);
    }
    co_return reply;
}

// Finishes the build or repairs it once. Without semantic problems the old findings are cleared
// and the new id is returned. With them, a first build starts a second one that carries the
// problems as feedback, while a build that already carried feedback stops with an error. So if m1
// has problems, m2 is built from it, and if m2 has problems too, no m3 follows by itself.
QCoro::Task<QString> MockupService::_critic(Project project, QString componentId, Json reply, MockupBuildOptions options)
{
    MockupBuild &state = *_builds.at(componentId);
    const QStringList problems = textsOf(reply, "semantic_problems");
    const QString id = json::text(reply, "id");
    if (problems.isEmpty()) {
        state.clearSemantic();
        co_return id;
    }
    // Stored before the repair starts, so retrySemantic() has something to work from if that
    // repair fails.
    state.semanticProblems = problems;
    state.semanticMockupId = id;
    state.semanticNote = options.note;
    notifyListeners();
    if (!options.semanticFeedback.isEmpty()) {
        state.semanticError = QStringLiteral("После исправления критик всё ещё видит проблемы: ") + joined(problems);
        // The version has been uploaded, but the empty result keeps it from counting as a finished
        // build; its id stays in semanticMockupId for a retry.
        co_return QString();
    }
    MockupBuildOptions repair;
    // The repair starts from the version just uploaded, not from the one this build was based on.
    repair.basedOn = id;
    repair.note = options.note;
    repair.semanticFeedback = semanticRepairPrompt(problems);
    repair.retry = true;
    // Runs inside the outer build() call, which is still waiting. Its _start() clears the remarks
    // of the first upload, so the error that remains is the repair's.
    auto repairing = this->build(project, componentId, repair);
    const QString result = co_await std::move(repairing);
    co_return result;
}

// Starts on request the same kind of repair that _critic() starts by itself, from the stored
// findings. The judged build's note goes along. Gives an empty string if canRetrySemantic()
// refuses the id.
QCoro::Task<QString> MockupService::retrySemantic(Project project, QString componentId, QString mockupId)
{
    const MockupBuild *build = buildOf(componentId);
    if (!build || !build->canRetrySemantic(mockupId))
        co_return QString();
    MockupBuildOptions repair;
    // The findings are copied into the options first, because the critic step of the new build
    // overwrites or clears them.
    repair.basedOn = build->semanticMockupId;
    repair.note = build->semanticNote;
    repair.semanticFeedback = semanticRepairPrompt(build->semanticProblems);
    repair.retry = true;
    auto repairing = this->build(project, componentId, repair);
    const QString result = co_await std::move(repairing);
    co_return result;
}

// Drops the critic's findings when mockupId is not the version they belong to. True means that a
// message was set and is now gone; findings without a message are cleared too, but give false. A
// running build keeps its findings.
bool MockupService::retireSemanticReview(const QString &componentId, const QString &mockupId)
{
    MockupBuild *build = buildOf(componentId);
    if (!build || build->running() || build->semanticMockupId.isEmpty() || build->semanticMockupId == mockupId)
        return false;
    // Read before clearSemantic() empties the message.
    const bool shown = !build->semanticError.isEmpty();
    build->clearSemantic();
    notifyListeners();
    return shown;
}

// Uploads a prototype made of one given screen, with no agent and no critic, and returns its id.
// The stage set here makes the component count as building, so a plain build() for it returns at
// once in the meantime.
QCoro::Task<QString> MockupService::createManual(Project project, Json screen, QString componentId)
{
    const QPointer<MockupService> self(this);
    MockupBuild &build = _start(componentId);
    build.stage = QStringLiteral("создаю прототип");
    notifyListeners();
    QString result;
    try {
        Json document = Json::object();
        document["title"] = json::str(project.name);
        document["screens"] = Json::array({std::move(screen)});
        auto creating = TrelkApi::createBlocksMockup(project.id, componentId, document, project.name);
        const Json reply = co_await std::move(creating);
        if (!self)
            co_return QString();
        // As in _upload(), problems are kept as text and the new prototype's id is still returned.
        if (const QStringList problems = textsOf(reply, "problems"); !problems.isEmpty())
            build.error = QStringLiteral("Замечания к прототипу: ") + joined(problems);
        auto reloading = load(project.id);
        co_await std::move(reloading);
        if (!self)
            co_return QString();
        // Assigned only after the platform has replied, so a failed creation gives an empty id
        // with the error set on the build.
        result = json::text(reply, "id");
    } catch (...) {
        if (!self)
            co_return QString();
        build.error = failureText();
    }
    build.stage.clear();
    notifyListeners();
    co_return result;
}
