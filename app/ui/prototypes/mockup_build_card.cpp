/*
 * Builds the card's widgets once, then redraws them from the shared MockupScreenState whenever
 * refresh() runs. The constructor lays out a header, a block for a running build and a block for
 * the idle state, binds the buttons, and calls refresh() last. Clicks don't touch the widgets:
 * each handler starts a detached task, mostly on the state's components() or builds(), and what it
 * changes becomes visible at a later refresh(). Object names double as action names, and refresh()
 * matches some of them against the actions the builds object offers.
 */
#include "ui/prototypes/mockup_build_card.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/agents/ai_routing.h"
#include "services/platform_client/telemetry.h"
#include "services/prototypes/mockup_service.h"
#include "ui/agent_setup/agent_setup_overlay.h"
#include "ui/agent_setup/ai_settings_overlay.h"
#include "ui/agent_setup/claude_install.h"
#include "ui/common/app_style.h"
#include "ui/common/divider.h"
#include "ui/common/elided_label.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"
#include "ui/common/wrap_button.h"
#include "ui/prototypes/mockup_screen_state.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace prototypes {

namespace {

// Long labels wrap in a narrow column instead of widening it.
QPushButton *cardButton(const QString &text, const QString &action, const QString &variant, QWidget *parent)
{
    // The action string becomes the object name. For the setup buttons this is more than a label:
    // refresh() looks that name up in setupActions() to decide whether the button shows.
    auto *button = new WrapButton(text, parent);
    button->setObjectName(action);
    // Inside a QDialog a push button is auto-default unless told otherwise, and Enter could then
    // press it.
    button->setAutoDefault(false);
    button->setFont(sizedFont(button->font(), 13));
    // An empty variant leaves the style role unset, so the button keeps the plain look.
    if (!variant.isEmpty())
        setStyleRole(button, "variant", variant);
    return button;
}

// Changes one role in a copy of the label's own palette and leaves the others as they were. The
// colour is fixed at the time of the call, so it has to be applied again after a theme change.
void paintText(QLabel *label, const QColor &colour)
{
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colour);
    label->setPalette(colours);
}

// The section is taken by value so that it lives in the coroutine's own frame. The caller passes a
// temporary and does not wait, so a reference could dangle once the task suspends.
QCoro::Task<void> openSettings(QString section)
{
    auto opening = showAiSettings(std::move(section));
    co_await std::move(opening);
}

} // namespace

// The state is kept as a plain pointer and not owned, so it has to outlive the card. The order
// below matters: bindControls() connects buttons made by all the build steps, and refresh()
// dereferences nearly every widget field.
MockupBuildCard::MockupBuildCard(MockupScreenState *state, Navigator *navigator, QWidget *parent) : QWidget(parent), _state(state)
{
    Q_UNUSED(navigator);
    setObjectName(QStringLiteral("mockups.build-card"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(6);
    _hint = plainLabel(QStringLiteral("Для нового прототипа выберите компонент во «Внешнем виде»."), 12, this);
    _hint->setObjectName(QStringLiteral("mockups.build-hint"));
    outer->addWidget(_hint);
    _reloadComponents = cardButton(QStringLiteral("Обновить список компонентов"), QStringLiteral("prototype.components.reload"), QStringLiteral("text"), this);
    outer->addWidget(_reloadComponents, 0, Qt::AlignLeft);

    _card = new QFrame(this);
    _card->setObjectName(QStringLiteral("mockups.build"));
    _card->setFrameShape(QFrame::StyledPanel);
    outer->addWidget(_card);
    auto *column = new QVBoxLayout(_card);
    column->setContentsMargins(12, 10, 12, 12);
    column->setSpacing(8);
    buildHeader(column);
    buildRunning(column);
    const IdleButtons buttons = buildIdle(column);
    // Takes up the spare height, so the hint and the card stay at the top.
    outer->addStretch(1);
    bindControls(buttons);
    refresh();
}

// _title is declared as a QLabel but must stay an ElidedLabel, because refresh() casts it back
// without a check to set the full text.
void MockupBuildCard::buildHeader(QVBoxLayout *column)
{
    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    auto *title = new ElidedLabel(_card);
    title->setFont(sectionHeadingFont(title->font()));
    _title = title;
    header->addWidget(_title, 1);
    _reference = new QToolButton(_card);
    _reference->setObjectName(QStringLiteral("prototype.reference.add"));
    setPlainToolTip(_reference, QStringLiteral("Эталон: снимок экрана заказчика"));
    _reference->setAccessibleName(QStringLiteral("Эталон: снимок экрана заказчика"));
    _reference->setAutoRaise(true);
    _reference->setFont(sizedFont(_reference->font(), 13));
    header->addWidget(_reference);
    column->addLayout(header);
}

void MockupBuildCard::buildRunning(QVBoxLayout *column)
{
    _running = new QWidget(_card);
    auto *running = new QVBoxLayout(_running);
    running->setContentsMargins(0, 0, 0, 0);
    running->setSpacing(6);
    _stage = plainLabel(QString(), 12, _running);
    _stage->setObjectName(QStringLiteral("mockups.build.stage"));
    running->addWidget(_stage);
    _progress = new QProgressBar(_running);
    // Equal minimum and maximum put a QProgressBar in its busy mode: it shows activity without a
    // percentage, so nothing has to feed it a value.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setFixedHeight(4);
    running->addWidget(_progress);
    _notes = new QPlainTextEdit(_running);
    _notes->setObjectName(QStringLiteral("mockups.build.notes"));
    _notes->setReadOnly(true);
    // A fixed height makes a growing log scroll inside the box instead of pushing the stop button
    // down.
    _notes->setFixedHeight(120);
    _notes->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    _notes->setFont(mono);
    running->addWidget(_notes);
    _stop = cardButton(QStringLiteral("Остановить"), QStringLiteral("prototype.build.stop"), QString(), _running);
    running->addWidget(_stop, 0, Qt::AlignLeft);
    column->addWidget(_running);
}

// Widgets that refresh() changes go into fields. The three buttons it never touches are returned
// in the struct, two of them filled in by buildCritic(), and are needed only until bindControls()
// has connected them.
MockupBuildCard::IdleButtons MockupBuildCard::buildIdle(QVBoxLayout *column)
{
    IdleButtons buttons;
    _idle = new QWidget(_card);
    auto *idle = new QVBoxLayout(_idle);
    idle->setContentsMargins(0, 0, 0, 0);
    idle->setSpacing(8);
    buttons.manual = cardButton(QStringLiteral("Собрать вручную"), QStringLiteral("prototype.manual"), QString(), _idle);
    idle->addWidget(buttons.manual, 0, Qt::AlignLeft);
    QLabel *about = plainLabel(QStringLiteral("Начните с готового экрана или с пустого и соберите прототип из элементов библиотеки — с показом заказчику и замечаниями."), 12, _idle);
    setStyleRole(about, "role", QStringLiteral("muted"));
    idle->addWidget(about);
    idle->addWidget(new Divider(Qt::Horizontal, _idle));
    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(6);
    _statusIcon = plainLabel(QString(), 12, _idle, false);
    _statusIcon->setFixedSize(16, 16);
    statusRow->addWidget(_statusIcon, 0, Qt::AlignTop);
    _status = plainLabel(QString(), 12, _idle);
    _status->setObjectName(QStringLiteral("mockups.engine-status"));
    statusRow->addWidget(_status, 1);
    idle->addLayout(statusRow);
    // Created without text, as is the settings button below; refresh() supplies both labels, since
    // they depend on the engine.
    _build = cardButton(QString(), QStringLiteral("prototype.build"), QStringLiteral("filled"), _idle);
    idle->addWidget(_build, 0, Qt::AlignLeft);
    _settings = cardButton(QString(), QStringLiteral("prototype.engine.settings"), QString(), _idle);
    _recheck = cardButton(QStringLiteral("Поискать Codex снова"), QStringLiteral("prototype.codex.recheck"), QString(), _idle);
    _kimi = cardButton(QStringLiteral("Подключить Kimi"), QStringLiteral("prototype.kimi.connect"), QString(), _idle);
    _claude = cardButton(QStringLiteral("Установить Claude Code"), QStringLiteral("prototype.claude.install"), QString(), _idle);
    // The row is shown or hidden as a whole, and the last three buttons also one by one. The
    // settings button has no rule of its own, so it appears whenever the row does.
    _setup = flowRow({_settings, _recheck, _kimi, _claude}, _idle);
    idle->addWidget(_setup);
    _error = plainLabel(QString(), 12, _idle);
    _error->setObjectName(QStringLiteral("mockups.build.error"));
    // Lets the user select the error text with the mouse and copy it.
    _error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    idle->addWidget(_error);
    buildCritic(idle, buttons);
    column->addWidget(_idle);
    return buttons;
}

void MockupBuildCard::buildCritic(QVBoxLayout *idle, IdleButtons &buttons)
{
    _critic = new QWidget(_idle);
    auto *critic = new QVBoxLayout(_critic);
    critic->setContentsMargins(0, 0, 0, 0);
    critic->setSpacing(6);
    critic->addWidget(plainLabel(QStringLiteral("Версия сохранена. Можно отправить замечания агенту ещё раз или поправить её вручную."), 12, _critic));
    buttons.retry = cardButton(QStringLiteral("Исправить ещё раз"), QStringLiteral("prototype.critic-retry"), QStringLiteral("tonal"), _critic);
    buttons.edit = cardButton(QStringLiteral("Открыть и править вручную"), QStringLiteral("prototype.critic-edit"), QStringLiteral("text"), _critic);
    critic->addWidget(flowRow({buttons.retry, buttons.edit}, _critic));
    idle->addWidget(_critic);
}

// The handlers capture the state or a guarded pointer, not the card's fields. With the card as the
// context object, Qt drops the connections when it is destroyed, while a task already started goes
// on by itself.
void MockupBuildCard::bindControls(const IdleButtons &buttons)
{
    MockupScreenState *state = _state;
    QWidget *context = this;
    // Becomes null when the card is destroyed. The Kimi and Claude handlers pass a widget on to
    // what they open, so they check it first.
    const QPointer<QWidget> here(context);
    connect(_reloadComponents, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("prototype.components.reload"), [state] {
                runDetached(state->_load(), "the prototypes tab");
            }));
    connect(_reference, &QToolButton::clicked, this, Telemetry::on(QStringLiteral("prototype.reference.add"), [state] {
                runDetached(state->components().addRef(), "a reference screenshot");
            }));
    connect(_stop, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("prototype.build.stop"), [state] {
                runDetached(state->builds().stopBuild(), "stopping a prototype build");
            }));
    connect(buttons.manual, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("prototype.manual"), [state] {
                runDetached(state->components().createManual(), "a hand-made prototype");
            }));
    connect(_build, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("prototype.build"), [state] {
                runDetached(state->builds().build(), "a prototype build");
            }));
    // The agent for "mockup" is looked up at the click, so the section opened follows the routing
    // of that moment, not the one in force when the card was built.
    connect(_settings, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("prototype.engine.settings"), [] {
                runDetached(openSettings(AiSettingsOverlay::sectionFor(AiRouting::agentFor(QStringLiteral("mockup")))), "the AI settings");
            }));
    connect(_recheck, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("prototype.codex.recheck"), [state] {
                runDetached(state->builds().recheckEngine(), "looking for Codex again");
            }));
    connect(_kimi, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("prototype.kimi.connect"), [here] {
                if (here)
                    runDetached(showAgentSetup(here, QStringLiteral("kimi")), "connecting Kimi");
            }));
    connect(_claude, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("prototype.claude.install"), [here] {
                if (here)
                    runDetached(showClaudeInstall(here), "installing Claude Code");
            }));
    // The draft id is read at the click. Capturing it here would tie the button to whichever draft
    // was the latest when the card was built.
    connect(buttons.retry, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("prototype.critic-retry"), [state] {
                runDetached(state->builds().retryCritic(state->builds().latestDraftId()), "the critic's second pass");
            }));
    connect(buttons.edit, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("prototype.critic-edit"), [state] {
                runDetached(state->builds().openCriticEditor(state->builds().latestDraftId()), "editing a prototype by hand");
            }));
}

// Icons and the error colour are computed from the palette, so a theme change needs a full
// refresh(). It is queued to run after the current event delivery, and Qt discards the call if the
// card is destroyed first.
void MockupBuildCard::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
}

// Can be called at any time after construction and as often as needed. It has three outcomes: the
// hint alone when no prototype can be created, the running block during a build, or the idle block
// otherwise.
void MockupBuildCard::refresh()
{
    const bool can = _state->components().canCreatePrototype();
    _hint->setVisible(!can);
    // Reloading is offered only when the component list is empty. If there are components but a
    // prototype still can't be created, the hint stands alone.
    _reloadComponents->setVisible(!can && _state->components().entries().isEmpty());
    _card->setVisible(can);
    if (!can)
        return;
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const QString name = json::scalarText(_state->components().info(), "name");
    // Empty info gives the title for a new prototype; a component named "Login" gives «Login»
    // after the word for prototype.
    static_cast<ElidedLabel *>(_title)->setFullText(_state->components().info().empty() ? QStringLiteral("Новый прототип")
                                                                                       : QStringLiteral("Прототип «") + name + QStringLiteral("»"));
    _reference->setIcon(trelkIcon(TrelkIcon::Image, tokens.mainText()));
    const bool building = _state->builds().building();
    _reference->setEnabled(!building);
    // Exactly one of the two blocks is visible, as both follow the same flag.
    _running->setVisible(building);
    _idle->setVisible(!building);
    if (building) {
        // May be null even while building() is true, so the stage falls back to a general text and
        // the runner is checked before use.
        const MockupBuild *build = _state->builds().current();
        const QString stage = build ? build->stage : QString();
        _stage->setText(stage.isEmpty() ? QStringLiteral("работаю…") : stage);
        // Notes and the stop button need a live runner. While a build has none running, only the
        // stage and the busy bar remain.
        const bool runnerRuns = build && build->runner && build->runner->running();
        _notes->setVisible(runnerRuns);
        _stop->setVisible(runnerRuns);
        _stop->setIcon(trelkIcon(TrelkIcon::Stop, tokens.mainText()));
        const QString notes = runnerRuns ? build->runner->notes().join(QLatin1Char('\n')) : QString();
        // Replacing the text resets the scroll position and any selection, so it happens only when
        // the notes differ from those last shown. New notes then scroll to the end.
        if (notes != _notesShown) {
            _notesShown = notes;
            _notes->setPlainText(notes);
            _notes->verticalScrollBar()->setValue(_notes->verticalScrollBar()->maximum());
        }
        // The idle widgets keep their old contents while hidden; the first refresh() after the
        // build brings them up to date.
        return;
    }
    const MockupScreenBuilds::EngineStatus status = _state->builds().engineStatus();
    _status->setText(status.text);
    // Searching takes precedence over ready: with both set, the hourglass shows, in the muted
    // colour.
    const TrelkIcon icon = status.searching ? TrelkIcon::Hourglass : status.ready ? TrelkIcon::CheckCircle : TrelkIcon::Help;
    const QColor colour = status.searching ? tokens.muted() : status.ready ? tokens.legible(TrelkTokens::success()) : tokens.muted();
    _statusIcon->setPixmap(trelkPixmap(icon, 16, colour, devicePixelRatioF()));
    const bool ready = _state->builds().ready();
    // The build button and the setup row exclude each other: a ready engine shows the first,
    // otherwise the second.
    _build->setVisible(ready);
    _build->setText(_state->builds().buildLabel());
    _setup->setVisible(!ready);
    const QStringList actions = _state->builds().setupActions();
    _settings->setText(_state->builds().remote() ? QStringLiteral("Настроить удалённую модель") : QStringLiteral("Настроить агента"));
    // Matched by object name, so a name changed in buildIdle() but not in setupActions() would
    // keep the button hidden with no error.
    _recheck->setVisible(actions.contains(_recheck->objectName()));
    _kimi->setVisible(actions.contains(_kimi->objectName()));
    _kimi->setIcon(trelkIcon(TrelkIcon::Download, tokens.mainText()));
    _claude->setVisible(actions.contains(_claude->objectName()));
    _claude->setIcon(trelkIcon(TrelkIcon::Download, tokens.mainText()));
    // The error and the critic block both belong to the latest draft, so they read the same id.
    const QString draft = _state->builds().latestDraftId();
    const MockupBuild *build = _state->builds().current();
    const QString error = build ? build->errorForDraft(draft) : QString();
    _error->setText(error);
    _error->setVisible(!error.isEmpty());
    // Repeated on each idle refresh so that the colour follows the theme.
    paintText(_error, tokens.dangerText());
    // The checks run left to right: the build pointer is tested before it is asked, and an empty
    // draft id ends the test at once.
    _critic->setVisible(!draft.isEmpty() && build && build->canRetrySemantic(draft));
}

} // namespace prototypes
