/*
 * Holds the open document with its current screen and selection, and tells the views when any of
 * them changes. An edit goes through _change, which applies it, keeps its undo step, marks the
 * document unsaved, refreshes the tree and schedules the save. Choosing an element or a screen
 * only notifies, with no undo step and no save.
 */
#include "ui/prototypes/mockup_editor_state.h"

#include "core/app_error.h"
#include "ui/prototypes/mockup_editor_state_tree.h"

MockupEditorState::MockupEditorState(QString projectId, QString mockupId, const Json &document, QObject *parent)
    : Notifier(parent), _projectId(std::move(projectId)), _mockupId(std::move(mockupId)), _catalog(UiCatalog::instance()),
      _doc(std::make_shared<MockupDoc>())
{
    try {
        *_doc = MockupDoc::fromJson(document.is_object() ? document : Json::object());
    } catch (const std::exception &error) {
        // Saving what was read in part would overwrite the version: the editor stays read-only.
        _readError = QStringLiteral("Документ прототипа не читается, правки не сохранятся: ") + failureText(error);
        _saving._problems = _readError;
    }
    // Comes before the first screen's id is read, as screens and nodes are found by id from here
    // on.
    _doc->ensureIds();
    if (!_doc->screens.empty())
        _screenId = _doc->screens.front().id;
    _tree = new MockupEditorTreeModel(this);
    _tree->canDropNode = [this](const QString &dragged, const QString &target) { return _elements.canDropNode(dragged, target); };
    _tree->dropNode = [this](const QString &dragged, const QString &target) { _elements.dropNode(dragged, target); };
    _tree->dropComponent = [this](const QString &type, const QString &target) {
        // A dropped type that the catalogue doesn't know is ignored.
        if (const std::optional<CatalogComponent> def = _catalog.component(type))
            _elements.dropNew(*def, target);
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
    // The selected id may outlive its node, for example after an undo; the lookup then gives null,
    // as with no selection.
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

bool MockupEditorState::_change(const std::function<std::optional<MockupEditorUndo::Revert>(MockupDoc &)> &edit)
{
    // Checked before the edit runs, so a refused edit leaves the document untouched.
    if (!_readError.isEmpty() || _saving.closed())
        return false;
    std::optional<MockupEditorUndo::Revert> revert = edit(*_doc);
    if (!revert)
        return false;
    // The undo step and the unsaved mark are set before the notification, so listeners already see
    // both.
    _undo.keep(std::move(*revert));
    _saving._dirty = true;
    _afterDocChange();
    _saving.schedule();
    return true;
}

void MockupEditorState::_afterDocChange()
{
    // Raised before the signal, so a view comparing revisions sees the new number.
    ++_revision;
    _refreshTree();
    notifyChanged();
}

void MockupEditorState::_refreshTree() { _tree->refresh(_screen(), _catalog); }
