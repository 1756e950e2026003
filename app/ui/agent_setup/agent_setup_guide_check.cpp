#include "ui/agent_setup/agent_setup_guide_check.h"

#include "services/agent_setup/agent_setup.h"
#include "ui/agent_setup/setup_widgets.h"

#include <QLabel>
#include <QVBoxLayout>

AgentSetupCheckStep::AgentSetupCheckStep(AgentSetup &setup, QWidget *parent) : QWidget(parent), _setup(&setup)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _checking = setupGuide::progressRow(this);
    column->addWidget(_checking.row);
    _found = setupLabel(QString(), 13, this);
    _found->setObjectName(QStringLiteral("found"));
    _found->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(_found);
}

void AgentSetupCheckStep::refresh()
{
    const AgentSetup &setup = *_setup;
    const bool checking = setup.step() == SetupStep::check;
    _checking.row->setVisible(checking);
    _checking.text->setText(setup.status());
    _found->setVisible(!checking);
    const QString title = setup.recipe().title();
    if (!setup.detection().executable().isEmpty())
        _found->setText(title + QStringLiteral(" найден: ") + setup.detection().executable());
    else if (!setup.detection().codexProblem().isEmpty())
        _found->setText(QStringLiteral("Codex найден, но проверка запуска не прошла. ") + setup.detection().codexProblem());
    else
        _found->setText(title + QStringLiteral(" на этом компьютере не найден."));
}
