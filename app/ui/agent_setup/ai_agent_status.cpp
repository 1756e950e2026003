/*
 * Turns the shared state of an agent's setup, the runner's paths and the list of waiting agents
 * into one line with an icon, a text, a button and a badge. shownOf() makes the whole decision as
 * a plain value and refresh() only paints it, so a new state is added in the first and seldom
 * touches the second. Nothing is cached between refreshes. A click goes through the hook to the
 * wizard and then rechecks the agent.
 */
#include "ui/agent_setup/ai_agent_status.h"

#include "core/detached.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/agent_setup/agent_setup.h"
#include "services/platform_client/telemetry.h"
#include "ui/agent_setup/ai_settings_parts.h"
#include "ui/agents/agent_card_parts.h"
#include "ui/common/app_style.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Ids other than codex and kimi, claude among them, get the runner's binaryPath().
QString runnerPath(const QString &agent)
{
    AgentRunner &runner = AgentRunner::instance();
    if (agent == QLatin1String("codex"))
        return runner.codexPath();
    if (agent == QLatin1String("kimi"))
        return runner.kimiPath();
    return runner.binaryPath();
}

// Picks only the caption and style of the button; whichever is shown, a click runs the same
// handler.
enum class Button { open, connect, signIn, check };

struct Shown {
    TrelkIcon icon = TrelkIcon::CheckCircle;
    CardIcon::Colour colour = CardIcon::Colour::muted;
    AiToneLabel::Tone tone = AiToneLabel::Tone::main;
    QString text;
    Button button = Button::check;
    bool waiting = false;
};

// The order of the tests is the priority: a wait for the user beats running work, work beats a
// missing program, and sign-in matters only for a program that is found. For example, an agent
// that is busy and also waiting shows the bell and the badge, not the progress text.
Shown shownOf(const QString &agent)
{
    const AgentSetup &setup = AgentSetup::of(agent);
    const QString waiting = AgentSetup::attention().value().value(agent);
    const bool working = setup.busy() || setup.hasLoginProcess();
    const bool pastCheck = setup.step() != SetupStep::check;
    // Before the setup has got past its check step, its executable isn't relied on and the
    // runner's own path stands in.
    const QString path = pastCheck || setup.busy() ? setup.executable() : runnerPath(agent);
    // A path from the runner alone doesn't count as known. With the step still at check and the
    // runner giving /usr/bin/codex, the line reads "Найден: /usr/bin/codex" and the sign-in state
    // is left out.
    const bool known = pastCheck && !path.isEmpty();
    using C = CardIcon::Colour;
    using T = AiToneLabel::Tone;
    if (!waiting.isEmpty())
        return {TrelkIcon::BellOutline, C::warning, T::warn, QStringLiteral("Ждёт вас: ") + waiting, Button::open, true};
    if (working)
        return {TrelkIcon::Download, C::muted, T::main, setup.status().isEmpty() ? QStringLiteral("Идёт работа…") : setup.status(), Button::open};
    if (path.isEmpty())
        return {TrelkIcon::Error, C::warning, T::warn, QStringLiteral("Не найден на этом компьютере"), Button::connect};
    if (known && setup.loggedIn() == true)
        return {TrelkIcon::CheckCircle, C::success, T::ok,
                setup.account().isEmpty() ? QStringLiteral("Вход выполнен") : QStringLiteral("Вошёл: ") + setup.account(), Button::check};
    if (known && setup.loggedIn() == false)
        return {TrelkIcon::Login, C::warning, T::warn, QStringLiteral("Найден, вход не выполнен"), Button::signIn};
    // Reached when loggedIn() equals neither true nor false, so the sign-in state can't be told.
    if (known)
        return {TrelkIcon::Help, C::muted, T::main, QStringLiteral("Найден; вход проверить нечем"), Button::check};
    return {TrelkIcon::CheckCircle, C::muted, T::main, QStringLiteral("Найден: ") + path, Button::check};
}

} // namespace

AiAgentStatus::Hooks &AiAgentStatus::hooks()
{
    static Hooks installed;
    return installed;
}

AiAgentStatus::AiAgentStatus(const QString &agent, bool withName, QWidget *parent)
    : QWidget(parent)
    , _agent(agent)
    , _withName(withName)
    , _icon(new CardIcon(TrelkIcon::CheckCircle, CardIcon::Colour::muted, 20, this))
    , _text(new AiToneLabel(QString(), AiToneLabel::Tone::main, 12, this))
    , _button(new QPushButton(this))
    , _badge(new QLabel(QStringLiteral("!"), this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(_icon, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    if (withName) {
        auto *title = new QLabel(AgentRecipe::byId(agent).title(), this);
        title->setFont(aiFont(font(), 14, true));
        texts->addWidget(title);
    }
    texts->addWidget(_text);
    row->addLayout(texts, 1);
    _badge->setFont(aiFont(font(), 11, true));
    _badge->setAlignment(Qt::AlignCenter);
    _badge->setFixedSize(16, 16);
    // A radius of 8 on a 16 by 16 label makes the badge a circle.
    _badge->setStyleSheet(QStringLiteral("color: white; background: #BE222A; border-radius: 8px;"));
    row->addWidget(_button, 0, Qt::AlignVCenter);
    row->addWidget(_badge, 0, Qt::AlignTop);

    const QPointer<AiAgentStatus> self(this);
    // The hook is looked at once, while the row is being built, so it has to be installed before
    // that; a row built earlier keeps its disabled button.
    const auto open = hooks().openSetup.installed()
        ? Telemetry::on(QStringLiteral("agents.open"), [self] {
              if (!self)
                  return;
              const QString id = self->_agent;
              // The lambda captures nothing and takes the id as a parameter, since parameters are
              // copied into the coroutine's frame while captures would die with the temporary
              // lambda. The row isn't used past this point, so it may be destroyed while the
              // wizard is open.
              runDetached(
                  [](QString agent) -> QCoro::Task<void> {
                      auto opening = AiAgentStatus::hooks().openSetup(agent);
                      co_await std::move(opening);
                      // Starts only after the wizard's task has finished, so the check sees what
                      // the user did there.
                      auto checking = AgentSetup::of(agent).check(true);
                      co_await std::move(checking);
                  }(id),
                  "agent setup from its status row");
          })
        : std::function<void()>();
    _button->setEnabled(bool(open));
    if (open)
        connect(_button, &QPushButton::clicked, this, [open] { open(); });

    connect(&AgentSetup::of(agent), &Notifier::changed, this, &AiAgentStatus::refresh);
    // The waiting list is shared by the agents, so a change for one of them refreshes the rows of
    // the others too.
    connect(&AgentSetup::attention(), &Notifier::changed, this, &AiAgentStatus::refresh);
    connect(&AgentRunner::instance(), &Notifier::changed, this, &AiAgentStatus::refresh);
    refresh();
}

QString AiAgentStatus::text() const { return _text->text(); }

void AiAgentStatus::refresh()
{
    const Shown shown = shownOf(_agent);
    _icon->set(shown.icon, shown.colour);
    _text->setText(shown.text);
    // Under a title the line is secondary and loses its tone; the icon still carries the warning
    // or success colour.
    _text->setTone(_withName ? AiToneLabel::Tone::muted : shown.tone);
    switch (shown.button) {
    case Button::open: _button->setText(QStringLiteral("Открыть")); break;
    case Button::connect: _button->setText(QStringLiteral("Подключить")); break;
    case Button::signIn: _button->setText(QStringLiteral("Войти")); break;
    case Button::check: _button->setText(QStringLiteral("Проверить вход")); break;
    }
    setStyleRole(_button, "variant", shown.button == Button::check ? QStringLiteral("text") : QStringLiteral("filled"));
    _badge->setVisible(shown.waiting);
}

// Agents with work or a login process under way are skipped so that a check doesn't cut across
// them. The others are started one after another without waiting for each other.
void AiAgentStatus::recheckAll()
{
    for (const char *id : {"claude", "codex", "kimi"}) {
        AgentSetup &setup = AgentSetup::of(QString::fromLatin1(id));
        if (!setup.busy() && !setup.hasLoginProcess())
            runDetached(setup.check(true), "agent check from the AI settings");
    }
}
