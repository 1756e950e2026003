#include "ui/agent_setup/agent_setup_guide_ready.h"

#include "services/agent_setup/agent_setup.h"
#include "services/platform_client/telemetry.h"
#include "ui/agent_setup/setup_widgets.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

AgentSetupReadyStep::AgentSetupReadyStep(AgentSetup &setup, QWidget *parent) : QWidget(parent), _setup(&setup)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    _ready = setupGuide::messageBox(setupColours::green, this, false, QStringLiteral("ready"));
    _ready.text->setText(setup.recipe().title() + QStringLiteral(" готов к работе — это окно можно закрыть."));
    column->addWidget(_ready.box);
    _relogin = setupGuide::button(QStringLiteral("Войти другим аккаунтом"), "text", "relogin", this);
    QPointer<AgentSetup> guarded = _setup;
    connect(_relogin, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("agent-setup.relogin"), [guarded] {
                if (guarded)
                    guarded->signIn().relogin();
            }));
    column->addWidget(_relogin, 0, Qt::AlignLeft);
}

void AgentSetupReadyStep::refresh() { _relogin->setVisible(!_setup->preview()); }
