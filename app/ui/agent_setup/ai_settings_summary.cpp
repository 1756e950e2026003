/*
 * Puts a block on the settings page that shows how AI work is routed and which agent waits for the
 * user, with a button to the AI window. A static initialiser hands the settings page a factory for
 * the widget. The constructor builds the labels and the button once and subscribes to the
 * settings, the account and the agents' attention map. Each change runs refresh(), which reads the
 * data anew, so the widget holds nothing but its labels.
 */
#include "ui/agent_setup/ai_settings_summary.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/agent_setup/agent_setup.h"
#include "services/agent_setup/connection_checks.h"
#include "services/platform_client/account.h"
#include "services/platform_client/telemetry.h"
#include "ui/agent_setup/ai_settings_overlay.h"
#include "ui/agent_setup/ai_settings_parts.h"
#include "ui/common/app_style.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/shell/settings_screen.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The comma expression drops the result of install() and yields true, so the registration runs as
// the initialiser of a namespace-scope constant.
[[maybe_unused]] const bool installed =
    (SettingsScreen::hooks().aiSummary.install([] { return new AiSettingsSummary; }), true);

// The first agent that waits, in the map's order, or nothing.
std::optional<QString> waitingAgent()
{
    const QMap<QString, QString> &waiting = AgentSetup::attention().value();
    if (waiting.isEmpty())
        return std::nullopt;
    // firstKey() needs a map that is not empty, hence the test above. QMap sorts its keys: with
    // kimi and codex waiting, codex is returned.
    return waiting.firstKey();
}

QString productName(const QString &agent)
{
    const QString id = AgentRecipe::byId(agent).id();
    if (id == QLatin1String("kimi"))
        return QStringLiteral("Kimi Code");
    if (id == QLatin1String("codex"))
        return QStringLiteral("Codex");
    // Any id other than the two above gets this name.
    return QStringLiteral("Claude Code");
}

} // namespace

AiSettingsSummary::AiSettingsSummary(QWidget *parent)
    : QWidget(parent)
    , _summary(new QLabel(this))
    , _open(new QPushButton(QStringLiteral("Открыть"), this))
    , _badge(new QLabel(QStringLiteral("!"), this))
    , _waiting(new AiToneLabel(QString(), AiToneLabel::Tone::warn, 12, this))
{
    setObjectName(QStringLiteral("ai-settings-summary"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    _summary->setWordWrap(true);
    _summary->setTextFormat(Qt::PlainText);
    _summary->setFont(aiFont(font(), 13));
    column->addWidget(_summary);
    column->addWidget(new AiToneLabel(QStringLiteral("Кто что делает, подключения агентов — адрес вызова, вход, ключи и «Тест» без расхода токенов, — модели и промпты — в отдельном окне."),
                                      AiToneLabel::Tone::muted, 12, this));
    auto *row = new FlowLayout(nullptr, 12);
    setStyleRole(_open, "variant", QStringLiteral("tonal"));
    _open->setIcon(trelkIcon(TrelkIcon::Psychology, TrelkTokens::current().accent(), 18));
    connect(_open, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("settings.ai.open"), [] {
                // The waiting agent is looked up at the click, not when the button is built; with
                // nobody waiting the window gets no section.
                runDetached(showAiSettings(waitingAgent()), "AI settings from the settings page");
            }));
    row->addWidget(_open);
    _badge->setFont(aiFont(font(), 11, true));
    _badge->setAlignment(Qt::AlignCenter);
    _badge->setFixedSize(16, 16);
    _badge->setStyleSheet(QStringLiteral("color: white; background: #BE222A; border-radius: 8px;"));
    row->addWidget(_badge);
    column->addLayout(row);
    column->addWidget(_waiting);
    if (AppSettings *settings = AppSettings::instance())
        connect(settings, &Notifier::changed, this, &AiSettingsSummary::refresh);
    connect(&Account::instance(), &Notifier::changed, this, &AiSettingsSummary::refresh);
    connect(&AgentSetup::attention(), &Notifier::changed, this, &AiSettingsSummary::refresh);
    // The signals report only later changes, so the first texts are set here.
    refresh();
}

QString AiSettingsSummary::summaryText() const { return _summary->text(); }

// isHidden() follows the setVisible() calls of refresh() even before the page is on screen, when
// isVisible() would still be false. The label keeps its last text while hidden, hence the empty
// string.
QString AiSettingsSummary::waitingText() const { return _waiting->isHidden() ? QString() : _waiting->text(); }

void AiSettingsSummary::refresh()
{
    _summary->setText(AiChecks::summary());
    const std::optional<QString> agent = waitingAgent();
    _badge->setVisible(bool(agent));
    _waiting->setVisible(bool(agent));
    if (agent)
        _waiting->setText(productName(*agent) + QStringLiteral(" ждёт вас: ") + AgentSetup::attention().value().value(*agent));
}
