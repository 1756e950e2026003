#include "ui/agent_setup/agent_setup_guide_install.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/agent_setup/agent_setup.h"
#include "services/platform_client/telemetry.h"
#include "ui/agent_setup/agent_setup_guide.h"
#include "ui/agent_setup/agent_setup_guide_manual.h"
#include "ui/agent_setup/setup_widgets.h"
#include "ui/common/app_style.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The Microsoft Store page of the App Installer (winget), through the store's own link scheme.
const QString storeLink = QStringLiteral("ms-windows-store://pdp/?productid=9NBLGGH4NNS1");

QString noToolText(const QString &id)
{
    const QString nodejs = QString::fromLatin1(setupSites::nodejs);
    if (id == QLatin1String("codex"))
        return QStringLiteral("На этом компьютере нет ни npm (Node.js), ни winget. Поставьте Node.js с ") + nodejs
               + QStringLiteral(" или установите Codex командой ниже.");
    if (id == QLatin1String("kimi"))
        return QStringLiteral("На этом компьютере нет npm (Node.js). Установите Kimi Code официальной командой ниже — вставьте её в "
                              "PowerShell сами — или поставьте Node.js с ")
               + nodejs + QStringLiteral(" и нажмите «Установить» ещё раз.");
    return QStringLiteral("На этом компьютере нет winget — установщика программ Windows. Поставьте «Установщик приложений» из Microsoft "
                          "Store или установите Claude Code командой ниже.");
}

bool hasInstaller(const AgentRecipe &recipe, const QString &kind)
{
    for (const WindowsInstaller &installer : recipe.installers())
        if (installer.kind == kind)
            return true;
    return false;
}

} // namespace

AgentSetupInstallStep::AgentSetupInstallStep(AgentSetupGuide &guide, AgentSetup &setup, QWidget *parent)
    : QWidget(parent), _guide(guide), _setup(&setup)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    _installed = setupLabel(QStringLiteral("Установлен."), 13, this);
    _installed->setObjectName(QStringLiteral("installed"));
    column->addWidget(_installed);

    _installPart = new QWidget(this);
    _installPart->setObjectName(QStringLiteral("installPart"));
    auto *part = new QVBoxLayout(_installPart);
    part->setContentsMargins(0, 0, 0, 0);
    part->setSpacing(6);
    column->addWidget(_installPart);

    buildExplanation(_installPart);
    part->addWidget(_explanation);

    _installing = setupGuide::progressRow(_installPart);
    part->addWidget(_installing.row);
    _installError = setupGuide::messageBox(setupColours::red, _installPart, true, QStringLiteral("installError"));
    part->addWidget(_installError.box);
    _installNotice = setupGuide::messageBox(setupColours::amber, _installPart, false, QStringLiteral("installNotice"));
    part->addWidget(_installNotice.box);

    auto *buttons = new QWidget(_installPart);
    buildButtons(buttons);
    part->addWidget(buttons);
    _manual = new AgentSetupManualInstall(guide, setup, _installPart);
    part->addWidget(_manual);
}

void AgentSetupInstallStep::buildExplanation(QWidget *parent)
{
    const AgentRecipe &recipe = _setup->recipe();
    _explanation = new QWidget(parent);
    auto *explain = new QVBoxLayout(_explanation);
    explain->setContentsMargins(0, 0, 0, 0);
    explain->setSpacing(6);
    _hint = setupLabel(QString(), 13, _explanation);
    _hint->setObjectName(QStringLiteral("installHint"));
    explain->addWidget(_hint);
    _advice = setupGuide::messageBox(setupColours::amber, _explanation, false, QStringLiteral("installAdvice"));
    explain->addWidget(_advice.box);
    _agreement = setupLabel(QStringLiteral("Нажимая «Установить ") + recipe.title() + QStringLiteral("», вы принимаете условия использования ")
                                + recipe.title() + QStringLiteral(" — winget не будет спрашивать о них отдельно."),
                            12, _explanation);
    _agreement->setObjectName(QStringLiteral("agreement"));
    setStyleRole(_agreement, "role", QStringLiteral("muted"));
    explain->addWidget(_agreement);
    _noTool = setupLabel(noToolText(recipe.id()), 13, _explanation);
    _noTool->setObjectName(QStringLiteral("noTool"));
    explain->addWidget(_noTool);
    auto *tools = new QWidget(_explanation);
    auto *toolFlow = new FlowLayout(tools, 8);
    _store = setupGuide::button(QStringLiteral("Открыть Microsoft Store"), "text", "store", tools);
    connect(_store, &QPushButton::clicked, this,
            Telemetry::on(QStringLiteral("agent-setup.winget-store"), [] { QDesktopServices::openUrl(QUrl(storeLink)); }));
    toolFlow->addWidget(_store);
    _nodejs = setupGuide::button(QString::fromLatin1(setupSites::nodejs), "text", "nodejs", tools);
    connect(_nodejs, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("agent-setup.nodejs"), [] {
                QDesktopServices::openUrl(QUrl(QStringLiteral("https://") + QString::fromLatin1(setupSites::nodejs)));
            }));
    toolFlow->addWidget(_nodejs);
    explain->addWidget(tools);
}

void AgentSetupInstallStep::buildButtons(QWidget *buttons)
{
    QPointer<AgentSetup> setup = _setup;
    auto *flow = new FlowLayout(buttons, 8);
    _checkCodex = setupGuide::button(QStringLiteral("Проверить установленный Codex"), "", "checkCodex", buttons);
    connect(_checkCodex, &QPushButton::clicked, this, [setup] {
        if (setup)
            runDetached(setup->detection().check(), "agent setup check");
    });
    flow->addWidget(_checkCodex);
    _install = setupGuide::button(QString(), "filled", "install", buttons);
    _installIcon = new SpinningIcon(_install);
    connect(_install, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("agent-setup.install"), [setup] {
                if (setup)
                    runDetached(setup->install().start(), "agent install");
            }));
    flow->addWidget(_install);
    _otherWay = setupGuide::button(QStringLiteral("Другой способ"), "text", "otherWay", buttons);
    connect(_otherWay, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("agent-setup.install.manual"), [setup] {
                if (setup)
                    setup->install().setShowManual(true);
            }));
    flow->addWidget(_otherWay);
    _stop = setupGuide::button(QStringLiteral("Остановить"), "", "stop", buttons);
    connect(_stop, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("agent-setup.install.cancel"), [setup] {
                if (setup)
                    setup->install().cancel();
            }));
    flow->addWidget(_stop);
    _checkNow = setupGuide::button(QStringLiteral("Проверить сейчас"), "text", "checkNow", buttons);
    connect(_checkNow, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("agent-setup.check"), [setup] {
                if (setup)
                    runDetached(setup->detection().check(), "agent setup check");
            }));
    flow->addWidget(_checkNow);
}

void AgentSetupInstallStep::paintIcons()
{
    const QColor accent = TrelkTokens::of(_guide.palette()).accent();
    _store->setIcon(trelkIcon(TrelkIcon::OpenLink, accent, 16));
    _nodejs->setIcon(trelkIcon(TrelkIcon::OpenLink, accent, 16));
    _checkCodex->setIcon(trelkIcon(TrelkIcon::Search, accent, 16));
    _stop->setIcon(trelkIcon(TrelkIcon::StopSquare, accent, 16));
    _manual->paintIcons();
    setLabelColour(_installError.text, setupColours::red);
}

void AgentSetupInstallStep::refresh()
{
    const AgentSetup &setup = *_setup;
    const bool installing = setup.step() == SetupStep::install;
    _installed->setVisible(!installing);
    _installPart->setVisible(installing);
    if (!installing)
        return;
    const AgentRecipe &recipe = setup.recipe();
    const bool busy = setup.busy();
    _explanation->setVisible(!busy);
    const std::optional<WindowsInstaller> installer = setup.install().windowsInstaller();
    const bool winget = installer && installer->kind == QLatin1String("winget");
    _hint->setVisible(bool(installer));
    _advice.box->setVisible(bool(installer));
    _agreement->setVisible(winget);
    if (installer) {
        _hint->setText(installer->hint);
        _advice.text->setText((winget ? QStringLiteral("Windows может спросить «Разрешить этому приложению вносить изменения на устройстве?» — "
                                                       "нажмите «Да». ")
                                      : QString())
                              + QStringLiteral("Если Защитник Windows или SmartScreen предупредит об угрозе — не отключайте защиту: "
                                               "закройте окно и нажмите «Другой способ» ниже — официальная команда, которую вы вставите "
                                               "сами."));
    }
    _noTool->setVisible(!installer);
    _store->setVisible(!installer && hasInstaller(recipe, QStringLiteral("winget")));
    _nodejs->setVisible(!installer && hasInstaller(recipe, QStringLiteral("npm")));
    _store->parentWidget()->setVisible(!installer);

    _installing.row->setVisible(busy);
    _installing.text->setText(setup.status());
    _installError.box->setVisible(!setup.error().isEmpty());
    _installError.text->setText(setup.error());
    _installNotice.box->setVisible(!busy && !setup.notice().isEmpty());
    _installNotice.text->setText(setup.notice());

    _checkCodex->setVisible(recipe.id() == QLatin1String("codex"));
    _install->setText(setup.error().isEmpty() ? QStringLiteral("Установить ") + recipe.title() : QStringLiteral("Повторить"));
    _install->setEnabled(!busy);
    const TrelkTokens tokens = TrelkTokens::of(_guide.palette());
    _installIcon->set(busy, trelkIcon(TrelkIcon::Download, tokens.onAccent(), 16), tokens.muted());
    _otherWay->setVisible(!setup.install().showManual());
    _stop->setVisible(busy);
    _checkNow->setVisible(busy);
    _manual->setVisible(setup.install().showManual());
    _manual->setBusy(busy);
}
