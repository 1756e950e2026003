/*
 * Reads the prototype document from JSON, writes it back and searches its trees. Reading and
 * writing both descend from document to screen to node, and each reading level checks that it got
 * an object before it takes keys from it. Naming and lookup share one depth-first walk,
 * `eachNode`. The pointers that `locate` and `screenById` return lead into the document's own
 * vectors, so adding or removing screens or nodes can leave them dangling.
 */
#include "ui_kit/document.h"

#include <QSet>

#include <cmath>
#include <limits>

// Inside the initializers the names mean the parameters, not the members. A `props` that is not an
// object is replaced by an empty one, so the property readers have an object to search.
MockupNode::MockupNode(QString id, QString type, std::vector<MockupNode> children, QString goTo, Json props)
    : id(std::move(id)), type(std::move(type)), props(props.is_object() ? std::move(props) : Json::object()),
      children(std::move(children)), goTo(std::move(goTo))
{
}

MockupNode MockupNode::fromJson(const Json &json)
{
    json::requireObject(json, "узел прототипа");
    MockupNode node;
    node.id = json::text(json, "id");
    node.type = json::text(json, "type");
    node.props = json::objectField(json, "props");
    for (const Json &child : json::objectList(json, "children"))
        node.children.push_back(fromJson(child));
    // The link is stored one level down, as `action.goto`; `toJson` writes the same nesting.
    node.goTo = json::text(json::objectField(json, "action"), "goto");
    return node;
}

Json MockupNode::toJson() const
{
    Json out = Json::object();
    out["id"] = json::str(id);
    out["type"] = json::str(type);
    out["props"] = props.is_object() ? props : Json::object();
    // `children` and `action` are left out when empty, so a plain leaf is written with just `id`,
    // `type` and `props`.
    if (!children.empty()) {
        Json list = Json::array();
        for (const MockupNode &child : children)
            list.push_back(child.toJson());
        out["children"] = std::move(list);
    }
    if (!goTo.isEmpty())
        out["action"] = Json{{"goto", json::str(goTo)}};
    return out;
}

QString MockupNode::text(const char *key, const QString &fallback) const { return json::text(props, key, fallback); }

int MockupNode::number(const char *key, int fallback) const
{
    const Json *value = json::field(props, key);
    if (!value)
        return fallback;
    if (value->is_number()) {
        // The limits are compared while the value is still a double, because converting one
        // outside int's range is undefined. 3e9 gives 2147483647, and -2.9 gives -2.
        const double cut = std::trunc(value->get<double>());
        if (cut >= double(std::numeric_limits<int>::max()))
            return std::numeric_limits<int>::max();
        if (cut <= double(std::numeric_limits<int>::min()))
            return std::numeric_limits<int>::min();
        return int(cut);
    }
    if (value->is_null())
        return fallback;
    bool ok = false;
    // `toInt` takes whole numbers only: a text form of "12.5" yields the fallback, while the JSON
    // number 12.5 was already cut to 12 above.
    const int parsed = json::textForm(*value).toInt(&ok, 10);
    return ok ? parsed : fallback;
}

bool MockupNode::flag(const char *key, bool fallback) const
{
    const Json *value = json::field(props, key);
    return value && value->is_boolean() ? value->get<bool>() : fallback;
}

QStringList MockupNode::items(const char *key) const
{
    const Json *value = json::field(props, key);
    QStringList out;
    if (!value || !value->is_array())
        return out;
    for (const Json &item : *value)
        out << json::textForm(item);
    return out;
}

MockupScreen MockupScreen::fromJson(const Json &json)
{
    json::requireObject(json, "экран прототипа");
    MockupScreen screen;
    screen.id = json::text(json, "id");
    screen.title = json::text(json, "title");
    screen.platform = json::text(json, "platform", QStringLiteral("web"));
    const Json *root = json::field(json, "root");
    // A missing or null root keeps the empty "page" node that `MockupScreen` starts with; another
    // non-object value is an error.
    if (root && !root->is_null()) {
        if (!root->is_object())
            throw JsonTypeError(QStringLiteral("«root» не объект"));
        screen.root = MockupNode::fromJson(*root);
    }
    return screen;
}

Json MockupScreen::toJson() const
{
    Json out = Json::object();
    out["id"] = json::str(id);
    out["title"] = json::str(title);
    out["platform"] = json::str(platform);
    out["root"] = root.toJson();
    return out;
}

MockupDoc MockupDoc::fromJson(const Json &json)
{
    json::requireObject(json, "документ прототипа");
    MockupDoc doc;
    doc.title = json::text(json, "title");
    for (const Json &screen : json::objectList(json, "screens"))
        doc.screens.push_back(MockupScreen::fromJson(screen));
    return doc;
}

Json MockupDoc::toJson() const
{
    Json out = Json::object();
    out["title"] = json::str(title);
    Json list = Json::array();
    for (const MockupScreen &screen : screens)
        list.push_back(screen.toJson());
    out["screens"] = std::move(list);
    return out;
}

QByteArray MockupDoc::toFileBytes() const { return json::dump(toJson(), 1); }

namespace {

template<typename Visit>
void eachNode(MockupNode &node, MockupNode *parent, const Visit &visit)
{
    // Returning true skips this node's children but not its siblings. A visitor that wants to end
    // the whole walk has to go on returning true.
    if (visit(node, parent))
        return;
    for (MockupNode &child : node.children)
        eachNode(child, &node, visit);
}

} // namespace

void MockupDoc::ensureIds()
{
    // Two passes: the ids in use are gathered from every screen before the first name is made, so
    // a new name cannot clash with an id further on. The saved pointers stay good because nothing
    // here resizes a `children` vector.
    QSet<QString> used;
    std::vector<MockupNode *> unnamed;
    for (MockupScreen &screen : screens)
        eachNode(screen.root, nullptr, [&](MockupNode &node, MockupNode *) {
            if (node.id.trimmed().isEmpty())
                unnamed.push_back(&node);
            else
                used.insert(node.id);
            return false;
        });
    // With "button-1" taken, two blank buttons become "button-2" and "button-3", and a blank text
    // after them "text-4": the counter does not restart for another type.
    int counter = 1;
    for (MockupNode *node : unnamed) {
        QString candidate = node->type + QLatin1Char('-') + QString::number(counter);
        while (used.contains(candidate))
            candidate = node->type + QLatin1Char('-') + QString::number(++counter);
        node->id = candidate;
        used.insert(candidate);
        ++counter;
    }
}

MockupScreen *MockupDoc::screenById(const QString &id)
{
    for (MockupScreen &screen : screens)
        if (screen.id == id)
            return &screen;
    return nullptr;
}

std::optional<MockupPlace> MockupDoc::locate(const QString &id)
{
    for (MockupScreen &screen : screens) {
        std::optional<MockupPlace> found;
        eachNode(screen.root, nullptr, [&](MockupNode &node, MockupNode *parent) {
            // The walk cannot break out of its sibling loop, so after a hit each further visit
            // returns at once. With duplicate ids the first node in walk order wins, and a later
            // one never replaces it.
            if (found)
                return true;
            if (node.id == id)
                found = MockupPlace{&node, parent, &screen};
            return found.has_value();
        });
        if (found)
            return found;
    }
    return std::nullopt;
}

MockupDoc MockupDoc::copy() const { return fromJson(json::decode(json::dump(toJson()))); }
