/*
 * Builds the bar along the top of the editor and the dialogs its buttons lead to. Clicks go to the
 * editor state or to its screens, undo and saving parts, with coroutines started detached; the
 * state's changed signal then brings the controls back in line through _update. The dialogs are
 * coroutines that wait for the user through the navigator. Those that ask a question return the
 * answer, while the order dialog applies each drop to the state at once, so closing it leaves
 * nothing to confirm.
 */
#include "ui/prototypes/mockup_editor_toolbar.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/confirm_dialog.h"
#include "ui/common/dialog_column.h"
#include "ui/common/navigator.h"
#include "ui/common/option_tile.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"
#include "ui/common/snack_bar.h"
#include "ui/prototypes/mockup_editor_palette.h"

#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QCoro::Task<std::optional<Json>> askNewScreen(Navigator *navigator)
{
    if (!navigator)
        co_return std::nullopt;
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("prototype-screen-new"), QStringLiteral("Новый экран"), 8);
    dialog->setMinimumWidth(400);
    // Shared by the tiles' callbacks and this coroutine. A template tile fills it before
    // accepting; the empty tile only accepts, so it ends like a dismissed dialog with nothing set,
    // and the dialog's result code is not needed.
    auto chosen = std::make_shared<std::optional<Json>>();
    column->addWidget(new OptionTile(QStringLiteral("Пустой экран"), QStringLiteral("соберу сам из элементов"), false, false,
                                     [dialog] { dialog->accept(); }, {}, dialog));
    for (const TemplateSpec &pattern : UiCatalog::instance().templates()) {
        // The callback keeps its own copy, since it runs long after this loop has ended.
        const Json screen = pattern.screen;
        column->addWidget(new OptionTile(pattern.title, pattern.hint, false, false, Telemetry::on(QStringLiteral("prototype-screen-new.template"), [dialog, chosen, screen] {
                                             *chosen = screen;
                                             dialog->accept();
                                         }),
                                         {}, dialog));
    }
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("prototype-screen-new")));
    (void)co_await std::move(showing);
    co_return *chosen;
}

// The title is taken by value so that it lives in the coroutine's frame across the wait. Only an
// accepted dialog gives a value; a title of spaces alone comes back as an empty string, not as
// nullopt.
QCoro::Task<std::optional<QString>> askScreenName(Navigator *navigator, QString title)
{
    if (!navigator)
        co_return std::nullopt;
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("prototype-screen-name"), QStringLiteral("Название экрана"), 12);
    auto *field = new QLineEdit(title, dialog);
    field->setMinimumWidth(320);
    column->addWidget(field);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), dialog);
    setStyleRole(cancel, "variant", QStringLiteral("text"));
    auto *save = new QPushButton(QStringLiteral("Сохранить"), dialog);
    save->setObjectName(QStringLiteral("prototype-screen-name.save"));
    setStyleRole(save, "variant", QStringLiteral("filled"));
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    column->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(save, &QPushButton::clicked, dialog, Telemetry::on(save->objectName(), [dialog] { dialog->accept(); }));
    QObject::connect(field, &QLineEdit::returnPressed, dialog, &QDialog::accept);
    field->setFocus();
    // With the old title selected, typing replaces it at once.
    field->selectAll();
    // The text is read after the dialog has closed, when the field may already be destroyed. The
    // guarded pointer is then null and the answer counts as cancelled.
    const QPointer<QLineEdit> typed(field);
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("prototype-screen-name")));
    const int result = co_await std::move(showing);
    if (result != QDialog::Accepted || !typed)
        co_return std::nullopt;
    co_return typed->text().trimmed();
}

// A row of the order list: the handle, the title, and the id and platform in small type.
class ScreenRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        // Two lines of text and 14 pixels around them: a font 16 high gives 46. The text area in
        // paint loses 6 at the top and bottom, which leaves 34 for the two lines.
        return {300, option.fontMetrics.height() * 2 + 14};
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const TrelkTokens tokens = TrelkTokens::of(option.palette);
        // The view draws its rows with one painter, so the pen and font set below must not leak
        // into the next row.
        painter->save();
        if (option.state & QStyle::State_Selected)
            painter->fillRect(option.rect, tokens.accentSoft());
        const QRect handle(option.rect.left() + 8, option.rect.center().y() - 9, 18, 18);
        painter->drawPixmap(handle, mockupGlyph({QStringLiteral("drag_indicator"), false}, tokens.muted(), 18));
        // The handle covers 18 pixels from 8 and ends at 26, so the text starts 8 further on. A
        // row 300 wide leaves 300 - 34 - 8 = 258 for the text before it is cut.
        const QRect text = option.rect.adjusted(34, 6, -8, -6);
        painter->setPen(tokens.mainText());
        painter->drawText(text, Qt::AlignLeft | Qt::AlignTop, option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width()));
        QFont small = option.font;
        small.setPixelSize(11);
        painter->setFont(small);
        painter->setPen(tokens.muted());
        // Cut with the metrics of the small font, the one being drawn; those of the option's font
        // would give the wrong width.
        painter->drawText(text, Qt::AlignLeft | Qt::AlignBottom, QFontMetrics(small).elidedText(index.data(Qt::UserRole).toString(), Qt::ElideRight, text.width()));
        painter->restore();
    }
};

// The action becomes the object name, which the toolbar passes to Telemetry::on as well, so a
// renamed button changes both.
QToolButton *toolButton(const QString &tip, const QString &action, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(action);
    setPlainToolTip(button, tip);
    button->setAutoRaise(true);
    button->setIconSize(QSize(20, 20));
    return button;
}

} // namespace

MockupEditorScreens::Dialogs mockupEditorDialogs(QWidget *anchor)
{
    // The callbacks can outlive the anchor; once it is gone, messages are dropped.
    const QPointer<QWidget> where(anchor);
    MockupEditorScreens::Dialogs dialogs;
    // The navigator is looked up at each question instead of being kept, so no callback holds an
    // old pointer.
    dialogs.newScreen = [] { return askNewScreen(appNavigator()); };
    dialogs.screenName = [](QString title) { return askScreenName(appNavigator(), std::move(title)); };
    dialogs.confirmDelete = [](QString title) {
        return showConfirmDialog(appNavigator(), QStringLiteral("prototype-screen-delete"), QStringLiteral("Удалить экран «") + title + QStringLiteral("»?"),
                                 QStringLiteral("Экран и все переходы на него пропадут из прототипа."), QStringLiteral("Удалить"));
    };
    dialogs.message = [where](QString text) {
        if (where)
            showSnackBar(where, text, MockupEditorScreens::messageMs);
    };
    return dialogs;
}

// The list is filled once and then reorders itself, with each move mirrored into the state. Row
// numbers therefore have to match positions in the document's screens: no sorting or filtering of
// the list.
QCoro::Task<void> showScreenOrderDialog(Navigator *navigator, MockupEditorState *state)
{
    if (!navigator || !state)
        co_return;
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("prototype-screen-order"), QStringLiteral("Порядок экранов"), 12);
    auto *list = new QListWidget(dialog);
    list->setFixedSize(380, 320);
    // A view does not take ownership of its delegate; the list as parent frees it.
    list->setItemDelegate(new ScreenRowDelegate(list));
    list->setDragDropMode(QAbstractItemView::InternalMove);
    list->setDefaultDropAction(Qt::MoveAction);
    for (const MockupScreen &screen : state->doc().screens) {
        auto *item = new QListWidgetItem(screen.title.isEmpty() ? screen.id : screen.title, list);
        // The second line that ScreenRowDelegate draws. The first falls back to the id when a
        // screen has no title.
        item->setData(Qt::UserRole, QString(screen.id + QStringLiteral(" · ") + screen.platform));
    }
    column->addWidget(list);
    // The state may be destroyed while the dialog is open; later drops then change nothing.
    const QPointer<MockupEditorState> target(state);
    // Dragging A below C in A B C D reports start 0 and row 3, passed on as a move from 0 to 2.
    // Dragging D above B reports start 3 and row 1, passed on as it is.
    QObject::connect(list->model(), &QAbstractItemModel::rowsMoved, dialog, [target](const QModelIndex &, int start, int, const QModelIndex &, int row) {
        // `row` counts before the move: a screen moved down lands one place above it.
        if (target)
            target->screens().moveScreen(start, row > start ? row - 1 : row);
    });
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *done = new QPushButton(QStringLiteral("Готово"), dialog);
    setStyleRole(done, "variant", QStringLiteral("filled"));
    buttons->addWidget(done);
    column->addLayout(buttons);
    QObject::connect(done, &QPushButton::clicked, dialog, &QDialog::accept);
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("prototype-screen-order")));
    (void)co_await std::move(showing);
}

MockupEditorToolbar::MockupEditorToolbar(MockupEditorState *state, QWidget *parent)
    : QWidget(parent), _state(state)
{
    setObjectName(QStringLiteral("_toolbar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(4);
    _screens = new QComboBox(this);
    _screens->setObjectName(QStringLiteral("prototype-editor.screen"));
    _screens->setMinimumWidth(200);
    _screens->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    _add = toolButton(QStringLiteral("Добавить экран"), QStringLiteral("prototype-editor.screen.add"), this);
    _order = toolButton(QStringLiteral("Порядок экранов"), QStringLiteral("prototype-editor.screen.reorder"), this);
    _rename = toolButton(QStringLiteral("Переименовать экран"), QStringLiteral("prototype-editor.screen.rename"), this);
    _delete = toolButton(QStringLiteral("Удалить экран"), QStringLiteral("prototype-editor.screen.delete"), this);
    _undo = toolButton(QStringLiteral("Отменить"), QStringLiteral("prototype-editor.undo"), this);
    _busy = new QProgressBar(this);
    // An empty range makes the bar show activity without a percentage.
    _busy->setRange(0, 0);
    _busy->setTextVisible(false);
    _busy->setFixedSize(48, 6);
    _saveState = plainLabel(QString(), 12, this, false);
    setStyleRole(_saveState, "role", QStringLiteral("muted"));
    _save = new QPushButton(QStringLiteral("Сохранить"), this);
    _save->setObjectName(QStringLiteral("prototype-editor.save"));
    setStyleRole(_save, "variant", QStringLiteral("tonal"));
    row->addWidget(_screens);
    for (QToolButton *button : {_add, _order, _rename, _delete, _undo})
        row->addWidget(button);
    row->addStretch(1);
    row->addWidget(_busy);
    row->addWidget(_saveState);
    row->addSpacing(6);
    row->addWidget(_save);

    // The activated signal comes only from the user's choice. With currentIndexChanged, the clear
    // and setCurrentIndex calls in _update would come back here as a change of screen.
    connect(_screens, &QComboBox::activated, this, [this](int index) {
        Telemetry::tap(QStringLiteral("prototype-editor.screen"));
        // Dropped first, since the selected element belongs to the screen being left.
        _state->select({});
        _state->showScreen(_screens->itemData(index).toString());
    });
    // A slot cannot wait for a coroutine, so the tasks behind the buttons run detached and their
    // effect arrives through the changed signal.
    connect(_add, &QToolButton::clicked, this, Telemetry::on(_add->objectName(), [this] { runDetached(_state->screens().addScreen(), "prototype screen add"); }));
    connect(_order, &QToolButton::clicked, this, Telemetry::on(_order->objectName(), [this] {
        runDetached(showScreenOrderDialog(appNavigator(), _state), "prototype screen order");
    }));
    connect(_rename, &QToolButton::clicked, this, Telemetry::on(_rename->objectName(), [this] { runDetached(_state->screens().renameScreen(), "prototype screen rename"); }));
    connect(_delete, &QToolButton::clicked, this, Telemetry::on(_delete->objectName(), [this] { runDetached(_state->screens().deleteScreen(), "prototype screen delete"); }));
    connect(_undo, &QToolButton::clicked, this, Telemetry::on(_undo->objectName(), [this] { _state->undo().undoLast(); }));
    connect(_save, &QPushButton::clicked, this, Telemetry::on(_save->objectName(), [this] { _state->saving().save(); }));
    connect(state, &Notifier::changed, this, &MockupEditorToolbar::_update);
    _paintIcons();
    // The signal reports only later changes, so the starting state is read here.
    _update();
}

void MockupEditorToolbar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The icons are pixmaps drawn in a fixed colour, so a new palette reaches them only by drawing
    // them again.
    if (event->type() == QEvent::PaletteChange)
        _paintIcons();
}

void MockupEditorToolbar::_paintIcons()
{
    const QColor ink = TrelkTokens::of(palette()).mainText();
    const std::pair<QToolButton *, const char *> glyphs[] = {
        {_add, "add"}, {_order, "swap_vert"}, {_rename, "edit"}, {_delete, "delete_outline"}, {_undo, "undo"}};
    for (const auto &[button, glyph] : glyphs)
        button->setIcon(QIcon(mockupGlyph({QString::fromLatin1(glyph), false}, ink, 20)));
}

// Reads everything afresh from the state and keeps only the list of screens last shown, so it may
// run after any change and as often as needed.
void MockupEditorToolbar::_update()
{
    QStringList screens;
    // Holds all that a combo box entry is made of. Comparing it with the last list keeps the
    // entries in place through changes that leave the screens' ids, titles, platforms and order
    // alone.
    for (const MockupScreen &screen : _state->doc().screens)
        screens << screen.id + QLatin1Char('\t') + screen.title + QStringLiteral(" · ") + screen.platform;
    if (screens != _shownScreens) {
        _shownScreens = screens;
        _screens->clear();
        for (const MockupScreen &screen : _state->doc().screens)
            _screens->addItem(screen.title + QStringLiteral(" · ") + screen.platform, screen.id);
    }
    const bool current = _state->_screen() != nullptr;
    // Set on each update, because the current screen can change while the list stays the same, and
    // because clear drops the choice. Without a current screen, or with an id findData does not
    // find, -1 leaves the box with nothing chosen.
    _screens->setCurrentIndex(current ? _screens->findData(_state->screenId()) : -1);
    // A read error turns off the four screen buttons and saving, whatever else holds.
    const bool editable = _state->readError().isEmpty();
    _add->setEnabled(editable);
    _order->setEnabled(editable);
    _rename->setEnabled(current && editable);
    _delete->setEnabled(current && editable);
    _undo->setEnabled(_state->undo().canUndo());
    // The bar and the text take turns by the same flag, so one of them is shown at a time.
    _busy->setVisible(_state->saving()._saving);
    _saveState->setVisible(!_state->saving()._saving);
    _saveState->setText(_state->saving()._dirty ? QStringLiteral("есть несохранённые правки") : QStringLiteral("сохранено"));
    _save->setEnabled(_state->saving()._dirty && editable);
}
