/*
 * Keeps the express tab in step with its ExpressScreenState by drawing the widgets anew. Change
 * notices go through _schedule to a later _rebuild, which shows a waiting page until a state is
 * there, then arranges the frame, fills the step column and refreshes the brief. A rebuild is put
 * off while a mouse button is held in the tab or the user types in the frame, and made up for
 * afterwards. The brief panel is made once and moves between the side column and the steps, so it
 * has to leave its old holder before that is deleted.
 */
#include "ui/express/express_screen.h"

#include "ui/express/express_fix_dialog.h"

#include "core/detached.h"
#include "core/throttled_listenable.h"
#include "core/trelk_tokens.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/express/express_build.h"
#include "services/express/express_plan.h"
#include "services/platform_client/telemetry.h"
#include "ui/agent_setup/agent_setup_overlay.h"
#include "ui/common/divider.h"
#include "ui/common/elided_label.h"
#include "ui/common/icons.h"
#include "ui/common/navigator.h"
#include "ui/common/scroll_content.h"
#include "ui/common/message_banner.h"
#include "ui/express/express_actions_panel.h"
#include "ui/express/express_actions_state.h"
#include "ui/express/express_brief_panel.h"
#include "ui/express/express_changes_dialog.h"
#include "ui/express/express_journal_dialog.h"
#include "ui/express/express_screen_state.h"
#include "ui/express/express_start_dialog.h"
#include "ui/express/express_step_bodies.h"
#include "ui/express/express_step_card.h"
#include "ui/express/express_versions_step.h"
#include "ui/local_run/run_panel_parts.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// How long a press holds the tab's drawing at most: a release that never comes holds nothing for good.
constexpr std::chrono::milliseconds pressHold{10000};

// The content follows the viewport's width and there is no horizontal bar, so whatever is put in
// must wrap or shorten itself.
QScrollArea *expressScroll(QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return scroll;
}

} // namespace

// One set for the whole process, made at the first call. It is returned by reference, so a change
// made by one caller is seen by all screens.
ExpressScreen::Hooks &ExpressScreen::hooks()
{
    static Hooks installed;
    return installed;
}

QString ExpressScreen::_mark(const QStringList &keys, const QString &next)
{
    const QStringList &order = ExpressScreenState::nextKeys();
    const qsizetype position = order.indexOf(next);
    if (position < 0)
        return QStringLiteral("todo");
    if (keys.contains(next))
        return QStringLiteral("current");
    // A key that is not in the order yields -1 and so cannot raise the maximum.
    qsizetype greatest = -1;
    for (const QString &key : keys)
        greatest = std::max(greatest, order.indexOf(key));
    return greatest < position ? QStringLiteral("done") : QStringLiteral("todo");
}

ExpressScreen::ExpressScreen(Project project, Navigator *navigator, QWidget *parent)
    : QWidget(parent), _state(new ExpressScreenState(std::move(project), this)), _navigator(navigator)
{
    setObjectName(QStringLiteral("expressScreen"));
    _pages = new QStackedLayout(this);
    _pages->setContentsMargins(0, 0, 0, 0);
    _waiting = new QWidget(this);
    _waiting->setObjectName(QStringLiteral("express.waiting"));
    (new QVBoxLayout(_waiting))->setContentsMargins(24, 24, 24, 24);
    _pages->addWidget(_waiting);

    _brief = new ExpressBriefPanel(_state, this);
    // Shown once a state is there and it has its place.
    _brief->hide();

    // The dialogs are stored in the state's links and may be called late, so they hold the screen
    // weakly and pass a null navigator or return a finished task once it is gone. The lambdas are
    // not coroutines themselves: they hand back the callee's task, so no capture is read after
    // they return.
    const QPointer<ExpressScreen> self(this);
    _state->links().setNavigator(navigator);
    ExpressTabLinks::Dialogs dialogs;
    dialogs.startBuild = [self](ExpressStartOffer offer) -> QCoro::Task<std::optional<ExpressStartChoice>> {
        return showExpressStartDialog(self ? self->_navigator.data() : nullptr, std::move(offer));
    };
    dialogs.editBrief = [self](QString content) { return showBriefEditor(self ? self->_navigator.data() : nullptr, std::move(content)); };
    dialogs.agentSetup = [self](QString agent) -> QCoro::Task<void> {
        if (!self)
            return doneTask();
        return showAgentSetup(self.data(), std::move(agent));
    };
    dialogs.journal = [self](int version) -> QCoro::Task<void> {
        if (!self || !self->_navigator)
            return doneTask();
        return showExpressJournal(self->_navigator, self->_state->project().id, version);
    };
    dialogs.confirmFix = [self](ExpressFixOffer offer) { return showExpressFixDialog(self ? self->_navigator.data() : nullptr, std::move(offer)); };
    dialogs.chooseDevice = [self](QString component, QList<RunDevice> devices) {
        return showExpressDeviceChoice(self ? self->_navigator.data() : nullptr, std::move(component), std::move(devices));
    };
    _state->links().setDialogs(std::move(dialogs));
    _state->links().setStepDialogs(expressStepDialogs(navigator));
    connect(_state, &Notifier::changed, this, &ExpressScreen::_schedule);
    connect(&_state->merged(), &Notifier::changed, this, &ExpressScreen::_schedule);
    connect(_state, &ExpressScreenState::stepFocusRequested, this, &ExpressScreen::focusStep);
    // Presses go to the child widgets, not to the screen, so the filter sits on the application.
    // It therefore sees the events of all windows and has to sort out its own.
    qApp->installEventFilter(this);
    // Drawn directly, so the tab has a page before the first change notice comes.
    _rebuild();
}

bool ExpressScreen::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // Qt delivers the second press of a double click as MouseButtonDblClick, so both kinds begin a
    // hold.
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        auto *widget = qobject_cast<QWidget *>(watched);
        // isAncestorOf does not count the widget itself, hence the separate comparison. It also
        // asks for the same window, so a press in a dialog above the tab holds nothing.
        if (widget && (widget == this || isAncestorOf(widget))) {
            _pressed = true;
            _pressedFor.start();
        }
    } else if (type == QEvent::MouseButtonRelease && _pressed) {
        // After the release has reached the control it pressed: the click counts, then the tab catches up.
        _pressed = false;
        // The flag is cleared as it is read, so one release makes up for a put-off rebuild once,
        // however many requests came in during the press.
        if (std::exchange(_afterRelease, false))
            _schedule();
    }
    return QWidget::eventFilter(watched, event);
}

void ExpressScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Only a crossing of the width limit changes the arrangement; other resizing is left to the
    // layouts. Without a state there is just the waiting page, which has one form.
    if (_state->state() && _wide != (event->size().width() >= ExpressScreenState::wideLayout))
        _schedule();
}

void ExpressScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Icon and text colours are worked out from the palette while drawing, so widgets already made
    // would keep the old theme's colours.
    if (event->type() == QEvent::PaletteChange)
        _schedule();
}

void ExpressScreen::_schedule()
{
    // Not at once: the change may come from a click on a button that the rebuild removes.
    runparts::callSoon(this, _pending, [this] { _rebuild(); });
}

// Opens the step through the marks, as if the user had done it, and scrolls to its card. A number
// without a card scrolls nowhere.
void ExpressScreen::focusStep(int step)
{
    // A collapsed mark wins over an expanded one when the cards are drawn, so the step counts as
    // open only with the second and without the first.
    if (!_state->marks().expandedSteps().contains(step) || _state->marks().collapsedSteps().contains(step))
        _state->marks().toggleStep(step, true);
    const QPointer<ExpressScreen> self(this);
    QTimer::singleShot(0, this, [self, step] {
        if (!self)
            return;
        // A rebuild still due is done now, so that the card looked up next is the new one and not
        // one about to be deleted. If the rebuild is put off, the old cards stay and can still be
        // scrolled to.
        if (self->_pending)
            self->_rebuild();
        if (ExpressStepCard *card = self->_cards.value(step); card && self->_stepsScroll)
            self->_stepsScroll->ensureWidgetVisible(card, 0, 16);
    });
}

// Finds the editable field of the frame that has the focus, or null. A read-only field does not
// count, so selecting text in one does not hold up the drawing. The three classes are asked one by
// one because they share no base with isReadOnly.
QWidget *ExpressScreen::_typingField() const
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus || !_frame || !_frame->isAncestorOf(focus))
        return nullptr;
    if (auto *line = qobject_cast<QLineEdit *>(focus))
        return line->isReadOnly() ? nullptr : focus;
    if (auto *text = qobject_cast<QPlainTextEdit *>(focus))
        return text->isReadOnly() ? nullptr : focus;
    if (auto *rich = qobject_cast<QTextEdit *>(focus))
        return rich->isReadOnly() ? nullptr : focus;
    return nullptr;
}

// Runs through its gates in order: a press under way, a field being typed in, no state yet. The
// first two return with the old widgets untouched and leave something behind that schedules the
// rebuild again.
void ExpressScreen::_rebuild()
{
    _pending = false;
    // A click under way keeps its control: drawn anew between press and release, the click would be lost.
    if (_pressed && _pressedFor.elapsed() < pressHold.count()) {
        // Only the first request during a press starts the timer. A press 3000 ms old gives 10000
        // - 3000 + 1 = 7001 ms; the extra millisecond puts the elapsed time past the limit when it
        // fires. After a release the flag is down and the timer does nothing.
        if (!std::exchange(_afterRelease, true))
            QTimer::singleShot(int(pressHold.count() - _pressedFor.elapsed()) + 1, this, [this] {
                if (_afterRelease)
                    _schedule();
            });
        return;
    }
    // Also reached by a press that outlasted the limit. Both flags are reset, so its late release
    // does not ask for another rebuild.
    _pressed = false;
    _afterRelease = false;
    if (_state->state() && _typingField()) {
        // One connection is enough for any number of put-off rebuilds; a redraw now would delete
        // the field under the user's cursor.
        if (!_afterTyping)
            _afterTyping = connect(qApp, &QApplication::focusChanged, this, [this] {
                // The focus may have moved from one field of the frame to another; the wait then
                // goes on.
                if (_typingField())
                    return;
                // Dropped and emptied before the new request, so that the next typing can connect
                // again.
                disconnect(_afterTyping);
                _afterTyping = {};
                _schedule();
            });
        return;
    }
    if (!_state->state()) {
        QLayout *column = _waiting->layout();
        // The page is emptied and filled on each run, because the ring and the error take each
        // other's place between loads.
        runparts::clear(column);
        auto *box = static_cast<QVBoxLayout *>(column);
        box->addStretch(1);
        if (!_state->error().isEmpty()) {
            QLabel *error = runparts::label(_state->error(), _waiting, 14, nullptr);
            error->setObjectName(QStringLiteral("express.loadError"));
            error->setStyleSheet(QStringLiteral("color: %1;").arg(TrelkTokens::of(palette()).dangerText().name()));
            error->setTextInteractionFlags(Qt::TextSelectableByMouse);
            error->setAlignment(Qt::AlignHCenter);
            box->addWidget(error);
            const QPointer<ExpressScreenState> state(_state);
            QPushButton *again = runparts::button(QStringLiteral("Проверить снова"), QStringLiteral("express.retry"), [state] {
                if (state)
                    runDetached(state->loads().load(), "express load");
            }, _waiting);
            again->setObjectName(QStringLiteral("express.retry"));
            again->setIcon(trelkIcon(TrelkIcon::Renew, TrelkTokens::of(palette()).legible(runparts::blue), 18));
            box->addSpacing(12);
            box->addWidget(again, 0, Qt::AlignHCenter);
        } else {
            auto *ring = new QProgressBar(_waiting);
            ring->setObjectName(QStringLiteral("express.loading"));
            // An empty range makes QProgressBar show a busy indicator instead of a share done.
            ring->setRange(0, 0);
            ring->setTextVisible(false);
            ring->setFixedWidth(160);
            box->addWidget(ring, 0, Qt::AlignHCenter);
        }
        box->addStretch(1);
        _pages->setCurrentWidget(_waiting);
        return;
    }
    Telemetry::screenOf(this, _state->screenName(), _state->project().id);
    // The order matters: _arrange may replace the frame and its scroll area, _fillSteps fills that
    // area, and the page is switched to when it is complete.
    _arrange(width() >= ExpressScreenState::wideLayout);
    _fillSteps();
    _brief->refresh();
    _pages->setCurrentWidget(_frame);
    if (_state->marks().scrollToDesignPending()) {
        const QPointer<ExpressScreen> self(this);
        // Left to the next turn of the event loop, as the new cards have no final positions until
        // they are laid out.
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->_scrollToDesign();
        });
    }
}

void ExpressScreen::_scrollToDesign()
{
    ExpressStepCard *card = _cards.value(2);
    // The request is cleared only when the card and the area exist; otherwise it stays for a later
    // rebuild. Testing it again here makes two queued calls scroll once.
    if (!_state->marks().scrollToDesignPending() || !card || !_stepsScroll || !_steps)
        return;
    _state->marks().clearDesignScroll();
    QScrollBar *bar = _stepsScroll->verticalScrollBar();
    const int top = card->mapTo(_steps, QPoint(0, 0)).y();
    // Leaves a twentieth of the viewport above the card: with a height of 600 and a card at 400
    // the target is 400 - 30 = 370. The clamp keeps it in the bar's range when the card is near
    // either end.
    const int target = std::clamp(top - int(_stepsScroll->viewport()->height() * 0.05), bar->minimum(), bar->maximum());
    // The bar is the parent, so a rebuild that deletes the bar in mid-glide takes the animation
    // with it.
    auto *glide = new QPropertyAnimation(bar, "value", bar);
    glide->setDuration(300);
    glide->setStartValue(bar->value());
    glide->setEndValue(target);
    glide->start(QAbstractAnimation::DeleteWhenStopped);
}

void ExpressScreen::_arrange(bool wide)
{
    // The frame is kept while the width class stays the same; only the content of its scroll area
    // is then renewed.
    if (_frame && _wide == wide)
        return;
    _wide = wide;
    // Deleting the frame deletes its children, so the brief is taken out first. setParent also
    // hides a widget, which is why both layouts call show() on it again.
    _brief->setParent(this);
    if (_frame) {
        _pages->removeWidget(_frame);
        delete _frame;
    }
    _frame = new QWidget(this);
    _frame->setObjectName(QStringLiteral("express.frame"));
    auto *row = new QHBoxLayout(_frame);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _stepsScroll = expressScroll(_frame);
    _stepsScroll->setObjectName(QStringLiteral("express.stepsScroll"));
    // The steps and the brief share the width 5 to 4: of 900 px the steps get about 500, if the
    // minimum widths allow it.
    row->addWidget(_stepsScroll, 5);
    if (wide) {
        // Undoes the narrow layout's setFixedHeight, which sets both the minimum and the maximum.
        _brief->setMinimumHeight(0);
        _brief->setMaximumHeight(QWIDGETSIZE_MAX);
        row->addWidget(new Divider(Qt::Vertical, _frame));
        auto *side = new QWidget(_frame);
        auto *sideColumn = new QVBoxLayout(side);
        sideColumn->setContentsMargins(16, 16, 16, 16);
        sideColumn->addWidget(_brief);
        row->addWidget(side, 4);
        _brief->show();
    } else {
        _brief->setFixedHeight(560);
    }
    _pages->addWidget(_frame);
}

// A new content for the steps' scroll area each time (the area then sizes it afresh, also after a theme
// change); below 980 px the brief goes under the steps in it.
void ExpressScreen::_fillSteps()
{
    ScrollContent content(_stepsScroll);
    _steps = content.widget();
    _steps->setObjectName(QStringLiteral("express.steps"));
    QVBoxLayout *column = content.column();
    column->setSpacing(10);
    // The entries point to cards of the old content, so they go before the new cards are added.
    _cards.clear();
    _addSteps(column);
    if (!wide()) {
        column->addSpacing(6);
        // Adding the brief here moves it out of the previous content and into the new one, before
        // the new content is shown.
        column->addWidget(_brief);
        _brief->show();
    }
    column->addStretch(1);
    content.show();
}

void ExpressScreen::_addSteps(QVBoxLayout *column)
{
    _addHeader(column);
    _addNotes(column);
    _addStepCards(column);
}

void ExpressScreen::_addHeader(QVBoxLayout *column)
{
    QWidget *page = _steps;
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const int number = _state->_number();
    const QPointer<ExpressScreenState> guard(_state);
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(runparts::iconLabel(TrelkIcon::Bolt, tokens.mainText(), page, 22));
    auto *title = new ElidedLabel(page);
    title->setObjectName(QStringLiteral("express.title"));
    QFont big = title->font();
    big.setPixelSize(20);
    big.setWeight(QFont::DemiBold);
    title->setFont(big);
    // Below 1 there is no version to name, so the title is the bare word; from 1 on the number
    // follows it.
    title->setFullText(number < 1 ? QStringLiteral("Экспресс") : QStringLiteral("Экспресс · версия ") + QString::number(number));
    header->addWidget(title, 1);
    QPushButton *refresh = runparts::iconButton(TrelkIcon::Renew, QStringLiteral("Обновить"), QStringLiteral("express.refresh"), [guard] {
        if (guard)
            runDetached(guard->loads().load(), "express load");
    }, page);
    refresh->setObjectName(QStringLiteral("express.refresh"));
    header->addWidget(refresh);
    column->addLayout(header);
}

// The next-step hint, the error and success banners and the actions panel, in that order.
void ExpressScreen::_addNotes(QVBoxLayout *column)
{
    QWidget *page = _steps;
    ExpressScreenState *state = _state;
    // The state is read without a check: _rebuild gets this far only when there is one.
    const Json &express = *state->state();
    QString hint = json::string(json::object(express, "readiness"), "action");
    // The action from the readiness goes first; the hint of the next step only fills in when that
    // is empty.
    if (hint.isEmpty())
        hint = json::string(json::object(express, "next"), "hint");
    if (!hint.isEmpty()) {
        QLabel *shown = runparts::note(QStringLiteral("Дальше: ") + hint, page);
        shown->setObjectName(QStringLiteral("express.hint"));
        column->addWidget(shown);
    }

    ExpressBuild &build = state->_build();
    const bool awaited = build.plan().awaitingPlanApproval();
    const QString error = state->error();
    // Two errors are kept out of this banner by comparing the text: the final test's and, while
    // the plan awaits approval, the build's.
    if (!error.isEmpty() && error != state->finalTest().finalTestError() && !(awaited && error == build.error()))
        column->addWidget(messageBanner(error, TrelkTokens::danger(), page, "express.error"));
    if (!state->operations().success().isEmpty())
        column->addWidget(messageBanner(state->operations().success(), TrelkTokens::success(), page, "express.success"));
    // The "Требует действия" panel, its state kept per screen.
    ExpressActionsPanelState *actions = ExpressActionsPanel::stateOf(this, state->links().navigator());
    // Handed over before the panel is made, so the new panel starts from the current state.
    if (const std::optional<Json> &express = state->state())
        actions->handOver(*express);
    column->addWidget(new ExpressActionsPanel(actions, page));
}

// The five step cards, each open as the user left it (else as its default), their bodies made on opening.
void ExpressScreen::_addStepCards(QVBoxLayout *column)
{
    QWidget *page = _steps;
    ExpressScreenState *state = _state;
    const int number = state->_number();
    const QString next = state->_next();
    const QPointer<ExpressScreenState> guard(state);
    ExpressBuild &build = state->_build();
    const bool awaited = build.plan().awaitingPlanApproval();

    struct Step {
        int number;
        QString title;
        QString mark;
        bool byDefault = false;
    };
    // Only the plan can be open by default, and only for version 1 with exactly one item.
    const QList<Step> steps{
        {1, number < 2 ? QStringLiteral("Идея и интервью") : QStringLiteral("Интервью по правкам"),
         _mark({QStringLiteral("start"), QStringLiteral("idea"), QStringLiteral("interview"), QStringLiteral("audit"), QStringLiteral("brief")}, next)},
        {2, QStringLiteral("Внешний вид"), _mark({QStringLiteral("components"), QStringLiteral("prototype")}, next)},
        {3, QStringLiteral("План"), awaited || build.phase().planning() ? QStringLiteral("current") : _mark({QStringLiteral("build")}, next),
         number == 1 && state->plan().items().size() == 1},
        {4, QStringLiteral("Сборка"), awaited ? QStringLiteral("todo") : _mark({QStringLiteral("building")}, next)},
        {5, QStringLiteral("Локальный запуск и приёмка"), _mark({QStringLiteral("show"), QStringLiteral("iterate")}, next)},
    };
    const QPointer<ExpressScreen> self(this);
    for (const Step &step : steps) {
        // A collapsed mark wins over an expanded one, and either wins over the default.
        bool open = step.byDefault;
        if (state->marks().collapsedSteps().contains(step.number))
            open = false;
        else if (state->marks().expandedSteps().contains(step.number))
            open = true;
        auto *card = new ExpressStepCard(step.number, step.title, step.mark, open, page);
        if (step.number == 1 && number <= 1)
            card->setPreview(expresssteps::originalIdea(state, card));
        const int stepNumber = step.number;
        // The body is made later, when this function has returned, so the number and the next key
        // are copied and the screen is held weakly.
        card->setBody([self, stepNumber, next](QWidget *parent) -> QWidget * {
            if (!self)
                return nullptr;
            if (stepNumber != 5)
                return expresssteps::body(self->_state, stepNumber, parent);
            return self->_localRunBody(next, parent);
        });
        // The choice is written to the marks because the card itself does not survive a rebuild.
        card->onToggle([guard, stepNumber](bool opening) {
            if (guard)
                guard->marks().toggleStep(stepNumber, opening);
        });
        // focusStep and _scrollToDesign find their card by this number.
        _cards.insert(step.number, card);
        column->addWidget(card);
    }
}

// The last step: the local run, then the versions; before the version is shown or iterated the versions
// stay behind their toggle.
QWidget *ExpressScreen::_localRunBody(const QString &next, QWidget *parent)
{
    ExpressScreenState *owner = _state;
    const QPointer<ExpressScreen> self(this);
    auto *box = new QWidget(parent);
    auto *lines = new QVBoxLayout(box);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(6);
    // The step may have no body to offer; the versions are then the only content.
    if (QWidget *launch = expresssteps::body(owner, 5, box))
        lines->addWidget(launch);
    const auto review = [self](QWidget *host) -> QWidget * {
        if (!self)
            return nullptr;
        // A mode that is absent or not a string reaches the hook as an empty string.
        const Json *mode = json::field(*self->_state->state(), "code_review_mode");
        return hooks().releaseReview(self.data(), mode && mode->is_string() ? json::toQString(*mode) : QString(), host);
    };
    // With these two next keys the versions are built at once, without the toggle or its mark.
    if (next == QLatin1String("show") || next == QLatin1String("iterate")) {
        lines->addWidget(expressversions::build(owner, box, review));
        return box;
    }
    auto *section = new QWidget(box);
    auto *sectionColumn = new QVBoxLayout(section);
    sectionColumn->setContentsMargins(0, 0, 0, 0);
    const bool shown = owner->marks().versionsShown();
    QPushButton *toggle = runparts::button(QStringLiteral("Версии и варианты публикации"), QStringLiteral("express.versions.toggle"),
                                           [owner = QPointer<ExpressScreenState>(owner)] {
                                               // The click only flips the mark. Whether the
                                               // versions are there is decided when the body is
                                               // built again, as the mark is read once above.
                                               if (owner)
                                                   owner->marks().toggleVersions();
                                           }, section, "text");
    toggle->setObjectName(QStringLiteral("express.versions.toggle"));
    toggle->setIcon(trelkIcon(shown ? TrelkIcon::ChevronUp : TrelkIcon::ChevronDown, TrelkTokens::of(section->palette()).legible(runparts::blue), 18));
    sectionColumn->addWidget(toggle, 0, Qt::AlignLeft);
    // A closed section builds no versions at all, rather than hiding them.
    if (shown)
        sectionColumn->addWidget(expressversions::build(owner, section, review));
    lines->addWidget(section);
    return box;
}
