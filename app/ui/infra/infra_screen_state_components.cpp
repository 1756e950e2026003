// The components and domains cards' side of the infrastructure state: the editor's record, the list
// saved whole, the own domains with their DNS check.
#include "ui/infra/infra_screen_state.h"

#include "services/platform_client/trelk_api.h"

#include <QRegularExpression>

namespace {

const QString web = QStringLiteral("web");

// A field read as an integer, or the default when it is not one.
qint64 integerOr(const QString &text, qint64 fallback)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? value : fallback;
}

QString joined(const Json &list)
{
    QStringList parts;
    if (list.is_array())
        for (const Json &item : list)
            parts << json::textForm(item);
    return parts.join(QStringLiteral(", "));
}

Json arrayOf(const QList<Json> &items)
{
    Json list = Json::array();
    for (const Json &item : items)
        list.push_back(item);
    return list;
}

} // namespace

QList<Json> InfraScreenState::componentList() const
{
    QList<Json> out;
    for (const Json &item : json::array(_components, "components"))
        if (item.is_object())
            out << item;
    return out;
}

QString InfraScreenState::primaryComponent() const { return json::scalarText(_components, "primary"); }

QString InfraScreenState::componentDomain(const Json &component) const
{
    const QString name = json::scalarText(component, "name");
    for (const Json &domain : json::array(_components, "domains"))
        if (domain.is_object() && json::scalarText(domain, "component") == name && json::scalarText(domain, "env") == _env)
            return json::scalarText(domain, "host");
    return {};
}

InfraScreenState::ComponentDraft InfraScreenState::draftOf(const Json &component)
{
    ComponentDraft draft;
    if (!component.is_object())
        return draft;
    const Json source = json::object(component, "source");
    draft.name = json::scalarText(component, "name");
    draft.kind = json::string(component, "kind", web);
    draft.sourceType = json::string(source, "type", QStringLiteral("build"));
    draft.path = json::string(source, "path", QStringLiteral("."));
    draft.image = json::string(source, "image");
    if (const Json *port = json::field(component, "port"); port && !port->is_null())
        draft.port = json::scalarText(*port);
    QStringList words;
    for (const Json &word : json::array(component, "command"))
        words << json::textForm(word);
    draft.command = words.join(QLatin1Char(' '));
    const Json resources = json::object(component, "resources");
    if (json::field(resources, "cpu_m"))
        draft.cpu = json::scalarText(resources, "cpu_m");
    if (json::field(resources, "ram_mb"))
        draft.ram = json::scalarText(resources, "ram_mb");
    for (const Json &entry : json::array(component, "env")) {
        if (!entry.is_object())
            continue;
        EnvRow row;
        row.name = json::scalarText(entry, "name");
        row.secret = json::boolean(entry, "secret");
        row.digest = json::scalarText(entry, "digest");
        // A secret is sent again only when the user types it anew.
        if (!row.secret)
            row.value = json::scalarText(entry, "value");
        draft.env << row;
    }
    return draft;
}

Json InfraScreenState::recordOf(const ComponentDraft &draft)
{
    Json record = Json::object();
    record["name"] = json::str(draft.name.trimmed().toLower());
    record["kind"] = json::str(draft.kind);
    if (draft.sourceType == QLatin1String("image")) {
        record["source"] = Json{{"type", "image"}, {"image", json::str(draft.image.trimmed())}};
    } else {
        const QString path = draft.path.trimmed();
        record["source"] = Json{{"type", "build"}, {"path", json::str(path.isEmpty() ? QStringLiteral(".") : path)}};
    }
    record["port"] = integerOr(draft.port, 8080);
    Json command = Json::array();
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QString line = draft.command.trimmed();
    if (!line.isEmpty())
        for (const QString &word : line.split(blanks))
            command.push_back(json::str(word));
    record["command"] = std::move(command);
    Json env = Json::array();
    for (const EnvRow &row : draft.env) {
        const QString name = row.name.trimmed();
        if (name.isEmpty())
            continue;
        env.push_back(Json{{"name", json::str(name)}, {"value", json::str(row.value)}, {"secret", row.secret}});
    }
    record["env"] = std::move(env);
    record["resources"] = Json{{"cpu_m", integerOr(draft.cpu, 1000)}, {"ram_mb", integerOr(draft.ram, 512)}};
    return record;
}

QCoro::Task<void> InfraScreenState::editComponent(int index)
{
    const QPointer<InfraScreenState> self(this);
    if (!_ui.editComponent)
        co_return;
    const QList<Json> before = componentList();
    const bool isNew = index < 0 || index >= before.size();
    auto editing = _ui.editComponent(isNew ? ComponentDraft{} : draftOf(before[index]), isNew);
    const std::optional<ComponentDraft> edited = co_await std::move(editing);
    if (!self || !edited || _disposed)
        co_return;
    QList<Json> list = componentList();
    if (isNew || index >= list.size())
        list.append(recordOf(*edited));
    else
        list[index] = recordOf(*edited);
    auto saving = saveComponents(list);
    co_await std::move(saving);
}

QCoro::Task<void> InfraScreenState::removeComponent(int index)
{
    const QPointer<InfraScreenState> self(this);
    const QList<Json> before = componentList();
    if (index < 0 || index >= before.size())
        co_return;
    const QString name = json::scalarText(before[index], "name");
    auto asking = _confirm(QStringLiteral("Удалить компонент «") + name + QStringLiteral("»?"),
                           QStringLiteral("Его Deployment, сервис и домен уйдут из окружений при следующем применении."));
    const bool yes = co_await std::move(asking);
    if (!self || !yes || _disposed)
        co_return;
    QList<Json> list = componentList();
    // The list may have changed while the question was open: remove the component by its name.
    for (qsizetype at = 0; at < list.size(); ++at)
        if (json::scalarText(list[at], "name") == name) {
            list.removeAt(at);
            break;
        }
    auto saving = saveComponents(list);
    co_await std::move(saving);
}

QCoro::Task<void> InfraScreenState::saveComponents(QList<Json> list)
{
    const QPointer<InfraScreenState> self(this);
    const QString project = _project.id;
    const Json body = arrayOf(list);
    const QString note = exists() ? QStringLiteral("Компоненты сохранены, изменения применяются в кластере") : QStringLiteral("Компоненты сохранены");
    auto running = _run(QStringLiteral("comps"), [self, project, body]() -> QCoro::Task<void> {
        auto saving = TrelkApi::saveComponents(project, body);
        Json saved = co_await std::move(saving);
        if (!self)
            co_return;
        self->_storeNewest(Field::components, std::move(saved));
        auto reading = TrelkApi::domains(project);
        Json domains = co_await std::move(reading);
        if (!self)
            co_return;
        self->_storeNewest(Field::domains, std::move(domains));
        auto builds = TrelkApi::builds(project);
        Json buildList = co_await std::move(builds);
        if (self)
            self->_storeNewest(Field::builds, std::move(buildList));
    }, note);
    co_await std::move(running);
}

QList<Json> InfraScreenState::platformDomains() const { return json::objectList(_domains, "platform"); }

QList<Json> InfraScreenState::customDomains() const { return json::objectList(_domains, "custom"); }

QString InfraScreenState::dnsTarget() const
{
    const QString target = json::scalarText(_domains, "dns_target");
    return target.isEmpty() ? QStringLiteral("адрес платформы") : target;
}

QCoro::Task<void> InfraScreenState::addDomain()
{
    const QPointer<InfraScreenState> self(this);
    if (!_ui.addDomain)
        co_return;
    DomainDraft draft;
    for (const Json &component : componentList())
        if (json::string(component, "kind", web) == web)
            draft.components << json::scalarText(component, "name");
    draft.component = draft.components.value(0);
    auto asking = _ui.addDomain(draft);
    const std::optional<DomainDraft> chosen = co_await std::move(asking);
    if (!self || !chosen || _disposed)
        co_return;
    const QString host = chosen->host.trimmed();
    if (host.isEmpty())
        co_return;
    const QString project = _project.id;
    const QString env = chosen->env;
    const QString component = chosen->component;
    auto running = _run(QStringLiteral("domain"), [self, project, env, component, host]() -> QCoro::Task<void> {
        auto adding = TrelkApi::addDomain(project, component, env, host);
        const Json reply = co_await std::move(adding);
        if (!self)
            co_return;
        auto reading = TrelkApi::domains(project);
        Json domains = co_await std::move(reading);
        if (!self)
            co_return;
        self->_storeNewest(Field::domains, std::move(domains));
        self->_note = json::scalarText(reply, "dns_hint");
        self->notifyChanged();
    });
    co_await std::move(running);
}

QCoro::Task<void> InfraScreenState::removeDomain(QString host)
{
    const QPointer<InfraScreenState> self(this);
    const QString name = host;
    auto asking = _confirm(QStringLiteral("Убрать домен ") + name + QStringLiteral("?"),
                           QStringLiteral("Ingress и сертификат уйдут из кластера; запись DNS останется вашей."));
    const bool yes = co_await std::move(asking);
    if (!self || !yes || _disposed)
        co_return;
    const QString project = _project.id;
    auto running = _run(QStringLiteral("domain"), [self, project, name]() -> QCoro::Task<void> {
        auto removing = TrelkApi::removeDomain(project, name);
        co_await std::move(removing);
        if (!self)
            co_return;
        auto reading = TrelkApi::domains(project);
        Json domains = co_await std::move(reading);
        if (self)
            self->_storeNewest(Field::domains, std::move(domains));
    }, QStringLiteral("Домен ") + name + QStringLiteral(" убран"));
    co_await std::move(running);
}

QCoro::Task<void> InfraScreenState::checkDomain(QString host)
{
    const QPointer<InfraScreenState> self(this);
    const QString project = _project.id;
    const QString name = host;
    auto running = _run(QStringLiteral("domain"), [self, project, name]() -> QCoro::Task<void> {
        auto checking = TrelkApi::checkDomain(project, name);
        const Json reply = co_await std::move(checking);
        if (!self)
            co_return;
        const bool dns = json::boolean(reply, "dns_ok");
        if (dns && json::boolean(reply, "https_ok")) {
            self->_note = name + QStringLiteral(": DNS наведён, сертификат работает");
        } else if (dns) {
            self->_note = name + QStringLiteral(": DNS наведён, сертификат ещё выпускается");
        } else {
            const QString resolved = joined(json::array(reply, "resolved"));
            self->_warning = name + QStringLiteral(": DNS отвечает «") + (resolved.isEmpty() ? QStringLiteral("—") : resolved)
                + QStringLiteral("», а нужен «") + joined(json::array(reply, "expected")) + QStringLiteral("»");
        }
        self->notifyChanged();
    });
    co_await std::move(running);
}

QUrl InfraScreenState::hostUrl(const QString &host)
{
    // Letters, digits and hyphens in dot-separated labels: nothing that could carry a path, port or scheme.
    static const QRegularExpression plain(QStringLiteral("^(?=.{1,253}$)[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?"
                                                         "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$"));
    if (!plain.match(host).hasMatch())
        return {};
    return QUrl(QStringLiteral("https://") + host);
}
