/*
 * Holds what is known about running the components of one project in one folder, and carries out
 * start, stop and setup. setEnvironment() brings the component list and saved plans; _detect()
 * works out plans for the entries without a saved one, and plan() picks between the two. Detection
 * therefore comes first in the actions that read plans. A start goes through the wizard or the
 * confirmation, then _startPlan(), and ends with status(), which asks again what runs. The methods
 * are coroutines, so after a wait they check that the object still exists before touching its
 * members.
 */
#include "ui/local_run_card/local_run_card_state.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/json.h"
#include "services/demo_tunnel/demo_tunnels.h"
#include "services/local_run/run_plan_approvals.h"
#include "services/local_run/run_recipes.h"
#include "ui/common/web_address.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QUrl>

namespace {

// The order here is the order kinds() returns. The names are compared exactly with the plan's
// kind.
const QList<std::pair<QString, QString>> &kindTable()
{
    static const QList<std::pair<QString, QString>> table{
        {QStringLiteral("compose"), QStringLiteral("Сервис: свой docker-compose")},
        {QStringLiteral("dockerfile"), QStringLiteral("Сервис: Dockerfile")},
        {QStringLiteral("flutter"), QStringLiteral("Приложение Flutter")},
        {QStringLiteral("android"), QStringLiteral("Android-приложение (Gradle)")},
        {QStringLiteral("ios"), QStringLiteral("iOS-приложение (Xcode)")},
        {QStringLiteral("react-native"), QStringLiteral("React Native / Expo")},
        {QStringLiteral("node"), QStringLiteral("Веб: npm dev-сервер")},
        {QStringLiteral("dotnet"), QStringLiteral(".NET")},
        {QStringLiteral("command"), QStringLiteral("Своя команда")},
        {QStringLiteral("library"), QStringLiteral("Библиотека — запуск не нужен")},
    };
    return table;
}

// Path and kind are part of the key, so a component that moves or changes its kind no longer finds
// its old detected plan. The line breaks keep "ab" + "c" apart from "a" + "bc".
QString detectionKey(const LocalRunEntry &entry) { return entry.name + QLatin1Char('\n') + entry.path + QLatin1Char('\n') + entry.kind; }

} // namespace

LocalRunCardState::LocalRunCardState(Project project, QString dir) : _project(std::move(project)), _dir(std::move(dir)) {}

// One state per project and folder, made on first request and kept in the registry, so running
// marks and messages outlive the card. The reference into the hash is used up before anything else
// can be inserted.
LocalRunCardState *LocalRunCardState::of(const Project &project, const QString &dir)
{
    static QHash<QString, LocalRunCardState *> registry;
    LocalRunCardState *&state = registry[project.id + QLatin1Char('\n') + dir];
    if (!state)
        state = new LocalRunCardState(project, dir);
    return state;
}

void LocalRunCardState::setEnvironment(const Json &environment, std::function<void()> reload)
{
    // Taken over even when the environment is the same, because the callback belongs to the newest
    // caller.
    _reload = std::move(reload);
    if (_hasEnvironment && _environment == environment) {
        // The component folders are read again: their files may have changed since.
        runDetached(_detect(), "local run detection");
        return;
    }
    // Anything but an object becomes an empty object, which then yields no entries and no saved
    // plans.
    _environment = environment.is_object() ? environment : Json::object();
    _hasEnvironment = true;
    // Includes detection, so _detect() is not called separately here.
    runDetached(status(), "local run status");
}

// Components come before platform builds, and a missing path means the folder itself. Saved plans
// and running marks go by name alone, so two rows with one name share them.
QList<LocalRunEntry> LocalRunCardState::entries() const
{
    QList<LocalRunEntry> rows;
    for (const char *key : {"components", "platform_builds"}) {
        const Json list = json::array(_environment, key);
        for (const Json &item : list)
            if (item.is_object())
                rows << LocalRunEntry{json::text(item, "name"), json::text(item, "path", QStringLiteral(".")), json::text(item, "kind")};
    }
    return rows;
}

Json LocalRunCardState::saved() const
{
    const Json *runs = json::field(_environment, "runs");
    return runs && runs->is_object() ? *runs : Json::object();
}

bool LocalRunCardState::isSaved(const QString &name) const
{
    const Json runs = saved();
    // The pointer leads into `runs`, which is why that copy has a name and lives to the end of the
    // method.
    const Json *plan = json::field(runs, name.toUtf8().constData());
    return plan && plan->is_object();
}

// A saved plan wins, then a detected one, then a bare "command" plan for the entry's path. A saved
// plan that cannot be read is logged and falls through; since _detect() passes over saved entries,
// it usually ends at the bare plan.
RunPlan LocalRunCardState::plan(const LocalRunEntry &entry) const
{
    if (isSaved(entry.name)) {
        try {
            // saved() returns a temporary that lives until the end of this statement, so the
            // pointer into it must not be kept.
            return RunPlan::fromJson(*json::field(saved(), entry.name.toUtf8().constData()));
        } catch (...) {
            logSwallowed("saved run plan");
        }
    }
    const auto detected = _detected.constFind(detectionKey(entry));
    return detected != _detected.constEnd() ? *detected : RunPlan(QStringLiteral("command"), entry.path);
}

// Collects into a local table and swaps it in at the end, so readers see the old results until the
// new ones are complete. Entries that have gone or were saved drop out with the old table.
QCoro::Task<void> LocalRunCardState::_detect()
{
    // QPointer turns null when the object is deleted; after a co_await `this` may be used only
    // while it is set.
    QPointer<LocalRunCardState> self(this);
    const QString dir = _dir;
    QHash<QString, RunPlan> detected;
    for (const LocalRunEntry &entry : entries()) {
        if (isSaved(entry.name))
            continue;
        auto detecting = detectRunOnWorker(entry.path, entry.kind, dir);
        const RunPlan plan = co_await std::move(detecting);
        if (!self)
            co_return;
        detected.insert(detectionKey(entry), plan);
    }
    // Equal sizes and every new key found with equal JSON mean nothing changed. Listeners are then
    // left alone, since a notice makes the card rebuild its rows.
    bool same = detected.size() == _detected.size();
    for (auto it = detected.constBegin(); same && it != detected.constEnd(); ++it)
        same = _detected.contains(it.key()) && _detected.value(it.key()).toJson() == it.value().toJson();
    _detected = std::move(detected);
    if (!same)
        notifyChanged();
}

// Relies on the last detection for entries without a saved plan, and keeps the order of entries().
QStringList LocalRunCardState::services() const
{
    QStringList names;
    for (const LocalRunEntry &entry : entries())
        if (plan(entry).isService())
            names << entry.name;
    return names;
}

QStringList LocalRunCardState::kinds()
{
    QStringList names;
    for (const auto &[kind, label] : kindTable())
        names << kind;
    return names;
}

QString LocalRunCardState::kindLabel(const QString &kind)
{
    for (const auto &[name, label] : kindTable())
        if (name == kind)
            return label;
    // An unknown kind is shown by its own name: "dotnet" gives ".NET", but "rust" stays "rust".
    return kind;
}

QString LocalRunCardState::summary(const RunPlan &plan)
{
    QStringList parts{kindLabel(plan.kind)};
    QString detail;
    if (plan.kind == QStringLiteral("compose"))
        detail = plan.composeFile;
    else if (plan.kind == QStringLiteral("dockerfile"))
        detail = plan.dockerfile + (plan.context == QStringLiteral(".") ? QStringLiteral(" · сборка от корня") : QString());
    else if (plan.kind != QStringLiteral("library"))
        detail = plan.run.isEmpty() ? QStringLiteral("команда не задана")
                                    : fillCommand(plan.run, plan.device.isEmpty() ? QStringLiteral("?") : plan.device, QStringLiteral("{backend}"));
    if (!detail.isEmpty())
        parts << detail;
    if (!plan.url.isEmpty())
        parts << plan.url;
    return parts.join(QStringLiteral(" · "));
}

int LocalRunCardState::portOf(const RunPlan &plan)
{
    if (plan.port >= 1)
        return plan.port;
    if (plan.url.isEmpty())
        return 0;
    const QUrl url(plan.url);
    if (!url.isValid() || url.host().isEmpty())
        return 0;
    const int defaultPort = url.scheme() == QStringLiteral("https") ? 443 : url.scheme() == QStringLiteral("http") ? 80 : 0;
    return qMax(0, url.port(defaultPort));
}

QString LocalRunCardState::backendFor(const RunPlan &app) const
{
    QString backend = app.backendOf;
    // With services "api" and "worker" and no choice in the plan, "api" is taken; with no services
    // this is an empty string.
    if (backend.isEmpty())
        backend = services().value(0);
    for (const LocalRunEntry &entry : entries()) {
        // The second test keeps an empty choice from matching an entry whose name is empty.
        if (entry.name != backend || backend.isEmpty())
            continue;
        // An address DemoTunnels reports as online goes before the local one. A name that matches
        // no entry gives an empty result.
        const QString online = DemoTunnels::of(_project)->onlineUrl(backend, QString());
        if (!online.isEmpty())
            return online;
        return LocalRun::backendUrl(plan(entry), app);
    }
    return {};
}

// Detects first, since for unsaved entries only the plan tells whether they are services, and only
// services are asked. The marks change one by one, but the notice for them comes once at the end.
QCoro::Task<void> LocalRunCardState::status()
{
    QPointer<LocalRunCardState> self(this);
    auto detecting = _detect();
    co_await std::move(detecting);
    if (!self)
        co_return;
    const LocalRun local = run();
    for (const LocalRunEntry &entry : entries()) {
        const RunPlan plan = this->plan(entry);
        if (!plan.isService())
            continue;
        auto checking = local.running(entry.name, plan);
        const bool running = co_await std::move(checking);
        if (!self)
            co_return;
        _running.insert(entry.name, running);
    }
    notifyChanged();
}

// Returns a plan only if it should be started now. A missing dialog, a cancelled wizard and "saved
// but not started" all give nothing. `forStart` is true when the user had already pressed start,
// so saving alone is then enough to go on.
QCoro::Task<std::optional<RunPlan>> LocalRunCardState::_wizard(LocalRunEntry entry, bool forStart)
{
    QPointer<LocalRunCardState> self(this);
    if (!_dialogs.wizard)
        co_return std::nullopt;
    auto detecting = _detect();
    co_await std::move(detecting);
    if (!self)
        co_return std::nullopt;
    // The other services the wizard is given, without the component itself.
    QStringList others = services();
    others.removeAll(entry.name);
    auto asking = _dialogs.wizard(entry, plan(entry), others);
    const std::optional<LocalRunWizardResult> result = co_await std::move(asking);
    if (!self || !result)
        co_return std::nullopt;
    // The user saw and saved these commands here.
    auto approving = RunPlanApprovals::approve(_dir, entry.name, result->plan);
    co_await std::move(approving);
    if (!self)
        co_return std::nullopt;
    // Asks for the environment again so the saved plan arrives in it. Callers go on with the
    // returned plan and need not wait for that.
    if (_reload)
        _reload();
    if (result->start || forStart)
        co_return result->plan;
    co_return std::nullopt;
}

// Asks before running a plan whose source is "saved" and that has no approval yet for this folder
// and name. Plans from another source pass without a question. After a yes the approval is stored,
// so the same plan is not asked about again.
QCoro::Task<bool> LocalRunCardState::_confirmed(LocalRunEntry entry, RunPlan plan)
{
    if (plan.source != QStringLiteral("saved"))
        co_return true;
    QPointer<LocalRunCardState> self(this);
    auto checking = RunPlanApprovals::approved(_dir, entry.name, plan);
    const bool known = co_await std::move(checking);
    if (!self)
        co_return false;
    if (known)
        co_return true;
    // With nobody to ask, the answer is no.
    if (!_dialogs.confirm)
        co_return false;
    auto asking = _dialogs.confirm(QStringLiteral("Запустить «") + entry.name + QStringLiteral("» по сохранённому плану?"),
                                   QStringLiteral("План сохранён на платформе участником проекта. Эти команды выполнятся на этом компьютере:\n\n")
                                       + RunPlanApprovals::commands(plan));
    const bool yes = co_await std::move(asking);
    if (!self || !yes)
        co_return false;
    auto approving = RunPlanApprovals::approve(_dir, entry.name, plan);
    co_await std::move(approving);
    co_return true;
}

// The entry is taken by value, since the button that passed it may be deleted by a rebuild during
// the waits.
QCoro::Task<void> LocalRunCardState::start(LocalRunEntry entry)
{
    QPointer<LocalRunCardState> self(this);
    auto detecting = _detect();
    co_await std::move(detecting);
    if (!self)
        co_return;
    RunPlan plan = this->plan(entry);
    // The wizard is needed when nothing is saved, when a "command" plan has no command, or when a
    // device is needed but none chosen: a saved plan with an empty device opens the wizard instead
    // of failing later.
    const bool needsWizard = !isSaved(entry.name) || (plan.kind == QStringLiteral("command") && plan.run.isEmpty())
                             || (plan.needsDevice() && plan.device.isEmpty());
    if (needsWizard) {
        auto asking = _wizard(entry, true);
        const std::optional<RunPlan> chosen = co_await std::move(asking);
        if (!self || !chosen)
            co_return;
        plan = *chosen;
    } else {
        auto confirming = _confirmed(entry, plan);
        const bool yes = co_await std::move(confirming);
        if (!self || !yes)
            co_return;
    }
    // The plan passed on is the very copy the user chose or confirmed, even if the environment
    // changed while the dialog was open.
    auto starting = _startPlan(entry, plan);
    co_await std::move(starting);
}

// Expects a plan already approved or needing no approval: start() and configure() see to that.
// Both refusals below leave a message on the card and start nothing.
QCoro::Task<void> LocalRunCardState::_startPlan(LocalRunEntry entry, RunPlan plan)
{
    QPointer<LocalRunCardState> self(this);
    if (!plan.runnableHere()) {
        _message = entry.name + QStringLiteral(": на этой машине не запустить — только ") + plan.hostOnly.join(QStringLiteral(", "));
        notifyChanged();
        co_return;
    }
    auto checking = LocalRun::missingTools(plan);
    const QStringList missing = co_await std::move(checking);
    if (!self)
        co_return;
    if (!missing.isEmpty()) {
        _message = entry.name + QStringLiteral(": не хватает ") + missing.join(QStringLiteral(", "))
                   + QStringLiteral(" — «Настроить» покажет, где взять");
        notifyChanged();
        co_return;
    }
    // Only apps are given a backend address; for others it stays empty.
    const QString backend = plan.isApp() ? backendFor(plan) : QString();
    const bool service = plan.isService();
    const QString title = service ? QStringLiteral("Старт ") + entry.name : entry.name + QStringLiteral(" — работает, пока открыто это окно");
    // The plan's address is the platform's word: only a web address is offered and opened.
    const bool opens = isWebAddress(plan.url);
    const QString hint = service ? (opens ? QStringLiteral("Откроется ") + plan.url : QString())
                                 : QStringLiteral("Закройте окно — приложение остановится.");
    const LocalRun local = run();
    const QString name = entry.name;
    bool succeeded = false;
    if (_dialogs.console) {
        // The starter holds copies and not `this`, so the console may call it later even if the
        // state has gone.
        auto showing = _dialogs.console(title, [local, name, plan, backend] { return local.start(name, plan, backend); }, hint);
        succeeded = co_await std::move(showing);
        if (!self)
            co_return;
    }
    if (service && succeeded && opens && _dialogs.open)
        _dialogs.open(plan.url);
    auto refreshing = status();
    co_await std::move(refreshing);
}

QCoro::Task<void> LocalRunCardState::stop(LocalRunEntry entry)
{
    QPointer<LocalRunCardState> self(this);
    auto detecting = _detect();
    co_await std::move(detecting);
    if (!self)
        co_return;
    // Set until the status is read again, so the buttons stay disabled while the card could still
    // show the old running mark.
    _busy = entry.name;
    notifyChanged();
    try {
        auto stopping = run().stop(entry.name, plan(entry));
        const AgentOutput output = co_await std::move(stopping);
        if (!self)
            co_return;
        // On a non-zero exit code the error output of the command becomes the message.
        _message = output.exitCode != 0 ? output.err.trimmed() : entry.name + QStringLiteral(" остановлен");
    } catch (const std::exception &) {
        if (!self)
            co_return;
        _message = entry.name + QStringLiteral(": не остановить — ") + failureText();
    }
    auto refreshing = status();
    co_await std::move(refreshing);
    if (!self)
        co_return;
    _busy.clear();
    notifyChanged();
}

// Starts the services first and then at most one of the rest. With web, api, lib and db, where api
// and db are services and lib is a library, the order is api, db, web.
QCoro::Task<void> LocalRunCardState::startAll()
{
    QPointer<LocalRunCardState> self(this);
    auto detecting = _detect();
    co_await std::move(detecting);
    if (!self)
        co_return;
    _busy = QStringLiteral("all");
    notifyChanged();
    QList<LocalRunEntry> ordered;
    QList<LocalRunEntry> others;
    for (const LocalRunEntry &entry : entries()) {
        const RunPlan plan = this->plan(entry);
        if (plan.kind == QStringLiteral("library"))
            continue;
        (plan.isService() ? ordered : others) << entry;
    }
    ordered += others;
    try {
        for (const LocalRunEntry &entry : ordered) {
            if (!self)
                co_return;
            // Read again on each round, because an earlier start may have saved new plans or
            // refreshed the detected ones.
            const RunPlan plan = this->plan(entry);
            if (plan.isService() && running(entry.name))
                continue;
            auto starting = start(entry);
            co_await std::move(starting);
            // The console of an app stays open as long as the app runs, so the first entry that is
            // not a service ends the round.
            if (!plan.isService())
                break;
        }
    } catch (...) {
        // An exception ends the rest of the round, but the busy mark below is still cleared.
        logSwallowed("start all");
    }
    if (!self)
        co_return;
    _busy.clear();
    notifyChanged();
}

// Goes straight to _startPlan() without _confirmed(), because _wizard() has just recorded the
// approval for this plan.
QCoro::Task<void> LocalRunCardState::configure(LocalRunEntry entry)
{
    QPointer<LocalRunCardState> self(this);
    auto asking = _wizard(entry, false);
    const std::optional<RunPlan> chosen = co_await std::move(asking);
    if (!self || !chosen)
        co_return;
    auto starting = _startPlan(entry, *chosen);
    co_await std::move(starting);
}
