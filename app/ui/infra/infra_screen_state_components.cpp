// The components card's side of the infrastructure state: the editor's record and the list saved whole.
#include "ui/infra/infra_screen_state_components.h"

#include "ui/infra/infra_screen_state.h"

#include "services/platform_client/trelk_api.h"

#include <QRegularExpression>

namespace {

const QString web = QStringLiteral("web");

// A field read as an integer, or the default when it is not one.
qint64 integerOr(const QString &text, qint64 fallback)
{
    // The whole trimmed text must be a number: " 80 " gives 80, while "", "80a" or a value too
    // large for 64 bits gives the fallback.
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? value : fallback;
}

Json arrayOf(const QList<Json> &items)
{
    // Starts as an array, so an empty list is sent as [] and not as null.
    Json list = Json::array();
    for (const Json &item : items)
        list.push_back(item);
    return list;
}

} // namespace

// The indexes given to `editComponent` and `removeComponent` count in this filtered list, not in
// the raw array: in [object, null, object] the second object has index 1.
QList<Json> InfraComponents::componentList() const
{
    QList<Json> out;
    for (const Json &item : json::array(record(), "components"))
        if (item.is_object())
            out << item;
    return out;
}

QString InfraComponents::primaryComponent() const { return json::scalarText(record(), "primary"); }

QString InfraComponents::componentDomain(const Json &component) const
{
    // Both the component's name and the chosen environment must match; the first such domain wins.
    const QString name = json::scalarText(component, "name");
    for (const Json &domain : json::array(record(), "domains"))
        if (domain.is_object() && json::scalarText(domain, "component") == name && json::scalarText(domain, "env") == _state.env())
            return json::scalarText(domain, "host");
    return {};
}

// Turns a stored component into editor texts, and `recordOf` turns them back. Anything but an
// object gives the plain draft with its defaults, the same as for a new component.
InfraComponents::ComponentDraft InfraComponents::draftOf(const Json &component)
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
    // A missing or null port keeps the draft's "8080"; missing resources below keep their defaults
    // in the same way.
    if (const Json *port = json::field(component, "port"); port && !port->is_null())
        draft.port = json::scalarText(*port);
    // The words become one line, so ["npm", "start"] is edited as "npm start"; `recordOf` splits
    // it again at blanks.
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
        // The digest stays in the draft: `recordOf` does not write it. An untouched secret
        // therefore reaches `recordOf` with an empty value.
        row.digest = json::scalarText(entry, "digest");
        // A secret is sent again only when the user types it anew.
        if (!row.secret)
            row.value = json::scalarText(entry, "value");
        draft.env << row;
    }
    return draft;
}

Json InfraComponents::recordOf(const ComponentDraft &draft)
{
    Json record = Json::object();
    // Trimmed and lowercased here, so " API " is saved as "api".
    record["name"] = json::str(draft.name.trimmed().toLower());
    record["kind"] = json::str(draft.kind);
    // Only the field of the chosen source type is written: a path typed before switching to an
    // image is left out, and the reverse. A blank path becomes ".".
    if (draft.sourceType == QLatin1String("image")) {
        record["source"] = Json{{"type", "image"}, {"image", json::str(draft.image.trimmed())}};
    } else {
        const QString path = draft.path.trimmed();
        record["source"] = Json{{"type", "build"}, {"path", json::str(path.isEmpty() ? QStringLiteral(".") : path)}};
    }
    // The fallbacks here and for the resources equal the draft's defaults, so a cleared field goes
    // back to the default. Change them in both places.
    record["port"] = integerOr(draft.port, 8080);
    Json command = Json::array();
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Trimmed first, because a leading blank would split off an empty first word. The check for an
    // empty line is needed too: splitting "" gives one empty word, and [""] would be sent instead
    // of [].
    const QString line = draft.command.trimmed();
    if (!line.isEmpty())
        for (const QString &word : line.split(blanks))
            command.push_back(json::str(word));
    record["command"] = std::move(command);
    Json env = Json::array();
    for (const EnvRow &row : draft.env) {
        // Rows without a name are dropped. Unlike the component's name, a variable's name keeps
        // its case, and its value is sent untrimmed.
        const QString name = row.name.trimmed();
        if (name.isEmpty())
            continue;
        env.push_back(Json{{"name", json::str(name)}, {"value", json::str(row.value)}, {"secret", row.secret}});
    }
    record["env"] = std::move(env);
    record["resources"] = Json{{"cpu_m", integerOr(draft.cpu, 1000)}, {"ram_mb", integerOr(draft.ram, 512)}};
    return record;
}

QCoro::Task<void> InfraComponents::editComponent(int index)
{
    const QPointer<InfraScreenState> self(&_state);
    if (!_state._ui.editComponent)
        co_return;
    const QList<Json> before = componentList();
    // Any index outside the list, such as -1, means a new component.
    const bool isNew = index < 0 || index >= before.size();
    auto editing = _state._ui.editComponent(isNew ? ComponentDraft{} : draftOf(before[index]), isNew);
    const std::optional<ComponentDraft> edited = co_await std::move(editing);
    // `self` is tested first: `_state` is a reference and may be read only while the state lives.
    if (!self || !edited || _state._disposed)
        co_return;
    // The list is read again, since replies may have replaced it while the dialog was open. If it
    // has become too short for the index, the edit is appended instead of written past the end.
    QList<Json> list = componentList();
    if (isNew || index >= list.size())
        list.append(recordOf(*edited));
    else
        list[index] = recordOf(*edited);
    auto saving = saveComponents(list);
    co_await std::move(saving);
}

QCoro::Task<void> InfraComponents::removeComponent(int index)
{
    const QPointer<InfraScreenState> self(&_state);
    const QList<Json> before = componentList();
    if (index < 0 || index >= before.size())
        co_return;
    // The name is taken before the question, because the index may point at another component
    // afterwards.
    const QString name = json::scalarText(before[index], "name");
    auto asking = _state._confirm(QStringLiteral("Удалить компонент «") + name + QStringLiteral("»?"),
                                  QStringLiteral("Его Deployment, сервис и домен уйдут из окружений при следующем применении."));
    const bool yes = co_await std::move(asking);
    if (!self || !yes || _state._disposed)
        co_return;
    QList<Json> list = componentList();
    // The list may have changed while the question was open: remove the component by its name.
    for (qsizetype at = 0; at < list.size(); ++at)
        if (json::scalarText(list[at], "name") == name) {
            // Leaves the loop at once, so a single entry goes. If the name is already gone, the
            // list is saved as it stands.
            list.removeAt(at);
            break;
        }
    auto saving = saveComponents(list);
    co_await std::move(saving);
}

QCoro::Task<void> InfraComponents::saveComponents(QList<Json> list)
{
    const QPointer<InfraScreenState> self(&_state);
    const QString project = _state.project().id;
    const Json body = arrayOf(list);
    // Chosen before the save starts: with a deployment in place the note also says that the
    // changes are being applied to the cluster.
    const QString note = _state.deploy().exists() ? QStringLiteral("Компоненты сохранены, изменения применяются в кластере") : QStringLiteral("Компоненты сохранены");
    auto running = _state._run(QStringLiteral("comps"), [self, project, body]() -> QCoro::Task<void> {
        auto saving = TrelkApi::saveComponents(project, body);
        Json saved = co_await std::move(saving);
        if (!self)
            co_return;
        // Stored before the two further reads, so the saved list is in place even when reading the
        // domains or builds fails.
        self->_storeNewest(InfraScreenState::Field::components, std::move(saved));
        auto reading = TrelkApi::domains(project);
        Json domains = co_await std::move(reading);
        if (!self)
            co_return;
        self->_storeNewest(InfraScreenState::Field::domains, std::move(domains));
        auto builds = TrelkApi::builds(project);
        Json buildList = co_await std::move(builds);
        if (self)
            self->_storeNewest(InfraScreenState::Field::builds, std::move(buildList));
    }, note);
    co_await std::move(running);
}
