/*
 * Builds the prototypes tab's widget tree once in the constructor and afterwards only updates it.
 * Data flows down from a MockupScreenState: when it or the project's MockupService emits changed,
 * refresh() runs and passes through the chips, the version pane and the notes in that order. The
 * chips, map and view each keep a signature string of what they last showed and are left alone
 * while it stays the same, so refresh() can be called often. Presses go the other way, into
 * methods of the state, with the longer work handed to runDetached. The state must exist before
 * the widgets are built, since several of them take it in their constructors.
 */
#include "ui/prototypes/mockup_screen.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "services/prototypes/mockup_service.h"
#include "ui/common/app_style.h"
#include "ui/common/confirm_dialog.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/keyed_rows.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"
#include "ui/common/snack_bar.h"
#include "ui/prototypes/first_screen_preview.h"
#include "ui/prototypes/mockup_details.h"
#include "ui/prototypes/mockup_editor.h"
#include "ui/prototypes/mockup_editor_state.h"
#include "ui/prototypes/mockup_pane_bar.h"
#include "ui/prototypes/mockup_review.h"
#include "ui/prototypes/mockup_versions_panel.h"
#include "ui/prototypes/mockup_export.h"
#include "ui/prototypes/mockup_map.h"
#include "ui/prototypes/mockup_view.h"
#include "ui_kit/catalog.h"
#include "ui_kit/document.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace prototypes {

namespace {

struct PinLook {
    TrelkIcon icon;
    QString label;
};

// Turns a note's status into its icon and word. A status outside the three tested ones falls
// through to the look of a new note, while pinTile() offers the moderation buttons for exactly
// "new": an unknown status therefore looks new but has no buttons.
PinLook pinLook(const QString &status)
{
    if (status == QLatin1String("accepted"))
        return {TrelkIcon::CheckCircleOutline, QStringLiteral("в работу")};
    if (status == QLatin1String("rejected"))
        return {TrelkIcon::RemoveCircle, QStringLiteral("отклонено")};
    if (status == QLatin1String("applied"))
        return {TrelkIcon::DoneAll, QStringLiteral("учтено")};
    return {TrelkIcon::RadioOn, QStringLiteral("новое")};
}

// The word for a note's kind, used in the tile's second line. A kind that is neither "link" nor
// "screen", an empty one included, reads as an element.
QString kindLabel(const QString &kind)
{
    if (kind == QLatin1String("link"))
        return QStringLiteral("переход");
    if (kind == QLatin1String("screen"))
        return QStringLiteral("экран");
    return QStringLiteral("элемент");
}

QPushButton *textButton(const QString &text, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    // With autoDefault off, Enter pressed elsewhere in a dialog does not trigger this button,
    // should it ever stand in one.
    button->setAutoDefault(false);
    button->setFont(sizedFont(button->font(), 13));
    return button;
}

// An empty box whose column layout has no margins, so the box adds no space of its own around the
// widget put in it. Callers add the child through layout() and then show or hide the box instead
// of the child.
QWidget *holder(QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    return box;
}

// A pin's card that shows the pin in place when it is pressed.
class TapCard : public QFrame {
public:
    using QFrame::QFrame;
    // May stay empty: the card then ignores presses. pinTile() sets it only for notes that have
    // something to open.
    std::function<void()> onTap;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QFrame::mouseReleaseEvent(event);
        // The release has to land inside the card, so dragging off it before letting go cancels
        // the tap. onTap is the last thing done here because it can change the state and lead to a
        // refresh that replaces this very card.
        if (onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            onTap();
    }
};

} // namespace

MockupScreen::MockupScreen(Project project, QString userId, Navigator *navigator, QWidget *parent)
    : QWidget(parent), _navigator(navigator)
{
    setObjectName(QStringLiteral("mockupScreen"));
    // Comes first because the builders below hand _state to the panel, the bar, the banner and the
    // review actions. The project and user id are moved away here, so later steps read the project
    // from the state.
    makeState(std::move(project), std::move(userId), navigator);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(12);
    buildVersionsColumn(row, navigator);
    buildSelectedColumn(row);
    // The signals are connected before the load starts, so a change reported while start() runs
    // already reaches refresh(). The refresh() in between gives the widgets their first texts and
    // visibility from the state as it is before loading.
    bindControls();
    refresh();
    runDetached(_state->start(), "the prototypes tab");
}

// Creates the state and gives it its dialogs as functions, so the state can ask the user something
// without knowing a widget. Each function returns the task of the dialog for the state to await.
void MockupScreen::makeState(Project project, QString userId, Navigator *navigator)
{
    MockupScreenState::Ui ui;
    // The dialogs can be asked for long after construction, so the functions hold a guarded
    // pointer that turns null once the navigator is deleted. The ask and show functions declared
    // with this class test for null and end without an answer.
    const QPointer<Navigator> nav(navigator);
    // A plain lambda that returns the coroutine's task, not a coroutine itself. askNote() takes
    // its parameters by value, so they live in its own frame and nothing depends on this lambda's
    // captures once the call has returned.
    ui.note = [nav](MockupScreenPins::NoteAsk ask) { return askNote(nav, std::move(ask)); };
    ui.chooseStart = [nav] { return askStart(nav, &UiCatalog::instance()); };
    ui.reference = [nav](QString path) { return askReference(nav, std::move(path)); };
    ui.links = [nav](Project p, Mockup m) { return showLinks(nav, std::move(p), std::move(m)); };
    ui.confirm = [nav](MockupScreenState::Confirm ask) { return showConfirmDialog(nav, ask.name, ask.title, ask.text, ask.yes, {}, {}, ask.width); };
    ui.rebuildChoice = [nav](int open) { return askRebuildChoice(nav, open); };
    ui.history = [nav](Project p, Mockup m) { return showHistory(nav, std::move(p), std::move(m)); };
    // Guarded for the same reason as the navigator: a snapshot may be asked for when the tab is
    // already gone, and data() then gives null instead of a dangling pointer.
    const QPointer<MockupScreen> tab(this);
    ui.snap = [tab](QString key) { return snapWidget(tab.data(), std::move(key)); };
    // The screen is the state's parent, so the raw state pointers captured by the handlers in this
    // class stay valid as long as the screen does.
    _state = new MockupScreenState(std::move(project), std::move(userId), std::move(ui), MockupScreenState::Services::global(), this);
    connect(_state, &MockupScreenState::snackShown, this, [this](const QString &text) { showSnackBar(this, text); });
}

// The versions take one share of the width, the selected version four.
void MockupScreen::buildVersionsColumn(QHBoxLayout *row, Navigator *navigator)
{
    auto *left = new QWidget(this);
    // The minimum wins over the one-to-four split on narrow windows: of 1000 pixels to share, a
    // fifth would be 200, so the column takes 300 and the rest goes to the selected version.
    left->setMinimumWidth(300);
    auto *leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(0);
    _panel = new MockupVersionsPanel(_state, navigator, left);
    auto *chips = new QWidget(left);
    auto *chipsColumn = new QVBoxLayout(chips);
    chipsColumn->setContentsMargins(0, 0, 0, 0);
    chipsColumn->setSpacing(6);
    _chipsCaption = plainLabel(QStringLiteral("Прототип компонента"), 12, chips);
    setStyleRole(_chipsCaption, "role", QStringLiteral("muted"));
    chipsColumn->addWidget(_chipsCaption);
    _chips = new QWidget(chips);
    // Passing the widget to the layout's constructor installs it there, which is why the next
    // line, and later refreshChips(), reach it through _chips->layout().
    new FlowLayout(_chips, 6);
    _chips->layout()->setContentsMargins(0, 0, 0, 0);
    chipsColumn->addWidget(_chips);
    _panel->setChips(chips);
    leftColumn->addWidget(_panel, 1);
    row->addWidget(left, 1);
    _left = left;
    // A child of the screen and not of the left column, because it must stay on view while that
    // column is hidden: refresh() shows exactly one of the two.
    _showPanel = new QToolButton(this);
    _showPanel->setObjectName(QStringLiteral("prototype.panel.show"));
    setPlainToolTip(_showPanel, QStringLiteral("Показать версии"));
    _showPanel->setAccessibleName(QStringLiteral("Показать версии"));
    _showPanel->setAutoRaise(true);
    _showPanel->setFont(sizedFont(_showPanel->font(), 13));
    row->addWidget(_showPanel, 0, Qt::AlignTop);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedWidth(1);
    row->addWidget(divider);
}

// Stacks everything that belongs to the chosen version in one scrolled column. All the panes are
// made here and stay in the layout; refresh() and refreshDetail() pick the visible ones. Only the
// editor is missing, as it is made for a version when its edit pane opens.
void MockupScreen::buildSelectedColumn(QHBoxLayout *row)
{
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *right = new QWidget(scroll);
    auto *column = new QVBoxLayout(right);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    _column = column;
    _bar = new MockupPaneBar(_state, right);
    column->addWidget(_bar);
    // The banner and the actions show or hide themselves on a theme change: their holders decide.
    _bannerBox = holder(right);
    _banner = new MockupNextStepBanner(_state, _bannerBox);
    _bannerBox->layout()->addWidget(_banner);
    column->addWidget(_bannerBox);
    _title = plainLabel(QString(), 16, right);
    _title->setObjectName(QStringLiteral("mockups.title"));
    column->addWidget(_title);
    _subtitle = plainLabel(QString(), 12, right);
    _subtitle->setObjectName(QStringLiteral("mockups.status"));
    setStyleRole(_subtitle, "role", QStringLiteral("muted"));
    column->addWidget(_subtitle);
    _reviewBox = holder(right);
    _review = new MockupReviewActions(_state, _reviewBox);
    _reviewBox->layout()->addWidget(_review);
    column->addWidget(_reviewBox);
    _caption = plainLabel(QString(), 12, right);
    _caption->setObjectName(QStringLiteral("mockups.first-screen"));
    column->addWidget(_caption);
    _preview = new FirstScreenPreview(right);
    _preview->setObjectName(QStringLiteral("mockup-first-screen"));
    column->addWidget(_preview);
    _view = new MockupView(right);
    _view->setObjectName(QStringLiteral("mockups.view"));
    _view->setFixedHeight(440);
    column->addWidget(_view, 1);
    _map = new ScreensMap(right);
    _map->setFixedHeight(440);
    // The map's capture key is fixed once here, while the view receives its own with each new set
    // of fields in refreshDetail().
    _map->setCaptureKey(_state->exports().mapKey());
    column->addWidget(_map, 1);
    buildPins(right, column);
    // Has to remain the last item of the column: refreshDetail() finds this stretch as count() - 1
    // and changes its factor. A widget added after it would receive the factor instead.
    column->addStretch(1);
    scroll->setWidget(right);
    row->addWidget(scroll, 4);
    _scroll = scroll;
    // Takes the same four shares as the scroll area. refresh() shows one or the other, so the
    // versions column keeps its width when a selection appears or goes.
    _nothing = plainLabel(QStringLiteral("Выберите версию"), 14, this, false);
    _nothing->setObjectName(QStringLiteral("mockups.nothing"));
    _nothing->setAlignment(Qt::AlignCenter);
    setStyleRole(_nothing, "role", QStringLiteral("muted"));
    row->addWidget(_nothing, 4);
}

// Lays out the notes' heading with its counter, the line for an empty list, and the layout that
// holds the tiles. The tiles themselves come from refreshPins() through _pinRows, which works on
// the _pins layout.
void MockupScreen::buildPins(QWidget *right, QVBoxLayout *column)
{
    _pinsTitle = new QWidget(right);
    auto *heading = new QHBoxLayout(_pinsTitle);
    heading->setContentsMargins(0, 4, 0, 0);
    heading->setSpacing(8);
    heading->addWidget(plainLabel(QStringLiteral("Замечания заказчика"), 14, _pinsTitle, false));
    _pinsBadge = plainLabel(QString(), 11, _pinsTitle, false);
    _pinsBadge->setObjectName(QStringLiteral("mockups.pins.badge"));
    _pinsBadge->setContentsMargins(8, 2, 8, 2);
    heading->addWidget(_pinsBadge);
    heading->addStretch(1);
    column->addWidget(_pinsTitle);
    _noPins = plainLabel(QStringLiteral("Замечаний пока нет"), 13, right);
    _noPins->setObjectName(QStringLiteral("mockups.pins.none"));
    setStyleRole(_noPins, "role", QStringLiteral("muted"));
    column->addWidget(_noPins);
    _pins = new QVBoxLayout;
    _pinRows = KeyedRows(_pins);
    _pins->setSpacing(6);
    column->addLayout(_pins);
}

void MockupScreen::bindControls()
{
    MockupScreenState *state = _state;
    connect(_preview, &QAbstractButton::clicked, this, Telemetry::on(QStringLiteral("prototype.open"), [state] {
                // The selection is read at the moment of the press, not when the handler is
                // connected, since this binding is made once and the chosen version changes under
                // it. With nothing chosen the press does nothing.
                if (const std::optional<Mockup> mockup = state->selectedMockup())
                    runDetached(state->_open(*mockup), "opening a prototype");
            }));
    connect(_showPanel, &QToolButton::clicked, this, Telemetry::on(QStringLiteral("prototype.panel.show"), [state] { state->pane().setPanelHidden(false); }));
    _map->onOpen = [state](const QString &screenId) { state->pane().openScreen(screenId); };
    _bar->setExport([state](const QString &format) {
        const std::optional<Mockup> mockup = state->selectedMockup();
        if (!mockup)
            return;
        // Only "pdf" is told apart; any other format name leads to the HTML export.
        if (format == QLatin1String("pdf"))
            runDetached(state->exports().exportPdf(*mockup), "a prototype's PDF");
        else
            runDetached(state->exports().exportHtml(*mockup), "a prototype's HTML");
    });
    connect(_state, &Notifier::changed, this, &MockupScreen::refresh);
    // The second source of changes beside the state. Both connections have the screen as receiver,
    // so Qt drops them when the screen is destroyed, even if the service lives on.
    connect(&MockupService::of(_state->project().id), &Notifier::changed, this, &MockupScreen::refresh);
}

// The state is a child object and is deleted by the base class after this body, so dispose() runs
// while the state and the widgets are still whole.
MockupScreen::~MockupScreen() { _state->dispose(); }

void MockupScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The tiles' icons are drawn in the theme's colours: another theme draws them again.
    if (event->type() == QEvent::PaletteChange)
        QMetaObject::invokeMethod(this, [this] {
            _pinRows.clear();
            refreshPins();
        }, Qt::QueuedConnection);
}

// Brings the whole tab in line with the state. With a document and the "edit" pane, for example,
// the bar is shown while the title, status, review actions and banner are hidden; with the "info"
// pane it is the reverse. The parts below the holders are refreshed even when hidden, so they are
// current when they appear.
void MockupScreen::refresh()
{
    refreshChips();
    _left->setVisible(!_state->pane().panelHidden());
    _showPanel->setVisible(_state->pane().panelHidden());
    _showPanel->setIcon(trelkIcon(TrelkIcon::ChevronRight, TrelkTokens::of(palette()).mainText()));
    _panel->refresh();
    const bool selected = _state->selectedMockup().has_value();
    _scroll->setVisible(selected);
    _nothing->setVisible(!selected);
    // A version with a document shows its pane; an html one, or the "info" pane, the info list.
    const bool pane = selected && _state->_document() && _state->pane().pane() != QLatin1String("info");
    _bar->setVisible(pane);
    if (pane)
        _bar->refresh();
    _review->refresh();
    _banner->refresh();
    // The banner belongs to the info list and to the "view" pane; the map and the editor do
    // without it.
    _bannerBox->setVisible(!pane || _state->pane().pane() == QLatin1String("view"));
    _reviewBox->setVisible(!pane);
    _title->setVisible(selected && !pane);
    _subtitle->setVisible(selected && !pane);
    refreshDetail();
    refreshPins();
}

// Rebuilds the row of component buttons when something they show has changed. The signature covers
// the id, label, tooltip, selection and building mark of each chip, so a new field that affects a
// button must be added to it or the row stays stale.
void MockupScreen::refreshChips()
{
    const QList<MockupScreenComponents::Chip> chips = _state->components().chips();
    const bool legacy = _state->components().hasLegacy();
    QStringList signature;
    for (const MockupScreenComponents::Chip &chip : chips)
        signature << chip.componentId + chip.label + chip.tooltip + (chip.selected ? u'1' : u'0') + (chip.building ? u'1' : u'0');
    // Two more entries cover the extra button at the end: whether it is there, and whether it is
    // checked, which depends on no component being current.
    signature << (legacy ? QStringLiteral("legacy") : QString()) << (_state->components().current().isEmpty() ? QStringLiteral("none") : QString());
    const QString shown = signature.join(QLatin1Char('|'));
    // Visibility is set before the early return, because it must be right even when the buttons
    // need no rebuilding.
    _chipsCaption->setVisible(!chips.isEmpty());
    _chips->setVisible(!chips.isEmpty());
    if (shown == _chipsShown)
        return;
    _chipsShown = shown;
    // takeAt(0) returns null once the layout is empty, which ends the loop. Deleting an item does
    // not delete its widget, so the two are disposed of separately; the widget is hidden at once
    // because deleteLater() waits for the event loop.
    while (QLayoutItem *item = _chips->layout()->takeAt(0)) {
        // Later: the press that changed the list may come from a button inside it.
        if (QWidget *gone = item->widget()) {
            gone->hide();
            gone->deleteLater();
        }
        delete item;
    }
    MockupScreenState *state = _state;
    for (const MockupScreenComponents::Chip &chip : chips) {
        auto *button = textButton(chip.building ? QStringLiteral("⟳ ") + chip.label : chip.label, QStringLiteral("prototype.component"), _chips);
        button->setCheckable(true);
        button->setChecked(chip.selected);
        setPlainToolTip(button, chip.tooltip);
        setStyleRole(button, "chip", QStringLiteral("true"));
        // Copied out of the loop variable, because the handler runs long after this list of chips
        // is gone.
        const QString id = chip.componentId;
        connect(button, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("prototype.component"), [state, id] {
                    runDetached(state->components().select(id), "a component's prototypes");
                }));
        _chips->layout()->addWidget(button);
    }
    if (legacy) {
        auto *none = textButton(QStringLiteral("Без компонента"), QStringLiteral("prototype.component.none"), _chips);
        none->setCheckable(true);
        none->setChecked(_state->components().current().isEmpty());
        setStyleRole(none, "chip", QStringLiteral("true"));
        connect(none, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("prototype.component.none"), [state] {
                    runDetached(state->components().chooseNone(), "prototypes without a component");
                }));
        _chips->layout()->addWidget(none);
    }
}

// Shows the chosen version in the current pane. It works in three steps: let go of an editor that
// no longer fits, set visibility and create an editor if needed, then feed the map, the preview
// and the view, each group only when its signature has changed.
void MockupScreen::refreshDetail()
{
    // One editor per version: kept while it stays, so nothing is rebuilt under a typing user. One that
    // goes hands its last edit to the record first, so nothing below (nor the next editor) reads an older one.
    const QString editorKey = _state->pane().pane() == QLatin1String("edit") && _state->selectedMockup() ? QStringLiteral("editor-") + _state->selectedId() : QString();
    // The editor's object name is compared with the key of the wanted one. Going from version "7"
    // to "8" in the edit pane changes the key from "editor-7" to "editor-8", and leaving the pane
    // makes it empty; both send the old editor away.
    if (_editor && _editor->objectName() != editorKey) {
        MockupEditor *gone = _editor;
        // Cleared before release(): handing over the last edit can call onSaved, and so notify the
        // state and re-enter refresh(), which must not find the departing editor here.
        _editor = nullptr;
        gone->hide();
        gone->release();
        gone->deleteLater();
    }
    const std::optional<Mockup> mockup = _state->selectedMockup();
    _title->setText(mockup ? QStringLiteral("Версия %1").arg(mockup->version) : QString());
    _subtitle->setText(mockup ? statusLine(mockup->status) : QString());
    const std::shared_ptr<const MockupDoc> document = mockup ? _state->_document() : nullptr;
    const bool blocks = document && !document->screens.empty();
    // Of the info list, the map, the editor and the view, exactly one applies. Without a document
    // it is the info list whatever the pane says, so the code that runs for the editor can rely on
    // a document being there.
    const bool info = !document || _state->pane().pane() == QLatin1String("info");
    const bool map = !info && _state->pane().pane() == QLatin1String("map");
    const bool edit = !info && _state->pane().pane() == QLatin1String("edit");
    _caption->setVisible(blocks && info);
    _preview->setVisible(blocks && info);
    _view->setVisible(!info && !map && !edit);
    _map->setVisible(map);
    if (edit && !_editor) {
        _editor = openMockupEditor(_state->project(), _state->selectedId(), document->toJson(), _map->parentWidget());
        // A save may finish after the tab has closed or another version was chosen. The guarded
        // pointer covers the first case, and the id copied below the second: the saved document is
        // credited to the version it was edited from.
        const QPointer<MockupScreenState> state(_state);
        const QString id = _state->selectedId();
        _editor->state()->saving().onSaved = [state, id](const Json &saved) {
            if (state)
                state->editorSaved(id, saved);
        };
        _editor->setMinimumHeight(560);
        // Placed directly after the map, ahead of the notes and the trailing stretch, so that
        // stretch stays last.
        _column->insertWidget(_column->indexOf(_map) + 1, _editor, 1);
        _editor->show();
    }
    // The trailing space gives way to the editor, which fills the column.
    _column->setStretch(_column->count() - 1, edit ? 0 : 1);
    if (!document)
        return;
    // A running PDF export paints its own version's document: its end redraws what is chosen.
    const QString held = _state->exports().held() ? QStringLiteral("held") : QString();
    // The record's count stands for its document: nothing is parsed or written out to compare.
    const QString received = QString::number(_state->received());
    // For version "5" with a count of 3 this is "5|3", and "held5|3" while an export holds the
    // view. The prefix going away is a change too, which is what sets the chosen document again
    // when the export ends.
    const QString mapShown = held + _state->selectedId() + QLatin1Char('|') + received;
    if (mapShown != _mapShown) {
        _mapShown = mapShown;
        _map->setDocument(document);
        _caption->setText(MockupScreenPins::firstScreenCaption(*document));
        if (!document->screens.empty())
            _preview->setScreen(document->screens.front());
    }
    // The info list, and a pane with no screen picked yet, fall back to the document's first
    // screen. With screens "a", "b" and "c" and "b" picked, the view gets "b" but the info list
    // "a". A document without screens gives an empty id.
    const QString screen = info || _state->pane().screenId().isEmpty() ? (document->screens.empty() ? QString() : document->screens.front().id) : _state->pane().screenId();
    const QHash<QString, QStringList> comments = _state->pane().showComments() ? _state->pins().commentTexts() : QHash<QString, QStringList>();
    // Every note's text counts: a second note on an element already noted changes what the view shows.
    QStringList noted;
    for (auto it = comments.cbegin(); it != comments.cend(); ++it)
        noted << it.key() + QLatin1Char('=') + it.value().join(QChar(0x1f));
    // A QHash promises no order of iteration. Without sorting, the same notes could give a
    // different signature and redraw the view for nothing.
    noted.sort();
    QStringList signature{_state->selectedId(), received, screen, _state->pane().highlight(),
                          _state->pane().pinMode() ? QStringLiteral("pin") : QString(), noted.join(QChar(0x1e)), held};
    const QString shown = signature.join(QLatin1Char('|'));
    if (shown == _viewShown)
        return;
    _viewShown = shown;
    // Starts out empty on each redraw, so a callback not set below is absent from what the view
    // receives. Placing a note by a tap is therefore offered only in pin mode.
    MockupView::Fields fields;
    fields.document = document;
    fields.screenId = screen;
    fields.renderer.highlightId = _state->pane().highlight();
    fields.renderer.comments = comments;
    MockupScreenState *state = _state;
    const auto place = [state](const QString &id) { runDetached(state->pins().pinAt(id), "a note on an element"); };
    if (_state->pane().pinMode())
        fields.renderer.onPlacePin = place;
    fields.renderer.onCommentTap = place;
    // An approved version takes no new notes by double tap. The selection can be dereferenced here
    // because a document exists only when a version is selected.
    if (!_state->selectedMockup()->isApproved())
        fields.renderer.onNodeDoubleTap = place;
    fields.renderer.onNavigate = [state](const QString &screenId) { state->pane().navigate(screenId); };
    fields.captureKey = _state->exports().viewKey();
    _view->setFields(std::move(fields));
}

// Reads the notes from the selected version's detail record and keeps one tile for each. Tiles are
// kept up to date in the other panes too, and just their visibility follows the info list. Entries
// that are not objects are skipped.
void MockupScreen::refreshPins()
{
    const std::optional<Mockup> mockup = _state->selectedMockup();
    QList<Pin> pins;
    if (mockup && _state->detail())
        for (const Json &pin : json::array(*_state->detail(), "pins"))
            if (pin.is_object())
                pins << Pin::fromJson(pin);
    // The notes belong to the info list.
    const bool list = mockup && (!_state->_document() || _state->pane().pane() == QLatin1String("info"));
    // Counts the notes still waiting for a decision: statuses "new", "accepted" and "new" give 2.
    // The badge sits inside the heading, so it disappears together with it even when the count is
    // above zero.
    int open = 0;
    for (const Pin &pin : pins)
        open += pin.status == QLatin1String("new") ? 1 : 0;
    _pinsTitle->setVisible(list);
    _pinsBadge->setVisible(open > 0);
    _pinsBadge->setText(QString::number(open));
    const TrelkTokens tokens = TrelkTokens::of(palette());
    _pinsBadge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 8px;").arg(tokens.accentSoft().name(QColor::HexArgb), tokens.accent().name()));
    _noPins->setVisible(list && pins.isEmpty());
    // Each note is its own row: a new or changed note touches its tile alone.
    const QString common = mockup ? mockup->id + mockup->format + (_state->busy() ? QStringLiteral("|busy") : QString()) : QString();
    QList<KeyedRows::Item> items;
    for (int i = 0; i < pins.size(); ++i) {
        const Pin &pin = pins[i];
        const QStringList fields{common, pin.kind, pin.status, pin.text, pin.target, pin.screen, pin.author, pin.guest ? QStringLiteral("guest") : QString()};
        // A note without an id is keyed by its position, so the third one becomes "#2". The
        // leading mark keeps such keys apart from plain numeric ids.
        items << KeyedRows::Item{pin.id.isEmpty() ? QStringLiteral("#%1").arg(i) : pin.id, fields.join(QChar(0x1f)).toUtf8()};
    }
    // The mockup is dereferenced only when there is a tile to make, and notes are collected only
    // when a version is selected. The lambda refers to local variables and must not be kept beyond
    // this function.
    _pinRows.show(items, [this, &mockup, &pins](int index) { return pinTile(*mockup, pins[index]); });
    for (int i = 0; i < _pins->count(); ++i)
        if (QWidget *tile = _pins->itemAt(i)->widget())
            tile->setVisible(list);
}

QWidget *MockupScreen::pinTile(const Mockup &mockup, const Pin &pin)
{
    // _pins is a layout and cannot be a parent, so the tile borrows the parent of the empty-list
    // label, which sits in the same column.
    auto *card = new TapCard(_noPins->parentWidget());
    card->setObjectName(QStringLiteral("mockups.pin"));
    card->setFrameShape(QFrame::StyledPanel);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(10);
    const PinLook look = pinLook(pin.status);
    QLabel *icon = plainLabel(QString(), 12, card, false);
    // The pixmap is made for the screen's pixel ratio, which keeps the icon sharp on dense
    // displays.
    icon->setPixmap(trelkPixmap(look.icon, 18, TrelkTokens::of(palette()).muted(), devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(plainLabel(pin.text, 13, card));
    // Empty parts are left out, so no doubled separators appear. An element note on screen "home"
    // with no target and no author reads "элемент · home · новое".
    QStringList parts{kindLabel(pin.kind)};
    if (!pin.screen.isEmpty())
        parts << pin.screen;
    if (!pin.target.isEmpty())
        parts << pin.target;
    parts << look.label;
    if (!pin.author.isEmpty())
        parts << pin.author + (pin.guest ? QStringLiteral(" (по ссылке)") : QString());
    QLabel *subtitle = plainLabel(parts.join(QStringLiteral(" · ")), 12, card);
    setStyleRole(subtitle, "role", QStringLiteral("muted"));
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    MockupScreenState *state = _state;
    if (_state->pins().pinOpens(mockup, pin)) {
        // The note is captured by value, since the list it came from ends with refreshPins().
        card->onTap = Telemetry::on(QStringLiteral("prototype.pin.open"), [state, pin] { state->pane().openPin(pin); });
        card->setCursor(Qt::PointingHandCursor);
    }
    // Clients see the notes without the moderation buttons, and a note that has already been
    // decided offers none to anyone.
    if (!_state->_isClient() && pin.status == QLatin1String("new")) {
        const QColor colour = TrelkTokens::of(palette()).mainText();
        auto *accept = textButton(QString(), QStringLiteral("prototype.pin.accept"), card);
        accept->setObjectName(QStringLiteral("prototype.pin.accept"));
        accept->setIcon(trelkIcon(TrelkIcon::Check, colour));
        setPlainToolTip(accept, QStringLiteral("В работу"));
        accept->setEnabled(!_state->_prototypeBusy(mockup));
        auto *reject = textButton(QString(), QStringLiteral("prototype.pin.reject"), card);
        reject->setObjectName(QStringLiteral("prototype.pin.reject"));
        reject->setIcon(trelkIcon(TrelkIcon::Close, colour));
        setPlainToolTip(reject, QStringLiteral("Отклонить"));
        reject->setEnabled(!_state->_prototypeBusy(mockup));
        const QString id = pin.id;
        // Both handlers hold their own copy of the version, so the decision goes to the version
        // the tile was made for, even if the selection has moved on.
        connect(accept, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("prototype.pin.accept"), [state, mockup, id] {
                    runDetached(state->pins().moderate(mockup, id, true), "moving a note into work");
                }));
        connect(reject, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("prototype.pin.reject"), [state, mockup, id] {
                    runDetached(state->pins().moderate(mockup, id, false), "rejecting a note");
                }));
        row->addWidget(accept, 0, Qt::AlignTop);
        row->addWidget(reject, 0, Qt::AlignTop);
    }
    return card;
}

} // namespace prototypes
