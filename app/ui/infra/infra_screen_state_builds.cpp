// The builds card's side of the infrastructure state: the build poll and the build start.
#include "ui/infra/infra_screen_state_builds.h"

#include "core/detached.h"
#include "core/plural.h"
#include "core/poller.h"
#include "services/platform_client/trelk_api.h"
#include "ui/infra/infra_screen_state.h"

#include <cmath>

namespace {

// Entries that are not objects are dropped, so both passes in `buildPhaseOf` can read fields
// without checking. The order of the record is kept.
QList<Json> buildsOf(const Json &record, const QString &env)
{
    QList<Json> out;
    // `builds` is a named local because the loop walks `items()` of it; a temporary there could be
    // gone before the first step.
    const Json builds = json::object(json::object(record, "builds"), env.toUtf8().constData());
    for (const auto &[name, build] : builds.items())
        if (build.is_object())
            out << build;
    return out;
}

} // namespace

// Only a literal `true` counts: {"dev": false, "prod": true} is active, {"dev": 1} is not.
// `_watchBuilds` and `_pollBuilds` both decide by this whether the poll goes on.
bool buildsActive(const Json &record)
{
    const Json active = json::object(record, "active");
    for (const auto &[env, value] : active.items())
        if (value.is_boolean() && value.get<bool>())
            return true;
    return false;
}

QString buildPhaseOf(const Json &record, const QString &env)
{
    // A running build wins over a queued one wherever it stands in the list, hence two passes:
    // with [queued, running 42.9] the first pass skips the queued entry and gives 42%.
    const QList<Json> builds = buildsOf(record, env);
    for (const Json &build : builds) {
        if (json::string(build, "outcome") != QLatin1String("running"))
            continue;
        const Json *percent = json::field(build, "percent");
        // Truncated, not rounded, so 99.9 shows as 99% and not as a finished 100%.
        if (percent && percent->is_number())
            return QStringLiteral("собирается ") + QString::number(qint64(std::trunc(percent->get<double>()))) + QStringLiteral("%");
        return QStringLiteral("собирается");
    }
    for (const Json &build : builds)
        if (json::string(build, "outcome") == QLatin1String("queued"))
            return QStringLiteral("в очереди");
    return {};
}

QString deployedVersionText(const Json &version)
{
    // The order of the cases matters: a switched version is named as such whatever `ahead` says,
    // then an exact version (`ahead` 0), then a version with commits on top. The commit, cut to 8
    // characters, is used only when there is no label.
    const QString label = json::scalarText(version, "label");
    const qint64 ahead = json::integer(version, "ahead");
    if (!label.isEmpty() && json::boolean(version, "switched"))
        return QStringLiteral("версия ") + label + QStringLiteral(" (dev переключён на неё)");
    if (!label.isEmpty() && ahead == 0)
        return QStringLiteral("версия ") + label;
    if (!label.isEmpty())
        return QStringLiteral("версия ") + label + QStringLiteral(" и ")
            + plural::counted(ahead, QStringLiteral("коммит"), QStringLiteral("коммита"), QStringLiteral("коммитов")) + QStringLiteral(" сверху");
    const QString commit = json::scalarText(version, "commit");
    if (!commit.isEmpty())
        return QStringLiteral("коммит ") + commit.left(8) + QStringLiteral(" (без версии)");
    return {};
}

// The platform's own answer for the environment overrules the role. Only when it gives no boolean
// does the role decide: prod needs an admin, other environments are open.
bool InfraBuilds::canRunBuild(const QString &env) const
{
    const Json canRun = json::object(record(), "can_run");
    const Json *allowed = json::field(canRun, env.toUtf8().constData());
    if (allowed && allowed->is_boolean())
        return allowed->get<bool>();
    return env == QLatin1String("prod") ? _state.isAdmin() : true;
}

bool InfraBuilds::polling() const { return _buildTimer && _buildTimer->active(); }

void InfraBuilds::_watchBuilds()
{
    // Stopped first in every case, so a disposed state or a record with no active build leaves no
    // timer running, and a restart begins anew.
    if (_buildTimer)
        _buildTimer->stop();
    if (_state._disposed || !buildsActive(record()))
        return;
    // Made at the first active build and then reused, so `_buildTimer` stays null until that
    // moment and every use of it checks.
    if (!_buildTimer)
        _buildTimer = new Poller(buildPollInterval, [this] { runDetached(_pollBuilds(), "build poll"); }, &_state);
    _buildTimer->start();
}

QCoro::Task<void> InfraBuilds::_pollBuilds()
{
    // A reply slower than the period: the next tick waits for it rather than asking again.
    if (_buildPolling)
        co_return;
    // This card is a member of the state, so once the state is gone `_buildPolling` and `_state`
    // are gone too. After each wait `self` is checked before any member is touched.
    const QPointer<InfraScreenState> self(&_state);
    _buildPolling = true;
    auto reading = _state._read(InfraScreenState::Field::builds);
    co_await std::move(reading);
    if (!self)
        co_return;
    // Cleared before the disposed check, so that an early return there does not leave the flag
    // set.
    _buildPolling = false;
    if (_state._disposed)
        co_return;
    // The last tick, which finds no build active, also notifies before the poll stops, so the
    // outcome gets shown.
    _state.notifyChanged();
    if (!buildsActive(record()) && _buildTimer)
        _buildTimer->stop();
}

QCoro::Task<void> InfraBuilds::runBuild()
{
    const QPointer<InfraScreenState> self(&_state);
    // Project and environment are copied before the wait: choosing another environment meanwhile
    // changes neither which one is marked active nor the note.
    const QString project = _state.project().id;
    const QString env = _state.env();
    auto running = _state._run(QStringLiteral("build"), [self, project, env]() -> QCoro::Task<void> {
        auto starting = TrelkApi::runBuild(project, env);
        const Json reply = co_await std::move(starting);
        if (!self)
            co_return;
        const Json *builds = json::field(reply, "builds");
        if (builds && builds->is_object()) {
            // A reply with `builds` is merged into a copy of the held record, so its other keys,
            // `can_run` among them, survive.
            Json record = self->builds().record().is_object() ? self->builds().record() : Json::object();
            record["builds"] = *builds;
            // Marked active here because `buildsActive` looks only at `active`, not at the builds.
            // Starting prod beside a running dev turns {"dev": true} into {"dev": true, "prod":
            // true}.
            Json active = json::object(record, "active");
            active[env.toStdString()] = true;
            record["active"] = std::move(active);
            self->_storeNewest(InfraScreenState::Field::builds, std::move(record));
        } else {
            // Without `builds` in the reply the whole record is read again and replaces the held
            // one.
            auto reading = TrelkApi::builds(project);
            Json record = co_await std::move(reading);
            if (!self)
                co_return;
            self->_storeNewest(InfraScreenState::Field::builds, std::move(record));
        }
        // Must come after the store, since `_watchBuilds` decides by the held record.
        self->builds()._watchBuilds();
    }, QStringLiteral("Сборка ") + env + QStringLiteral(" взята в работу — статус обновляется сам"));
    co_await std::move(running);
}

void InfraBuilds::_stopPoll()
{
    // Stops further ticks only. A read already under way still ends in `_pollBuilds`, which then
    // checks the disposed flag.
    if (_buildTimer)
        _buildTimer->stop();
}
