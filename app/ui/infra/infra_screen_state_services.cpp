// The services card's side of the infrastructure state: the masked connection strings, the new-service
// form that stays open until its save succeeds, and the row actions.
#include "ui/infra/infra_screen_state_services.h"

#include "services/platform_client/trelk_api.h"
#include "ui/infra/infra_screen_state.h"
#include "ui/local_run/local_env_panel_state.h"

namespace {

// Keeps the list of services as the platform reports it, plus one optional draft that the
// new-service form edits. Creating and removing both build the complete new list, stripped to
// manifest fields, and hand it to saveServices; a service is removed by being left out. Saving and
// password rotation read the list again afterwards, because state and connection strings come from
// the platform. Saves, dumps and rotations share the `_run` key "services", which createService
// checks before it starts.
const QString postgres = QStringLiteral("postgres");

// A record as the manifest holds it: without the platform's state of the environment.
Json manifestPart(const Json &service)
{
    // Copies whatever notManifestField does not name, so a field unknown to this code survives a
    // save. From name, kind, size_gb, ready and host, the first three remain.
    Json out = Json::object();
    for (const auto &[key, value] : service.items())
        if (!InfraServices::notManifestField(QString::fromStdString(key)))
            out[key] = value;
    return out;
}

} // namespace

QList<Json> InfraServices::list() const
{
    QList<Json> out;
    // Entries that are not objects are dropped here, so callers can read fields without checking
    // the type.
    for (const Json &item : _record.value())
        if (item.is_object())
            out << item;
    return out;
}

bool InfraServices::notManifestField(const QString &key)
{
    // This is a list of exclusions: a key missing from it counts as part of the manifest. A new
    // field that the platform computes has to be added here, or the next save sends it back as if
    // it were configuration.
    static const QStringList platformKeys{QStringLiteral("ready"), QStringLiteral("phase"),    QStringLiteral("instances"), QStringLiteral("host"),
                                          QStringLiteral("port"),  QStringLiteral("database"), QStringLiteral("user"),      QStringLiteral("url")};
    return platformKeys.contains(key);
}

QString InfraServices::shownUrl(const Json &service) const
{
    const QString url = json::scalarText(service, "url");
    // The second test matters for a record without a name: its empty name would equal the empty
    // `_shownService`, which means that nothing is shown, and its password would appear unmasked.
    return json::scalarText(service, "name") == _shownService && !_shownService.isEmpty() ? url : LocalEnvCards::maskedUrl(url);
}

void InfraServices::toggleShownService(const QString &name)
{
    // At most one name is held, so showing "cache" masks "db" again, and a second call with
    // "cache" masks both.
    _shownService = _shownService == name ? QString() : name;
    _state.notifyChanged();
}

void InfraServices::noteCopied()
{
    _state._note = QStringLiteral("Строка подключения скопирована");
    _state.notifyChanged();
}

void InfraServices::askService(const QString &kind)
{
    QStringList taken;
    for (const Json &service : list())
        taken << json::scalarText(service, "name");
    const QString base = kind == postgres ? QStringLiteral("db") : QStringLiteral("cache");
    QString name = base;
    // The bare name is tried first and numbering starts at 2: with "db" and "db2" taken, the draft
    // is called "db3".
    for (int suffix = 2; taken.contains(name); ++suffix)
        name = base + QString::number(suffix);
    // The two kinds use different field names for size and flag, and the setters below choose the
    // name by the draft's "kind". A kind other than "postgres" makes a Redis draft, and a draft
    // already open is replaced.
    if (kind == postgres)
        _newService = Json{{"name", json::str(name)}, {"kind", "postgres"}, {"size_gb", 5}, {"backup", true}};
    else
        _newService = Json{{"name", json::str(name)}, {"kind", "redis"}, {"memory_mb", 256}, {"persist", false}};
    _newServiceError.clear();
    _state.notifyChanged();
}

void InfraServices::setNewServiceName(const QString &text)
{
    // The text is kept as typed and without a notification; trimming and lower case wait until
    // createService.
    if (_newService)
        (*_newService)["name"] = json::str(text);
}

void InfraServices::setNewServiceSize(const QString &text)
{
    if (!_newService)
        return;
    bool ok = false;
    const qint64 number = text.trimmed().toLongLong(&ok);
    // Text that is not a whole number leaves the last good value in the draft: after "5", typing
    // "5x" keeps 5, while " 12 " is stored as 12.
    if (ok)
        (*_newService)[json::string(*_newService, "kind") == postgres ? "size_gb" : "memory_mb"] = number;
}

void InfraServices::setNewServiceFlag(bool on)
{
    if (_newService)
        (*_newService)[json::string(*_newService, "kind") == postgres ? "backup" : "persist"] = on;
}

void InfraServices::cancelNewService()
{
    _newService.reset();
    _newServiceError.clear();
    _state.notifyChanged();
}

QCoro::Task<void> InfraServices::createService()
{
    const QPointer<InfraScreenState> self(&_state);
    // Works on a copy, so edits made while the save is running do not change what is sent. Without
    // a draft the record is empty, its name is empty too, and the method returns below.
    Json record = _newService.value_or(Json::object());
    const QString name = json::scalarText(record, "name").trimmed().toLower();
    // The name is tested after trimming, so blanks alone do not count, and " Cache2 " is saved as
    // "cache2". A running "services" action also stops the call, leaving the draft as it is.
    if (name.isEmpty() || _state.busy(QStringLiteral("services")))
        co_return;
    record["name"] = json::str(name);
    QList<Json> records;
    // The existing services must go along, since the saved list stands for the whole set.
    for (const Json &service : list())
        records << manifestPart(service);
    records << record;
    _newServiceError.clear();
    auto saving = saveServices(records);
    const bool saved = co_await std::move(saving);
    if (!self)
        co_return;
    // The form keeps what the user typed until the platform took it; its failure is shown in it.
    if (saved) {
        _newService.reset();
    } else {
        // The failure is taken from the general error and cleared there, so that it is held in the
        // form only.
        _newServiceError = _state._error;
        _state._error.clear();
    }
    _state.notifyChanged();
}

// Takes the complete list, not a change to it, and returns whether `_run` succeeded. Callers have
// to pass records already reduced to manifest fields.
QCoro::Task<bool> InfraServices::saveServices(QList<Json> list)
{
    const QPointer<InfraScreenState> self(&_state);
    const QString project = _state.project().id;
    Json body = Json::array();
    for (const Json &service : list)
        body.push_back(service);
    auto running = _state._run(QStringLiteral("services"), [self, project, body]() -> QCoro::Task<void> {
        auto saving = TrelkApi::saveServices(project, body);
        const Json reply = co_await std::move(saving);
        if (!self)
            co_return;
        // The records sent carry no state or connection strings, so the list is read back before
        // the action ends. The state is checked again after this second wait.
        auto reading = self->_read(InfraScreenState::Field::services);
        co_await std::move(reading);
        if (!self)
            co_return;
        self->_note = json::boolean(reply, "applying") ? QStringLiteral("Применяю: база поднимется в кластере через минуту")
                                                              : QStringLiteral("Сохранено — базы поднимутся при создании инфраструктуры");
    });
    const bool saved = co_await std::move(running);
    co_return saved;
}

QCoro::Task<void> InfraServices::removeService(Json service)
{
    const QPointer<InfraScreenState> self(&_state);
    const QString name = json::scalarText(service, "name");
    auto asking = _state._confirm(QStringLiteral("Убрать сервис «") + name + QStringLiteral("»?"),
                                  QStringLiteral("Он удалится вместе с данными — копий у платформы не останется."));
    const bool yes = co_await std::move(asking);
    // The dialog may outlast the screen, so existence, consent and shutdown are all checked before
    // the list is read.
    if (!self || !yes || _state._disposed)
        co_return;
    // The list is taken after the answer, not before the question, so a change that arrived while
    // the dialog was open is kept.
    QList<Json> kept;
    for (const Json &other : list())
        if (json::scalarText(other, "name") != name)
            kept << manifestPart(other);
    // The result is not needed: unlike createService, a failure here stays in the general error.
    auto saving = saveServices(kept);
    co_await std::move(saving);
}

QCoro::Task<void> InfraServices::dumpService(Json service)
{
    const QPointer<InfraScreenState> self(&_state);
    const QString project = _state.project().id;
    const QString name = json::scalarText(service, "name");
    const QString env = _state.env();
    auto running = _state._run(QStringLiteral("services"), [self, project, name, env]() -> QCoro::Task<void> {
        auto dumping = TrelkApi::dumpService(project, name, env);
        const Json reply = co_await std::move(dumping);
        // The reply gives the path where the dump will appear; the service list is unaffected and
        // is not read again.
        if (self)
            self->_note = QStringLiteral("Дамп снимается: ") + json::scalarText(reply, "path") + QStringLiteral(" — появится в файлах тома");
    });
    co_await std::move(running);
}

QCoro::Task<void> InfraServices::rotateService(Json service)
{
    const QPointer<InfraScreenState> self(&_state);
    const QString name = json::scalarText(service, "name");
    auto asking = _state._confirm(QStringLiteral("Сменить пароль «") + name + QStringLiteral("»?"),
                                  QStringLiteral("Приложение проекта подхватит новый при следующем перезапуске пода — до этого будет ходить со старым."));
    const bool yes = co_await std::move(asking);
    if (!self || !yes || _state._disposed)
        co_return;
    const QString project = _state.project().id;
    const QString env = _state.env();
    auto running = _state._run(QStringLiteral("services"), [self, project, name, env]() -> QCoro::Task<void> {
        auto rotating = TrelkApi::rotateService(project, name, env);
        co_await std::move(rotating);
        if (!self)
            co_return;
        // Reading again replaces the connection strings held here, which the card shows and
        // copies.
        auto reading = self->_read(InfraScreenState::Field::services);
        co_await std::move(reading);
    }, QStringLiteral("Пароль сменён — перезапустите компоненты"));
    co_await std::move(running);
}
