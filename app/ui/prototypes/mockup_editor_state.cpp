#include "ui/prototypes/mockup_editor_state.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/poller.h"
#include "services/platform_client/trelk_api.h"
#include "ui/prototypes/mockup_editor_state_tree.h"

#include <QPointer>

#include <algorithm>
#include <chrono>

namespace {

// The wall clock's microseconds within the second: the number of a new element's id.
qint64 clockNumber()
{
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch());
    return now.count() % 1000000;
}

void collectIds(const MockupNode &node, QSet<QString> &ids)
{
    ids.insert(node.id);
    for (const MockupNode &child : node.children)
        collectIds(child, ids);
}

void scrub(MockupNode &node, const QString &screenId)
{
    if (node.goTo == screenId)
        node.goTo.clear();
    const auto links = node.props.find("links");
    if (links != node.props.end() && links->is_array())
        for (Json &entry : *links)
            if (entry.is_string() && json::toQString(entry) == screenId)
                entry = "";
    for (MockupNode &child : node.children)
        scrub(child, screenId);
}

QString problemsText(const Json &problems)
{
    QStringList texts;
    for (const Json &problem : problems) {
        const QString text = problem.is_object() ? json::string(problem, "message", json::textForm(problem)) : json::textForm(problem);
        if (!text.trimmed().isEmpty())
            texts << text;
    }
    return texts.join(QStringLiteral("; "));
}

} // namespace

const QList<MockupEditorState::WrapChoice> &MockupEditorState::wrapChoices()
{
    static const QList<WrapChoice> choices{
        {QStringLiteral("В колонки"), QStringLiteral("row")},
        {QStringLiteral("В стопку"), QStringLiteral("column")},
        {QStringLiteral("В карточку"), QStringLiteral("card")},
        {QStringLiteral("В блок"), QStringLiteral("section")},
    };
    return choices;
}

MockupEditorState::MockupEditorState(QString projectId, QString mockupId, const Json &document, QObject *parent)
    : Notifier(parent), _projectId(std::move(projectId)), _mockupId(std::move(mockupId)), _catalog(UiCatalog::instance()),
      _doc(std::make_shared<MockupDoc>())
{
    try {
        *_doc = MockupDoc::fromJson(document.is_object() ? document : Json::object());
    } catch (const std::exception &error) {
        // Saving what was read in part would overwrite the version: the editor stays read-only.
        _readError = QStringLiteral("Документ прототипа не читается, правки не сохранятся: ") + failureText(error);
        _problems = _readError;
    }
    _doc->ensureIds();
    if (!_doc->screens.empty())
        _screenId = _doc->screens.front().id;
    _saveTimer = new Poller(saveDelay, [this] {
        _saveTimer->stop();
        save();
    }, this);
    _tree = new MockupEditorTreeModel(this);
    _tree->canDropNode = [this](const QString &dragged, const QString &target) { return canDropNode(dragged, target); };
    _tree->dropNode = [this](const QString &dragged, const QString &target) { _dropNode(dragged, target); };
    _tree->dropComponent = [this](const QString &type, const QString &target) {
        if (const std::optional<CatalogComponent> def = _catalog.component(type))
            _dropNew(*def, target);
    };
    _refreshTree();
    connect(&_catalog, &UiCatalog::changed, this, [this] {
        _refreshTree();
        notifyChanged();
    });
}

MockupEditorState::~MockupEditorState() = default;

const MockupScreen *MockupEditorState::_screen() const { return _doc->screenById(_screenId); }

const MockupNode *MockupEditorState::_selected() const
{
    if (_selectedId.isEmpty())
        return nullptr;
    const std::optional<MockupPlace> place = _doc->locate(_selectedId);
    return place ? place->node : nullptr;
}

const MockupNode *MockupEditorState::selectedParent() const
{
    const std::optional<MockupPlace> place = _selectedId.isEmpty() ? std::nullopt : _doc->locate(_selectedId);
    return place ? place->parent : nullptr;
}

QString MockupEditorState::platform() const
{
    const MockupScreen *screen = _screen();
    return screen ? screen->platform : QStringLiteral("web");
}

bool MockupEditorState::savePending() const { return _saveTimer->active(); }

void MockupEditorState::select(const QString &nodeId)
{
    if (_selectedId == nodeId)
        return;
    _selectedId = nodeId;
    notifyChanged();
}

void MockupEditorState::showScreen(const QString &screenId)
{
    if (_screenId == screenId)
        return;
    _screenId = screenId;
    _refreshTree();
    notifyChanged();
}

void MockupEditorState::setSearch(const QString &text)
{
    if (_search == text)
        return;
    _search = text;
    notifyChanged();
}

void MockupEditorState::setGroupOpen(const QString &key, bool open)
{
    if (open == _openGroups.contains(key))
        return;
    if (open)
        _openGroups.insert(key);
    else
        _openGroups.remove(key);
    notifyChanged();
}

QList<MockupEditorState::PaletteGroup> MockupEditorState::paletteGroups() const
{
    const QString shownOn = platform();
    const QString query = _search.trimmed().toLower();
    QList<PaletteGroup> groups;
    if (query.isEmpty()) {
        for (const CatalogGroup &group : _catalog.groups()) {
            QList<CatalogComponent> offered = _catalog.forGroup(group.key, shownOn);
            if (!offered.isEmpty())
                groups.append({group, std::move(offered)});
        }
        return groups;
    }
    PaletteGroup found;
    for (const CatalogComponent &component : _catalog.all())
        if ((component.skins.isEmpty() || component.skins.contains(shownOn)) && component.matches(query))
            found.components.append(component);
    if (!found.components.isEmpty())
        groups.append(found);
    return groups;
}

bool MockupEditorState::_isContainer(const MockupNode &node) const
{
    const std::optional<CatalogComponent> def = _catalog.component(node.type);
    return def && def->container;
}

bool MockupEditorState::_contains(const MockupNode &node, const QString &id)
{
    if (node.id == id)
        return true;
    return std::any_of(node.children.begin(), node.children.end(), [&id](const MockupNode &child) { return _contains(child, id); });
}

QString MockupEditorState::_labelOf(const MockupNode &node)
{
    for (const char *key : {"label", "title", "text"}) {
        const QString text = node.text(key);
        if (!text.isEmpty())
            return QStringLiteral(" · ") + text;
    }
    return {};
}

QSet<QString> MockupEditorState::_allIds() const
{
    QSet<QString> ids;
    for (const MockupScreen &screen : _doc->screens)
        collectIds(screen.root, ids);
    return ids;
}

// Ids must stay unique, as every operation finds the first match: a clock number already taken is
// raised until it is free, keeping the form of type, "-" and digits.
MockupNode MockupEditorState::_newNode(const CatalogComponent &component) const
{
    QSet<QString> taken = _allIds();
    qint64 number = clockNumber();
    QString id = component.type + QLatin1Char('-') + QString::number(number);
    while (taken.contains(id))
        id = component.type + QLatin1Char('-') + QString::number(++number);
    return MockupNode(id, component.type, {}, {}, _catalog.defaultsFor(component.type));
}

void MockupEditorState::_reid(MockupNode &node) const
{
    QSet<QString> taken = _allIds();
    std::function<void(MockupNode &)> rename = [&](MockupNode &at) {
        const QString stem = at.type + QLatin1Char('-');
        const QString children = QString::number(at.children.size());
        qint64 number = clockNumber();
        QString id = stem + QString::number(number) + children;
        while (taken.contains(id))
            id = stem + QString::number(++number) + children;
        taken.insert(id);
        at.id = id;
        for (MockupNode &child : at.children)
            rename(child);
    };
    rename(node);
}

MockupNode *MockupEditorState::_insertionParent()
{
    MockupScreen *screen = _doc->screenById(_screenId);
    if (!screen)
        return nullptr;
    const std::optional<MockupPlace> place = _selectedId.isEmpty() ? std::nullopt : _doc->locate(_selectedId);
    if (!place)
        return &screen->root;
    if (_isContainer(*place->node))
        return place->node;
    return place->parent ? place->parent : &screen->root;
}

bool MockupEditorState::_change(const std::function<bool(MockupDoc &)> &edit)
{
    if (!_readError.isEmpty() || _closed)
        return false;
    MockupDoc before = _doc->copy();
    if (!edit(*_doc))
        return false;
    _undo.push_back(std::move(before));
    while (int(_undo.size()) > undoLimit)
        _undo.pop_front();
    _dirty = true;
    _afterDocChange();
    _scheduleSave();
    return true;
}

void MockupEditorState::_afterDocChange()
{
    ++_revision;
    _refreshTree();
    notifyChanged();
}

void MockupEditorState::_refreshTree() { _tree->refresh(_screen(), _catalog); }

// A new element goes into a container target, after a target that has a parent, else at the end of
// the target's screen root.
namespace {
void place(MockupDoc &doc, const QString &targetId, MockupNode node, bool targetIsContainer)
{
    const std::optional<MockupPlace> target = doc.locate(targetId);
    if (targetIsContainer) {
        target->node->children.push_back(std::move(node));
        return;
    }
    if (target->parent) {
        std::vector<MockupNode> &siblings = target->parent->children;
        const auto at = std::find_if(siblings.begin(), siblings.end(), [&targetId](const MockupNode &n) { return n.id == targetId; });
        siblings.insert(at + 1, std::move(node));
        return;
    }
    target->screen->root.children.push_back(std::move(node));
}

std::vector<MockupNode>::iterator childById(MockupNode &parent, const QString &id)
{
    return std::find_if(parent.children.begin(), parent.children.end(), [&id](const MockupNode &n) { return n.id == id; });
}
} // namespace

void MockupEditorState::_add(const CatalogComponent &component)
{
    MockupNode node = _newNode(component);
    const QString id = node.id;
    if (_change([&](MockupDoc &) {
            MockupNode *parent = _insertionParent();
            if (!parent)
                return false;
            parent->children.push_back(std::move(node));
            return true;
        }))
        select(id);
}

void MockupEditorState::_dropNew(const CatalogComponent &component, const QString &targetId)
{
    MockupNode node = _newNode(component);
    const QString id = node.id;
    if (_change([&](MockupDoc &doc) {
            const std::optional<MockupPlace> target = doc.locate(targetId);
            if (!target)
                return false;
            place(doc, targetId, std::move(node), _isContainer(*target->node));
            return true;
        }))
        select(id);
}

bool MockupEditorState::canDropNode(const QString &draggedId, const QString &targetId) const
{
    if (draggedId == targetId)
        return false;
    const std::optional<MockupPlace> dragged = _doc->locate(draggedId);
    const std::optional<MockupPlace> target = _doc->locate(targetId);
    return dragged && target && dragged->parent && !_contains(*dragged->node, targetId);
}

void MockupEditorState::_dropNode(const QString &draggedId, const QString &targetId)
{
    if (!canDropNode(draggedId, targetId))
        return;
    _change([&](MockupDoc &doc) {
        const std::optional<MockupPlace> dragged = doc.locate(draggedId);
        const auto at = childById(*dragged->parent, draggedId);
        MockupNode node = std::move(*at);
        dragged->parent->children.erase(at);
        const std::optional<MockupPlace> target = doc.locate(targetId);
        place(doc, targetId, std::move(node), _isContainer(*target->node));
        return true;
    });
}

void MockupEditorState::_move(const QString &id, int step)
{
    _change([&](MockupDoc &doc) {
        const std::optional<MockupPlace> found = doc.locate(id);
        if (!found || !found->parent)
            return false;
        std::vector<MockupNode> &siblings = found->parent->children;
        const qsizetype from = childById(*found->parent, id) - siblings.begin();
        const qsizetype to = from + step;
        if (to < 0 || to >= qsizetype(siblings.size()))
            return false;
        std::swap(siblings[size_t(from)], siblings[size_t(to)]);
        return true;
    });
}

void MockupEditorState::_duplicate(const QString &id)
{
    _change([&](MockupDoc &doc) {
        const std::optional<MockupPlace> found = doc.locate(id);
        if (!found || !found->parent)
            return false;
        MockupNode copy = MockupNode::fromJson(found->node->toJson());
        _reid(copy);
        std::vector<MockupNode> &siblings = found->parent->children;
        siblings.insert(childById(*found->parent, id) + 1, std::move(copy));
        return true;
    });
}

void MockupEditorState::_remove(const QString &id)
{
    if (!_change([&](MockupDoc &doc) {
            const std::optional<MockupPlace> found = doc.locate(id);
            if (!found || !found->parent)
                return false;
            std::vector<MockupNode> &siblings = found->parent->children;
            siblings.erase(std::remove_if(siblings.begin(), siblings.end(), [&id](const MockupNode &n) { return n.id == id; }), siblings.end());
            return true;
        }))
        return;
    if (!_selectedId.isEmpty() && !_doc->locate(_selectedId))
        select({});
}

void MockupEditorState::_wrapIn(const QString &id, const QString &type)
{
    const std::optional<CatalogComponent> def = _catalog.component(type);
    if (!def)
        return;
    MockupNode wrapper = _newNode(*def);
    const QString wrapperId = wrapper.id;
    if (_change([&](MockupDoc &doc) {
            const std::optional<MockupPlace> found = doc.locate(id);
            if (!found || !found->parent)
                return false;
            const auto at = childById(*found->parent, id);
            wrapper.children.push_back(std::move(*at));
            *at = std::move(wrapper);
            return true;
        }))
        select(wrapperId);
}

void MockupEditorState::setProp(const QString &id, const QString &key, const Json &value)
{
    _change([&](MockupDoc &doc) {
        const std::optional<MockupPlace> found = doc.locate(id);
        if (!found)
            return false;
        found->node->props[key.toStdString()] = value;
        return true;
    });
}

void MockupEditorState::setGoto(const QString &id, const QString &screenId)
{
    _change([&](MockupDoc &doc) {
        const std::optional<MockupPlace> found = doc.locate(id);
        if (!found)
            return false;
        found->node->goTo = screenId;
        return true;
    });
}

void MockupEditorState::setLink(const QString &id, int item, const QString &screenId)
{
    _change([&](MockupDoc &doc) {
        const std::optional<MockupPlace> found = doc.locate(id);
        if (!found || item < 0)
            return false;
        MockupNode &node = *found->node;
        Json links = Json::array();
        const auto old = node.props.find("links");
        if (old != node.props.end() && old->is_array())
            links = *old;
        const qsizetype items = node.items("items").size();
        while (qsizetype(links.size()) < std::max<qsizetype>(items, item + 1))
            links.push_back("");
        links[size_t(item)] = json::str(screenId);
        node.props["links"] = links;
        return true;
    });
}

Json MockupEditorState::propValue(const MockupNode &node, const CatalogProp &def)
{
    const std::string key = def.key.toStdString();
    const auto found = node.props.find(key);
    return found != node.props.end() ? *found : def.defaultValue;
}

Json MockupEditorState::numberFrom(const QString &text)
{
    bool whole = false;
    const qlonglong number = text.trimmed().toLongLong(&whole);
    return whole ? Json(number) : Json(0);
}

Json MockupEditorState::listFrom(const QString &text)
{
    Json list = Json::array();
    for (const QString &part : text.split(QLatin1Char(',')))
        if (!part.trimmed().isEmpty())
            list.push_back(json::str(part.trimmed()));
    return list;
}

QString MockupEditorState::nextScreenId() const
{
    int number = int(_doc->screens.size()) + 1;
    while (_doc->screenById(QStringLiteral("screen-%1").arg(number)))
        ++number;
    return QStringLiteral("screen-%1").arg(number);
}

QCoro::Task<void> MockupEditorState::_addScreen()
{
    if (!_readError.isEmpty())
        co_return;
    std::optional<Json> chosen;
    if (_dialogs.newScreen) {
        const QPointer<MockupEditorState> self(this);
        auto asking = _dialogs.newScreen();
        chosen = co_await std::move(asking);
        if (!self || _closed)
            co_return;
    }
    const QString id = nextScreenId();
    MockupScreen screen;
    if (chosen && chosen->is_object()) {
        Json copy = *chosen;
        copy["id"] = json::str(id);
        try {
            screen = MockupScreen::fromJson(copy);
        } catch (const std::exception &error) {
            if (_dialogs.message)
                _dialogs.message(QStringLiteral("Шаблон экрана не читается: ") + failureText(error));
            co_return;
        }
    } else {
        screen.id = id;
        screen.title = QStringLiteral("Новый экран");
        screen.platform = platform();
        screen.root = MockupNode(QStringLiteral("page-") + id, QStringLiteral("page"));
    }
    _change([&](MockupDoc &doc) {
        doc.screens.push_back(std::move(screen));
        doc.ensureIds();
        return true;
    });
    _selectedId.clear();
    showScreen(id);
    notifyChanged();
}

QCoro::Task<void> MockupEditorState::_renameScreen()
{
    const MockupScreen *screen = _screen();
    if (!screen || !_dialogs.screenName)
        co_return;
    const QString screenId = screen->id;
    const QPointer<MockupEditorState> self(this);
    auto asking = _dialogs.screenName(screen->title);
    const std::optional<QString> name = co_await std::move(asking);
    if (!self || !name)
        co_return;
    const QString title = name->trimmed();
    _change([&](MockupDoc &doc) {
        MockupScreen *named = doc.screenById(screenId);
        if (!named || title.isEmpty() || title == named->title)
            return false;
        named->title = title;
        return true;
    });
}

QCoro::Task<void> MockupEditorState::_deleteScreen()
{
    const MockupScreen *screen = _screen();
    if (!screen)
        co_return;
    if (_doc->screens.size() == 1) {
        if (_dialogs.message)
            _dialogs.message(QStringLiteral("Последний экран удалить нельзя: прототип не бывает пустым"));
        co_return;
    }
    const QString screenId = screen->id;
    const QString title = screen->title.isEmpty() ? screen->id : screen->title;
    if (!_dialogs.confirmDelete)
        co_return;
    const QPointer<MockupEditorState> self(this);
    auto asking = _dialogs.confirmDelete(title);
    const bool confirmed = co_await std::move(asking);
    if (!self || !confirmed)
        co_return;
    if (!_change([&](MockupDoc &doc) {
            auto &screens = doc.screens;
            const auto gone = std::remove_if(screens.begin(), screens.end(), [&](const MockupScreen &s) { return s.id == screenId; });
            if (gone == screens.end() || gone == screens.begin())
                return false; // gone already, or it would leave none
            screens.erase(gone, screens.end());
            for (MockupScreen &kept : screens)
                scrub(kept.root, screenId);
            return true;
        }))
        co_return;
    _selectedId.clear();
    showScreen(_doc->screens.front().id);
    notifyChanged();
}

void MockupEditorState::moveScreen(int from, int to)
{
    _change([&](MockupDoc &doc) {
        const int count = int(doc.screens.size());
        if (from == to || from < 0 || to < 0 || from >= count || to >= count)
            return false;
        MockupScreen moved = std::move(doc.screens[size_t(from)]);
        doc.screens.erase(doc.screens.begin() + from);
        doc.screens.insert(doc.screens.begin() + to, std::move(moved));
        return true;
    });
}

void MockupEditorState::_undoLast()
{
    if (_undo.empty() || _closed)
        return;
    *_doc = std::move(_undo.back());
    _undo.pop_back();
    _dirty = true;
    if (!_selectedId.isEmpty() && !_doc->locate(_selectedId))
        _selectedId.clear();
    _afterDocChange();
    _scheduleSave();
}

void MockupEditorState::_scheduleSave()
{
    if (_closed)
        return;
    _saveTimer->start();
}

void MockupEditorState::save()
{
    _saveTimer->stop();
    runDetached(_save(), "prototype save");
}

QCoro::Task<void> MockupEditorState::_save()
{
    if (!_readError.isEmpty())
        co_return;
    if (_saving) {
        // Not dropped: it follows the running save, so edits made meanwhile reach the platform.
        _saveAgain = true;
        co_return;
    }
    _saving = true;
    _saveAgain = false;
    notifyChanged();
    const int sent = _revision;
    const QString projectId = _projectId;
    QString failure;
    QString problems;
    const QPointer<MockupEditorState> self(this);
    try {
        auto sending = TrelkApi::editMockup(projectId, _mockupId, _doc->toJson());
        const Json reply = co_await std::move(sending);
        const Json *listed = json::field(reply, "problems");
        if (listed && !listed->is_null() && !listed->is_array())
            throw JsonTypeError(QStringLiteral("problems"));
        problems = listed && listed->is_array() ? problemsText(*listed) : QString();
    } catch (...) {
        failure = shownFailureText();
    }
    if (!self)
        co_return;
    if (failure.isEmpty() && !_editReported) {
        _editReported = true;
        runDetached(TrelkApi::appEvent(projectId, QStringLiteral("app.mockup.edit")), "prototype edit event");
    }
    if (failure.isEmpty()) {
        if (_revision == sent)
            _dirty = false;
        _problems = problems;
    } else {
        _problems = failure;
        if (_closed && _lateFailure)
            _lateFailure(QStringLiteral("Правки прототипа не сохранились: ") + failure);
    }
    _saving = false;
    const bool again = _saveAgain || (_closed && failure.isEmpty() && _dirty);
    _saveAgain = false;
    notifyChanged();
    if (again) {
        if (_closed)
            runDetached(_save(), "prototype save");
        else
            _scheduleSave();
        co_return;
    }
    _settleIfDone();
}

void MockupEditorState::close(std::function<void(QString text)> lateFailure)
{
    if (_closed)
        return;
    const bool pending = _saveTimer->active();
    _saveTimer->stop();
    _closed = true;
    _lateFailure = std::move(lateFailure);
    if (_saving) {
        _saveAgain = _saveAgain || pending;
        return;
    }
    if (_dirty && _readError.isEmpty()) {
        runDetached(_save(), "prototype save");
        return;
    }
    _settleIfDone();
}

void MockupEditorState::_settleIfDone()
{
    if (_closed && !_saving)
        Q_EMIT settled();
}
