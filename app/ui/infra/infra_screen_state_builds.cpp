// The builds and server errors cards' side of the infrastructure state: the build poll, the build
// start, the error groups with their seen marks.
#include "ui/infra/infra_screen_state.h"

#include "core/detached.h"
#include "core/plural.h"
#include "core/poller.h"
#include "services/platform_client/trelk_api.h"

#include <cmath>

namespace {

QList<Json> buildsOf(const Json &record, const QString &env)
{
    QList<Json> out;
    const Json builds = json::object(json::object(record, "builds"), env.toUtf8().constData());
    for (const auto &[name, build] : builds.items())
        if (build.is_object())
            out << build;
    return out;
}

} // namespace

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
    const QList<Json> builds = buildsOf(record, env);
    for (const Json &build : builds) {
        if (json::string(build, "outcome") != QLatin1String("running"))
            continue;
        const Json *percent = json::field(build, "percent");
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

bool InfraScreenState::canRunBuild(const QString &env) const
{
    const Json canRun = json::object(_builds, "can_run");
    const Json *allowed = json::field(canRun, env.toUtf8().constData());
    if (allowed && allowed->is_boolean())
        return allowed->get<bool>();
    return env == QLatin1String("prod") ? isAdmin() : true;
}

bool InfraScreenState::polling() const { return _buildTimer && _buildTimer->active(); }

void InfraScreenState::_watchBuilds()
{
    if (_buildTimer)
        _buildTimer->stop();
    if (_disposed || !buildsActive(_builds))
        return;
    if (!_buildTimer)
        _buildTimer = new Poller(buildPollInterval, [this] { runDetached(_pollBuilds(), "build poll"); }, this);
    _buildTimer->start();
}

QCoro::Task<void> InfraScreenState::_pollBuilds()
{
    // A reply slower than the period: the next tick waits for it rather than asking again.
    if (_buildPolling)
        co_return;
    const QPointer<InfraScreenState> self(this);
    _buildPolling = true;
    auto reading = _read(Field::builds);
    co_await std::move(reading);
    if (!self)
        co_return;
    _buildPolling = false;
    if (_disposed)
        co_return;
    notifyChanged();
    if (!buildsActive(_builds) && _buildTimer)
        _buildTimer->stop();
}

QCoro::Task<void> InfraScreenState::runBuild()
{
    const QPointer<InfraScreenState> self(this);
    const QString project = _project.id;
    const QString env = _env;
    auto running = _run(QStringLiteral("build"), [self, project, env]() -> QCoro::Task<void> {
        auto starting = TrelkApi::runBuild(project, env);
        const Json reply = co_await std::move(starting);
        if (!self)
            co_return;
        const Json *builds = json::field(reply, "builds");
        if (builds && builds->is_object()) {
            Json record = self->_builds.is_object() ? self->_builds : Json::object();
            record["builds"] = *builds;
            Json active = json::object(record, "active");
            active[env.toStdString()] = true;
            record["active"] = std::move(active);
            self->_storeNewest(Field::builds, std::move(record));
        } else {
            auto reading = TrelkApi::builds(project);
            Json record = co_await std::move(reading);
            if (!self)
                co_return;
            self->_storeNewest(Field::builds, std::move(record));
        }
        self->_watchBuilds();
    }, QStringLiteral("Сборка ") + env + QStringLiteral(" взята в работу — статус обновляется сам"));
    co_await std::move(running);
}

QList<Json> InfraScreenState::errorsFor(const QString &group) const
{
    QList<Json> out;
    for (const Json &item : json::array(_errors, "items"))
        if (item.is_object() && json::scalarText(item, "env") == group)
            out << item;
    return out;
}

qint64 InfraScreenState::unseen(const QString &group) const
{
    return json::integer(json::object(json::object(_errors, "counts"), group.toUtf8().constData()), "unseen");
}

qint64 InfraScreenState::errorTotal(const QString &group) const
{
    const Json counts = json::object(json::object(_errors, "counts"), group.toUtf8().constData());
    const Json *total = json::field(counts, "total");
    return total && total->is_number() ? json::integer(counts, "total") : errorsFor(group).size();
}

QCoro::Task<void> InfraScreenState::toggleErrors(QString group)
{
    const QPointer<InfraScreenState> self(this);
    const QString chosen = group;
    _openErrors = _openErrors == chosen ? QString() : chosen;
    notifyChanged();
    if (_openErrors != chosen || unseen(chosen) == 0)
        co_return;
    auto marking = bestEffort(TrelkApi::serverErrorsSeen(_project.id, chosen), "server errors seen mark");
    co_await std::move(marking);
    if (!self)
        co_return;
    auto reloading = reloadErrors();
    co_await std::move(reloading);
}
