/*
 * Keeps the UI-kit catalogue in memory and answers lookups by component type, group and platform.
 * Data takes one path: JSON from the settings cache or the platform goes through parse() into a
 * separate Parsed value, and apply() then replaces all four collections together. The order list
 * and the component map therefore always come from the same catalogue, which the lookups rely on.
 * load() is a coroutine that swallows its failures and notifies listeners at its end, whichever
 * way it went.
 */
#include "ui_kit/catalog.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "services/platform_client/trelk_api.h"

#include <QHash>

namespace {

// Kept beside the settings, unscoped: the same copy for every account.
const QString cacheKey = QStringLiteral("ui_kit_catalog");

// A key the catalogue must give reads as "null" when it does not.
QString required(const Json &object, const char *key) { return json::text(object, key, QStringLiteral("null")); }

CatalogProp propOf(const Json &object)
{
    CatalogProp prop;
    prop.key = required(object, "key");
    prop.type = required(object, "type");
    prop.title = required(object, "title");
    prop.values = json::textList(object, "values");
    const Json *value = json::field(object, "default");
    // An absent default becomes a null value, so the property still appears in defaultsFor().
    prop.defaultValue = value ? *value : Json();
    return prop;
}

CatalogComponent componentOf(const Json &object)
{
    CatalogComponent component;
    component.type = required(object, "type");
    component.group = required(object, "group");
    component.title = required(object, "title");
    component.hint = json::text(object, "hint");
    component.container = json::boolean(object, "container");
    component.skins = json::textList(object, "skins");
    for (const Json &prop : json::objectList(object, "props"))
        component.props << propOf(prop);
    return component;
}

} // namespace

bool CatalogComponent::matches(const QString &query) const
{
    // Both sides are lower-cased: " TAB " becomes "tab" and finds the type "bottomTabs".
    const QString needle = query.trimmed().toLower();
    if (needle.isEmpty())
        return true;
    return title.toLower().contains(needle) || type.toLower().contains(needle) || hint.toLower().contains(needle);
}

UiCatalog &UiCatalog::instance()
{
    // Created on first use and never deleted, so references to it stay valid until the process
    // ends, static destruction included.
    static UiCatalog *catalog = new UiCatalog(nullptr);
    return *catalog;
}

UiCatalog::Parsed UiCatalog::parse(const Json &catalog)
{
    // A catalogue that is not an object is refused here, before any of it is read.
    json::requireObject(catalog, "каталог UI-кита");
    Parsed parsed;
    for (const Json &object : json::objectList(catalog, "components")) {
        CatalogComponent component = componentOf(object);
        // Copied first, because the component is moved into the map below while its type is still
        // needed as the key.
        const QString type = component.type;
        // A repeated type keeps its first place but takes the last description: card, row, card
        // gives the order card, row with the second card's data. Components without a type all
        // share the key "null" and so collapse into one.
        if (!parsed.components.count(type))
            parsed.order << type;
        parsed.components[type] = std::move(component);
    }
    for (const Json &object : json::objectList(catalog, "groups"))
        parsed.groups << CatalogGroup{required(object, "key"), required(object, "title")};
    for (const Json &object : json::objectList(catalog, "templates"))
        parsed.templates << TemplateSpec{required(object, "title"), json::text(object, "hint"), json::objectField(object, "screen")};
    return parsed;
}

void UiCatalog::apply(Parsed parsed)
{
    // Replaces the four collections without a suspension point between them, so no coroutine on
    // this thread sees a half-replaced catalogue. It sends no notice; load() does that.
    _order = std::move(parsed.order);
    _components = std::move(parsed.components);
    _groups = std::move(parsed.groups);
    _templates = std::move(parsed.templates);
}

void UiCatalog::reset()
{
    // Clears only the memory: the cached preference stays and listeners are not told. As ready()
    // is false again, the next load() starts from the cache.
    apply({});
}

QCoro::Task<void> UiCatalog::load()
{
    AppSettings *settings = AppSettings::instance();
    // The cache only fills an empty catalogue. Once components are known, a later load() skips it,
    // so an older stored copy cannot replace them.
    if (!ready() && settings) {
        const QString cached = settings->_get(cacheKey);
        if (!cached.isEmpty()) {
            // Has its own handler, so a cache that cannot be read is logged and the request to the
            // platform still goes out.
            try {
                const std::optional<Json> decoded = json::parse(cached.toUtf8());
                if (decoded)
                    apply(parse(*decoded));
            } catch (...) {
                logSwallowed("the cached UI kit");
            }
        }
    }
    try {
        auto fetching = TrelkApi::uiKit();
        // During this wait the lookups already answer from the cached copy, if there was one.
        const Json reply = co_await std::move(fetching);
        // Read whole before anything is replaced: a reply with a key of the wrong kind leaves the old copy.
        Parsed parsed = parse(reply);
        apply(std::move(parsed));
        // Asked for again after the wait instead of reusing the pointer taken before it.
        if (AppSettings *store = AppSettings::instance()) {
            // The reply is stored as received, not in its parsed form, so the next start reads it
            // through the same parse(). If storing fails, the new catalogue stays in use, because
            // it was applied before.
            auto storing = store->_set(cacheKey, QString::fromUtf8(json::dump(reply)));
            co_await std::move(storing);
        }
    } catch (...) {
        logSwallowed("the UI kit");
    }
    // Reached after success and failure alike, so listeners waiting for the load hear of its end
    // even when nothing changed.
    notifyChanged();
}

QList<CatalogComponent> UiCatalog::all() const
{
    QList<CatalogComponent> out;
    // at() throws for a missing key; it finds each type because parse() adds a type to the order
    // and to the map together.
    for (const QString &type : _order)
        out << _components.at(type);
    return out;
}

std::optional<CatalogComponent> UiCatalog::component(const QString &type) const
{
    const auto it = _components.find(type);
    // Returns a copy, so the caller's component stays valid when a later load() replaces the map.
    return it == _components.end() ? std::nullopt : std::optional(it->second);
}

QString UiCatalog::titleOf(const QString &type) const
{
    const auto it = _components.find(type);
    // An unknown type is its own title: "foo" gives "foo", so there is text to show even for a
    // component the catalogue lacks.
    return it == _components.end() ? type : it->second.title;
}

Json UiCatalog::defaultsFor(const QString &type) const
{
    Json out = Json::object();
    const auto it = _components.find(type);
    if (it == _components.end())
        return out;
    // Properties "label" with the default "OK" and "icon" with none give an object with label "OK"
    // and icon null. If a key repeats, the later property wins.
    for (const CatalogProp &prop : it->second.props)
        out[prop.key.toStdString()] = prop.defaultValue;
    return out;
}

QList<CatalogComponent> UiCatalog::forGroup(const QString &group, const QString &platform) const
{
    QList<CatalogComponent> out;
    for (const QString &type : _order) {
        const CatalogComponent &component = _components.at(type);
        // A component with the skins "ios" and "web" is left out for "android", while one with no
        // skins passes for any platform. The group key must match exactly, including case.
        if (component.group == group && (component.skins.isEmpty() || component.skins.contains(platform)))
            out << component;
    }
    return out;
}

CatalogIcon UiCatalog::iconFor(const QString &type)
{
    // Built once, on the first call. The second value marks the outlined face; entries without it
    // use the filled one.
    static const QHash<QString, CatalogIcon> table = {
        {QStringLiteral("page"), {QStringLiteral("crop_din")}},
        {QStringLiteral("header"), {QStringLiteral("web_asset")}},
        {QStringLiteral("appBar"), {QStringLiteral("call_to_action"), true}},
        {QStringLiteral("sidebar"), {QStringLiteral("view_sidebar"), true}},
        {QStringLiteral("section"), {QStringLiteral("segment")}},
        {QStringLiteral("row"), {QStringLiteral("view_column"), true}},
        {QStringLiteral("column"), {QStringLiteral("table_rows"), true}},
        {QStringLiteral("card"), {QStringLiteral("crop_16_9")}},
        {QStringLiteral("divider"), {QStringLiteral("horizontal_rule")}},
        {QStringLiteral("spacer"), {QStringLiteral("height")}},
        {QStringLiteral("navMenu"), {QStringLiteral("menu")}},
        {QStringLiteral("tabs"), {QStringLiteral("tab")}},
        {QStringLiteral("bottomTabs"), {QStringLiteral("video_label")}},
        {QStringLiteral("breadcrumbs"), {QStringLiteral("keyboard_control")}},
        {QStringLiteral("pagination"), {QStringLiteral("last_page")}},
        {QStringLiteral("stepper"), {QStringLiteral("linear_scale")}},
        {QStringLiteral("textField"), {QStringLiteral("short_text")}},
        {QStringLiteral("passwordField"), {QStringLiteral("password")}},
        {QStringLiteral("textArea"), {QStringLiteral("notes")}},
        {QStringLiteral("select"), {QStringLiteral("arrow_drop_down_circle"), true}},
        {QStringLiteral("checkbox"), {QStringLiteral("check_box"), true}},
        {QStringLiteral("radioGroup"), {QStringLiteral("radio_button_checked")}},
        {QStringLiteral("segmented"), {QStringLiteral("view_week"), true}},
        {QStringLiteral("chips"), {QStringLiteral("label_outline")}},
        {QStringLiteral("switchToggle"), {QStringLiteral("toggle_on"), true}},
        {QStringLiteral("slider"), {QStringLiteral("tune")}},
        {QStringLiteral("datePicker"), {QStringLiteral("calendar_today"), true}},
        {QStringLiteral("timePicker"), {QStringLiteral("schedule")}},
        {QStringLiteral("searchField"), {QStringLiteral("search")}},
        {QStringLiteral("fileUpload"), {QStringLiteral("upload_file")}},
        {QStringLiteral("button"), {QStringLiteral("smart_button")}},
        {QStringLiteral("iconButton"), {QStringLiteral("radio_button_off")}},
        {QStringLiteral("buttonGroup"), {QStringLiteral("view_agenda"), true}},
        {QStringLiteral("fab"), {QStringLiteral("add_circle_outline")}},
        {QStringLiteral("table"), {QStringLiteral("table_chart"), true}},
        {QStringLiteral("list"), {QStringLiteral("list")}},
        {QStringLiteral("listItem"), {QStringLiteral("drag_handle")}},
        {QStringLiteral("cardGrid"), {QStringLiteral("grid_view")}},
        {QStringLiteral("statTile"), {QStringLiteral("insert_chart"), true}},
        {QStringLiteral("chart"), {QStringLiteral("bar_chart")}},
        {QStringLiteral("alert"), {QStringLiteral("info_outline")}},
        {QStringLiteral("modal"), {QStringLiteral("picture_in_picture")}},
        {QStringLiteral("progress"), {QStringLiteral("donut_large")}},
        {QStringLiteral("skeleton"), {QStringLiteral("blur_linear")}},
        {QStringLiteral("emptyState"), {QStringLiteral("inbox"), true}},
        {QStringLiteral("snackbar"), {QStringLiteral("chat_bubble_outline")}},
        {QStringLiteral("heading"), {QStringLiteral("title")}},
        {QStringLiteral("text"), {QStringLiteral("text_fields")}},
        {QStringLiteral("image"), {QStringLiteral("image"), true}},
        {QStringLiteral("avatar"), {QStringLiteral("account_circle"), true}},
        {QStringLiteral("badge"), {QStringLiteral("new_releases"), true}},
        {QStringLiteral("accordion"), {QStringLiteral("unfold_more")}},
    };
    // A type that is not in the table, such as one the platform adds later, gets the outlined
    // "widgets" icon.
    return table.value(type, CatalogIcon{QStringLiteral("widgets"), true});
}
