#include "ui/agent_setup/agent_setup_guide_git.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/agent_setup/agent_setup.h"
#include "services/platform_client/telemetry.h"
#include "ui/agent_setup/agent_setup_guide.h"
#include "ui/agent_setup/agent_setup_guide_widgets.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

AgentSetupGitCard::AgentSetupGitCard(AgentSetupGuide &guide, AgentSetup &setup)
    : SetupBox(setup.recipe().gitNeed() == GitNeed::required ? setupColours::amber : setupColours::blue, &guide, 0), _guide(guide),
      _setup(&setup)
{
    const AgentRecipe &recipe = setup.recipe();
    const bool required = recipe.gitNeed() == GitNeed::required;
    setObjectName(QStringLiteral("gitCard"));
    _title = setupLabel(required ? QStringLiteral("Нужен Git для Windows") : QStringLiteral("Рекомендуем: Git для Windows"), 13, this);
    QFont font = _title->font();
    font.setWeight(QFont::DemiBold);
    _title->setFont(font);
    column()->addWidget(_title);
    _text = setupLabel(required ? QString(recipe.title()
                                      + QStringLiteral(" выполняет команды в Git Bash — без Git для Windows он не работает. Установка — "
                                                       "через winget, в отдельном окне; Windows спросит разрешение на изменения — "
                                                       "нажмите «Да»."))
                                : QString(QStringLiteral("С ним ") + recipe.title()
                                      + QStringLiteral(" выполняет команды в Git Bash (без него — в PowerShell), а Trelk Helper "
                                                       "синхронизирует папку проекта. Установка — тоже через winget, в отдельном окне; "
                                                       "Windows спросит разрешение на изменения — нажмите «Да».")),
                       13, this);
    column()->addWidget(_text);
    _statusRow = new QWidget(this);
    auto *status = setupGuide::tightRow(_statusRow);
    _spinner = new SetupSpinner(12, _statusRow);
    status->addWidget(_spinner, 0, Qt::AlignVCenter);
    _status = setupLabel(QString(), 12, _statusRow);
    _status->setObjectName(QStringLiteral("gitStatus"));
    status->addWidget(_status, 1);
    column()->addWidget(_statusRow);
    auto *buttons = new QWidget(this);
    auto *flow = new FlowLayout(buttons, 8);
    _install = setupGuide::button(QStringLiteral("Установить Git"), "", "gitInstall", buttons);
    _installIcon = new SpinningIcon(_install);
    QPointer<AgentSetup> guarded = _setup;
    connect(_install, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("agent-setup.git.install"), [guarded] {
                if (guarded)
                    runDetached(guarded->git().install(), "git install");
            }));
    flow->addWidget(_install);
    _site = setupGuide::button(QString::fromLatin1(setupSites::git), "text", "gitSite", buttons);
    connect(_site, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("agent-setup.git.site"), [] {
                QDesktopServices::openUrl(QUrl(QStringLiteral("https://") + QString::fromLatin1(setupSites::git) + QStringLiteral("/install/windows")));
            }));
    flow->addWidget(_site);
    column()->addWidget(buttons);
}

void AgentSetupGitCard::paintIcons()
{
    _site->setIcon(trelkIcon(TrelkIcon::OpenLink, TrelkTokens::of(_guide.palette()).accent(), 16));
}

void AgentSetupGitCard::refresh()
{
    const AgentSetup &setup = *_setup;
    const GitNeed need = setup.recipe().gitNeed();
    setVisible(!setup.git().found() && need != GitNeed::none && setup.step() != SetupStep::check);
    _statusRow->setVisible(!setup.git().status().isEmpty());
    _spinner->setVisible(setup.git().installing());
    _status->setText(setup.git().status());
    _install->setVisible(setup.install().hasWinget());
    _install->setEnabled(!setup.git().installing());
    const TrelkTokens tokens = TrelkTokens::of(_guide.palette());
    _installIcon->set(setup.git().installing(), trelkIcon(TrelkIcon::Download, tokens.accent(), 16), tokens.muted());
}
