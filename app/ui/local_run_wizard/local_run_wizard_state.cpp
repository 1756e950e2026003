/*
 * Keeps the form of one component's run plan as text per field, beside the last whole plan it was
 * given. load() turns a plan into texts and starts a check of this machine; collect() turns the
 * texts back into a plan for checking, saving or a change of kind. The kind, the note and the host
 * limits have no text field and are carried over from the kept plan. The coroutines can outlive
 * the state, so after a wait they test a guarded pointer before touching members.
 */
#include "ui/local_run_wizard/local_run_wizard_state.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "services/local_run/install_hint.h"
#include "services/local_run/run_recipes.h"
#include "services/platform_client/local_run_api.h"

#include <QPointer>

LocalRunWizardState::LocalRunWizardState(Project project, QString dir, LocalRunEntry entry, RunPlan plan,
                                         QStringList otherServices, QObject *parent)
    : Notifier(parent), _project(std::move(project)), _dir(std::move(dir)), _entry(std::move(entry)),
      _otherServices(std::move(otherServices))
{
    load(plan);
}

void LocalRunWizardState::setText(Field field, const QString &value)
{
    // No repaint: the field that changed shows it already.
    _fields.insert(field, value);
}

// Notifies even when the name is unchanged; the device chips rely on that to have the page
// redrawn.
void LocalRunWizardState::setBackend(const QString &name)
{
    _backend = name;
    notifyChanged();
}

// Replaces the whole form, so edits not yet saved are lost.
void LocalRunWizardState::load(const RunPlan &plan)
{
    _plan = plan;
    // Lists become one text each: prepare by line, required by comma. A port below 1 is shown as
    // an empty field.
    _fields = {{Field::cwd, plan.cwd},
               {Field::composeFile, plan.composeFile},
               {Field::dockerfile, plan.dockerfile},
               {Field::context, plan.context},
               {Field::prepare, plan.prepare.join(QLatin1Char('\n'))},
               {Field::run, plan.run},
               {Field::device, plan.device},
               {Field::port, plan.port >= 1 ? QString::number(plan.port) : QString()},
               {Field::url, plan.url},
               {Field::backendVar, plan.backendVar},
               {Field::required, plan.required.join(QStringLiteral(", "))}};
    QStringList env;
    for (const auto &[key, value] : plan.env)
        env << key + QLatin1Char('=') + value;
    _fields.insert(Field::env, env.join(QLatin1Char('\n')));
    // The plan's own backend wins. Without one an app gets the first other service, or an empty
    // string when there is none.
    _backend = !plan.backendOf.isEmpty() ? plan.backendOf : plan.isApp() ? _otherServices.value(0) : QString();
    // No value makes the page show busy bars until the new check returns.
    _devices.reset();
    _missing.reset();
    notifyChanged();
    runDetached(refresh(), "local run wizard check");
}

RunPlan LocalRunWizardState::collect() const
{
    const auto trimmed = [this](Field field) { return _fields.value(field).trimmed(); };
    // A blank folder is stored as a dot.
    const auto orDot = [&](Field field) {
        const QString value = trimmed(field);
        return value.isEmpty() ? QStringLiteral(".") : value;
    };
    RunPlan plan(_plan.kind, orDot(Field::cwd));
    plan.hostOnly = _plan.hostOnly;
    plan.note = _plan.note;
    plan.source = QStringLiteral("saved");
    plan.context = orDot(Field::context);
    plan.composeFile = trimmed(Field::composeFile);
    plan.dockerfile = trimmed(Field::dockerfile);
    plan.run = trimmed(Field::run);
    plan.device = trimmed(Field::device);
    plan.url = trimmed(Field::url);
    plan.backendVar = trimmed(Field::backendVar);
    for (const QString &line : _fields.value(Field::prepare).split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty())
            plan.prepare << line.trimmed();
    bool ok = false;
    // Text that is not a whole number gives 0, so 8080 stays 8080 and 80a becomes 0, which load()
    // shows as empty.
    const int port = trimmed(Field::port).toInt(&ok, 10);
    plan.port = ok ? port : 0;
    for (const QString &line : _fields.value(Field::env).split(QLatin1Char('\n'))) {
        // Splits at the first equals sign: A=b=c gives key A and value b=c. A line without one is
        // dropped.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        // A repeated key keeps its first position and takes the last value.
        auto same = std::find_if(plan.env.begin(), plan.env.end(), [&](const auto &pair) { return pair.first == key; });
        if (same != plan.env.end())
            same->second = value;
        else
            plan.env.append({key, value});
    }
    plan.backendOf = _plan.isApp() ? _backend : QString();
    for (const QString &part : _fields.value(Field::required).split(QLatin1Char(',')))
        if (!part.trimmed().isEmpty())
            plan.required << part.trimmed();
    return plan;
}

void LocalRunWizardState::chooseKind(const QString &kind)
{
    // Collecting first carries the typed edits into the plan of the new kind.
    RunPlan plan = collect();
    plan.kind = kind.isEmpty() ? QStringLiteral("command") : kind;
    _plan = plan;
    notifyChanged();
}

QCoro::Task<void> LocalRunWizardState::refresh()
{
    QPointer<LocalRunWizardState> self(this);
    // A snapshot: both checks below work on the same plan, even if the user types meanwhile.
    const RunPlan plan = collect();
    auto checking = LocalRun::missingTools(plan);
    const QStringList missing = co_await std::move(checking);
    if (!self)
        co_return;
    QList<RunDevice> devices;
    if (plan.needsDevice()) {
        auto listing = LocalRun::devices(plan.kind);
        devices = co_await std::move(listing);
        if (!self)
            co_return;
    }
    // Stored together after both waits. A plan that needs no device gets an empty list rather than
    // no value, so its check counts as finished.
    _missing = missing;
    _devices = devices;
    // Preselects the first device only where the field is empty, so a chosen id is not
    // overwritten.
    if (_fields.value(Field::device).isEmpty() && !devices.isEmpty())
        _fields.insert(Field::device, devices.first().id);
    notifyChanged();
}

QCoro::Task<void> LocalRunWizardState::save(bool start)
{
    QPointer<LocalRunWizardState> self(this);
    _busy = true;
    _error.clear();
    notifyChanged();
    try {
        auto saving = LocalRunApi::saveLocalRun(_project.id, _entry.name, collect().toJson());
        const Json stored = co_await std::move(saving);
        if (!self)
            co_return;
        // Built from what the platform returned, not from the form, and set before finished,
        // because the dialog's caller reads it after that signal.
        _result = LocalRunWizardResult{RunPlan::fromJson(stored, QStringLiteral("saved")), start};
        _busy = false;
        notifyChanged();
        Q_EMIT finished();
        co_return;
    } catch (const std::exception &) {
        // A failed call can also return after the state is gone. Otherwise the form keeps its
        // texts and the dialog stays open with the error.
        if (!self)
            co_return;
        _error = failureText();
    }
    _busy = false;
    notifyChanged();
}

QCoro::Task<void> LocalRunWizardState::askAi()
{
    QPointer<LocalRunWizardState> self(this);
    _busy = true;
    _error.clear();
    notifyChanged();
    try {
        auto asking = LocalRunApi::suggestLocalRun(_project.id, _entry.name, _entry.path);
        const Json suggested = co_await std::move(asking);
        if (!self)
            co_return;
        // Cleared before load(), whose notification redraws the page and enables the buttons
        // again.
        _busy = false;
        load(RunPlan::fromJson(suggested, QStringLiteral("ai")));
        co_return;
    } catch (const std::exception &) {
        if (!self)
            co_return;
        _error = QStringLiteral("ИИ не ответил: ") + failureText();
    }
    _busy = false;
    notifyChanged();
}

QCoro::Task<void> LocalRunWizardState::redetect()
{
    QPointer<LocalRunWizardState> self(this);
    _busy = true;
    notifyChanged();
    // Detection starts from the entry's path and kind, not from the kind chosen in the form.
    auto detecting = detectRunOnWorker(_entry.path, _entry.kind, _dir);
    const RunPlan plan = co_await std::move(detecting);
    if (!self)
        co_return;
    _busy = false;
    load(plan);
}

// The leading colons reach the free function; without them the method would call itself.
QString LocalRunWizardState::installHint(const QString &program) { return ::installHint(program); }
