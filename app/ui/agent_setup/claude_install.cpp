/*
 * Decides when the strip about a missing Claude Code is on screen, draws it, and opens the setup
 * wizard from its button or from a global key. The static missing() gives the answer from the task
 * list, the force flag and the runner's search, and refresh() turns it into visibility. The
 * constructor hooks refresh() to the runner, the account and the settings, so a hidden strip can
 * come back by itself. The key handler is independent of the strip and shares just
 * showClaudeInstall() with it.
 */
#include "ui/agent_setup/claude_install.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/agents/ai_routing.h"
#include "services/platform_client/account.h"
#include "services/platform_client/telemetry.h"
#include "services/shell/global_keys.h"
#include "services/shell/start_up.h"
#include "ui/agent_setup/agent_setup_overlay.h"
#include "ui/agent_setup/setup_widgets.h"
#include "ui/common/app_style.h"
#include "ui/common/icons.h"
#include "ui/common/navigator.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

#include <algorithm>

namespace {

// Exists for its initializer, which hands the listener to StartUp while static objects are being
// set up; nothing reads the value.
[[maybe_unused]] const bool listening = StartUp::program().add(StartUpStep::AgentSetupKey, [] { ClaudeInstallHotkey::listen(); });

// Empty band above and below the painted box. The layout margins and paintEvent() both count on
// it, so the text stays inside the frame.
constexpr int gap = 6;

} // namespace

QCoro::Task<void> showClaudeInstall(QWidget *context, bool preview)
{
    return showAgentSetup(context, QStringLiteral("claude"), preview);
}

ClaudeMissingBanner::ClaudeMissingBanner(QStringList tasks, bool force, QWidget *parent)
    : QWidget(parent), _tasks(std::move(tasks)), _force(force), _install(new QPushButton(QStringLiteral("Установить Claude Code"), this))
{
    setObjectName(QStringLiteral("claudeMissingBanner"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, gap + 10, 10, gap + 10);
    row->setSpacing(10);
    auto *text = new QLabel(QStringLiteral("Для этого нужен Claude Code — на этом компьютере он не найден."), this);
    text->setObjectName(QStringLiteral("text"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    QFont font = text->font();
    font.setPixelSize(13);
    text->setFont(font);
    row->addWidget(text, 1);
    _install->setObjectName(QStringLiteral("install"));
    setStyleRole(_install, "variant", QStringLiteral("filled"));
    connect(_install, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("claude.install"), [this] {
                runDetached(showClaudeInstall(this, false), "claude install wizard");
            }));
    row->addWidget(_install, 0, Qt::AlignVCenter);

    const auto rebuild = [this] { refresh(); };
    connect(&AgentRunner::instance(), &Notifier::changed, this, rebuild);
    connect(&Account::instance(), &Notifier::changed, this, rebuild);
    watchSettings();
    // No palette event has come yet, so a null one is passed by hand to give the button its first
    // icon.
    changeEvent(nullptr);
    refresh();
}

void ClaudeMissingBanner::watchSettings()
{
    // Without a settings object the strip still follows the runner and the account.
    if (AppSettings *settings = AppSettings::instance())
        connect(settings, &AppSettings::changed, this, [this] { refresh(); });
}

// With `force` the tasks are not looked at. Without it an empty list counts as no need, since
// none_of is true for an empty range, and the answer is false.
bool ClaudeMissingBanner::missing(const QStringList &tasks, bool force)
{
    if (!force && std::none_of(tasks.cbegin(), tasks.cend(), [](const QString &task) { return AiRouting::needsClaude(task); }))
        return false;
    AgentRunner &runner = AgentRunner::instance();
    if (!runner.binaryPath().isEmpty())
        return false;
    // Hidden until the search path is worked out, so that it never flashes up meanwhile.
    return runner.searched();
}

void ClaudeMissingBanner::setForce(bool force)
{
    _force = force;
    refresh();
}

void ClaudeMissingBanner::refresh()
{
    setVisible(missing(_tasks, _force));
}

void ClaudeMissingBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = setupColours::amber;
    fill.setAlphaF(0.08);
    QColor border = setupColours::amber;
    border.setAlphaF(0.40);
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    // The half pixel centres the 1-pixel pen on whole pixels: in a strip 60 high the outline runs
    // from 6.5 to 53.5.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, gap + 0.5, -0.5, -gap - 0.5), 8, 8);
}

void ClaudeMissingBanner::changeEvent(QEvent *event)
{
    if (event)
        QWidget::changeEvent(event);
    // The icon is drawn in a colour taken from the palette, so it has to be made anew when the
    // palette changes.
    if (!event || event->type() == QEvent::PaletteChange)
        _install->setIcon(trelkIcon(TrelkIcon::Download, TrelkTokens::of(palette()).onAccent(), 16));
}

void ClaudeInstallHotkey::listen()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    GlobalKeys::instance().add([](const QKeyEvent &event) { return onKey(event); });
}

bool ClaudeInstallHotkey::onKey(const QKeyEvent &event)
{
    // Auto-repeat is dropped so that holding the keys down opens one wizard, not a series.
    if (event.type() != QEvent::KeyPress || event.isAutoRepeat() || event.key() != Qt::Key_G)
        return false;
    const Qt::KeyboardModifiers held = event.modifiers();
    if (!(held & Qt::ShiftModifier) || !(held & (Qt::ControlModifier | Qt::MetaModifier)))
        return false;
    // Nothing to open the wizard over before the application is built.
    Navigator *navigator = appNavigator();
    if (!navigator || !navigator->stack())
        return false;
    // An empty path, whether nothing was found or the search is still running, opens the wizard
    // for real.
    const bool preview = !AgentRunner::instance().binaryPath().isEmpty();
    runDetached(showClaudeInstall(navigator->stack(), preview), "claude install wizard");
    return true;
}
