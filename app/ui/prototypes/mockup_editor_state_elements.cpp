// The editor's element operations: each is one change of the document, or nothing.
#include "ui/prototypes/mockup_editor_state_elements.h"

#include "ui/prototypes/mockup_editor_state.h"

#include <algorithm>
#include <chrono>
#include <functional>

using Revert = MockupEditorUndo::Revert;

namespace {

// The wall clock's microseconds within the second: the number of a new element's id.
qint64 clockNumber()
{
    // The remainder keeps the number within 0 to 999999: 1700000000123456 microseconds give
    // 123456. Two calls in one microsecond, or a whole number of seconds apart, return the same
    // number, so callers must check the resulting id against those in use.
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch());
    return now.count() % 1000000;
}

void collectIds(const MockupNode &node, QSet<QString> &ids)
{
    ids.insert(node.id);
    for (const MockupNode &child : node.children)
        collectIds(child, ids);
}

} // namespace

const QList<MockupEditorElements::WrapChoice> &MockupEditorElements::wrapChoices()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QList<WrapChoice> choices{
        {QStringLiteral("В колонки"), QStringLiteral("row")},
        {QStringLiteral("В стопку"), QStringLiteral("column")},
        {QStringLiteral("В карточку"), QStringLiteral("card")},
        {QStringLiteral("В блок"), QStringLiteral("section")},
    };
    return choices;
}

// A type the catalog does not know counts as no container, so a drop on such an element is not put
// inside it.
bool MockupEditorElements::isContainer(const MockupNode &node) const
{
    const std::optional<CatalogComponent> def = _state._catalog.component(node.type);
    return def && def->container;
}

// The node counts as part of its own subtree; the search goes depth first and stops at the first
// match.
bool MockupEditorElements::contains(const MockupNode &node, const QString &id)
{
    if (node.id == id)
        return true;
    return std::any_of(node.children.begin(), node.children.end(), [&id](const MockupNode &child) { return contains(child, id); });
}

// The first non-empty text wins, in the order of the keys: an empty label with the title "Cart"
// gives " · Cart". With all three empty the result is empty too, without the separator.
QString MockupEditorElements::labelOf(const MockupNode &node)
{
    for (const char *key : {"label", "title", "text"}) {
        const QString text = node.text(key);
        if (!text.isEmpty())
            return QStringLiteral(" · ") + text;
    }
    return {};
}

// Collects from every screen, not only the current one, because `locate` takes an id without a
// screen. The set is rebuilt by a full walk on each call.
QSet<QString> MockupEditorElements::allIds() const
{
    QSet<QString> ids;
    for (const MockupScreen &screen : _state._doc->screens)
        collectIds(screen.root, ids);
    return ids;
}

// Ids must stay unique, as every operation finds the first match: a clock number already taken is
// raised until it is free, keeping the form of type, "-" and digits.
MockupNode MockupEditorElements::newNode(const CatalogComponent &component) const
{
    // With "button-123456" taken, the id becomes "button-123457". The raised number does not wrap,
    // so it may pass 999999.
    QSet<QString> taken = allIds();
    qint64 number = clockNumber();
    QString id = component.type + QLatin1Char('-') + QString::number(number);
    while (taken.contains(id))
        id = component.type + QLatin1Char('-') + QString::number(++number);
    return MockupNode(id, component.type, {}, {}, _state._catalog.defaultsFor(component.type));
}

// Renames a whole subtree that is not in the document yet. It must run before the insertion:
// afterwards the copy would share its ids with the original, and a lookup could reach the wrong
// one.
void MockupEditorElements::reid(MockupNode &node) const
{
    QSet<QString> taken = allIds();
    // A lambda held in an `auto` variable cannot call itself by name; the std::function, captured
    // by reference, makes the recursion possible.
    std::function<void(MockupNode &)> rename = [&](MockupNode &at) {
        const QString stem = at.type + QLatin1Char('-');
        // The child count is appended as digits: type "card", number 123456 and two children give
        // "card-1234562". On a clash the number before it is raised, giving "card-1234572".
        const QString children = QString::number(at.children.size());
        qint64 number = clockNumber();
        QString id = stem + QString::number(number) + children;
        while (taken.contains(id))
            id = stem + QString::number(++number) + children;
        // Nodes renamed within one microsecond start from the same number, so each new id is
        // reserved before the children are renamed.
        taken.insert(id);
        at.id = id;
        for (MockupNode &child : at.children)
            rename(child);
    };
    rename(node);
}

// Returns null only when the current screen is not found. The pointer leads into the document's
// own tree, so use it before anything changes the child vectors.
MockupNode *MockupEditorElements::insertionParent()
{
    MockupScreen *screen = _state._doc->screenById(_state._screenId);
    if (!screen)
        return nullptr;
    // No selection, or a selected id that is no longer in the document, both fall back to the
    // screen's root.
    const std::optional<MockupPlace> place = _state._selectedId.isEmpty() ? std::nullopt : _state._doc->locate(_state._selectedId);
    if (!place)
        return &screen->root;
    if (isContainer(*place->node))
        return place->node;
    // Beside the selection means under the same parent: `add` appends at the end of that parent's
    // children, not right after the selected element. A selected root that is no container still
    // receives the element itself.
    return place->parent ? place->parent : &screen->root;
}

// A new element goes into a container target, after a target that has a parent, else at the end of
// the target's screen root.
namespace {
// The target must exist in the document, as the lookup result is used unchecked. Both callers
// establish that first.
void place(MockupDoc &doc, const QString &targetId, MockupNode node, bool targetIsContainer)
{
    const std::optional<MockupPlace> target = doc.locate(targetId);
    if (targetIsContainer) {
        target->node->children.push_back(std::move(node));
        return;
    }
    if (target->parent) {
        std::vector<MockupNode> &siblings = target->parent->children;
        // The parent came from locating this target, so the search finds it. Dropping on b in [a,
        // b, c] gives [a, b, new, c]; after the last sibling, `at + 1` is the end, which insert
        // accepts.
        const auto at = std::find_if(siblings.begin(), siblings.end(), [&targetId](const MockupNode &n) { return n.id == targetId; });
        siblings.insert(at + 1, std::move(node));
        return;
    }
    target->screen->root.children.push_back(std::move(node));
}

// Looks at direct children only and returns end() without a match. Callers dereference or offset
// the result unchecked, so the parent must be the one `locate` gave for the same id.
std::vector<MockupNode>::iterator childById(MockupNode &parent, const QString &id)
{
    return std::find_if(parent.children.begin(), parent.children.end(), [&id](const MockupNode &n) { return n.id == id; });
}
} // namespace

void MockupEditorElements::add(const CatalogComponent &component)
{
    MockupNode node = newNode(component);
    // The id is copied first because the node is moved into the tree below. The undo step and the
    // selection both work by id, since a pointer to the node would go stale when a child vector
    // grows.
    const QString id = node.id;
    if (_state._change([&](MockupDoc &) -> std::optional<Revert> {
            MockupNode *parent = insertionParent();
            if (!parent)
                return std::nullopt;
            parent->children.push_back(std::move(node));
            return MockupEditorUndo::takeOut(id);
        }))
        _state.select(id);
}

void MockupEditorElements::dropNew(const CatalogComponent &component, const QString &targetId)
{
    MockupNode node = newNode(component);
    const QString id = node.id;
    if (_state._change([&](MockupDoc &doc) -> std::optional<Revert> {
            const std::optional<MockupPlace> target = doc.locate(targetId);
            // A target that is gone changes nothing, and the selection stays where it was.
            if (!target)
                return std::nullopt;
            place(doc, targetId, std::move(node), isContainer(*target->node));
            return MockupEditorUndo::takeOut(id);
        }))
        _state.select(id);
}

bool MockupEditorElements::canDropNode(const QString &draggedId, const QString &targetId) const
{
    if (draggedId == targetId)
        return false;
    const std::optional<MockupPlace> dragged = _state._doc->locate(draggedId);
    const std::optional<MockupPlace> target = _state._doc->locate(targetId);
    // A screen's root has no parent and cannot be dragged. A target inside the dragged subtree is
    // refused because it would leave the tree together with that subtree.
    return dragged && target && dragged->parent && !contains(*dragged->node, targetId);
}

void MockupEditorElements::dropNode(const QString &draggedId, const QString &targetId)
{
    // This check is what allows the lookups below to be used without testing them.
    if (!canDropNode(draggedId, targetId))
        return;
    _state._change([&](MockupDoc &doc) -> std::optional<Revert> {
        const std::optional<MockupPlace> dragged = doc.locate(draggedId);
        const QString parentId = dragged->parent->id;
        const auto at = childById(*dragged->parent, draggedId);
        // Parent id and index are read before the erase, as undo needs the original position.
        // Dragging a from [a, b, c] onto b, which is no container, records index 0, leaves [b, c]
        // and ends as [b, a, c].
        const qsizetype index = at - dragged->parent->children.begin();
        MockupNode node = std::move(*at);
        dragged->parent->children.erase(at);
        // The target is located only after the erase: erasing shifts the later siblings in memory,
        // so a node pointer taken earlier could point at another element.
        const std::optional<MockupPlace> target = doc.locate(targetId);
        place(doc, targetId, std::move(node), isContainer(*target->node));
        return MockupEditorUndo::moveBack(draggedId, parentId, index);
    });
}

void MockupEditorElements::move(const QString &id, int step)
{
    _state._change([&](MockupDoc &doc) -> std::optional<Revert> {
        const std::optional<MockupPlace> found = doc.locate(id);
        if (!found || !found->parent)
            return std::nullopt;
        std::vector<MockupNode> &siblings = found->parent->children;
        const qsizetype from = childById(*found->parent, id) - siblings.begin();
        // Signed arithmetic lets a step before the first sibling show up as -1. In [a, b, c],
        // moving b by 1 goes from 1 to 2 and gives [a, c, b]; moving c by 1 gives 3, which is out
        // of range and changes nothing.
        const qsizetype to = from + step;
        if (to < 0 || to >= qsizetype(siblings.size()))
            return std::nullopt;
        std::swap(siblings[size_t(from)], siblings[size_t(to)]);
        // After the swap `found->node` holds the other sibling, so the undo step uses the id and
        // the parent, which has not moved.
        return MockupEditorUndo::moveBack(id, found->parent->id, from);
    });
}

void MockupEditorElements::duplicate(const QString &id)
{
    _state._change([&](MockupDoc &doc) -> std::optional<Revert> {
        const std::optional<MockupPlace> found = doc.locate(id);
        if (!found || !found->parent)
            return std::nullopt;
        // The round trip through JSON yields a separate subtree, ids included, so they are
        // replaced before it joins the document.
        MockupNode copy = MockupNode::fromJson(found->node->toJson());
        reid(copy);
        // Read after the renaming: undo must take out the copy, not the original.
        const QString copyId = copy.id;
        std::vector<MockupNode> &siblings = found->parent->children;
        siblings.insert(childById(*found->parent, id) + 1, std::move(copy));
        return MockupEditorUndo::takeOut(copyId);
    });
}

void MockupEditorElements::remove(const QString &id)
{
    if (!_state._change([&](MockupDoc &doc) -> std::optional<Revert> {
            const std::optional<MockupPlace> found = doc.locate(id);
            if (!found || !found->parent)
                return std::nullopt;
            const QString parentId = found->parent->id;
            // Parent id and index must be read while the element is still attached; the undo step
            // then takes over the detached subtree together with them.
            const qsizetype index = childById(*found->parent, id) - found->parent->children.begin();
            std::optional<MockupNode> gone = MockupEditorUndo::detach(doc, id);
            return MockupEditorUndo::putBack(parentId, index, std::move(*gone));
        }))
        return;
    // The selection may have been the removed element or anything inside it; looking it up again
    // covers both cases and keeps a selection elsewhere.
    if (!_state._selectedId.isEmpty() && !_state._doc->locate(_state._selectedId))
        _state.select({});
}

void MockupEditorElements::wrapIn(const QString &id, const QString &type)
{
    const std::optional<CatalogComponent> def = _state._catalog.component(type);
    if (!def)
        return;
    MockupNode wrapper = newNode(*def);
    const QString wrapperId = wrapper.id;
    if (_state._change([&](MockupDoc &doc) -> std::optional<Revert> {
            const std::optional<MockupPlace> found = doc.locate(id);
            if (!found || !found->parent)
                return std::nullopt;
            const auto at = childById(*found->parent, id);
            // The element moves into the wrapper first, then the wrapper takes the vacated slot.
            // No sibling shifts: wrapping b in [a, b, c] gives [a, wrapper(b), c].
            wrapper.children.push_back(std::move(*at));
            *at = std::move(wrapper);
            // Undone: the wrapped element takes the wrapper's place again.
            return [wrapperId](MockupDoc &undone) {
                const std::optional<MockupPlace> wrapped = undone.locate(wrapperId);
                if (!wrapped || wrapped->node->children.empty())
                    return;
                // The child goes through a local because assigning it straight to its own parent
                // would overwrite the vector that holds it during the move.
                MockupNode inner = std::move(wrapped->node->children.front());
                *wrapped->node = std::move(inner);
            };
        }))
        _state.select(wrapperId);
}

void MockupEditorElements::setProp(const QString &id, const QString &key, const Json &value)
{
    _state._change([&](MockupDoc &doc) -> std::optional<Revert> {
        const std::optional<MockupPlace> found = doc.locate(id);
        if (!found)
            return std::nullopt;
        // Built before the write, while the node still has its old fields; the later assignment
        // also creates a key that was absent.
        Revert revert = MockupEditorUndo::nodeFields(*found->node);
        found->node->props[key.toStdString()] = value;
        return revert;
    });
}

void MockupEditorElements::setGoto(const QString &id, const QString &screenId)
{
    _state._change([&](MockupDoc &doc) -> std::optional<Revert> {
        const std::optional<MockupPlace> found = doc.locate(id);
        if (!found)
            return std::nullopt;
        Revert revert = MockupEditorUndo::nodeFields(*found->node);
        // The screen id is stored as given, without a lookup. An empty id means no transition, the
        // same state that deleting the target screen leaves behind.
        found->node->goTo = screenId;
        return revert;
    });
}

void MockupEditorElements::setLink(const QString &id, int item, const QString &screenId)
{
    _state._change([&](MockupDoc &doc) -> std::optional<Revert> {
        const std::optional<MockupPlace> found = doc.locate(id);
        if (!found || item < 0)
            return std::nullopt;
        MockupNode &node = *found->node;
        Revert revert = MockupEditorUndo::nodeFields(node);
        // A missing `links` property, or one that is not a list, is replaced by a fresh list.
        Json links = Json::array();
        const auto old = node.props.find("links");
        if (old != node.props.end() && old->is_array())
            links = *old;
        const qsizetype items = node.items("items").size();
        // Pads with empty links so that each item has its own position. With three items, links
        // ["home"] and item 1, the list grows to ["home", "", ""] before position 1 is set. An
        // item past the end extends it further, and a longer list is not cut.
        while (qsizetype(links.size()) < std::max<qsizetype>(items, item + 1))
            links.push_back("");
        links[size_t(item)] = json::str(screenId);
        node.props["links"] = links;
        return revert;
    });
}

// The default applies only when the key is absent; a stored empty or null value is returned as it
// is.
Json MockupEditorElements::propValue(const MockupNode &node, const CatalogProp &def)
{
    const std::string key = def.key.toStdString();
    const auto found = node.props.find(key);
    return found != node.props.end() ? *found : def.defaultValue;
}

// " 12 " gives 12. Empty text, "1.5", "12px" and numbers beyond 64 bits all give 0.
Json MockupEditorElements::numberFrom(const QString &text)
{
    bool whole = false;
    const qlonglong number = text.trimmed().toLongLong(&whole);
    return whole ? Json(number) : Json(0);
}

// "a, ,b " gives ["a", "b"], and blank text gives an empty list. An entry cannot contain a comma,
// since there is no escaping.
Json MockupEditorElements::listFrom(const QString &text)
{
    Json list = Json::array();
    for (const QString &part : text.split(QLatin1Char(',')))
        if (!part.trimmed().isEmpty())
            list.push_back(json::str(part.trimmed()));
    return list;
}

