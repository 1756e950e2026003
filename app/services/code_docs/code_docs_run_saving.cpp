// Storing a reviewed code documentation run on the platform: the documents, the prototypes, the layouts.
#include "services/code_docs/code_docs_run_saving.h"

#include "core/app_error.h"
#include "core/json.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/code_docs/code_docs_run.h"
#include "services/designs/design_service.h"
#include "services/platform_client/trelk_api.h"
#include "core/files.h"
#include "core/files_under.h"
#include "core/worker.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace {

// The component a prototype belongs to: the first whose name or path is the prototype's.
QString savedComponentId(const QList<Json> &components, const CodePrototype &prototype)
{
    // One of the two matches is enough. An empty answer sends store on from the server's
    // components to the task's.
    for (const Json &component : components)
        if (json::text(component, "name") == prototype.component || json::text(component, "path") == prototype.path)
            return json::text(component, "id");
    return {};
}

Json savedProblems(const Json &reply)
{
    // Each problem is kept as its text form, so the saved result holds an array of strings
    // whatever types the reply used.
    Json problems = Json::array();
    for (const Json &problem : json::array(reply, "problems"))
        problems.push_back(json::str(json::textForm(problem)));
    return problems;
}

// The last name of the code folder's path.
QString originName(QString folder)
{
    // Trailing separators go first, or "C:\code\app\" would give an empty name instead of "app".
    while (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))
        folder.chop(1);
    // Both separators are looked for. With neither present the position is -1, and mid(0) returns
    // the whole name.
    const qsizetype at = std::max(folder.lastIndexOf(QLatin1Char('/')), folder.lastIndexOf(QLatin1Char('\\')));
    return folder.mid(at + 1);
}

Json objectOrEmpty(const Json &reply, const char *key)
{
    // A missing field and one of another type both become {}, so the file written from it still
    // holds a JSON object.
    const Json *value = json::field(reply, key);
    return value && value->is_object() ? *value : Json::object();
}

void writeLayoutFile(const QString &work, const QString &relative, const QByteArray &bytes)
{
    // The folder is what stands before the last slash: "trelk-out/design-0/design/brief.md" needs
    // "trelk-out/design-0/design". The relative path must therefore contain a slash.
    if (!files::makeFolderUnder(work, relative.left(relative.lastIndexOf(QLatin1Char('/')))))
        throw FileError::notWritten(QDir::toNativeSeparators(work + QLatin1Char('/') + relative));
    files::replaceUnderOrThrow(work, relative, bytes);
}

// Lays out a fresh "trelk-out/design-N" for the layout agent. What an agent left there goes first, a
// link as a link: whatever it points at stays as it was. A "trelk-out" that leads out of the copy is refused.
void prepareLayoutFolder(const QString &work, const QString &relative, const Json &designTask)
{
    // For "trelk-out/design-2" this is "trelk-out". It is checked before the removal below, so a
    // refused folder has lost nothing.
    const QString parent = QFileInfo(relative).path();
    const std::optional<QString> place = files::inside(work, parent);
    if (!place)
        throw FileError::outside(QDir::toNativeSeparators(work + QLatin1Char('/') + parent));
    const QString out = *place + QLatin1Char('/') + QFileInfo(relative).fileName();
    // The order matters: the old tree is removed, the new one made, and only then is the result
    // checked to be a real folder. The first step that fails ends the chain.
    if (!files::removeTreeUnder(work, relative) || !files::makeFolderUnder(work, relative + QStringLiteral("/design"))
        || files::kindUnder(work, relative) != files::Kind::Dir)
        throw FileError::notWritten(QDir::toNativeSeparators(out));
    writeLayoutFile(work, relative + QStringLiteral("/mockup.json"), json::dump(objectOrEmpty(designTask, "mockup"), 1));
    writeLayoutFile(work, relative + QStringLiteral("/design/brief.md"), json::text(designTask, "brief_md").toUtf8());
    writeLayoutFile(work, relative + QStringLiteral("/design/tokens.json"), json::dump(objectOrEmpty(designTask, "tokens"), 1));
    writeLayoutFile(work, relative + QStringLiteral("/.claude/skills/mockup-to-layout/SKILL.md"), json::text(designTask, "skill").toUtf8());
}

// Brings either the archive or the failure's text back from the worker; with an error set, the
// bytes are empty.
struct ZippedLayout {
    QByteArray bytes;
    QString error;
};

} // namespace

CodeDocsRunSaving::CodeDocsRunSaving(CodeDocsRun &run)
    : _run(run)
{
}

void CodeDocsRunSaving::reset()
{
    // Drops the finished result as well as the retry data, while forgetStored alone leaves _saved
    // in place.
    _saved.reset();
    forgetStored();
}

void CodeDocsRunSaving::forgetStored()
{
    // These four belong together: the request explains the reply, and the two collections are
    // keyed by prototype index in one particular result. Clearing only some of them would let a
    // later save skip work it still has to do.
    _storedDocs.reset();
    _storedRequest = Json();
    _createdProtos.clear();
    _approvedProtos.clear();
}

// Prepares the checklist, hands the work to store and turns its outcome into a stage: saved,
// stopped, or back to review with an error. The arguments are taken by value because the coroutine
// goes on after the caller's own variables may be gone.
QCoro::Task<void> CodeDocsRunSaving::save(CodeDocsChoice choice, QString engine)
{
    // Nothing is awaited between this test and the change to the saving stage, so a second call
    // made during a save ends here.
    if (_run._stage != CodeDocsStage::review || !_run._result)
        co_return;
    const QPointer<CodeDocsRun> self(&_run);
    _run._stopped = false;
    _run._error.clear();
    _run._action.clear();
    QList<int> chosen;
    // Walking the result rather than the choice gives ascending indexes and drops ticked numbers
    // that have no prototype.
    for (int i = 0; i < _run._result->prototypes.size(); ++i)
        if (choice.protos.count(i))
            chosen.append(i);

    // The keys must be the ones store and layout mark later: "save", "up:" and "layout:" with the
    // prototype's index. A key spelled differently would be ignored by markDone and its point
    // would stay open.
    QList<std::pair<QString, QString>> points{{QStringLiteral("save"), QStringLiteral("Запись в проект")}};
    const auto named = [this](const QString &label, int i) {
        const QString name = _run._result->prototypes.at(i).component;
        return name.isEmpty() ? label : label + QStringLiteral(": ") + name;
    };
    for (int i : std::as_const(chosen))
        points.append({QStringLiteral("up:") + QString::number(i), named(QStringLiteral("Прототип утверждён"), i)});
    // Layouts are listed after all approvals because store works in that order. With prototypes 0
    // and 2 chosen the points are save, up:0, up:2, layout:0, layout:2.
    if (choice.design)
        for (int i : std::as_const(chosen))
            points.append({QStringLiteral("layout:") + QString::number(i), named(QStringLiteral("Макет"), i)});
    _run._checklist.setPoints(points);
    _run._startedAt = QDateTime::currentDateTime();
    _run.setStage(CodeDocsStage::saving, QStringLiteral("Записываю отмеченное в проект…"));

    try {
        auto storing = store(std::move(choice), chosen, engine);
        Json saved = co_await std::move(storing);
        if (!self)
            co_return;
        // A stop makes store leave its layout loop and return normally, so the flag has to be
        // looked at before the reply is taken for a finished save.
        if (_run._stopped) {
            _run.endStopped(QStringLiteral("Запись остановлена"));
            co_return;
        }
        // From here the save has succeeded, and the retry data and the code copy can go. Until now
        // the copy was needed, since the layout agent works in it; the failure branch below keeps
        // it for a retry.
        _saved = std::move(saved);
        _run._result.reset();
        _run._action.clear();
        forgetStored();
        _run.dropWork();
        _run.setStage(CodeDocsStage::saved, QStringLiteral("Записано в проект"));
    } catch (...) {
        // The failure may arrive after the run is gone, so this test comes before any use of its
        // members.
        if (!self)
            co_return;
        if (_run._stopped) {
            _run.endStopped(QStringLiteral("Запись остановлена"));
            co_return;
        }
        _run._error = shownFailureText();
        _run._action.clear();
        // Written directly because recount can only raise the value.
        _run._checklist._progress = 0;
        // The stage is set without a notification of its own. The note two lines below sends it,
        // when the error, the status and the stage already agree.
        _run._stage = CodeDocsStage::review;
        _run._status = QStringLiteral("Записать не получилось — можно повторить");
        _run._checklist.note(QStringLiteral("⚠ Записать не получилось: ") + _run._error);
    }
}

QCoro::Task<Json> CodeDocsRunSaving::store(CodeDocsChoice choice, QList<int> chosen, QString engine)
{
    const QPointer<CodeDocsRun> self(&_run);
    // A copy, because references into its prototypes are held across the waits below, during which
    // the run's own result could change.
    const CodeDocsResult result = *_run._result;
    {
        Json docs = Json::object();
        bool styleChosen = false;
        for (const auto &[key, text] : std::as_const(choice.docs)) {
            docs[key.toStdString()] = json::str(text);
            // Remembers whether the "design" document is among the chosen ones. The tokens go
            // along with it or with the layouts; otherwise an empty object is sent.
            styleChosen = styleChosen || key == QLatin1String("design");
        }
        Json questions = Json::array();
        for (const auto &question : std::as_const(choice.questions))
            questions.push_back(Json{{"question", json::str(question.value(QStringLiteral("question")))},
                                     {"why", json::str(question.value(QStringLiteral("why")))}});
        Json components = Json::array();
        if (choice.components)
            for (const Json &component : result.components)
                components.push_back(component);
        const Json tokens = styleChosen || choice.design ? result.tokens : Json::object();
        const Json origin{{"kind", "folder"}, {"path", json::str(originName(_run._folder))}};
        // A retry sends what is ticked now; only the very request already stored is not sent again.
        const Json request{{"docs", docs}, {"questions", questions}, {"origin", origin}, {"components", components}, {"tokens", tokens}};
        // A retry with the same ticks finds an equal request and skips the sending; one more
        // ticked document makes the requests differ and sends everything again. The old reply is
        // dropped first, so a failed sending leaves no reply that answers another request.
        if (!_storedDocs || _storedRequest != request) {
            _storedDocs.reset();
            auto sending = TrelkApi::saveCodeDocs(_run._project, std::move(docs), std::move(questions), origin, std::move(components), tokens);
            Json reply = co_await std::move(sending);
            if (!self)
                co_return Json::object();
            // A reply that is not an object becomes {}, because fields are added to a copy of it
            // at the end. The request is recorded only after the reply, so an exception leads to a
            // new sending on retry.
            _storedDocs = reply.is_object() ? std::move(reply) : Json::object();
            _storedRequest = request;
        }
    }
    // Marked even when the sending was skipped: save has just rebuilt the list with nothing done.
    _run._checklist.markDone(QStringLiteral("save"));

    const QList<Json> serverComponents = json::objectList(*_storedDocs, "components");
    const QList<Json> taskComponents = json::objectList(_run._task, "components");
    Json entries = Json::array();
    for (int i : std::as_const(chosen)) {
        const CodePrototype &prototype = result.prototypes.at(i);
        _run._status = QStringLiteral("Выгружаю и утверждаю прототип") + CodeDocsRun::quotedName(prototype.component) + QStringLiteral("…");
        _run.notifyChanged();
        // Creating and approving are remembered separately, by index. If the approval of prototype
        // 1 fails, the retry skips creating it and goes straight to approving the same id.
        if (!_createdProtos.contains(i)) {
            // The components just stored are searched first, then those the task came with. If
            // neither matches, the id stays empty.
            QString componentId = savedComponentId(serverComponents, prototype);
            if (componentId.isEmpty())
                componentId = savedComponentId(taskComponents, prototype);
            QString title = json::text(prototype.doc, "title");
            if (title.isEmpty())
                title = prototype.component;
            auto creating = TrelkApi::createBlocksMockup(_run._project, componentId, prototype.doc, title,
                                                         BlocksMockupOptions{.basedOn = {}, .note = QStringLiteral("Восстановлен по коду")});
            const Json reply = co_await std::move(creating);
            if (!self)
                co_return Json::object();
            // Recorded as soon as the reply is in and before the approval, or a failed approval
            // would lead to a second mockup on retry.
            _createdProtos.insert(i, Json{{"index", i},
                                          {"component", json::str(prototype.component)},
                                          {"component_id", json::str(componentId)},
                                          {"id", json::str(json::text(reply, "id"))},
                                          {"screens", prototype.screens()},
                                          {"problems", savedProblems(reply)}});
        }
        const Json entry = _createdProtos.value(i);
        if (!_approvedProtos.contains(i)) {
            auto approving = TrelkApi::approveMockup(_run._project, json::text(entry, "id"));
            (void)co_await std::move(approving);
            if (!self)
                co_return Json::object();
            _approvedProtos.insert(i);
        }
        // The entry is added for skipped prototypes too, so the result lists every chosen one and
        // not just those handled in this attempt.
        entries.push_back(entry);
        _run._checklist.markDone(QStringLiteral("up:") + QString::number(i));
    }

    Json designs = Json::array();
    if (choice.design) {
        for (const Json &entry : entries) {
            // Looked at between layouts, so the ones already built stay in the list. A layout that
            // fails inside its own steps comes back with its "error" filled, and the loop goes on
            // to the next.
            if (_run._stopped)
                break;
            auto building = layout(entry, engine);
            Json design = co_await std::move(building);
            if (!self)
                co_return Json::object();
            designs.push_back(std::move(design));
        }
    }
    // A copy gets the extra fields, so _storedDocs stays the platform's plain reply.
    Json saved = *_storedDocs;
    saved["prototypes"] = std::move(entries);
    saved["designs"] = std::move(designs);
    co_return saved;
}

// Takes one prototype through the whole chain: ask for the design task, lay out its folder, run
// the agent, check and zip the output, upload it and choose it. A failure in the chain is written
// to the design's "error" and the log instead of being thrown, so the documents and prototypes
// already stored still count as saved.
QCoro::Task<Json> CodeDocsRunSaving::layout(Json entry, QString engine)
{
    const QPointer<CodeDocsRun> self(&_run);
    const int index = int(json::intField(entry, "index"));
    const QString name = json::text(entry, "component");
    const QString quoted = CodeDocsRun::quotedName(name);
    Json design{{"component", json::str(name)}, {"id", ""}, {"error", ""}, {"problems", Json::array()}};
    try {
        // The agent needs the code copy to work in; without it the layout ends before the platform
        // is asked for anything.
        if (_run._work.isEmpty())
            throw AppError(QStringLiteral("копии кода уже нет — запустите разбор заново"));
        _run._action.clear();
        _run.setStage(CodeDocsStage::design, QStringLiteral("Агент верстает макет") + quoted + QStringLiteral(" по работающему интерфейсу…"));
        const QString prototypeId = json::text(entry, "id");
        const QString componentId = json::text(entry, "component_id");
        auto asking = TrelkApi::designTask(_run._project, prototypeId, DesignTaskOptions{.basedOn = {}, .component = componentId, .variants = QStringLiteral("A")});
        const Json designTask = co_await std::move(asking);
        if (!self)
            co_return design;

        const QString relative = QStringLiteral("trelk-out/design-") + QString::number(index);
        // Paths are joined with "/" here, while the agent is started with the native form of the
        // same folder.
        const QString work = QDir::fromNativeSeparators(_run._work);
        const QString out = work + QLatin1Char('/') + relative;
        auto offThread1 = onWorker([work, relative, designTask] { prepareLayoutFolder(work, relative, designTask); });
        co_await std::move(offThread1);
        if (!self)
            co_return design;

        // The index is checked against the result as it is now, after the waits. An empty path
        // only makes layoutTask leave out where the interface lies.
        const QString path = index >= 0 && _run._result && index < _run._result->prototypes.size() ? _run._result->prototypes.at(index).path : QString();
        const QString label = name.isEmpty() ? QStringLiteral("Макет по коду") : QStringLiteral("Макет по коду · ") + name;
        auto running = _run._runner->run(layoutTask(designTask, name, relative, path), QDir::toNativeSeparators(_run._work), label, QStringLiteral("design"),
                                    AgentRunOptions{.engine = engine});
        const bool ok = co_await std::move(running);
        // A stopped run returns a design with neither an id nor an error, so the stop is not
        // logged as a failed layout.
        if (!self || _run._stopped)
            co_return design;
        if (!ok)
            throw AppError(_run._runner->error().isEmpty() ? QStringLiteral("агент не справился") : _run._runner->error());
        const QString layoutDir = out + QStringLiteral("/layout");
        // The agent reporting success is not enough: its layout folder and the index.html in it
        // must both be there.
        auto offThread2 = onWorker([layoutDir] {
            return files::kindOf(layoutDir) == files::Kind::Dir && files::kindOf(layoutDir + QStringLiteral("/index.html")) == files::Kind::File;
        });
        const bool built = co_await std::move(offThread2);
        if (!self)
            co_return design;
        if (!built)
            throw AppError(QStringLiteral("агент не собрал layout/index.html"));

        _run._status = QStringLiteral("Выгружаю и выбираю макет") + quoted + QStringLiteral("…");
        _run.notifyChanged();
        auto offThread3 = onWorker([layoutDir] {
            // The failure crosses back as text and is thrown again below as an AppError, so it
            // ends in the same handler as the others.
            try {
                return ZippedLayout{DesignService::zipFolder(layoutDir), {}};
            } catch (...) {
                return ZippedLayout{{}, shownFailureText()};
            }
        });
        const ZippedLayout zipped = co_await std::move(offThread3);
        if (!self)
            co_return design;
        if (!zipped.error.isEmpty())
            throw AppError(zipped.error);
        std::optional<int> briefVersion;
        // The number arrives as a double and loses its fraction, so 3.0 becomes 3. Without the
        // field the version stays unset rather than 0.
        if (const std::optional<double> version = json::numberIfAny(designTask, "based_on_brief_version"))
            briefVersion = int(std::trunc(*version));
        auto uploading = TrelkApi::uploadDesign(_run._project, briefVersion, DesignService::uuid(), componentId, prototypeId,
                                                QStringLiteral("По работающему интерфейсу (из кода)"), QStringLiteral("A"), zipped.bytes);
        const Json reply = co_await std::move(uploading);
        if (!self)
            co_return design;
        const QString designId = json::text(reply, "id");
        // Stored before the choosing: if that call fails, the design carries both the id of what
        // was uploaded and the error.
        design["id"] = json::str(designId);
        design["problems"] = savedProblems(reply);
        auto choosing = TrelkApi::chooseDesign(_run._project, designId);
        co_await std::move(choosing);
        if (!self)
            co_return design;
        // Ticked only after the layout was chosen; a failed one leaves its point open.
        _run._checklist.markDone(QStringLiteral("layout:") + QString::number(index));
    } catch (...) {
        if (!self)
            co_return design;
        const QString error = shownFailureText();
        design["error"] = json::str(error);
        _run._checklist.note(QStringLiteral("⚠ Макет") + quoted + QStringLiteral(" не собрался: ") + error);
    }
    co_return design;
}

// Puts the platform's prompt first, then a description of where things lie, then the task's
// context. The paths named here must stay the same as those prepareLayoutFolder writes and the
// layout folder that layout checks, or the agent would read or write in the wrong place.
QString CodeDocsRunSaving::layoutTask(const Json &designTask, const QString &name, const QString &out, const QString &path) const
{
    QString where = QStringLiteral("- Код проекта — эта папка (копия)");
    if (!path.isEmpty())
        where += QStringLiteral("; интерфейс") + CodeDocsRun::quotedName(name) + QStringLiteral(" — в `") + path + QLatin1Char('`');
    where += QLatin1Char('.');
    // Holds only the opening backtick; each line that uses it adds the rest of the path and the
    // closing one.
    const QString quotedOut = QLatin1Char('`') + out;
    return QStringList{json::text(json::object(_run._task, "design"), "prompt"),
                       QString(),
                       QStringLiteral("## Где что лежит"),
                       QString(),
                       where,
                       QStringLiteral("- ") + quotedOut + QStringLiteral("/mockup.json` — мокап: его экраны и элементы с `id`."),
                       QStringLiteral("- ") + quotedOut + QStringLiteral("/design/brief.md`, ") + quotedOut
                           + QStringLiteral("/design/tokens.json` — бриф и палитра, снятые с кода."),
                       QStringLiteral("- Навык вёрстки — ") + quotedOut + QStringLiteral("/.claude/skills/mockup-to-layout/SKILL.md`. Прочитай его первым."),
                       QStringLiteral("- Результат — папка ") + quotedOut + QStringLiteral("/layout/`."),
                       QString(),
                       json::text(designTask, "context")}
        .join(QLatin1Char('\n'));
}
