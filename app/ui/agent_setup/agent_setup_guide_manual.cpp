#include "ui/agent_setup/agent_setup_guide_manual.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/agent_setup/agent_setup.h"
#include "services/platform_client/telemetry.h"
#include "ui/agent_setup/agent_setup_guide.h"
#include "ui/agent_setup/agent_setup_guide_widgets.h"
#include "ui/agent_setup/setup_widgets.h"
#include "ui/common/icons.h"

#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

AgentSetupManualInstall::AgentSetupManualInstall(AgentSetupGuide &guide, AgentSetup &setup, QWidget *parent)
    : QWidget(parent), _guide(guide), _setup(&setup)
{
    setObjectName(QStringLiteral("manual"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(8);
    column->addWidget(setupLabel(QStringLiteral("Вручную: откройте PowerShell, вставьте команду и нажмите Enter. Дождитесь сообщения об "
                                                "успешной установке."),
                                 13, this));
    _openTerminal = setupGuide::button(QStringLiteral("Открыть PowerShell"), "", "openTerminal", this);
    connect(_openTerminal, &QPushButton::clicked, this,
            Telemetry::on(QStringLiteral("agent-setup.manual.terminal"), [this] { openTerminal(); }));
    column->addWidget(_openTerminal, 0, Qt::AlignLeft);
    _panel = new QFrame(this);
    _panel->setObjectName(QStringLiteral("commandPanel"));
    auto *inside = new QVBoxLayout(_panel);
    inside->setContentsMargins(8, 8, 8, 8);
    inside->setSpacing(8);
    const QString command = setup.recipe().manualCommand();
    _command = setupLabel(command, 12, _panel);
    _command->setObjectName(QStringLiteral("command"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    _command->setFont(mono);
    _command->setTextInteractionFlags(Qt::TextSelectableByMouse);
    inside->addWidget(_command);
    _copyCommand = setupGuide::button(QStringLiteral("Скопировать команду"), "filled", "copyCommand", _panel);
    connect(_copyCommand, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("agent-setup.copy-command"), [this, command] {
                _guide.copy(command, QStringLiteral("Скопировано. Вставьте в терминал (Ctrl+V или правая кнопка мыши) и нажмите Enter."));
            }));
    inside->addWidget(_copyCommand, 0, Qt::AlignLeft);
    column->addWidget(_panel);
}

void AgentSetupManualInstall::setBusy(bool busy) { _openTerminal->setEnabled(!busy); }

void AgentSetupManualInstall::paintIcons()
{
    const TrelkTokens tokens = TrelkTokens::of(_guide.palette());
    _openTerminal->setIcon(trelkIcon(TrelkIcon::Terminal, tokens.accent(), 16));
    _copyCommand->setIcon(trelkIcon(TrelkIcon::Copy, tokens.onAccent(), 16));
    _panel->setStyleSheet(QStringLiteral("QFrame#commandPanel { background: %1; border-radius: 6px; }")
                              .arg((tokens.isDark ? QColor(0x1A, 0x24, 0x30) : QColor(0xEB, 0xEF, 0xF4)).name()));
}

void AgentSetupManualInstall::openTerminal()
{
    if (!_setup)
        return;
    auto opening = [](QPointer<AgentSetupGuide> guide, QPointer<AgentSetup> setup) -> QCoro::Task<void> {
        auto asking = setup->install().openManual();
        const bool opened = co_await std::move(asking);
        if (!guide)
            co_return;
        guide->setNote(opened ? QStringLiteral("Терминал открыт. Скопируйте команду и вставьте её в окно терминала.")
                              : QStringLiteral("Терминал открыть не удалось — откройте его сами (на Windows: Пуск → наберите PowerShell → Enter)."));
    };
    runDetached(opening(&_guide, _setup), "manual install terminal");
}
