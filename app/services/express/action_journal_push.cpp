// The push of the action journal: dirty rows, then dirty attempts, one request at a time.
#include "services/express/action_journal.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "core/next_signal.h"
#include "services/platform_client/api_error.h"
#include "services/platform_client/express_api.h"


#include <QSet>

namespace {

QStringList journalKeys(const Json &map)
{
    QStringList keys;
    for (auto it = map.begin(); it != map.end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}

// What the platform gets of a row: the owner, machine, detail and checkpoint stay on this computer.
Json journalRowBody(const Json &row)
{
    Json body = Json::object();
    for (const char *key : {"source", "sequence", "version", "is_open", "title", "command"}) {
        const Json *value = json::field(row, key);
        body[key] = value ? *value : Json();
    }
    if (const Json *environment = json::field(row, "environment"))
        body["environment"] = *environment;
    return body;
}

} // namespace

QCoro::Task<void> ActionJournal::flush()
{
    if (!_restore())
        co_return;
    if (_pushing) {
        // What changed behind the running push (a row it already passed, or one whose request was on its
        // way) goes in another round of it, not at the retry 20 s later.
        _pushAgain = true;
        auto ended = nextSignal(this, &ActionJournal::pushEnded);
        co_await std::move(ended);
        co_return;
    }
    _pushing = true;
    const QPointer<ActionJournal> self(this);
    do {
        _pushAgain = false;
        auto draining = _drain();
        co_await std::move(draining);
        if (!self)
            co_return;
    } while (_pushAgain);
    _pushing = false;
    Q_EMIT pushEnded();
}

bool ActionJournal::_sameScope(const QString &scope) const
{
    const AppSettings *settings = AppSettings::instance();
    return settings && settings == _settings && settings->tabsScope() == scope;
}

// Nothing is sent that is not yet stored: the settings write every journal change, one after another,
// so a turn in their queue comes after the last write of the journal.
QCoro::Task<bool> ActionJournal::_settled(QString scope)
{
    const QPointer<ActionJournal> self(this);
    const QPointer<AppSettings> settings = _settings;
    if (!settings)
        co_return false;
    auto waiting = settings->_write<bool>([]() -> QCoro::Task<bool> { co_return true; });
    co_await std::move(waiting);
    co_return self && _sameScope(scope);
}

QCoro::Task<ActionJournal::Sent> ActionJournal::_send(QString project, Json body, bool attempt)
{
    try {
        auto sending = ExpressApi::recordExpressAction(project, std::move(body), attempt);
        co_await std::move(sending);
        co_return Sent::accepted;
    } catch (const ApiError &error) {
        if (error.status == 403 || error.status == 404)
            co_return Sent::refused;
        logSwallowed("express action journal delivery");
    } catch (...) {
        logSwallowed("express action journal delivery");
    }
    co_return Sent::failed;
}

bool ActionJournal::_anyDirty() const
{
    for (const Json *map : {&_rows, &_attempts})
        for (const Json &entry : *map)
            if (json::boolean(entry, "dirty"))
                return true;
    return false;
}

QCoro::Task<void> ActionJournal::_drain()
{
    const QPointer<ActionJournal> self(this);
    const QString scope = _scope;
    for (const QString &key : journalKeys(_rows)) {
        if (!_sameScope(scope))
            co_return; // another account's journal: no retry for this one
        const std::string name = key.toStdString();
        auto found = _rows.find(name);
        if (found == _rows.end() || !json::boolean(*found, "dirty"))
            continue;
        const qint64 sequence = json::integer(*found, "sequence");
        const QString project = json::string(*found, "project");
        Json body = journalRowBody(*found);
        auto settling = _settled(scope);
        const bool same = co_await std::move(settling);
        if (!self || !same)
            co_return;
        auto sending = _send(project, std::move(body), false);
        const Sent sent = co_await std::move(sending);
        if (!self)
            co_return;
        if (sent == Sent::refused)
            continue;
        if (sent == Sent::failed)
            break;
        found = _rows.find(name);
        // A row changed while its request was under way stays dirty.
        if (!_sameScope(scope) || found == _rows.end() || json::integer(*found, "sequence") != sequence)
            continue;
        if (json::boolean(*found, "is_open"))
            (*found)["dirty"] = false;
        else
            _rows.erase(found);
        _persist();
    }

    QSet<QString> refused;
    for (const QString &id : journalKeys(_attempts)) {
        if (!_sameScope(scope))
            break;
        const std::string name = id.toStdString();
        auto found = _attempts.find(name);
        if (found == _attempts.end() || !json::boolean(*found, "dirty"))
            continue;
        const QString project = json::string(*found, "project");
        if (refused.contains(project))
            continue;
        const qint64 at = json::integer(*found, "at");
        Json body = *found;
        body.erase("dirty");
        body.erase("project");
        auto settling = _settled(scope);
        const bool same = co_await std::move(settling);
        if (!self)
            co_return;
        if (!same)
            break;
        auto sending = _send(project, std::move(body), true);
        const Sent sent = co_await std::move(sending);
        if (!self)
            co_return;
        if (sent == Sent::refused) {
            refused.insert(project);
            continue;
        }
        if (sent == Sent::failed)
            break;
        found = _attempts.find(name);
        if (!_sameScope(scope) || found == _attempts.end() || json::integer(*found, "at") != at)
            continue;
        if (json::string(*found, "outcome") == QLatin1String("started"))
            (*found)["dirty"] = false;
        else
            _attempts.erase(found);
        _persist();
    }

    _retry.stop();
    if (_anyDirty())
        _retry.start(limits().retryDelay);
}

ActionJournal::Limits &ActionJournal::limits()
{
    static Limits all;
    return all;
}
