/*
 * Builds the properties column of the selected element and keeps it in step with the document.
 * Each change of the state calls _update, which rebuilds the column, or just the box of menu
 * transitions, when a key has changed, and then runs the refreshers that copy values into the
 * controls. Input goes the other way, through the state's elements(), whose change comes back to
 * _update. The controls listen to activated, clicked and textEdited, which Qt sends for user
 * actions only, so a refresh never writes back as an edit.
 */
#include "ui/prototypes/mockup_editor_props.h"

#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/divider.h"
#include "ui/common/elided_label.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"
#include "ui/prototypes/mockup_editor_palette.h"
#include "ui/prototypes/mockup_editor_state.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Gives null once the id is gone from the document. Handlers and refreshers keep the id and look
// the node up at each call instead of holding a pointer across edits. The const is cast away only
// to call locate; callers get a const node.
const MockupNode *nodeOf(MockupEditorState *state, const QString &id)
{
    const std::optional<MockupPlace> place = const_cast<MockupDoc &>(state->doc()).locate(id);
    return place ? place->node : nullptr;
}

// An array of "a" and 2 becomes "a, 2"; a value that isn't an array becomes an empty text.
QString listText(const Json &value)
{
    QStringList parts;
    if (value.is_array())
        for (const Json &item : value)
            parts << json::textForm(item);
    return parts.join(QStringLiteral(", "));
}

// The action serves as the object name, which the callers then reuse as the telemetry name. The
// glyph takes the parent's current text colour, which is why a palette change rebuilds the column.
QToolButton *glyphButton(const QString &glyph, const QString &tip, const QString &action, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(action);
    setPlainToolTip(button, tip);
    button->setAutoRaise(true);
    button->setIconSize(QSize(18, 18));
    button->setIcon(QIcon(mockupGlyph({glyph, false}, TrelkTokens::of(parent->palette()).mainText(), 18)));
    return button;
}

QLabel *heading(const QString &text, QWidget *parent)
{
    auto *label = plainLabel(text, 13, parent);
    label->setFont(sizedFont(parent->font(), 13, QFont::DemiBold));
    return label;
}

// "нет" or the given first entry, then each screen by its title, its id as the data.
void fillScreens(QComboBox *combo, const QString &none, const MockupDoc &doc)
{
    // The first entry carries an empty id, and choosing it passes that empty id on as the target.
    // showScreen relies on this entry standing at index 0.
    combo->addItem(none, QString());
    for (const MockupScreen &screen : doc.screens)
        combo->addItem(screen.title.isEmpty() ? screen.id : screen.title, screen.id);
}

// An empty id, or one that no screen has, shows the first entry. The document isn't touched by
// this, since setCurrentIndex doesn't send activated. A screen missing from the combo gives -1
// from findData, which also ends at 0.
void showScreen(QComboBox *combo, const QString &screenId, const MockupDoc &doc)
{
    const bool known = !screenId.isEmpty() && const_cast<MockupDoc &>(doc).screenById(screenId);
    const int at = known ? combo->findData(screenId) : 0;
    if (combo->currentIndex() != at)
        combo->setCurrentIndex(std::max(0, at));
}

} // namespace

MockupEditorProps::MockupEditorProps(MockupEditorState *state, QWidget *parent)
    : QWidget(parent), _state(state), _scroll(new QScrollArea(this))
{
    setObjectName(QStringLiteral("_propsPanel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(_scroll);
    connect(state, &Notifier::changed, this, &MockupEditorProps::_update);
    // The shown key is still empty and differs even from "none", so this first call always builds
    // the content.
    _update();
}

void MockupEditorProps::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Before the first build there is nothing to recolour, and the flag folds several palette
    // changes in a row into one rebuild.
    if (event->type() != QEvent::PaletteChange || !_content || _repaintQueued)
        return;
    // The icons take the theme's colour; rebuilt after the style has finished with these widgets.
    _repaintQueued = true;
    // Bound to this panel, so the queued call is dropped if the panel is destroyed first. Emptying
    // the key is what makes _update rebuild although the selection is the same.
    QMetaObject::invokeMethod(this, [this] {
        _repaintQueued = false;
        _shownKey.clear();
        _update();
    }, Qt::QueuedConnection);
}

// The fields stand until the element, its kind or the screens change; the menu's transitions until
// its entries change too, so the entries' own field keeps its focus while they are typed.
void MockupEditorProps::_update()
{
    const MockupNode *node = _state->_selected();
    QString key = QStringLiteral("none");
    if (node) {
        QStringList screens;
        for (const MockupScreen &screen : _state->doc().screens)
            screens << screen.id + QLatin1Char('\t') + screen.title;
        // Whether the catalogue knows the type is part of the key: an unknown type has no property
        // fields, and when the catalogue comes to know it the 0 turns into 1 and the column is
        // rebuilt. The screens are listed by id and title because the transition combos show them,
        // so a renamed screen needs new entries.
        key = node->id + QLatin1Char('\n') + node->type + QLatin1Char('\n') + QString::number(_state->catalog().component(node->type).has_value()) +
              QLatin1Char('\n') + screens.join(QLatin1Char('\n'));
    }
    const QString linksKey = node ? node->items("items").join(QLatin1Char('\t')) : QString();
    // A full rebuild makes the transitions box too, so both keys are stored together. Otherwise
    // the box alone is replaced, and only when one exists, that is, when the type has a "links"
    // property.
    if (key != _shownKey) {
        _shownKey = key;
        _linksKey = linksKey;
        _rebuild();
    } else if (linksKey != _linksKey && _links) {
        _linksKey = linksKey;
        _menuLinksEditor(node->id);
    }
    // Run after the building as well: new controls are made without the document's values and get
    // them here.
    for (const std::function<void()> &refresh : _refreshers)
        refresh();
    for (const std::function<void()> &refresh : _linkRefreshers)
        refresh();
}

void MockupEditorProps::_rebuild()
{
    // The old refreshers belong to controls about to be replaced. _links is reset, not deleted,
    // because the box is a child of the old content and goes with it; left set, it would send
    // _menuLinksEditor down its replacing branch.
    _refreshers.clear();
    _linkRefreshers.clear();
    _links = nullptr;
    _content = new QWidget(_scroll);
    auto *column = new QVBoxLayout(_content);
    column->setContentsMargins(14, 12, 14, 16);
    column->setSpacing(8);
    const MockupNode *node = _state->_selected();
    if (!node) {
        auto *hint = plainLabel(QStringLiteral("Выберите элемент — в прототипе или в дереве слева"), 13, _content);
        setStyleRole(hint, "role", QStringLiteral("muted"));
        column->addWidget(hint);
        column->addStretch(1);
        // The scroll area deletes its previous content widget here, in this early return and at
        // the end of the method alike.
        _scroll->setWidget(_content);
        return;
    }
    // Copied, because the handlers below outlive this call and must not rely on the node pointer.
    const QString id = node->id;
    const QString type = node->type;
    // With a type the catalogue doesn't know, the hint, the container note and the property fields
    // are left out, while the title, the buttons and the tap transition remain.
    const std::optional<CatalogComponent> def = _state->catalog().component(type);
    auto *title = plainLabel(_state->catalog().titleOf(type), 16, _content);
    title->setFont(sectionHeadingFont(font()));
    column->addWidget(title);
    if (def && !def->hint.isEmpty()) {
        auto *hint = plainLabel(def->hint, 12, _content);
        setStyleRole(hint, "role", QStringLiteral("muted"));
        column->addWidget(hint);
    }

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    auto *up = glyphButton(QStringLiteral("arrow_upward"), QStringLiteral("Выше"), QStringLiteral("prototype-editor.node.up"), _content);
    auto *down = glyphButton(QStringLiteral("arrow_downward"), QStringLiteral("Ниже"), QStringLiteral("prototype-editor.node.down"), _content);
    auto *copy = glyphButton(QStringLiteral("content_copy"), QStringLiteral("Дублировать"), QStringLiteral("prototype-editor.node.duplicate"), _content);
    auto *remove = glyphButton(QStringLiteral("delete_outline"), QStringLiteral("Удалить"), QStringLiteral("prototype-editor.node.remove"), _content);
    // The handlers capture the id, so they act on the element the column was built for; another
    // selection changes the key and brings new buttons.
    connect(up, &QToolButton::clicked, this, Telemetry::on(up->objectName(), [this, id] { _state->elements().move(id, -1); }));
    connect(down, &QToolButton::clicked, this, Telemetry::on(down->objectName(), [this, id] { _state->elements().move(id, +1); }));
    connect(copy, &QToolButton::clicked, this, Telemetry::on(copy->objectName(), [this, id] { _state->elements().duplicate(id); }));
    connect(remove, &QToolButton::clicked, this, Telemetry::on(remove->objectName(), [this, id] { _state->elements().remove(id); }));
    for (QToolButton *button : {up, down, copy, remove})
        buttons->addWidget(button);
    // An element of type "page" is not offered wrapping. For the others the button has no action
    // of its own and opens its menu at once.
    if (type != QStringLiteral("page")) {
        auto *wrap = glyphButton(QStringLiteral("select_all"), QStringLiteral("Обернуть в блок"), QStringLiteral("prototype-editor.node.wrap"), _content);
        wrap->setPopupMode(QToolButton::InstantPopup);
        auto *menu = new QMenu(wrap);
        for (const MockupEditorElements::WrapChoice &choice : MockupEditorElements::wrapChoices()) {
            const QString wrapType = choice.type;
            menu->addAction(choice.label, this, Telemetry::on(QStringLiteral("prototype-editor.node.wrap.") + wrapType, [this, id, wrapType] {
                _state->elements().wrapIn(id, wrapType);
            }));
        }
        wrap->setMenu(menu);
        buttons->addWidget(wrap);
    }
    buttons->addStretch(1);
    column->addLayout(buttons);

    if (def && def->container) {
        auto *note = plainLabel(QStringLiteral("Это контейнер: новые элементы из палитры добавятся внутрь. Перетащить сюда можно и мышью — бросьте строку дерева на эту."), 12, _content);
        setStyleRole(note, "role", QStringLiteral("muted"));
        column->addWidget(note);
    }
    bool links = false;
    if (def)
        for (const CatalogProp &prop : def->props) {
            // The transitions get their own box after the ordinary fields, wherever "links" stands
            // among the properties, because they need a row per menu entry instead of one field.
            if (prop.key == QStringLiteral("links")) {
                links = true;
                continue;
            }
            _propField(column, id, prop);
        }
    if (links)
        _menuLinksEditor(id);

    column->addSpacing(6);
    column->addWidget(heading(QStringLiteral("Переход по нажатию"), _content));
    auto *target = new QComboBox(_content);
    target->setObjectName(id + QStringLiteral(".goto"));
    fillScreens(target, QStringLiteral("нет перехода"), _state->doc());
    connect(target, &QComboBox::activated, this, [this, id, target](int index) {
        Telemetry::tap(QStringLiteral("prototype-editor.node.goto"));
        _state->elements().setGoto(id, target->itemData(index).toString());
    });
    column->addWidget(target);
    // The guarded pointer turns null when the combo is deleted, so a refresher that outlives its
    // control does nothing.
    const QPointer<QComboBox> gotoField(target);
    _refreshers.push_back([this, id, gotoField] {
        if (const MockupNode *at = nodeOf(_state, id); at && gotoField)
            showScreen(gotoField, at->goTo, _state->doc());
    });
    column->addStretch(1);
    _scroll->setWidget(_content);
}

// Adds the control for one property and a refresher that fills it. The kinds "bool" and "enum"
// have their own controls; all others share a text line, with "number" and "list" differing only
// in how the text is converted. The element and property keys are captured by value, as the
// handlers run long after this returns.
void MockupEditorProps::_propField(QVBoxLayout *column, const QString &nodeId, const CatalogProp &def)
{
    const QString fieldKey = nodeId + QLatin1Char('.') + def.key;
    const QString key = def.key;
    if (def.type == QStringLiteral("bool")) {
        auto *box = new QCheckBox(def.title, _content);
        box->setObjectName(fieldKey);
        connect(box, &QCheckBox::clicked, this, [this, nodeId, key](bool on) { _state->elements().setProp(nodeId, key, on); });
        column->addWidget(box);
        const QPointer<QCheckBox> field(box);
        _refreshers.push_back([this, nodeId, def, field] {
            // Only a value equal to JSON true ticks the box. setChecked doesn't send clicked, so
            // this is no new edit.
            if (const MockupNode *node = nodeOf(_state, nodeId); node && field)
                field->setChecked(MockupEditorElements::propValue(*node, def) == Json(true));
        });
        return;
    }
    column->addWidget(plainLabel(def.type == QStringLiteral("list") ? def.title + QStringLiteral(" (через запятую)") : def.title, 12, _content));
    if (def.type == QStringLiteral("enum")) {
        auto *combo = new QComboBox(_content);
        combo->setObjectName(fieldKey);
        // With no values the combo shows one disabled entry, and the refresher leaves it alone.
        if (def.values.isEmpty()) {
            combo->addItem(QStringLiteral("нет вариантов"));
            combo->setEnabled(false);
        }
        combo->addItems(def.values);
        const QStringList values = def.values;
        connect(combo, &QComboBox::activated, this, [this, nodeId, key, values](int index) {
            if (index >= 0 && index < values.size())
                _state->elements().setProp(nodeId, key, json::str(values[index]));
        });
        column->addWidget(combo);
        const QPointer<QComboBox> field(combo);
        _refreshers.push_back([this, nodeId, def, field] {
            const MockupNode *node = nodeOf(_state, nodeId);
            if (!node || !field || def.values.isEmpty())
                return;
            // The entries are strings, so the value is compared in its text form. One that isn't
            // on the list gives -1 and shows the first entry, while the document keeps what it has
            // until the user chooses.
            const qsizetype at = def.values.indexOf(json::textForm(MockupEditorElements::propValue(*node, def)));
            field->setCurrentIndex(int(std::max<qsizetype>(0, at)));
        });
        return;
    }
    auto *edit = new QLineEdit(_content);
    edit->setObjectName(fieldKey);
    const QString kind = def.type;
    // What the field's text stores, by the property's kind.
    const auto stored = [kind](const QString &text) -> Json {
        // The same conversion serves the write and the comparison in the refresher. If the two
        // differed, a refresh could take the typed text for outdated and replace it under the
        // cursor.
        if (kind == QStringLiteral("number"))
            return MockupEditorElements::numberFrom(text);
        if (kind == QStringLiteral("list"))
            return MockupEditorElements::listFrom(text);
        return json::str(text);
    };
    // A keystroke stores the converted text, the state announces the change, and _update comes
    // back to this field's refresher, which finds an equal value and leaves text and cursor alone.
    // After an undo the value differs, and the text is replaced.
    connect(edit, &QLineEdit::textEdited, this, [this, nodeId, key, stored](const QString &text) { _state->elements().setProp(nodeId, key, stored(text)); });
    column->addWidget(edit);
    const QPointer<QLineEdit> field(edit);
    _refreshers.push_back([this, nodeId, def, field, stored, kind] {
        const MockupNode *node = nodeOf(_state, nodeId);
        if (!node || !field)
            return;
        const Json value = MockupEditorElements::propValue(*node, def);
        // A text that already stands for the value stays as typed ("4," of a list, "07" of a number).
        if (stored(field->text()) == value)
            return;
        field->setText(kind == QStringLiteral("list") ? listText(value) : json::textForm(value));
    });
}

// Called by _rebuild for the first box and by _update when the entries change. Only the refreshers
// of the rows are dropped, so the other fields of the column stay as they are.
void MockupEditorProps::_menuLinksEditor(const QString &nodeId)
{
    _linkRefreshers.clear();
    auto *box = new QWidget(_content);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // The cast relies on _rebuild giving _content a QVBoxLayout.
    auto *panel = static_cast<QVBoxLayout *>(_content->layout());
    if (_links) {
        // In place of the old box; its controls are not the ones that sent this change.
        panel->replaceWidget(_links, box);
        // Taking the box out of the layout leaves it alive as a child of _content, so it is
        // deleted here together with its rows.
        delete _links;
    } else {
        // On the first build the column ends with the property fields, so the box lands between
        // them and the tap transition; later boxes have to take over this place.
        panel->addWidget(box);
    }
    _links = box;
    const MockupNode *node = nodeOf(_state, nodeId);
    const QStringList items = node ? node->items("items") : QStringList();
    // Without entries the empty box stays in the layout, hidden, and keeps the place for when the
    // first entry is typed.
    box->setVisible(!items.isEmpty());
    if (items.isEmpty())
        return;
    column->addSpacing(4);
    column->addWidget(new Divider(Qt::Horizontal, _links));
    column->addWidget(heading(QStringLiteral("Переходы пунктов"), _links));
    // A row belongs to its transition by position, not by the entry's text: row 2 writes and reads
    // link 2. The index may be captured because a change of the entries builds new rows.
    for (int i = 0; i < items.size(); ++i) {
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        auto *text = new ElidedLabel(_links);
        text->setFullText(items[i]);
        auto *arrow = new QLabel(_links);
        arrow->setTextFormat(Qt::PlainText);
        arrow->setPixmap(mockupGlyph({QStringLiteral("arrow_forward"), false}, TrelkTokens::of(palette()).muted(), 14));
        auto *choice = new QComboBox(_links);
        choice->setObjectName(nodeId + QStringLiteral(".links.") + QString::number(i));
        fillScreens(choice, QStringLiteral("нет"), _state->doc());
        choice->setMinimumWidth(110);
        connect(choice, &QComboBox::activated, this, [this, nodeId, i, choice](int index) { _state->elements().setLink(nodeId, i, choice->itemData(index).toString()); });
        row->addWidget(text, 1);
        row->addWidget(arrow);
        row->addWidget(choice, 1);
        column->addLayout(row);
        const QPointer<QComboBox> field(choice);
        _linkRefreshers.push_back([this, nodeId, i, field] {
            const MockupNode *at = nodeOf(_state, nodeId);
            if (!at || !field)
                return;
            const QStringList links = at->items("links");
            // The list of links may be shorter than the entries: with three entries and one link,
            // rows 1 and 2 get an empty id and show "нет".
            showScreen(field, i < links.size() ? links[i] : QString(), _state->doc());
        });
    }
}
