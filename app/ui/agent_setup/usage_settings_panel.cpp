/*
 * Shows a check box for each of three agents and keeps it in step with the show-usage flag in
 * AppSettings. A toggle is written to the settings by a detached task, and the settings' change
 * signal then runs refresh(), so the stored flags decide what the boxes show. Boxes are found
 * again by object name.
 */
#include "ui/agent_setup/usage_settings_panel.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "services/agent_setup/usage_poller.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"

#include <QCheckBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

AgentUsageSettings::AgentUsageSettings(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("agent-usage-settings"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto *explanation = new QLabel(
        QStringLiteral("Выберите, чьи лимиты показывать внизу меню проекта. Для скрытых агентов лимиты не обновляются."), this);
    explanation->setTextFormat(Qt::PlainText);
    explanation->setWordWrap(true);
    setStyleRole(explanation, "role", QStringLiteral("muted"));
    column->addWidget(explanation);
    column->addSpacing(4);
    // refresh() walks the same three agents and uses each box without a null check, so the two
    // lists must stay equal.
    for (LocalAgent agent : {LocalAgent::codex, LocalAgent::claude, LocalAgent::kimi}) {
        const QString id = localAgentId(agent);
        auto *box = new QCheckBox(localAgentLabel(agent), this);
        box->setObjectName(QStringLiteral("show-agent-usage-") + id);
        connect(box, &QCheckBox::toggled, this,
                Telemetry::onValue<bool>(QStringLiteral("ai-settings.show-agent-usage-") + id, [id](bool on) {
                    if (AppSettings *settings = AppSettings::instance())
                        runDetached(settings->setShowAgentUsage(id, on), "usage setting");
                }));
        column->addWidget(box);
    }
    if (AppSettings *settings = AppSettings::instance())
        connect(settings, &Notifier::changed, this, &AgentUsageSettings::refresh);
    refresh();
}

// Null when no box was made for that id.
QCheckBox *AgentUsageSettings::box(const QString &agent) const
{
    return findChild<QCheckBox *>(QStringLiteral("show-agent-usage-") + agent);
}

void AgentUsageSettings::refresh()
{
    const AppSettings *settings = AppSettings::instance();
    for (LocalAgent agent : {LocalAgent::codex, LocalAgent::claude, LocalAgent::kimi}) {
        QCheckBox *shown = box(localAgentId(agent));
        // Without the blocker, setChecked() would emit toggled, which would save the value just
        // read and report it to telemetry.
        const QSignalBlocker quiet(shown);
        // With no settings object each box shows as checked.
        shown->setChecked(!settings || settings->showAgentUsage(localAgentId(agent)));
    }
}
