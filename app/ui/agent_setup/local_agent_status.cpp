/*
 * Shows the state of one agent program on this computer as a row: an icon or spinner, a status
 * text, a button and a badge. statusOf() folds four sources (the setup, its attention list, the
 * runner and the probe) into one Status value, and refresh() puts that value on the widgets. A
 * change signal from any of the four runs refresh() again, so the row keeps no state of its own
 * beyond the full text. A click runs the wizard and then a probe, whose result comes back by the
 * same signals.
 */
#include "ui/agent_setup/local_agent_status.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/agent_setup/agent_setup.h"
#include "services/agent_setup/local_agent_probe.h"
#include "services/platform_client/telemetry.h"
#include "ui/agent_setup/agent_setup_overlay.h"
#include "ui/agent_setup/setup_widgets.h"
#include "ui/common/app_style.h"
#include "ui/common/icons.h"
#include "ui/common/plain_text.h"
#include "ui/common/text_elide.h"

#include <QEvent>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int markSize = 20;
constexpr int statusLines = 3;

// Chooses the label and look of the button; a click leads to open() whatever the kind.
enum class ButtonKind { open, connect, login, check };

struct Status {
    TrelkIcon icon = TrelkIcon::CheckCircleOutline;
    std::optional<QColor> colour; // none: the default text colour
    QString text;
    bool spinning = false;
    bool waiting = false;
    ButtonKind button = ButtonKind::check;
};

// Any id other than the two named here gets binaryPath(), the path the Claude Code strip also
// reads.
QString runnerPath(const QString &id)
{
    AgentRunner &runner = AgentRunner::instance();
    if (id == QLatin1String("codex"))
        return runner.codexPath();
    if (id == QLatin1String("kimi"))
        return runner.kimiPath();
    return runner.binaryPath();
}

// The order of the branches is the priority: a question waiting for the user beats running work,
// which beats a missing program, which beats the sign-in state.
Status statusOf(const AgentRecipe &recipe)
{
    const QString id = recipe.id();
    AgentSetup &setup = AgentSetup::of(id);
    const QMap<QString, QString> &attention = AgentSetup::attention().value();
    const std::optional<QString> waiting = attention.contains(id) ? std::optional<QString>(attention.value(id)) : std::nullopt;
    const bool working = setup.busy() || setup.signIn().hasLoginProcess();
    const bool probing = LocalAgentProbe::instance().probing(id);
    const bool pastCheck = setup.step() != SetupStep::check;
    // The setup's own detection counts once it has left the check step or is busy; until then the
    // runner's search stands in. An idle "codex" still at the check step thus shows codexPath().
    const QString path = pastCheck || setup.busy() ? setup.detection().executable() : runnerPath(id);
    // The sign-in answer is used just when the check is behind and a program was found; otherwise
    // it would be read as a result before there is one.
    const bool known = pastCheck && !path.isEmpty();

    Status status;
    if (waiting) {
        status = {TrelkIcon::BellAlert, setupColours::amber, QStringLiteral("Ждёт вас: ") + *waiting};
    } else if (working && !probing) {
        // A running probe is kept out of this branch, so the row goes on to show what is known
        // about the program instead of the general work text.
        status = {TrelkIcon::Downloading, std::nullopt, setup.status().isEmpty() ? QStringLiteral("Идёт работа…") : setup.status()};
    } else if (path.isEmpty()) {
        status = {TrelkIcon::Error, setupColours::amber, QStringLiteral("Не найден на этом компьютере")};
    } else if (known && setup.signIn().loggedIn() == true) {
        status = {TrelkIcon::CheckCircle, setupColours::green,
                  setup.signIn().account().isEmpty() ? QStringLiteral("Вход выполнен") : QStringLiteral("Вошёл: ") + setup.signIn().account()};
    } else if (known && setup.signIn().loggedIn() == false) {
        status = {TrelkIcon::Login, setupColours::amber, QStringLiteral("Найден, вход не выполнен")};
    } else if (known) {
        // Reached when loggedIn() equals neither true nor false, so it must stay below both
        // comparisons.
        status = {TrelkIcon::Help, std::nullopt, QStringLiteral("Найден; вход проверить нечем")};
    } else {
        status = {TrelkIcon::CheckCircleOutline, std::nullopt,
                  probing ? QStringLiteral("Найден — проверяю вход…") : QStringLiteral("Найден: ") + path};
    }
    // Waiting stops the spinner for running work so that the bell can be seen, but a probe spins
    // regardless.
    status.spinning = probing || (working && !waiting);
    status.waiting = bool(waiting);
    // Unlike the text, the button makes no exception for a probe: while the setup is busy with
    // one, the text may say the sign-in is being checked and the button still offers to open.
    if (working || waiting)
        status.button = ButtonKind::open;
    else if (path.isEmpty())
        status.button = ButtonKind::connect;
    else if (known && setup.signIn().loggedIn() == false)
        status.button = ButtonKind::login;
    else
        status.button = ButtonKind::check;
    return status;
}

} // namespace

// The badge is created as a child of the button, so `_button` has to be declared before `_badge`
// in the class: members are initialized in the order of declaration.
LocalAgentStatus::LocalAgentStatus(const AgentRecipe &recipe, bool withName, QWidget *parent)
    : QWidget(parent)
    , _recipe(recipe)
    , _withName(withName)
    , _icon(new QLabel(this))
    , _spinner(new SetupSpinner(markSize, this))
    , _text(new QLabel(this))
    , _button(new QPushButton(this))
    , _badge(new QLabel(QStringLiteral("!"), _button))
{
    setObjectName(QStringLiteral("localAgentStatus.") + recipe.id());
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    _icon->setFixedSize(markSize, markSize);
    row->addWidget(_icon, 0, Qt::AlignVCenter);
    row->addWidget(_spinner, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    if (withName) {
        _name = new QLabel(recipe.title(), this);
        _name->setTextFormat(Qt::PlainText);
        _name->setObjectName(QStringLiteral("name"));
        setStyleRole(_name, "role", QStringLiteral("title"));
        texts->addWidget(_name);
    }
    _text->setObjectName(QStringLiteral("status"));
    _text->setTextFormat(Qt::PlainText);
    _text->setWordWrap(true);
    // An explicit minimum overrides the label's own size hint, so the layout may make it narrow
    // and elide() does the cutting.
    _text->setMinimumWidth(1);
    QFont font = _text->font();
    font.setPixelSize(12);
    _text->setFont(font);
    texts->addWidget(_text);
    row->addLayout(texts, 1);
    _button->setObjectName(QStringLiteral("open"));
    connect(_button, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("agents.open"), [this] { open(); }));
    row->addWidget(_button, 0, Qt::AlignVCenter);
    QFont small = _badge->font();
    small.setPixelSize(10);
    small.setBold(true);
    _badge->setFont(small);
    _badge->setAlignment(Qt::AlignCenter);
    _badge->setFixedSize(14, 14);
    // The badge lies on top of the button; clicks on it have to reach the button beneath.
    _badge->setAttribute(Qt::WA_TransparentForMouseEvents);

    const auto rebuild = [this] { refresh(); };
    connect(&AgentSetup::of(recipe.id()), &Notifier::changed, this, rebuild);
    connect(&AgentRunner::instance(), &Notifier::changed, this, rebuild);
    connect(&AgentSetup::attention(), &Notifier::changed, this, rebuild);
    connect(&LocalAgentProbe::instance(), &Notifier::changed, this, rebuild);
    refresh();
}

QString LocalAgentStatus::statusText() const { return _fullText; }

void LocalAgentStatus::refresh()
{
    const Status status = statusOf(_recipe);
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const QColor colour = status.colour ? tokens.legible(*status.colour) : tokens.mainText();
    _spinner->setVisible(status.spinning);
    _icon->setVisible(!status.spinning);
    _icon->setPixmap(trelkPixmap(status.icon, markSize, colour, devicePixelRatioF()));
    // Must be set before elide(), which cuts from this text.
    _fullText = status.text;
    elide();
    // With a name above it the status line is muted, and the state's colour remains on the icon
    // alone.
    _text->setStyleSheet(QStringLiteral("color: %1;").arg((_withName ? tokens.muted() : colour).name()));
    static const QHash<int, QString> labels{{int(ButtonKind::open), QStringLiteral("Открыть")},
                                            {int(ButtonKind::connect), QStringLiteral("Подключить")},
                                            {int(ButtonKind::login), QStringLiteral("Войти")},
                                            {int(ButtonKind::check), QStringLiteral("Проверить вход")}};
    _button->setText(labels.value(int(status.button)));
    const QString variant = status.button == ButtonKind::check ? QStringLiteral("text") : QStringLiteral("filled");
    // refresh() runs at every signal, so the role is set again just when it differs.
    if (_button->property("variant").toString() != variant)
        setStyleRole(_button, "variant", variant);
    _badge->setVisible(status.waiting);
    _badge->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 7px;").arg(setupColours::red.name()));
    // Placed by the size hint, after the new label and role are set, because the layout may not
    // have resized the button yet. With a hint of 120 the 14-wide badge goes to x = 104; a very
    // narrow button gives 0, not a negative position.
    _badge->move(std::max(0, _button->sizeHint().width() - _badge->width() - 2), 1);
}

void LocalAgentStatus::open()
{
    // Takes its data as parameters, not captures: parameters are kept in the coroutine's frame,
    // while the closure is gone once open() returns. The row may be deleted while the wizard is
    // up, hence the QPointer; the recipe is a plain pointer and has to outlive the task.
    auto opening = [](QPointer<LocalAgentStatus> row, const AgentRecipe *recipe) -> QCoro::Task<void> {
        auto wizard = showAgentSetup(row, recipe->id());
        co_await std::move(wizard);
        // Whatever the user did in the wizard, the row shows the state after it.
        auto probing = LocalAgentProbe::instance().one(*recipe);
        co_await std::move(probing);
    };
    runDetached(opening(this, &_recipe), "agent status row");
}

void LocalAgentStatus::elide()
{
    // Cuts from the full text, not from what is shown, so a widened row gets its words back. The
    // width is held at 1 or more for a label not laid out yet.
    const QString shown = elideLines(_fullText, _text->font(), std::max(1, _text->width()), statusLines);
    // Setting a label's text asks for a new layout, which is spared when a resize leaves the cut
    // the same.
    if (_text->text() != shown)
        _text->setText(shown);
    // The tooltip carries the full text when something was cut and is emptied otherwise.
    setPlainToolTip(_text, shown == _fullText ? QString() : _fullText);
}

void LocalAgentStatus::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    elide();
}

void LocalAgentStatus::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A theme switch restyles after it sets the palette, and the restyle can hand the row its palette late:
    // the colours are read again once the style is in place too.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        refresh();
}
