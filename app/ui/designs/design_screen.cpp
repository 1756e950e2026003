/*
 * Shows a project's designs: component chips, a brief card and a build card in a left column,
 * beside a pane of variants grouped in batches. Clicks call into DesignScreenState, with longer
 * work started through runDetached, and its changed signal leads back to refresh(), which sets the
 * widgets from the state. Variants take one step more: refreshRows() gives the batches to
 * DesignRowsModel, whose signals rebuild the row widgets or update them in place. build() has to
 * create the pages and the model before it connects and calls refresh(), which uses them.
 */
#include "ui/designs/design_screen.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/agents/agent_engines.h"
#include "services/agents/ai_routing.h"
#include "services/designs/design_service.h"
#include "services/platform_client/telemetry.h"
#include "ui/agent_setup/agent_setup_overlay.h"
#include "ui/agent_setup/ai_settings_overlay.h"
#include "ui/agent_setup/claude_install.h"
#include "ui/common/app_style.h"
#include "ui/common/confirm_dialog.h"
#include "ui/common/divider.h"
#include "ui/common/elided_label.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/native_picker.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"
#include "ui/common/snack_bar.h"
#include "ui/designs/brief_tokens.h"
#include "ui/designs/design_brief_dialog.h"
#include "ui/designs/design_links_dialog.h"
#include "ui/designs/design_screen_dialogs.h"
#include "ui/common/lines_label.h"
#include "services/agent_sessions/agent_runner.h"

#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// With the default empty role no style role is set, and the label keeps the ordinary text look.
QLabel *screenText(const QString &text, QWidget *parent, int pixels, const QString &role = {})
{
    QLabel *label = plainLabel(text, pixels, parent);
    if (!role.isEmpty())
        setStyleRole(label, "role", role);
    return label;
}

LinesLabel *linesText(int lines, QWidget *parent, int pixels, const QString &role = {})
{
    auto *label = new LinesLabel(lines, parent);
    label->setFont(sizedFont(label->font(), pixels));
    if (!role.isEmpty())
        setStyleRole(label, "role", role);
    return label;
}

QPushButton *screenButton(const QString &text, const QString &action, const QString &variant, QWidget *parent,
                          std::optional<TrelkIcon> icon = std::nullopt)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(action);
    setStyleRole(button, "variant", variant);
    if (icon) {
        // The icon's enum value is kept as a property because a QIcon cannot tell which TrelkIcon
        // it was drawn from; changeEvent() needs that to draw it again in other colours.
        button->setProperty("trelkIcon", int(*icon));
        const TrelkTokens tokens = TrelkTokens::of(parent->palette());
        // A filled button has the accent colour behind its icon, so the icon takes the on-accent
        // colour there and the accent colour on the other variants.
        button->setIcon(trelkIcon(*icon, variant == QLatin1String("filled") ? tokens.onAccent() : tokens.accent(), 18));
    }
    return button;
}

QFrame *card(QWidget *parent, const QString &name)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setFrameShape(QFrame::StyledPanel);
    return frame;
}

QProgressBar *busyBar(QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    // A range from 0 to 0 puts QProgressBar in its busy mode: it moves without claiming a
    // percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    return bar;
}

// One variant row: the text column beside the buttons from 560 px on, under it below that.
class VariantRowWidget : public QFrame {
public:
    explicit VariantRowWidget(QWidget *parent) : QFrame(parent)
    {
        setObjectName(QStringLiteral("design.variant"));
        setFrameShape(QFrame::StyledPanel);
        // The width decides the arrangement, so the side-by-side minimum must not hold the pane wide.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // The direction given here is only a start; resizeEvent() sets it from the real width.
        _box = new QBoxLayout(QBoxLayout::LeftToRight, this);
        _box->setContentsMargins(12, 10, 12, 10);
        auto *text = new QVBoxLayout;
        text->setSpacing(3);
        _title = screenText({}, this, 14);
        // With wrapping off and an Ignored width below, a long headline is cut at the row's edge
        // and adds nothing to the row's minimum width.
        _title->setWordWrap(false);
        // The title is read as HTML, so present() has to escape each piece of data it puts in.
        _title->setTextFormat(Qt::RichText);
        _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        _note = linesText(2, this, 13);
        _earlier = screenText({}, this, 12);
        _status = screenText({}, this, 12, QStringLiteral("muted"));
        _problems = screenText({}, this, 12);
        _progress = busyBar(this);
        for (QWidget *widget : std::initializer_list<QWidget *>{_title, _note, _earlier, _status, _problems, _progress})
            text->addWidget(widget);
        text->addStretch(1);
        _box->addLayout(text, 1);
        _buttons = new QWidget(this);
        _buttons->setMaximumWidth(420);
        auto *row = new FlowLayout(_buttons, 6);
        open = screenButton(QStringLiteral("Открыть"), QStringLiteral("design.variant.open"), QStringLiteral("tonal"), _buttons);
        choose = screenButton(QStringLiteral("Выбрать"), QStringLiteral("design.variant.choose"), QStringLiteral("text"), _buttons);
        revise = screenButton(QStringLiteral("По заметкам"), QStringLiteral("design.variant.revise"), QStringLiteral("text"), _buttons);
        more = screenButton(QStringLiteral("⋯"), QStringLiteral("design.variant.more"), QStringLiteral("text"), _buttons);
        setPlainToolTip(more, QStringLiteral("Ещё"));
        more->setAccessibleName(QStringLiteral("Ещё"));
        for (QPushButton *button : {open, choose, revise, more})
            row->addWidget(button);
        _box->addWidget(_buttons, 0, Qt::AlignTop);
    }

    // Called again on the same widget whenever its row changes. It therefore sets the visibility
    // of each optional part along with its text; a part that was only ever shown would keep a
    // value from an earlier state.
    void present(const DesignScreenState::Row &row, bool engineReady, bool dark)
    {
        const QString star = row.chosen ? QStringLiteral("<span style='color:#2e7d32'>★</span> ") : QString();
        // Spaces in the headline become non-breaking after the escaping. In the other order
        // toHtmlEscaped() would turn the ampersand of "&nbsp;" into "&amp;" and the user would
        // read the entity as text. "A B" ends up as "A&nbsp;B".
        _title->setText(star + QStringLiteral("<b>Вариант ") + row.letter.toHtmlEscaped() + QStringLiteral("</b><small>") +
                        row.headline.toHtmlEscaped().replace(QLatin1Char(' '), QStringLiteral("&nbsp;")) + QStringLiteral("</small>"));
        _note->setFullText(row.note);
        _note->setVisible(!row.note.isEmpty());
        _earlier->setText(QStringLiteral("★ ") + row.earlier);
        _earlier->setStyleSheet(QStringLiteral("color: #2e7d32;"));
        _earlier->setVisible(!row.earlier.isEmpty());
        _status->setText(row.status);
        _status->setVisible(!row.status.isEmpty());
        _problems->setText(QStringLiteral("⚠ замечаний к вёрстке: ") + QString::number(row.problems.size()));
        // The warning colour is worked out for the light or dark theme in use, so it is set on
        // each call and not once in the constructor.
        _problems->setStyleSheet(QStringLiteral("color: %1;").arg(TrelkTokens(dark).legible(TrelkTokens::warning()).name()));
        setPlainToolTip(_problems, row.problems.join(QLatin1Char('\n')));
        _problems->setVisible(!row.problems.isEmpty());
        _progress->setVisible(row.building);
        choose->setText(row.chooseText);
        choose->setVisible(!row.chosen);
        // Revising needs an engine that is ready and a row that is not being built at the moment.
        // Opening a variant has no such condition.
        revise->setEnabled(engineReady && !row.building);
        // Remembered for the "⋯" menu, which is put together at click time and offers no deletion
        // for a chosen variant.
        chosen = row.chosen;
        // The selector names this frame, so the background does not spread to the child widgets.
        // Its dot is escaped because a bare dot in a style sheet begins a class selector. The
        // empty sheet takes the highlight away again once another variant is chosen.
        setStyleSheet(row.chosen ? QStringLiteral("QFrame#design\\.variant { background: %1; }")
                                       .arg(QColor::fromRgba(dark ? 0xFF1B2C4A : 0xFFE3ECF9).name())
                                 : QString());
    }

    QPushButton *open;
    QPushButton *choose;
    QPushButton *revise;
    QPushButton *more;
    bool chosen = false;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        const bool beside = width() >= 560;
        _box->setDirection(beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        if (beside) {
            // The buttons get half the row, up to 420 px. At 600 px the minimum is 300; from 840
            // px on the minimum meets the maximum and the column stays at exactly 420.
            _buttons->setMinimumWidth(std::min(420, width() / 2));
            _buttons->setMaximumWidth(420);
        } else {
            // Both limits are lifted when the buttons go under the text. A minimum left from the
            // wide arrangement would hold the column wider than a narrow row, and the maximum of
            // 420 would keep the buttons from using the full width.
            _buttons->setMinimumWidth(0);
            _buttons->setMaximumWidth(QWIDGETSIZE_MAX);
        }
        QFrame::resizeEvent(event);
    }

private:
    QBoxLayout *_box;
    QLabel *_title;
    LinesLabel *_note;
    QLabel *_earlier;
    QLabel *_status;
    QLabel *_problems;
    QProgressBar *_progress;
    QWidget *_buttons;
};

// A batch's title with its two buttons: beside it from 560 px on, under it below that, so that a
// narrow pane still shows the whole title with its date.
class BatchHeadWidget : public QWidget {
public:
    explicit BatchHeadWidget(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("design.batch"));
        // As in a variant row, the width is ignored so that the title and buttons standing side by
        // side do not dictate how narrow the pane may get.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        _box = new QBoxLayout(QBoxLayout::LeftToRight, this);
        _box->setContentsMargins(0, 12, 0, 0);
        _box->setSpacing(4);
        title = new ElidedLabel(this);
        title->setFont(sizedFont(title->font(), 15));
        setStyleRole(title, "role", QStringLiteral("title"));
        _box->addWidget(title, 1);
        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(6);
        all = screenButton(QStringLiteral("Открыть все"), QStringLiteral("design.open-all"), QStringLiteral("text"), this, TrelkIcon::OpenLink);
        links = screenButton(QStringLiteral("Ссылка заказчику"), QStringLiteral("design.links"), QStringLiteral("text"), this, TrelkIcon::Link);
        buttons->addWidget(all);
        buttons->addWidget(links);
        // Keeps the two buttons at the left when they stand under the title and have the whole
        // width to themselves.
        buttons->addStretch(1);
        _box->addLayout(buttons);
    }

    ElidedLabel *title;
    QPushButton *all;
    QPushButton *links;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        _box->setDirection(width() >= 560 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        QWidget::resizeEvent(event);
    }

private:
    QBoxLayout *_box;
};

} // namespace

// Flattens the batches into one list of entries, each with a key, the batch's index and an index
// inside the batch. The order within a batch is head, finished rows, pending variants, then the
// button for one more. Two rows and one pending variant thus give five entries.
void DesignRowsModel::setBatches(QList<DesignScreenState::Batch> batches)
{
    QList<Entry> entries;
    for (int b = 0; b < batches.size(); ++b) {
        const DesignScreenState::Batch &batch = batches[b];
        entries << Entry{Kind::head, QStringLiteral("head:") + batch.id, b, 0};
        for (int i = 0; i < batch.rows.size(); ++i)
            entries << Entry{Kind::variant, QStringLiteral("row:") + batch.rows[i].id, b, i};
        // The key prefix differs from that of a finished row. When a variant moves from pending to
        // rows, the comparison below fails and the widgets are rebuilt, which is needed because
        // the two kinds use different widgets.
        for (int i = 0; i < batch.pending.size(); ++i)
            entries << Entry{Kind::pending, QStringLiteral("pending:") + batch.id + QLatin1Char(':') + batch.pending[i].letter, b, i};
        entries << Entry{Kind::more, QStringLiteral("more:") + batch.id, b, 0};
    }
    // Only the keys are compared, in order. Equal keys mean that each existing widget still stands
    // for the same entry, so a new title, status or note can be written into it. Any added,
    // removed or moved entry leads to a full reset.
    bool same = entries.size() == _entries.size();
    for (int i = 0; same && i < entries.size(); ++i)
        same = entries[i].key == _entries[i].key;
    if (same) {
        _batches = std::move(batches);
        _entries = std::move(entries);
        // With no entries the last index would be row -1, which is not a valid index, so an empty
        // list that stays empty signals nothing.
        if (!_entries.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(_entries.size()) - 1));
        return;
    }
    // The lists are swapped between the two calls, as QAbstractItemModel requires. The modelReset
    // handler in buildRows() runs inside endResetModel() and so already reads the new entries.
    beginResetModel();
    _batches = std::move(batches);
    _entries = std::move(entries);
    endResetModel();
}

// The list is flat: a valid parent is itself a row and has no children.
int DesignRowsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(_entries.size()); }

QVariant DesignRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _entries.size() || role != Qt::DisplayRole)
        return {};
    const Entry &entry = _entries[index.row()];
    // The stored indexes fit because setBatches() replaces the batches and the entries derived
    // from them together.
    const DesignScreenState::Batch &batch = _batches[entry.batch];
    switch (entry.kind) {
    case Kind::head:
        return batch.title;
    case Kind::variant:
        return QString(QStringLiteral("Вариант ") + batch.rows[entry.index].letter);
    case Kind::pending:
        return batch.pending[entry.index].line;
    case Kind::more:
        return QStringLiteral("Ещё вариант по описанию");
    }
    return {};
}

// Supplies the real dialogs as callbacks for the state. The second constructor takes a Ui from its
// caller instead, so the screen can run with other answers in place of these dialogs.
DesignScreenState::Ui DesignScreen::dialogsOf(QWidget *context, Navigator *navigator)
{
    // The agent setup opens over this widget, and the callback may be called when the widget is
    // already gone. The QPointer then reads as null and the callback returns without opening
    // anything.
    const QPointer<QWidget> guard(context);
    DesignScreenState::Ui ui;
    ui.editBrief = [navigator](QString componentId, QString name, QList<Json> others, Project project) {
        return showDesignBrief(navigator, std::move(componentId), std::move(name), std::move(others), std::move(project));
    };
    ui.confirm = [navigator](DesignScreenState::Confirm ask) {
        return showConfirmDialog(navigator, ask.dialog, ask.title, ask.text, ask.yes);
    };
    ui.revise = [navigator](DesignScreenState::ReviseAsk ask) { return design_dialogs::revise(navigator, std::move(ask)); };
    ui.custom = [navigator](QString letter) { return design_dialogs::custom(navigator, std::move(letter)); };
    ui.briefSent = [navigator](QString url) { return design_dialogs::briefSent(navigator, std::move(url)); };
    ui.agentSetup = [guard](QString agent) -> QCoro::Task<void> {
        if (!guard)
            co_return;
        auto opening = showAgentSetup(guard.data(), agent);
        co_await std::move(opening);
    };
    ui.aiSettings = [](QString engine) { return showAiSettings(AiSettingsOverlay::sectionFor(engine)); };
    return ui;
}

DesignScreen::DesignScreen(Project project, Navigator *navigator, QWidget *parent)
    : QWidget(parent), _navigator(navigator)
{
    // Starts from the global services and replaces the three that reach the desktop from here:
    // opening an address, the clipboard and the save dialog.
    DesignScreenState::Services services = DesignScreenState::Services::global();
    services.openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    services.copy = [](const QString &text) { QGuiApplication::clipboard()->setText(text); };
    services.saveFile = [](QString name, QString title, QStringList extensions) {
        return NativePicker::saveFile(std::move(name), std::move(title), {}, std::move(extensions));
    };
    // The state has to exist before build(), which connects to it, reads it for the first refresh
    // and starts it.
    _state = new DesignScreenState(std::move(project), dialogsOf(this, navigator), std::move(services), this);
    build();
}

DesignScreen::DesignScreen(Project project, Navigator *navigator, DesignScreenState::Ui ui, DesignScreenState::Services services,
                           QWidget *parent)
    : QWidget(parent), _navigator(navigator)
{
    _state = new DesignScreenState(std::move(project), std::move(ui), std::move(services), this);
    build();
}

// Runs in the destructor body, while the child widgets still exist; Qt deletes the children only
// afterwards, in the base destructor.
DesignScreen::~DesignScreen() { _state->dispose(); }

void DesignScreen::snack(const QString &text) { showSnackBar(this, text); }

void DesignScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A change event can reach the widget before buildRows() has made the model. There is nothing
    // to recolour then, and the loops below would use a null pointer.
    if (event->type() != QEvent::PaletteChange || !_rows)
        return;
    const TrelkTokens tokens = TrelkTokens::of(palette());
    // Icons are drawn in fixed colours and do not follow the palette by themselves. Buttons
    // without the property were made without an icon and are passed over.
    for (QPushButton *button : findChildren<QPushButton *>())
        if (const QVariant icon = button->property("trelkIcon"); icon.isValid())
            button->setIcon(trelkIcon(TrelkIcon(icon.toInt()),
                                      button->property("variant").toString() == QLatin1String("filled") ? tokens.onAccent() : tokens.accent(), 18));
    // Variant rows hold colours chosen for the light or dark theme, so their entries are presented
    // again. The loop stops at the shorter of the two lists, which keeps both lookups in range.
    for (int i = 0; i < _rowWidgets.size() && i < _rows->rowCount(); ++i)
        if (_rowWidgets[i])
            updateEntry(_rowWidgets[i], _rows->entry(i));
    // The chips' hourglass icons are set without the "trelkIcon" property, so the loop over the
    // buttons misses them and they are drawn again here.
    refreshChips();
}

void DesignScreen::build()
{
    setObjectName(QStringLiteral("designs"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _pages = new QStackedWidget(this);
    outer->addWidget(_pages);
    // The order of these three calls fixes the page numbers that refresh() uses: 0 for loading, 1
    // for the empty list, 2 for the main page.
    _pages->addWidget(buildLoading());
    _pages->addWidget(buildEmpty());
    _pages->addWidget(buildMain());
    // Comes after buildMain(), which creates the column that the row widgets are inserted into.
    buildRows();

    connect(_state, &Notifier::changed, this, &DesignScreen::refresh);
    connect(_state, &DesignScreenState::snackShown, this, &DesignScreen::snack);
    // The first refresh is called by hand, so the page fits the state before start() has reported
    // any change.
    refresh();
    runDetached(_state->start(), "the designs tab");
}

QWidget *DesignScreen::buildLoading()
{
    auto *loading = new QWidget(_pages);
    auto *loadingColumn = new QVBoxLayout(loading);
    auto *spinner = busyBar(loading);
    spinner->setObjectName(QStringLiteral("designs.loading"));
    spinner->setFixedWidth(160);
    loadingColumn->addWidget(spinner, 0, Qt::AlignCenter);
    return loading;
}

// Holds both faces of an empty component list: the hint about what to do first, and the error with
// its retry button. refresh() shows one or the other.
QWidget *DesignScreen::buildEmpty()
{
    auto *empty = new QWidget(_pages);
    auto *emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setContentsMargins(32, 32, 32, 32);
    emptyColumn->addStretch(1);
    _emptyText = screenText(QStringLiteral("Макеты собираются для компонентов с интерфейсом: утвердите состав компонентов и соберите "
                                           "прототип — затем здесь появится бриф дизайна и варианты."),
                            empty, 14, QStringLiteral("muted"));
    _emptyText->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(_emptyText);
    _listError = screenText({}, empty, 14, QStringLiteral("danger"));
    _listError->setObjectName(QStringLiteral("designs.error"));
    _listError->setAlignment(Qt::AlignCenter);
    // Lets the user select the error text and copy it.
    _listError->setTextInteractionFlags(Qt::TextSelectableByMouse);
    emptyColumn->addWidget(_listError);
    _retry = screenButton(QStringLiteral("Повторить"), QStringLiteral("designs.retry"), QStringLiteral("tonal"), empty);
    emptyColumn->addWidget(_retry, 0, Qt::AlignCenter);
    emptyColumn->addStretch(1);
    connect(_retry, &QPushButton::clicked, this, [this] {
        Telemetry::tap(QStringLiteral("designs.retry"));
        runDetached(_state->reload(), "the designs tab");
    });
    return empty;
}

// The left column of cards beside the pane of variants.
QWidget *DesignScreen::buildMain()
{
    auto *main = new QWidget(_pages);
    auto *split = new QHBoxLayout(main);
    split->setContentsMargins(0, 0, 0, 0);
    split->setSpacing(0);
    auto *leftScroll = new QScrollArea(main);
    leftScroll->setObjectName(QStringLiteral("designs.left"));
    // The width is fixed and the horizontal scroll bar is off, so the contents of the cards have
    // to wrap within this column. That is why the chips and the brief's buttons sit in flow
    // layouts.
    leftScroll->setFixedWidth(340);
    leftScroll->setWidgetResizable(true);
    leftScroll->setFrameShape(QFrame::NoFrame);
    leftScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *left = new QWidget(leftScroll);
    auto *column = new QVBoxLayout(left);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    column->addWidget(screenText(QStringLiteral("Компонент"), left, 12, QStringLiteral("muted")));
    _chips = new QWidget(left);
    // Given its widget as parent, the layout installs itself on it; refreshChips() reaches it
    // later through _chips->layout().
    new FlowLayout(_chips, 6);
    column->addWidget(_chips);

    column->addWidget(buildBriefCard(left));
    column->addWidget(buildBuildCard(left));

    _error = screenText({}, left, 13, QStringLiteral("danger"));
    _error->setObjectName(QStringLiteral("designs.error"));
    _error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(_error);
    column->addStretch(1);
    leftScroll->setWidget(left);
    split->addWidget(leftScroll);
    split->addWidget(new Divider(Qt::Vertical, main));

    // The stretch gives the pane all the width that the fixed left column leaves.
    split->addWidget(buildPane(main), 1);
    return main;
}

// Creates every part of the card once, with the changing texts still blank. refreshBrief() fills
// and hides them later, so the widgets themselves are never replaced.
QFrame *DesignScreen::buildBriefCard(QWidget *left)
{
    QFrame *brief = card(left, QStringLiteral("design.brief"));
    auto *briefColumn = new QVBoxLayout(brief);
    briefColumn->setContentsMargins(14, 12, 14, 12);
    auto *briefHead = new QHBoxLayout;
    briefHead->addWidget(screenText(QStringLiteral("Бриф дизайна"), brief, 15, QStringLiteral("title")), 1);
    _briefMark = screenText({}, brief, 12, QStringLiteral("muted"));
    _briefMark->setWordWrap(false);
    briefHead->addWidget(_briefMark);
    briefColumn->addLayout(briefHead);
    _sameAs = screenText({}, brief, 13);
    briefColumn->addWidget(_sameAs);
    _swatchRow = new QWidget(brief);
    auto *swatches = new QHBoxLayout(_swatchRow);
    swatches->setContentsMargins(0, 0, 0, 0);
    swatches->setSpacing(6);
    // The eight swatches are made in advance and reused. A shorter palette hides the rest, and
    // colours after the eighth are not shown.
    for (int i = 0; i < 8; ++i) {
        auto *swatch = new QLabel(_swatchRow);
        swatch->setTextFormat(Qt::PlainText);
        swatch->setObjectName(QStringLiteral("design.brief.swatch"));
        swatch->setFixedSize(22, 22);
        swatches->addWidget(swatch);
        _swatches << swatch;
    }
    swatches->addStretch(1);
    briefColumn->addWidget(_swatchRow);
    _description = linesText(3, brief, 13, QStringLiteral("muted"));
    briefColumn->addWidget(_description);
    _briefHint = screenText(QStringLiteral("Опишите словами, добавьте примеры и выберите палитру — по брифу агент сверстает макеты."), brief, 13,
                            QStringLiteral("muted"));
    briefColumn->addWidget(_briefHint);
    _editBrief = screenButton(QStringLiteral("Составить бриф"), QStringLiteral("design.brief.edit"), QStringLiteral("tonal"), brief,
                              TrelkIcon::Tune);
    _sendBrief = screenButton(QStringLiteral("Заказчику"), QStringLiteral("design.brief.send"), QStringLiteral("text"), brief, TrelkIcon::Send);
    _approveBrief = screenButton(QStringLiteral("Утверждён устно"), QStringLiteral("design.brief.approve"), QStringLiteral("text"), brief);
    briefColumn->addWidget(flowRow({_editBrief, _sendBrief, _approveBrief}, brief));
    connect(_editBrief, &QPushButton::clicked, this, [this] {
        Telemetry::tap(QStringLiteral("design.brief.edit"));
        runDetached(_state->briefCard()._editBrief(), "the design brief");
    });
    connect(_sendBrief, &QPushButton::clicked, this, [this] {
        Telemetry::tap(QStringLiteral("design.brief.send"));
        runDetached(_state->briefCard()._sendBrief(), "sending the design brief");
    });
    connect(_approveBrief, &QPushButton::clicked, this, [this] {
        Telemetry::tap(QStringLiteral("design.brief.approve"));
        runDetached(_state->briefCard().approveBrief(), "approving the design brief");
    });
    return brief;
}

// Lays out the controls for all phases at once: idle, building, and an engine that is not set up.
// refreshBuild() decides which of them are visible.
QFrame *DesignScreen::buildBuildCard(QWidget *left)
{
    QFrame *builds = card(left, QStringLiteral("design.build"));
    auto *buildColumn = new QVBoxLayout(builds);
    buildColumn->setContentsMargins(14, 12, 14, 12);
    buildColumn->addWidget(screenText(QStringLiteral("Собрать макеты"), builds, 15, QStringLiteral("title")));
    _noPrototype = screenText(QStringLiteral("Сначала прототип: макет верстается по нему."), builds, 13, QStringLiteral("muted"));
    buildColumn->addWidget(_noPrototype);
    // Everything that needs a prototype sits in this one widget, so hiding it leaves just the
    // card's title and the hint to make a prototype first.
    _buildBody = new QWidget(builds);
    auto *body = new QVBoxLayout(_buildBody);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(8);
    body->addWidget(screenText(QStringLiteral("По прототипу"), _buildBody, 12, QStringLiteral("muted")));
    _prototype = new QComboBox(_buildBody);
    _prototype->setObjectName(QStringLiteral("design.prototype-version"));
    body->addWidget(_prototype);
    // activated is sent only for a choice made by the user. currentIndexChanged would also answer
    // the clear(), addItem() and setCurrentIndex() calls in refreshBuild() and write those passing
    // selections back to the state.
    connect(_prototype, &QComboBox::activated, this, [this](int index) {
        Telemetry::tap(QStringLiteral("design.prototype-version"));
        _state->buildCard().setMockupId(_prototype->itemData(index).toString());
    });
    body->addWidget(screenText(QStringLiteral("Вариантов"), _buildBody, 12, QStringLiteral("muted")));
    auto *segments = new QHBoxLayout;
    segments->setSpacing(0);
    // The button at index i stands for i + 1 variants; refreshBuild() counts on this order when it
    // marks the selected one.
    for (int n = 1; n <= 3; ++n) {
        auto *button = screenButton(QString::number(n), QStringLiteral("design.count.%1").arg(n), QStringLiteral("text"), _buildBody);
        button->setCheckable(true);
        segments->addWidget(button, 1);
        _counts << button;
        connect(button, &QPushButton::clicked, this, [this, n] {
            Telemetry::tap(QStringLiteral("design.count"));
            _state->buildCard().setVariantCount(n);
            // A checkable button flips its own mark on a click, so pressing the selected number
            // again would leave it unmarked. The refresh sets the marks back to the count in the
            // state.
            refreshBuild();
        });
    }
    body->addLayout(segments);
    _running = new QWidget(_buildBody);
    // Stays empty here; refreshRunning() fills it with one group of widgets for each running
    // build.
    _runningColumn = new QVBoxLayout(_running);
    _runningColumn->setContentsMargins(0, 0, 0, 0);
    body->addWidget(_running);
    _stop = screenButton(QStringLiteral("Остановить"), QStringLiteral("design.stop"), QStringLiteral("text"), _buildBody, TrelkIcon::Stop);
    body->addWidget(_stop, 0, Qt::AlignLeft);
    connect(_stop, &QPushButton::clicked, this, [this] {
        Telemetry::tap(QStringLiteral("design.stop"));
        runDetached(_state->buildCard().stopBuilds(), "stopping design builds");
    });
    _buildButton = screenButton(QStringLiteral("Собрать варианты"), QStringLiteral("design.build"), QStringLiteral("filled"), _buildBody,
                                TrelkIcon::Sparkle);
    _customButton = screenButton(QStringLiteral("Свой вариант по описанию"), QStringLiteral("design.custom"), QStringLiteral("text"), _buildBody);
    _customButton->setText(QStringLiteral("+ Свой вариант по описанию"));
    body->addWidget(_buildButton);
    body->addWidget(_customButton, 0, Qt::AlignLeft);
    connect(_buildButton, &QPushButton::clicked, this, [this] {
        Telemetry::tap(QStringLiteral("design.build"));
        runDetached(_state->buildCard()._build(), "a design build");
    });
    connect(_customButton, &QPushButton::clicked, this, [this] {
        Telemetry::tap(QStringLiteral("design.custom"));
        // A variant started here follows the prototype selected in this card.
        runDetached(_state->variants()._custom(_state->buildCard().mockupId()), "a custom design variant");
    });
    _banner = new ClaudeMissingBanner({QStringLiteral("design")}, true, _buildBody);
    body->addWidget(_banner);
    _connectButton = screenButton({}, QStringLiteral("design.engine.connect"), QStringLiteral("tonal"), _buildBody);
    _settingsButton = screenButton(QStringLiteral("Настроить агента макетов"), QStringLiteral("design.engine.settings"), QStringLiteral("tonal"),
                                   _buildBody, TrelkIcon::Settings);
    body->addWidget(_connectButton);
    body->addWidget(_settingsButton);
    connect(_connectButton, &QPushButton::clicked, this, [this] {
        Telemetry::tap(QStringLiteral("design.engine.connect"));
        // The engine is looked up at the click, so a change of routing since the card was built is
        // taken into account.
        runDetached(_state->_connect(AiRouting::agentFor(QStringLiteral("design"))), "the design engine's setup");
    });
    connect(_settingsButton, &QPushButton::clicked, this, [] {
        Telemetry::tap(QStringLiteral("design.engine.settings"));
        runDetached(showAiSettings(AiSettingsOverlay::sectionFor(AiRouting::agentFor(QStringLiteral("design")))), "the AI settings");
    });
    _readyHint = screenText({}, _buildBody, 13, QStringLiteral("muted"));
    body->addWidget(_readyHint);
    _buildErrors = screenText({}, _buildBody, 13, QStringLiteral("danger"));
    _buildErrors->setObjectName(QStringLiteral("design.build.errors"));
    _buildErrors->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->addWidget(_buildErrors);
    buildColumn->addWidget(_buildBody);
    return builds;
}

QStackedWidget *DesignScreen::buildPane(QWidget *main)
{
    _pane = new QStackedWidget(main);
    QLabel *none = screenText(QStringLiteral("Макетов пока нет: составьте бриф и соберите варианты"), _pane, 14, QStringLiteral("muted"));
    none->setAlignment(Qt::AlignCenter);
    // The first page is the hint and the second the scrolling list; refreshRows() switches between
    // them by number.
    _pane->addWidget(none);
    auto *rightScroll = new QScrollArea(_pane);
    rightScroll->setObjectName(QStringLiteral("designs.batches"));
    rightScroll->setWidgetResizable(true);
    rightScroll->setFrameShape(QFrame::NoFrame);
    auto *right = new QWidget(rightScroll);
    _rowsColumn = new QVBoxLayout(right);
    _rowsColumn->setContentsMargins(16, 16, 16, 16);
    _rowsColumn->setSpacing(8);
    // This stretch stays last and holds the rows at the top. Rows are inserted from index 0
    // upwards, so they land before it.
    _rowsColumn->addStretch(1);
    rightScroll->setWidget(right);
    _pane->addWidget(rightScroll);
    return _pane;
}

// The variant rows follow the model: rebuilt on a reset, updated in place on a change.
void DesignScreen::buildRows()
{
    _rows = new DesignRowsModel(this);
    connect(_rows, &QAbstractItemModel::modelReset, this, [this] {
        // Deleting a widget also takes it out of its layout. Only the stretch is left after this
        // loop, so index i below is the right place for entry i. A widget that is already gone
        // reads as null, and deleting null does nothing.
        for (const QPointer<QWidget> &widget : std::as_const(_rowWidgets))
            delete widget.data();
        _rowWidgets.clear();
        for (int i = 0; i < _rows->rowCount(); ++i) {
            QWidget *widget = entryWidget(_rows->entry(i));
            _rowsColumn->insertWidget(i, widget);
            _rowWidgets << widget;
        }
    });
    // The model sends this only when the keys are unchanged, so widget i still belongs to entry i
    // and is of the matching kind.
    connect(_rows, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &from, const QModelIndex &to) {
        for (int i = from.row(); i <= to.row() && i < _rowWidgets.size(); ++i)
            if (_rowWidgets[i])
                updateEntry(_rowWidgets[i], _rows->entry(i));
    });
}

// Chooses the page from the state and leaves early for the first two. The widgets of the main page
// are brought up to date only when there are components to show.
void DesignScreen::refresh()
{
    if (_state->loading()) {
        _pages->setCurrentIndex(0);
        return;
    }
    if (_state->components().isEmpty()) {
        _pages->setCurrentIndex(1);
        // An empty list has two causes, a failed read or a project with nothing to design yet.
        // Only the failure shows the error and the retry button.
        const bool failed = _state->listFailed();
        _emptyText->setVisible(!failed);
        _listError->setText(_state->error());
        _listError->setVisible(failed);
        _retry->setVisible(failed);
        return;
    }
    _pages->setCurrentIndex(2);
    refreshChips();
    refreshBrief();
    refreshBuild();
    refreshRows();
    _error->setText(_state->error());
    _error->setVisible(!_state->error().isEmpty());
}

// Builds the chips anew only when the components' ids or names changed, then sets the selection,
// style and icon on whatever chips there are.
void DesignScreen::refreshChips()
{
    QStringList keys;
    for (const Json &entry : _state->components()) {
        const Json component = json::object(entry, "component");
        // The name is part of the key, so a renamed component also causes a rebuild. The id comes
        // first, before the line break, and section() takes the two apart below; the name is
        // everything after the first break, so it may contain further ones.
        keys << json::scalarText(component, "id") + QLatin1Char('\n') + json::asText(json::field(component, "name"));
    }
    if (keys != _chipKeys) {
        _chipKeys = keys;
        // Deleted at once and not with deleteLater(), because the loop at the end looks the chips
        // up among the children and would still find the old ones.
        for (QPushButton *old : _chips->findChildren<QPushButton *>(Qt::FindDirectChildrenOnly))
            delete old;
        for (const QString &key : keys) {
            const QString id = key.section(QLatin1Char('\n'), 0, 0);
            auto *chip = screenButton(key.section(QLatin1Char('\n'), 1), QStringLiteral("design.component"), QStringLiteral("tonal"), _chips);
            chip->setCheckable(true);
            chip->setProperty("componentId", id);
            _chips->layout()->addWidget(chip);
            connect(chip, &QPushButton::clicked, this, [this, id] {
                Telemetry::tap(QStringLiteral("design.component"));
                runDetached(_state->selectComponent(id), "a component's designs");
            });
        }
    }
    for (QPushButton *chip : _chips->findChildren<QPushButton *>(Qt::FindDirectChildrenOnly)) {
        const QString id = chip->property("componentId").toString();
        const bool selected = id == _state->componentId();
        // A click toggles the chip by itself. This puts the mark back to the component that the
        // state has really selected.
        chip->setChecked(selected);
        // Compared first so that a chip whose look stays the same is not restyled on every change
        // of the state.
        if (chip->property("variant").toString() != (selected ? QLatin1String("filled") : QLatin1String("tonal")))
            setStyleRole(chip, "variant", selected ? QStringLiteral("filled") : QStringLiteral("tonal"));
        // Asked for each chip, not just the selected one, so a build stays visible after the user
        // has moved on to another component.
        const bool building = _state->buildCard().buildingComponent(id);
        const TrelkTokens tokens = TrelkTokens::of(palette());
        chip->setIcon(building ? trelkIcon(TrelkIcon::Hourglass, selected ? tokens.onAccent() : tokens.accent(), 16) : QIcon());
    }
}

void DesignScreen::refreshBrief()
{
    const Json &brief = _state->briefCard().brief();
    // The texts below are set in either case; without a brief it is their visibility that keeps
    // blank parts off the card.
    const bool has = _state->briefCard().hasBrief();
    _briefMark->setText(_state->briefCard().briefMark());
    const QString sameAs = json::asText(json::field(brief, "same_as"));
    _sameAs->setText(QStringLiteral("Общий с компонентом «") + sameAs + QStringLiteral("»"));
    _sameAs->setVisible(has && !sameAs.isEmpty());
    const QStringList colours = _state->briefCard().swatches();
    for (int i = 0; i < _swatches.size(); ++i) {
        QLabel *swatch = _swatches[i];
        swatch->setVisible(i < colours.size());
        // A colour that parseHex() cannot read keeps its place as a dashed box, with its text in
        // the tooltip. Two readable colours and one unreadable give two filled boxes, one dashed
        // box and five hidden ones.
        const std::optional<QColor> colour = i < colours.size() ? parseHex(colours[i]) : std::nullopt;
        swatch->setStyleSheet(colour ? QStringLiteral("background: %1; border: 1px solid rgba(0,0,0,40); border-radius: 4px;").arg(colour->name())
                                     : QStringLiteral("border: 1px dashed palette(mid); border-radius: 4px;"));
        setPlainToolTip(swatch, i < colours.size() ? colours[i] : QString());
    }
    _swatchRow->setVisible(has && !colours.isEmpty());
    const QString description = json::asText(json::field(brief, "description"));
    _description->setFullText(description);
    _description->setVisible(has && !description.isEmpty());
    _briefHint->setVisible(!has);
    _editBrief->setText(has ? QStringLiteral("Изменить бриф") : QStringLiteral("Составить бриф"));
    // Sending the brief and marking it as approved are offered under one and the same condition.
    _sendBrief->setVisible(_state->briefCard().canSendBrief());
    _approveBrief->setVisible(_state->briefCard().canSendBrief());
}

void DesignScreen::refreshBuild()
{
    const bool none = _state->buildCard().mockups().isEmpty();
    _noPrototype->setVisible(none);
    _buildBody->setVisible(!none);
    // The body is hidden, so setting its controls would have no visible effect.
    if (none)
        return;
    QStringList items;
    for (const Mockup &mockup : _state->buildCard().mockups())
        items << mockup.id + QLatin1Char('\n') + DesignScreenBuilds::mockupLabel(mockup);
    // Reads the combo box back into the same form as the wanted items, id, line break, label. The
    // box is refilled only on a difference, so the frequent refreshes during a build do not
    // disturb it.
    QStringList shown;
    for (int i = 0; i < _prototype->count(); ++i)
        shown << _prototype->itemData(i).toString() + QLatin1Char('\n') + _prototype->itemText(i);
    if (items != shown) {
        _prototype->clear();
        for (const Mockup &mockup : _state->buildCard().mockups())
            _prototype->addItem(DesignScreenBuilds::mockupLabel(mockup), mockup.id);
    }
    // Needed even without a refill, since the state may have picked another prototype. For an
    // unknown id findData() gives -1, which leaves the box without a selection.
    _prototype->setCurrentIndex(_prototype->findData(_state->buildCard().mockupId()));
    for (int i = 0; i < _counts.size(); ++i) {
        const bool selected = i + 1 == _state->buildCard().variantCount();
        _counts[i]->setChecked(selected);
        if (_counts[i]->property("variant").toString() != (selected ? QLatin1String("tonal") : QLatin1String("text")))
            setStyleRole(_counts[i], "variant", selected ? QStringLiteral("tonal") : QStringLiteral("text"));
    }
    refreshRunning();
    // These two flags split the card into phases. While a build runs, neither the build buttons
    // nor the setup controls show. When idle with a ready engine, the two build buttons show. When
    // idle without one, at most one of the banner, the connect button and the settings button
    // shows.
    const bool running = !_state->buildCard().runningBuilds().isEmpty();
    const bool ready = _state->_engineReady();
    // Without a ready brief or a prototype the build buttons stay in view but disabled, so the
    // user sees what comes next; the hint further down says what the brief still lacks.
    const bool canBuild = _state->briefCard().briefReady() && !_state->buildCard().mockupId().isEmpty();
    _stop->setVisible(_state->buildCard().canStop());
    _buildButton->setVisible(!running && ready);
    _customButton->setVisible(!running && ready);
    _buildButton->setText(_state->buildCard().variantCount() == 1 ? QStringLiteral("Собрать макет") : QStringLiteral("Собрать варианты"));
    _buildButton->setEnabled(canBuild);
    _customButton->setEnabled(canBuild);
    // This case goes before the other two setup controls: when it holds, both the connect and the
    // settings button are hidden.
    const bool claude = !running && !ready && AiRouting::needsClaude(QStringLiteral("design"));
    _banner->setVisible(claude && ClaudeMissingBanner::missing({QStringLiteral("design")}, true));
    const QString engine = AiRouting::agentFor(QStringLiteral("design"));
    // For these two engines the card offers a direct connection. Any other engine leads to the AI
    // settings instead.
    const bool connectable = engine == QLatin1String("codex") || engine == QLatin1String("kimi");
    _connectButton->setText(QStringLiteral("Подключить ") + AgentEngines::label(engine));
    _connectButton->setVisible(!running && !ready && !claude && connectable);
    _settingsButton->setVisible(!running && !ready && !claude && !connectable);
    // The text matters only while the brief is not ready, as the next line hides it otherwise. A
    // brief that exists is then one still waiting for approval.
    _readyHint->setText(_state->briefCard().hasBrief() ? QStringLiteral("Бриф ждёт утверждения заказчиком.") : QStringLiteral("Сначала бриф дизайна."));
    _readyHint->setVisible(!_state->briefCard().briefReady());
    QStringList errors;
    // A build still running is left out, since its progress is shown by refreshRunning(). Each
    // failed build adds one line, its variant and the error, such as "B: error text".
    for (const DesignBuild *build : _state->buildCard().builds())
        if (!build->running() && !build->error.isEmpty())
            errors << build->variant + QStringLiteral(": ") + build->error;
    _buildErrors->setText(errors.join(QLatin1Char('\n')));
    _buildErrors->setVisible(!errors.isEmpty());
}

// Shows a line, a busy bar and a note for each running build. The widgets are replaced only when
// the list of variants changes; a new stage or note just sets text, so the bars keep moving
// without a restart.
void DesignScreen::refreshRunning()
{
    const QList<const DesignBuild *> running = _state->buildCard().runningBuilds();
    QStringList keys;
    for (const DesignBuild *build : running)
        keys << build->variant;
    if (keys != _runningKeys) {
        _runningKeys = keys;
        // takeAt() hands over the layout item but does not delete the widget in it, so both are
        // deleted here. The widget goes first, because it is reached through the item.
        while (QLayoutItem *item = _runningColumn->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (int i = 0; i < keys.size(); ++i) {
            auto *line = screenText({}, _running, 13);
            line->setObjectName(QStringLiteral("design.running.line"));
            LinesLabel *notes = linesText(2, _running, 12, QStringLiteral("muted"));
            notes->setObjectName(QStringLiteral("design.running.note"));
            notes->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
            _runningColumn->addWidget(line);
            _runningColumn->addWidget(busyBar(_running));
            _runningColumn->addWidget(notes);
        }
    }
    // Both lists come in the order the widgets were created, so index i in each belongs to running
    // build i.
    const QList<QLabel *> lines = _running->findChildren<QLabel *>(QStringLiteral("design.running.line"));
    const QList<LinesLabel *> notes = _running->findChildren<LinesLabel *>(QStringLiteral("design.running.note"));
    // All three lengths are tested, so a missing label can never lead to a read past the end of a
    // list.
    for (int i = 0; i < running.size() && i < lines.size() && i < notes.size(); ++i) {
        const DesignBuild *build = running[i];
        lines[i]->setText(QStringLiteral("Вариант ") + build->variant + QStringLiteral(": ") +
                          (build->stage.isEmpty() ? QStringLiteral("работаю…") : build->stage));
        // A build may have no runner, which counts as having no notes. Of several notes only the
        // latest is shown.
        const QStringList progress = build->runner ? build->runner->notes() : QStringList{};
        notes[i]->setFullText(progress.isEmpty() ? QString() : progress.last());
        notes[i]->setVisible(!progress.isEmpty());
    }
    _running->setVisible(!running.isEmpty());
}

// Hands over the full list on every refresh and leaves it to the model to decide between a rebuild
// and an update in place.
void DesignScreen::refreshRows()
{
    const QList<DesignScreenState::Batch> batches = _state->variants()._batches();
    _pane->setCurrentIndex(batches.isEmpty() ? 0 : 1);
    _rows->setBatches(batches);
}

// Creates the widget for an entry and connects its buttons. The handlers capture indexes and look
// the data up at the click, because an update in place replaces the model's batches while the
// widget lives on. This works as long as the keys stay equal, since the indexes then name the same
// entries; when the keys change, the widgets are rebuilt.
QWidget *DesignScreen::entryWidget(const DesignRowsModel::Entry &entry)
{
    QWidget *parent = _rowsColumn->parentWidget();
    const int b = entry.batch;
    switch (entry.kind) {
    case DesignRowsModel::Kind::head: {
        auto *head = new BatchHeadWidget(parent);
        QPushButton *all = head->all;
        QPushButton *links = head->links;
        connect(all, &QPushButton::clicked, this, [this, b] {
            Telemetry::tap(QStringLiteral("design.open-all"));
            // value() returns an empty batch for an index out of range, where operator[] would be
            // invalid.
            const DesignScreenState::Batch &batch = _rows->batches().value(b);
            QList<Json> rows;
            // Only finished rows have a design to open; pending variants of the batch are not
            // included.
            for (const DesignScreenState::Row &r : batch.rows)
                rows << r.design;
            runDetached(_state->variants()._open(rows, batch.head), "the design viewer");
        });
        connect(links, &QPushButton::clicked, this, [this, b] {
            Telemetry::tap(QStringLiteral("design.links"));
            // The links are those of the batch's head design, so one set of links serves the whole
            // batch and not a single variant.
            runDetached(showDesignLinks(_navigator, _state->project().id, _rows->batches().value(b).head), "the design's links");
        });
        updateEntry(head, entry);
        return head;
    }
    case DesignRowsModel::Kind::variant: {
        auto *row = new VariantRowWidget(parent);
        const int i = entry.index;
        // Evaluated at each call, so a handler acts on the row's data as it is then and not as it
        // was when the widget was made.
        const auto design = [this, b, i] { return _rows->batches().value(b).rows.value(i).design; };
        connect(row->open, &QPushButton::clicked, this, [this, b, design] {
            Telemetry::tap(QStringLiteral("design.variant.open"));
            // The viewer gets all finished designs of the batch together with the clicked one.
            QList<Json> rows;
            for (const DesignScreenState::Row &r : _rows->batches().value(b).rows)
                rows << r.design;
            runDetached(_state->variants()._open(rows, design()), "the design viewer");
        });
        connect(row->choose, &QPushButton::clicked, this, [this, design] {
            Telemetry::tap(QStringLiteral("design.variant.choose"));
            runDetached(_state->variants()._choose(design()), "choosing a design");
        });
        connect(row->revise, &QPushButton::clicked, this, [this, design] {
            Telemetry::tap(QStringLiteral("design.variant.revise"));
            runDetached(_state->variants()._revise(design()), "revising a design");
        });
        connect(row->more, &QPushButton::clicked, this, [this, row, design] {
            // Made anew for each click, because its entries depend on whether the variant is
            // chosen at that moment. The attribute below deletes it once it closes, so menus do
            // not pile up under the row.
            auto *menu = new QMenu(row);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            const QList<std::pair<QString, QString>> entries{{QStringLiteral("Скачать одним HTML"), QStringLiteral("html")},
                                                            {QStringLiteral("Скачать архивом"), QStringLiteral("zip")},
                                                            {QStringLiteral("Удалить"), QStringLiteral("delete")}};
            for (const auto &[text, value] : entries) {
                if (value == QLatin1String("delete") && row->chosen)
                    continue;
                // popup() does not wait for a choice, so the list of entries is gone by the time
                // an action is triggered. The handler therefore needs a copy of its own.
                const QString chosenValue = value;
                QAction *action = menu->addAction(text);
                connect(action, &QAction::triggered, this, [this, chosenValue, design] {
                    Telemetry::tap(QStringLiteral("design.variant.download.") + chosenValue);
                    if (chosenValue == QLatin1String("html"))
                        runDetached(_state->variants()._downloadHtml(design()), "a design download");
                    else if (chosenValue == QLatin1String("zip"))
                        runDetached(_state->variants()._download(design()), "a design download");
                    else
                        runDetached(_state->variants()._delete(design()), "deleting a design");
                });
            }
            // Maps the button's lower left corner to the screen, so the menu opens directly below
            // it.
            menu->popup(row->more->mapToGlobal(QPoint(0, row->more->height())));
        });
        // The first contents go through the same function as later updates, so a new row and a
        // refreshed one cannot differ.
        updateEntry(row, entry);
        return row;
    }
    case DesignRowsModel::Kind::pending: {
        auto *pending = new QFrame(parent);
        pending->setObjectName(QStringLiteral("design.pending"));
        pending->setFrameShape(QFrame::StyledPanel);
        auto *column = new QVBoxLayout(pending);
        column->setContentsMargins(12, 10, 12, 10);
        QLabel *line = screenText({}, pending, 14, QStringLiteral("title"));
        // updateEntry() finds this label by its name and the note below by its type, so the frame
        // must keep exactly this name and a single LinesLabel.
        line->setObjectName(QStringLiteral("design.pending.line"));
        column->addWidget(line);
        column->addWidget(linesText(2, pending, 12, QStringLiteral("muted")));
        column->addWidget(busyBar(pending));
        updateEntry(pending, entry);
        return pending;
    }
    case DesignRowsModel::Kind::more: {
        QPushButton *more = screenButton(QStringLiteral("+ Ещё вариант по описанию"), QStringLiteral("design.custom.more"), QStringLiteral("text"),
                                         parent);
        connect(more, &QPushButton::clicked, this, [this, b] {
            Telemetry::tap(QStringLiteral("design.custom.more"));
            const DesignScreenState::Batch batch = _rows->batches().value(b);
            // Unlike the button in the build card, this one takes the prototype from the batch's
            // head and passes the batch's id and its taken value along.
            runDetached(_state->variants()._custom(json::scalarText(batch.head, "mockup_id"), batch.id, batch.taken), "a custom design variant");
        });
        updateEntry(more, entry);
        return more;
    }
    }
    // The cases above return for each kind they handle; this keeps the result non-null for any
    // other value, as the caller inserts it into the layout unchecked.
    return new QWidget(parent);
}

// Writes an entry's current data into its widget: at creation, on dataChanged and after a palette
// change. The entry's kind decides how the widget is cast or searched, so the two must belong
// together; a wrong pair would end in a bad cast or a null child.
void DesignScreen::updateEntry(QWidget *widget, const DesignRowsModel::Entry &entry)
{
    const DesignScreenState::Batch &batch = _rows->batches()[entry.batch];
    switch (entry.kind) {
    case DesignRowsModel::Kind::head:
        widget->findChild<ElidedLabel *>()->setFullText(batch.title);
        break;
    case DesignRowsModel::Kind::variant:
        // The cast is unchecked and rests on entryWidget() making a VariantRowWidget for this
        // kind. The class has no Q_OBJECT, so qobject_cast is not available for it.
        static_cast<VariantRowWidget *>(widget)->present(batch.rows[entry.index], _state->_engineReady(), TrelkTokens::of(palette()).isDark);
        break;
    case DesignRowsModel::Kind::pending: {
        const DesignScreenState::Pending &pending = batch.pending[entry.index];
        widget->findChild<QLabel *>(QStringLiteral("design.pending.line"))->setText(pending.line);
        auto *note = widget->findChild<LinesLabel *>();
        note->setFullText(pending.note);
        // An empty note is hidden so that it takes no lines between the title and the bar.
        note->setVisible(!pending.note.isEmpty());
        break;
    }
    case DesignRowsModel::Kind::more:
        // Readiness belongs to the state and not to the batch. It still reaches this button,
        // because refresh() passes the batches on again and the model reports a change even when
        // the keys are equal.
        widget->setEnabled(_state->_engineReady());
        break;
    }
}
