/*
 * Builds the wizard tab once and then repaints it from WizardScreenState. build() stacks three
 * pages, and refresh() picks one of them: the first load, a first load that failed, or the
 * snapshot with its head panel and selected stage. The state's changed signal runs refresh(),
 * which fans out to the head, the phase grid and the stage panel; a change of the busy jobs
 * repaints just the grid and the stage. Clicks go the other way, into the state, and what they
 * change comes back through those signals. refreshHead() and the gate functions read the snapshot
 * unchecked, so their callers test for it first.
 */
#include "ui/wizard/wizard_screen.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/coding_chats/coding_widgets.h"
#include "ui/common/app_style.h"
#include "ui/common/busy_button.h"
#include "ui/common/divider.h"
#include "ui/common/error_notice.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/common/pull_refresh.h"
#include "ui/common/snack_bar.h"
#include "ui/projects/project_screen_state.h"
#include "ui/wizard/confirm_action.h"
#include "ui/wizard/wizard_block_view.h"
#include "ui/wizard/change_request_dialog.h"
#include "ui/wizard/estimate_view.h"
#include "ui/wizard/wizard_changes_block.h"
#include "ui/coding_chats/workplace_dialog.h"
#include "ui/wizard/conclusion_note_dialog.h"
#include "ui/wizard/wizard_changes_state.h"
#include "ui/wizard/wizard_conclusion_state.h"
#include "ui/wizard/wizard_review_block.h"
#include "ui/wizard/wizard_review_state.h"
#include "ui/wizard/wizard_cards.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// Works on a copy of the widget's palette and changes just WindowText, the role a label draws its
// text with, so the other colours stay as they were.
void setInk(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

// Sets both roles because Qt fills a widget with its own background role: Window for a plain
// widget, Button for a push button such as the hint. A flat button paints no background unless
// auto fill is on.
void setFill(QWidget *widget, const QColor &colour)
{
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    palette.setColor(QPalette::Button, colour);
    widget->setPalette(palette);
}

QLabel *heading(QWidget *parent)
{
    auto *label = plainLabel(QStringLiteral("🧭 ИИ-мастер"), 18, parent, false);
    label->setFont(sizedFont(label->font(), 18, QFont::Bold));
    return label;
}

QLabel *muted(const QString &text, int pixels, QWidget *parent)
{
    auto *label = plainLabel(text, pixels, parent);
    setStyleRole(label, "role", QStringLiteral("muted"));
    return label;
}

// A scroll area with the 16 px padding of the wizard's lists.
QScrollArea *paddedScroll(QWidget *content, QWidget *parent)
{
    // The area adds no padding of its own: the 16 px are the margins of the content's layout.
    // QScrollArea needs that layout to be set before setWidget(), so callers build the column
    // first; afterwards the area owns the content.
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // With the content resized to the viewport and no horizontal bar, long texts have to wrap
    // instead of scrolling sideways.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    return scroll;
}

// The rounded frame of a box inside a card.
class Box : public QFrame {
public:
    // An invalid QColor means "none": the loading tiles pass one as border and get a fill only,
    // the gate passes one as fill and gets a frame only. The strip starts with both invalid and
    // paints nothing until restyle() sets its fill.
    Box(QColor fill, QColor border, QWidget *parent) : QFrame(parent), _fill(fill), _border(border) {}
    void setColours(QColor fill, QColor border)
    {
        _fill = fill;
        _border = border;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(_border.isValid() ? QPen(_border, 1) : QPen(Qt::NoPen));
        painter.setBrush(_fill.isValid() ? QBrush(_fill) : QBrush(Qt::NoBrush));
        // A 1 px pen is centred on its path, so the path is pulled in by half a pixel to keep the
        // whole line inside the widget. On a 150 by 64 tile it runs from 0.5 to 149.5 across and
        // from 0.5 to 63.5 down.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

private:
    QColor _fill;
    QColor _border;
};

QColor lightBlue(bool dark) { return dark ? QColor(0xFF1B2C4A) : QColor(0xFFE3ECF9); }

} // namespace

// The delegated constructor has already adopted the state, built the pages and called start() when
// this body runs, so the navigation and the dialogs are handed to a state that is already at work.
WizardScreen::WizardScreen(Project project, int eventCount, WizardMemory *memory, WizardLinks::Navigation navigation,
                           Navigator *navigator, QWidget *parent)
    : WizardScreen(new WizardScreenState(project, eventCount, memory, WizardScreenState::Services::global()), parent)
{
    _state->links().setNavigation(std::move(navigation));
    WizardLinks::Dialogs dialogs;
    // The dialogs are stored in the state's links and may be called long after this constructor,
    // so the navigator is held weakly; confirmAction() gets null once it is gone.
    const QPointer<Navigator> to(navigator);
    dialogs.confirm = [to](QString title, QString text, QString confirmLabel) {
        return confirmAction(to.data(), std::move(title), std::move(text), std::move(confirmLabel));
    };
    // Weak for the same reason: after the screen is destroyed the stage dialog is simply not
    // opened, and the caller still gets a finished task.
    const QPointer<WizardScreen> self(this);
    dialogs.stageInfo = [self, project]() -> QCoro::Task<void> {
        // The stage dialog's hook gives no end of its own: the reload that follows the move comes with
        // the project's "project.stage" event.
        if (self)
            ProjectScreenState::hooks().stageInfo(self.data(), project);
        return doneTask();
    };
    _state->links().setDialogs(std::move(dialogs));
    installWizardDocDialogs(_state, navigator);
}

// Takes ownership of the state by making it a child of the screen, whoever created it.
WizardScreen::WizardScreen(WizardScreenState *state, QWidget *parent) : QWidget(parent), _state(state)
{
    setObjectName(QStringLiteral("wizardScreen"));
    _state->setParent(this);
    // These three helpers refer to the state and are its children, so they are destroyed with it.
    // They have to exist before build(): if the state already holds a snapshot, build() ends in a
    // restyle() that reaches refreshReview() and hands these pointers to the new block.
    _changes = new WizardChangesState(*_state, [](Json change, bool canDecide) {
        return showChangeRequestDialog(appNavigator(), std::move(change), canDecide);
    }, _state);
    _conclusion = new WizardConclusionState(*_state, [](QString title, QString text, QString button, bool required) {
        return askConclusionNote(appNavigator(), std::move(title), std::move(text), std::move(button), required);
    }, _state);
    // The project is copied into the callback, so the dialog does not depend on the state when it
    // opens.
    _review = new WizardReviewState(*_state, [project = _state->project()](QString folder) {
        return showWorkplaceDialog(appNavigator(), project, std::move(folder));
    }, _state);
    connect(_state, &WizardScreenState::changeRequested, this,
            [this](const Json &change) { runDetached(_changes->_openChange(change), "wizard change from the hint"); });
    build();
    // Connected before start(), which notifies at once when it can restore a remembered snapshot;
    // a later connection would miss that and leave the loading page up.
    connect(_state, &Notifier::changed, this, &WizardScreen::refresh);
    // The head shows nothing about running jobs, so it is left alone. This signal may also arrive
    // before the first snapshot, which is why both functions check for one themselves.
    connect(_state, &WizardScreenState::busyJobsChanged, this, [this] {
        refreshGrid();
        refreshStage();
    });
    connect(_state, &WizardScreenState::snackShown, this, [this](const QString &text) { showSnackBar(this, text); });
    refresh();
    _state->start();
}

// The order in which pages are added is a contract with refresh(), which selects them by number: 0
// is loading, 1 is the failed first load, 2 is the snapshot. A page inserted in between shifts
// those numbers.
void WizardScreen::build()
{
    // Remembers which theme the colours were chosen for; changeEvent() compares against it.
    _builtDark = TrelkTokens::of(palette()).isDark;
    _pages = new QStackedLayout(this);

    // The first load.
    auto *waiting = new QWidget(this);
    auto *waitingColumn = new QVBoxLayout(waiting);
    waitingColumn->setContentsMargins(16, 16, 16, 16);
    auto *waitingCard = new wizard::Card(waiting);
    auto *waitingRow = new QHBoxLayout;
    waitingRow->setSpacing(10);
    waitingRow->addWidget(heading(waitingCard));
    waitingRow->addWidget(new SmallSpinner(waitingCard));
    waitingRow->addWidget(muted(QStringLiteral("Собираю картину проекта…"), 13, waitingCard), 1);
    waitingCard->column()->addLayout(waitingRow);
    auto *tiles = new QWidget(waitingCard);
    auto *tilesFlow = new FlowLayout(tiles, 8);
    for (int i = 0; i < 8; ++i) {
        auto *tile = new Box(TrelkTokens::of(palette()).fill(), QColor(), tiles);
        tile->setFixedSize(150, 64);
        tilesFlow->addWidget(tile);
    }
    waitingCard->column()->addWidget(tiles);
    waitingColumn->addWidget(waitingCard);
    waitingColumn->addStretch(1);
    _pages->addWidget(paddedScroll(waiting, this));

    // A first load that failed.
    auto *failed = new QWidget(this);
    auto *failedColumn = new QVBoxLayout(failed);
    failedColumn->setContentsMargins(16, 16, 16, 16);
    _errorNotice = new ErrorNotice(failed);
    _errorNotice->setOnRetry([this] { runDetached(_state->load(), "wizard retry"); });
    failedColumn->addWidget(_errorNotice);
    failedColumn->addStretch(1);
    _pages->addWidget(failed);

    // The snapshot.
    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto *head = new wizard::Card(content);
    auto *headRow = new FlowLayout(nullptr, 8);
    headRow->setCentred(true);
    headRow->addWidget(heading(head));
    _chip = new wizard::Chip(QString(), wizard::current, head);
    headRow->addWidget(_chip);
    _next = muted(QString(), 13, head);
    _next->setWordWrap(false);
    headRow->addWidget(_next);
    head->column()->addLayout(headRow);
    head->column()->addSpacing(6);
    _grid = new QWidget(head);
    _gridLayout = new wizard::PhaseGridLayout(_grid);
    head->column()->addWidget(_grid);
    head->column()->addSpacing(6);
    // The hint's text sits in labels laid out inside the button because QPushButton does not wrap
    // its own text. Plain labels let mouse clicks through, so the whole area still acts as one
    // button.
    _hint = new QPushButton(head);
    _hint->setObjectName(QStringLiteral("wizard.hint"));
    _hint->setFlat(true);
    _hint->setFont(sizedFont(_hint->font(), 13));
    _hint->setCursor(Qt::PointingHandCursor);
    auto *hintRow = new QHBoxLayout(_hint);
    hintRow->setContentsMargins(12, 10, 12, 10);
    _hintText = plainLabel(QString(), 13, _hint);
    _hintGo = muted(QStringLiteral("нажмите, чтобы перейти →"), 12, _hint);
    _hintGo->setWordWrap(false);
    hintRow->addWidget(_hintText, 1);
    hintRow->addWidget(_hintGo, 0, Qt::AlignVCenter);
    connect(_hint, &QPushButton::clicked, this,
            Telemetry::on(QStringLiteral("wizard.hint"), [this] { runDetached(_state->onwards()._followHint(), "wizard hint"); }));
    head->column()->addWidget(_hint);
    column->addWidget(head);

    auto *stage = new wizard::Card(content);
    stage->setObjectName(QStringLiteral("wizardStage"));
    _stageTitle = wizard::title(QString(), stage);
    stage->column()->addWidget(_stageTitle);
    _summary = muted(QString(), 13, stage);
    stage->column()->addWidget(_summary);
    _strip = new Box(QColor(), QColor(), stage);
    auto *stripRow = new QHBoxLayout(_strip);
    stripRow->setContentsMargins(10, 8, 10, 8);
    stripRow->addWidget(new SmallSpinner(_strip), 0, Qt::AlignTop);
    _stripText = plainLabel(QString(), 13, _strip);
    stripRow->addWidget(_stripText, 1);
    stage->column()->addWidget(_strip);
    // Left empty here: the refresh functions append blocks to this layout as stages need them, and
    // arrangeBlocks() then puts them in order.
    _blocks = new QVBoxLayout;
    _blocks->setSpacing(10);
    stage->column()->addLayout(_blocks);
    column->addWidget(stage);
    column->addStretch(1);
    _scroll = paddedScroll(content, this);
    _scroll->setObjectName(QStringLiteral("wizardList"));
    new PullRefresh(_scroll, QStringLiteral("wizard.refresh"), [this] { runDetached(_state->load(), "wizard pull"); });
    _pages->addWidget(_scroll);
    // Gives the strip its first fill. If a snapshot is already there it also fills the head and
    // the stage, so it has to come after every widget above has been made.
    restyle();
}

// The error page is used only while there is no snapshot at all. Once one has been loaded, a
// failed reload keeps it on screen, since the error is not looked at past this branch.
void WizardScreen::refresh()
{
    const Json *snapshot = _state->wizard();
    if (!snapshot) {
        if (!_state->error().isEmpty()) {
            _errorNotice->setError(ErrorSubject::fromText(_state->error()));
            _pages->setCurrentIndex(1);
        } else {
            _pages->setCurrentIndex(0);
        }
        return;
    }
    _pages->setCurrentIndex(2);
    const Json stage = _state->stages().selectedStage();
    const QStringList blocks = WizardStages::blocksOf(stage);
    // The report is named after the stage's first block, or after its number when it has no
    // blocks: blocks "prep" and "gate" give "project/wizard/prep", while stage 7 without blocks
    // gives "project/wizard/stage-7".
    const QString report = QStringLiteral("project/wizard/")
                           + (blocks.isEmpty() ? (json::field(stage, "stage") ? QStringLiteral("stage-") + json::asText(json::field(stage, "stage")) : QString())
                                               : blocks.first());
    // refresh() runs on every change of the state, so the screen is reported only when the name
    // differs from the last one sent.
    if (report != _reported) {
        _reported = report;
        Telemetry::screenOf(this, report, _state->project().id);
    }
    refreshHead();
    refreshGrid();
    refreshStage();
}

// Needs a snapshot: refresh() and restyle() both check for one before calling.
void WizardScreen::refreshHead()
{
    const Json &snapshot = *_state->wizard();
    // The three values go into a single arg() call, which replaces all the places in one pass.
    // With chained calls, a "%1" or "%2" inside a stage name could be taken for a place to fill.
    _chip->setText(wizard::shown(QStringLiteral("этап %1 из %2 · %3")
                                     .arg(json::asText(json::field(snapshot, "stage")), QString::number(_state->stages()._phases().size()),
                                          json::asText(json::field(snapshot, "stage_name")))));
    const QString next = json::asText(json::field(snapshot, "next_stage_name"));
    _next->setVisible(!next.isEmpty());
    _next->setText(wizard::shown(QStringLiteral("  → ") + next));
    const Json hint = json::object(snapshot, "hint");
    _hintText->setText(wizard::shown(QStringLiteral("👉 ") + json::asText(json::field(hint, "text"))));
    const bool dark = TrelkTokens::of(palette()).isDark;
    // Grey tells the user there is nothing to do but wait; any other action gets the blue of a
    // clickable hint. The fill depends on the theme, so restyle() has to come through here too.
    const bool wait = json::string(hint, "action") == QLatin1String("wait");
    setFill(_hint, wait ? (dark ? QColor(0xFF1A2430) : QColor(0xFFEBEFF4)) : lightBlue(dark));
}

// Matches the number of cards to the phases and then refills all of them, so cards are reused
// across reloads. With 9 cards and 7 phases the last two are deleted and the first seven get new
// contents.
void WizardScreen::refreshGrid()
{
    if (!_state->wizard())
        return;
    const QList<Json> phases = _state->stages()._phases();
    // Deleting the card is enough: a Qt layout drops the item of a child widget that is destroyed.
    while (_cards.size() > phases.size())
        delete _cards.takeLast();
    while (_cards.size() < phases.size()) {
        const int index = int(_cards.size());
        // The card remembers its position, not its phase, because a reload may replace the phases
        // while the card stays. The phase is looked up at the click, and the bounds check covers a
        // list that has become shorter.
        auto *card = new wizard::PhaseCard(Telemetry::on(QStringLiteral("wizard.phase"), [this, index] {
            const QList<Json> now = _state->stages()._phases();
            if (index < now.size())
                _state->stages()._select(json::asText(json::field(now[index], "key")));
        }), _grid);
        _gridLayout->addWidget(card);
        _cards << card;
    }
    const Json &snapshot = *_state->wizard();
    const bool team = _state->team();
    const int waiting = int(json::number(snapshot, "changes_waiting"));
    for (qsizetype i = 0; i < phases.size(); ++i) {
        const Json &phase = phases[i];
        const bool changes = WizardStages::blocksOf(phase).contains(QStringLiteral("changes"));
        // The number of waiting changes belongs to the project as a whole, so it is passed only to
        // phases that have the "changes" block; the others get 0.
        _cards[i]->setPhase(phase, team, _state->work()._workingAt(json::asText(json::field(phase, "stage"))), changes ? waiting : 0,
                            json::asText(json::field(phase, "key")) == _state->stages().selected());
    }
}

// The steps depend on each other: a new block order first drops what belonged to the old one, then
// each block is made, refreshed or removed, and arrangeBlocks() comes last because it can only
// place widgets that exist.
void WizardScreen::refreshStage()
{
    if (!_state->wizard())
        return;
    const Json stage = _state->stages().selectedStage();
    _stageTitle->setText(wizard::shown(json::asText(json::field(stage, "stage")) + QStringLiteral(". ") + json::asText(json::field(stage, "title"))));
    _summary->setText(wizard::shown(json::asText(json::field(stage, "summary"))));
    _summary->setVisible(!_summary->text().isEmpty());
    const QStringList working = _state->work()._workingAt(json::asText(json::field(stage, "stage")));
    _strip->setVisible(!working.isEmpty());
    _stripText->setText(wizard::shown(QStringLiteral("Сейчас: ") + working.join(QStringLiteral("; "))));
    const QList<WizardBlock> order = wizardBlockOrder(WizardStages::blocksOf(stage), _state->team());
    // While the order is unchanged, for instance after a reload of the same stage, the document
    // blocks are kept and just refreshed. A different order replaces them and removes the old
    // gate, which refreshGate() would not touch if the new stage has none.
    if (order != _order) {
        _order = order;
        dropGate();
        placeDocBlocks();
    }
    for (WizardBlockView *view : std::as_const(_docBlocks))
        view->refresh();
    refreshEstimate();
    refreshChanges();
    refreshReview();
    refreshGate(stage);
    arrangeBlocks();
}

void WizardScreen::refreshGate(const Json &stage)
{
    // Nothing to remove here: refreshStage() has already dropped the gate if the order changed.
    if (!_order.contains(WizardBlock::gate))
        return;
    const Json &snapshot = *_state->wizard();
    const Json inputs{{"gate", stage.value("gate", Json())},
                      {"state", stage.value("state", Json())},
                      {"gates_off", snapshot.value("gates_off", Json())},
                      {"early_repo", snapshot.value("early_repo", Json())},
                      {"can_move_stage", snapshot.value("can_move_stage", Json())},
                      {"busy", _state->busy().toStdString()},
                      {"dark", TrelkTokens::of(palette()).isDark}};
    const QString key = QString::fromUtf8(json::dump(inputs));
    if (key == _gateKey && _gate)
        return;
    _gateKey = key;
    dropGate();
    // May be null, for a stage that is not current and has no gate; arrangeBlocks() then skips the
    // place. The box is appended at the end for now.
    _gate = gateBox(stage, snapshot);
    if (_gate)
        _blocks->addWidget(_gate);
}

// Returns a new widget for the caller to place, or null when there is nothing to show. Colours and
// button states are read once while the box is built, so it never updates itself and has to be
// replaced to follow a change.
QWidget *WizardScreen::gateBox(const Json &stage, const Json &snapshot)
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const bool isCurrent = json::string(stage, "state") == QLatin1String("current");
    const Json *gate = json::field(stage, "gate");
    // A stage without a gate object has nothing after it to move to. Only the current one says so;
    // any other stage shows nothing.
    if (!gate || !gate->is_object()) {
        if (!isCurrent)
            return nullptr;
        return muted(QStringLiteral("Последний этап пути: дальше — сопровождение."), 13, this);
    }
    auto *box = new Box(QColor(), tokens.border(), this);
    box->setObjectName(QStringLiteral("wizardGate"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(4);
    const QString toName = json::asText(json::field(*gate, "to_name"));
    auto *lead = plainLabel(wizard::shown(QStringLiteral("Чтобы перейти на «%1»").arg(toName)), 13, box);
    lead->setFont(sizedFont(lead->font(), 13, QFont::DemiBold));
    column->addWidget(lead);
    if (json::boolean(snapshot, "gates_off")) {
        auto *warning = plainLabel(QStringLiteral("⚠ Ворота этапов отключены (Управление проектом): документы ниже — по желанию, но без них документация неполная и возможны ошибки."), 12, box);
        setInk(warning, tokens.legible(wizard::warning));
        column->addWidget(warning);
    }
    // The offer belongs to the stage the project is at, so browsing to another stage does not show
    // it even though the flag is set for the whole snapshot.
    if (json::boolean(snapshot, "early_repo") && isCurrent)
        column->addWidget(earlyRepo());
    const Json items = json::array(*gate, "items");
    for (const Json &item : items) {
        const bool done = json::boolean(item, "done");
        // An item is optional only when "blocking" is present and false. A missing field counts as
        // blocking, so an item that says nothing is never marked as voluntary.
        const bool optional = json::field(item, "blocking") && json::boolean(item, "blocking", true) == false;
        auto *line = plainLabel(wizard::shown((done ? QStringLiteral("✓") : QStringLiteral("○")) + QLatin1Char(' ')
                                              + json::asText(json::field(item, "label")) + wizardGateState(item)
                                              + (optional ? QStringLiteral(" (по желанию)") : QString())),
                                13, box);
        line->setObjectName(QStringLiteral("wizardGateItem"));
        // Done wins over optional for the colour, but the suffix stays: a finished optional item
        // is drawn in the done colour with "✓" and still ends in "(по желанию)".
        if (done)
            setInk(line, tokens.legible(wizard::done));
        else if (optional)
            setInk(line, tokens.muted());
        column->addWidget(line);
    }
    if (items.empty())
        column->addWidget(plainLabel(QStringLiteral("всё готово"), 13, box));
    if (isCurrent) {
        column->addSpacing(6);
        // This flag alone chooses between the button and the note. Unfinished items above do not
        // hide the button.
        if (json::boolean(snapshot, "can_move_stage")) {
            auto *advance = new QPushButton(wizard::shown(QStringLiteral("Перейти на этап «%1» →").arg(toName)), box);
            advance->setObjectName(QStringLiteral("wizard.advance"));
            setStyleRole(advance, "variant", QStringLiteral("filled"));
            connect(advance, &QPushButton::clicked, this,
                    Telemetry::on(QStringLiteral("wizard.advance"), [this] { runDetached(_state->onwards()._advance(), "wizard advance"); }));
            column->addWidget(advance, 0, Qt::AlignLeft);
        } else {
            column->addWidget(muted(QStringLiteral("этап переводит администратор проекта"), 12, box));
        }
    }
    return box;
}

// The caller adds the box to the gate's column, which gives it its final parent.
QWidget *WizardScreen::earlyRepo()
{
    const bool dark = TrelkTokens::of(palette()).isDark;
    auto *box = new Box(lightBlue(dark), QColor(), this);
    box->setObjectName(QStringLiteral("wizardEarlyRepo"));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    auto *icon = new QLabel(box);
    icon->setTextFormat(Qt::PlainText);
    icon->setPixmap(trelkPixmap(TrelkIcon::Commit, 20, TrelkTokens::of(palette()).accent()));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->addWidget(plainLabel(QStringLiteral("Код уже написан? Репозиторий можно завести до разработки: код — синхронизацией во вкладке «Файлы», сборка и окружения — во вкладке «Инфраструктура»."), 13, box));
    auto *create = new BusyButton(QStringLiteral("Создать репозиторий"), box);
    create->setObjectName(QStringLiteral("wizard.repo.create"));
    setStyleRole(create, "variant", QStringLiteral("filled"));
    // The spinner is for this action only, while the button is disabled during any action: with
    // busy "repo" it spins and is disabled, with another key it is just disabled.
    create->setBusy(_state->busy() == QLatin1String("repo"));
    create->setEnabled(_state->busy().isEmpty());
    connect(create, &QPushButton::clicked, this,
            Telemetry::on(QStringLiteral("wizard.repo.create"), [this] { runDetached(_state->onwards()._createRepo(), "wizard repository"); }));
    column->addWidget(create, 0, Qt::AlignLeft);
    row->addLayout(column, 1);
    return box;
}

// Reapplies colours that were computed from the theme and do not follow the palette by themselves.
// Without a snapshot only the strip has such a colour to update here, as the head and the stage
// are still empty.
void WizardScreen::restyle()
{
    const bool dark = TrelkTokens::of(palette()).isDark;
    // The header knows the strip only as a QWidget because Box is local to this file. The cast
    // holds as long as build() creates it as a Box.
    static_cast<Box *>(_strip)->setColours(lightBlue(dark), QColor());
    if (_state->wizard()) {
        refreshHead();
        refreshStage();
    }
}

void WizardScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Palette changes that stay within the same theme are ignored. The flag is flipped right away,
    // so a second event for the same switch does not queue another restyle.
    if (event->type() == QEvent::PaletteChange && TrelkTokens::of(palette()).isDark != _builtDark) {
        _builtDark = !_builtDark;
        // Queued because Qt may still be passing the new palette on to the children, and restyle()
        // adds and removes some of them. With the screen as context, the call is dropped if the
        // screen is destroyed first.
        QMetaObject::invokeMethod(this, [this] { restyle(); }, Qt::QueuedConnection);
    }
}
