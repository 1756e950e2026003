/*
 * Builds the AI log screen: a bar with follow, copy, clear and close buttons, a row of filter
 * chips, and the entry list or, when no entry is visible, a hint. Apart from closing, clicks act
 * on AiLogState through handlers made by Telemetry. The state's changed signal runs
 * stateChanged(), which brings the list, the chips and the bar in line with it. Checked marks,
 * tooltips and icons thus come from the state and not from the button pressed.
 */
#include "ui/agents/ai_log_screen.h"

#include "core/trelk_tokens.h"
#include "services/agents/ai_log.h"
#include "services/platform_client/telemetry.h"
#include "services/shell/side_panels.h"
#include "ui/agents/ai_log_list_view.h"
#include "ui/agents/ai_log_state.h"
#include "ui/common/app_style.h"
#include "ui/common/divider.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_text.h"
#include "ui/shell/settings_host.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Registers the screen's factory while statics are initialised; the comma operator turns the call
// into a true value to store. The constructor mentions the constant so that it counts as used.
const bool installed = (SettingsHost::hooks().aiLogScreen.install([] { return new AiLogScreen; }), true);

QToolButton *barButton(QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIconSize(QSize(20, 20));
    button->setAutoRaise(true);
    return button;
}

QPushButton *chip(const QString &label, QWidget *parent)
{
    auto *button = new QPushButton(label, parent);
    button->setCheckable(true);
    button->setProperty("chip", QStringLiteral("true"));
    return button;
}

} // namespace

// Without a log given, the screen shows the shared AiLog::instance(). The state is a child of the
// screen and is destroyed with it.
AiLogScreen::AiLogScreen(AiLog *log, QWidget *parent)
    : QWidget(parent)
    , _state(new AiLogState(log ? *log : AiLog::instance(), this))
{
    (void)installed;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new QWidget(this);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(16, 10, 8, 10);
    barLayout->setSpacing(2);
    auto *title = new QLabel(QStringLiteral("Журнал ИИ"), bar);
    QFont titleFont = title->font();
    titleFont.setPixelSize(18);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    barLayout->addWidget(title, 1);
    _follow = barButton(bar);
    _follow->setCheckable(true);
    _copyAll = barButton(bar);
    _clear = barButton(bar);
    setPlainToolTip(_clear, QStringLiteral("Очистить"));
    _close = barButton(bar);
    setPlainToolTip(_close, QStringLiteral("Закрыть (Cmd/Ctrl + Shift + L)"));
    for (QToolButton *button : {_follow, _copyAll, _clear, _close})
        barLayout->addWidget(button);
    layout->addWidget(bar);

    _chipRow = new QWidget(this);
    auto *flow = new FlowLayout(_chipRow, 6);
    flow->setContentsMargins(16, 2, 16, 12);
    layout->addWidget(_chipRow);
    layout->addWidget(new Divider(Qt::Horizontal, this));

    _list = new AiLogListView(*_state, this);
    layout->addWidget(_list, 1);
    _empty = new QLabel(QStringLiteral("Обращений к ИИ пока нет. Здесь появится всё, что уходит модели и агентам (Claude Code, "
                                       "Codex, Kimi, модель Trelk, своя удалённая), и их ответы — по мере работы. Вызовы модели "
                                       "платформы — по вашим проектам."),
                        this);
    _empty->setTextFormat(Qt::PlainText);
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setWordWrap(true);
    _empty->setContentsMargins(32, 0, 32, 0);
    setStyleRole(_empty, "role", QStringLiteral("muted"));
    // The hint has the same stretch as the list, and refreshBar() shows one of the two at a time,
    // so either fills the space.
    layout->addWidget(_empty, 1);

    // Turning follow on jumps to the end at once, because stateChanged() scrolls only a list that
    // was already there. The new value is taken from the state, as the checkable button has
    // flipped its own mark by then.
    if (auto follow = Telemetry::on(QStringLiteral("ai-log.follow"), [this] {
            const bool on = !_state->follow();
            _state->setFollow(on);
            if (on)
                _list->scrollToEnd();
        }))
        connect(_follow, &QToolButton::clicked, this, follow);
    if (auto copyAll = Telemetry::on(QStringLiteral("ai-log.copy-all"), [this] { _state->copyVisible(); }))
        connect(_copyAll, &QToolButton::clicked, this, copyAll);
    if (auto clear = Telemetry::on(QStringLiteral("ai-log.clear"), [this] { _state->clearLog(); }))
        connect(_clear, &QToolButton::clicked, this, clear);
    if (auto close = Telemetry::on(QStringLiteral("ai-log.close"), [] { AiLogPanel::instance().close(); }))
        connect(_close, &QToolButton::clicked, this, close);
    if (auto copy = Telemetry::onArg<qint64>(QStringLiteral("ai-log.copy"), [this](qint64 seq) { _state->copyEntry(seq); }))
        connect(_list, &AiLogListView::copyClicked, this, copy);
    if (auto expand = Telemetry::onArg<qint64>(QStringLiteral("ai-log.expand"), [this](qint64 seq) { _state->toggleExpanded(seq); }))
        connect(_list, &AiLogListView::expandClicked, this, expand);

    connect(_state, &AiLogState::changed, this, &AiLogScreen::stateChanged);
    // The log may already hold entries, so the first fill does not wait for a change. Chips come
    // before the bar, which sets their marks.
    rebuildChips();
    refreshBar();
}

void AiLogScreen::stateChanged()
{
    // Whether the list was at its end is read before the new entries change its height.
    const bool wasAtEnd = _list->atEnd();
    _list->refresh();
    // Chips are made again only when the sources differ, not for every change. This has to precede
    // refreshBar(), which matches chips to _chipSources by index.
    if (_state->sources() != _chipSources)
        rebuildChips();
    refreshBar();
    if (_state->follow() && wasAtEnd) {
        QPointer<AiLogListView> list(_list);
        // Left to the event loop so that layout changes made above can settle before the end is
        // worked out. The timer is dropped if the screen is destroyed, and the QPointer covers the
        // list.
        QTimer::singleShot(0, this, [list] {
            if (list)
                list->scrollToEnd();
        });
    }
}

void AiLogScreen::rebuildChips()
{
    // The cast is unchecked, so _chipRow has to keep the FlowLayout the constructor gave it.
    auto *flow = static_cast<FlowLayout *>(_chipRow->layout());
    // Deleting a widget also takes it out of its layout, so the row is empty before the new chips
    // are added.
    qDeleteAll(_chips);
    _chips.clear();
    _chipSources = _state->sources();

    // The order is a rule for refreshBar(): this chip first, then one for each source in the order
    // of _chipSources, and the tools chip last.
    QPushButton *all = chip(QStringLiteral("Все"), _chipRow);
    if (auto choose = Telemetry::on(QStringLiteral("ai-log.source.all"), [this] { _state->showAll(); }))
        connect(all, &QPushButton::clicked, this, choose);
    _chips << all;
    for (const QString &source : std::as_const(_chipSources)) {
        QPushButton *button = chip(source, _chipRow);
        if (auto choose = Telemetry::onArg<QString>(QStringLiteral("ai-log.source"), [this](QString chosen) { _state->chooseSource(chosen); }))
            connect(button, &QPushButton::clicked, this, [choose, source] { choose(source); });
        _chips << button;
    }
    QPushButton *tools = chip(QStringLiteral("Инструменты"), _chipRow);
    // The value sent is the opposite of the state's, whatever mark the click left on the chip.
    if (auto show = Telemetry::onValue<bool>(QStringLiteral("ai-log.tools"), [this](bool on) { _state->setShowTools(on); }))
        connect(tools, &QPushButton::clicked, this, [this, show] { show(!_state->showTools()); });
    _chips << tools;
    for (QPushButton *button : std::as_const(_chips))
        flow->addWidget(button);
}

void AiLogScreen::refreshBar()
{
    const bool empty = _state->visible().isEmpty();
    _list->setVisible(!empty);
    _empty->setVisible(empty);
    _follow->setChecked(_state->follow());
    setPlainToolTip(_follow, _state->follow() ? QStringLiteral("Не прокручивать к новым") : QStringLiteral("Прокручивать к новым"));
    // Here -1 marks a copy of everything shown, as opposed to the seq of a single entry.
    const bool copied = _state->copiedSeq() == -1;
    setPlainToolTip(_copyAll, copied ? QStringLiteral("✓ Скопировано") : QStringLiteral("Копировать показанное"));
    _copyAll->setEnabled(!empty);
    // This does not depend on the visible rows, unlike copying, so a filter that leaves nothing to
    // show does not by itself disable clearing.
    _clear->setEnabled(_state->hasEntries());
    // With two sources there are four chips: 0 shows all, 1 and 2 stand for sources 0 and 1, and 3
    // is the tools switch. setChecked() does not emit clicked, so the handlers are not run again
    // from here.
    for (int i = 0; i < _chips.size(); ++i) {
        if (i == 0)
            _chips[i]->setChecked(_state->sourceFilter().isEmpty());
        else if (i == _chips.size() - 1)
            _chips[i]->setChecked(_state->showTools());
        else
            _chips[i]->setChecked(_chipSources.at(i - 1) == _state->sourceFilter());
    }
    // Icons are drawn again only when their colour changes, not for every burst of output.
    const int icons = (_state->follow() ? 1 : 0) | (copied ? 2 : 0);
    // Follow gives 1 and a finished copy gives 2, so both together are 3, and any switch of either
    // one changes the value.
    if (icons != _icons) {
        _icons = icons;
        refreshColours();
    }
}

void AiLogScreen::refreshColours()
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    _follow->setIcon(trelkIcon(TrelkIcon::ChevronDown, _state->follow() ? tokens.accent() : tokens.muted(), 20));
    const bool copied = _state->copiedSeq() == -1;
    _copyAll->setIcon(trelkIcon(copied ? TrelkIcon::DoneAll : TrelkIcon::Copy, copied ? TrelkTokens::success() : tokens.muted(), 20));
    _clear->setIcon(trelkIcon(TrelkIcon::Delete, tokens.muted(), 20));
    _close->setIcon(trelkIcon(TrelkIcon::Close, tokens.muted(), 20));
}

void AiLogScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (_shownOnce)
        return;
    // Only the first showing goes to the end; later ones leave the scroll position alone. The
    // scroll waits for the event loop, so the list can get its size first.
    _shownOnce = true;
    QPointer<AiLogListView> list(_list);
    QTimer::singleShot(0, this, [list] {
        if (list)
            list->scrollToEnd();
    });
}

void AiLogScreen::changeEvent(QEvent *event)
{
    // A new palette leaves the value in _icons as it was, so refreshBar() would not redraw the
    // icons; they are drawn again directly.
    if (event->type() == QEvent::PaletteChange)
        refreshColours();
    QWidget::changeEvent(event);
}
