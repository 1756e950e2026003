// The guide's frame, its step rows, the check, install and ready steps, the Git card and the manual command.
#include "ui/agent_setup/agent_setup_guide.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/agent_setup/agent_setup.h"
#include "services/platform_client/telemetry.h"
#include "ui/agent_setup/setup_widgets.h"
#include "ui/common/app_style.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int stepIconSize = 20;

// The Microsoft Store page of the App Installer (winget), through the store's own link scheme.
const QString storeLink = QStringLiteral("ms-windows-store://pdp/?productid=9NBLGGH4NNS1");

int stepOrder(SetupStep step) { return int(step); }

QString introOf(const QString &id)
{
    if (id == QLatin1String("codex"))
        return QStringLiteral("Codex — программист-помощник от OpenAI (Codex CLI). Trelk Helper сам запускает его на этом компьютере, а "
                              "работает он по вашей подписке ChatGPT или по ключу API OpenAI. Нужна именно программа codex — приложение "
                              "ChatGPT для рабочего стола не подойдёт.");
    if (id == QLatin1String("kimi"))
        return QStringLiteral("Kimi Code — программист-помощник от Moonshot AI (Kimi Code CLI). Trelk Helper сам запускает его на этом "
                              "компьютере, а работает он по вашей подписке Kimi Code.");
    return QStringLiteral("Claude Code — программист-помощник от Anthropic. Trelk Helper сам запускает его на этом компьютере, а работает "
                          "он по вашей подписке Claude. Нужна именно программа claude, приложение Claude для рабочего стола не "
                          "подойдёт — мастер поставит что нужно.");
}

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

QHBoxLayout *tightRow(QWidget *parent, int spacing = 8)
{
    auto *row = new QHBoxLayout(parent);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

} // namespace

AgentSetupGuide::AgentSetupGuide(AgentSetup &setup, QWidget *parent) : QWidget(parent), _setup(&setup), _column(new QVBoxLayout(this))
{
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(12);
    _intro = setupLabel(introOf(setup.recipe().id()), 13, this);
    _intro->setObjectName(QStringLiteral("intro"));
    _column->addWidget(_intro);
    _git = buildGitCard();
    _column->addWidget(_git);
    _steps << addStep(1, QStringLiteral("Проверка"), SetupStep::check, buildStep1());
    _steps << addStep(2, QStringLiteral("Установка"), SetupStep::install, buildStep2());
    _steps << addStep(3, QStringLiteral("Вход в аккаунт"), SetupStep::login, buildStep3());
    _steps << addStep(4, QStringLiteral("Готово"), SetupStep::done, buildStep4());
    _note = setupLabel(QString(), 12, this);
    _note->setObjectName(QStringLiteral("note"));
    setStyleRole(_note, "role", QStringLiteral("muted"));
    _column->addWidget(_note);

    connect(&setup, &Notifier::changed, this, &AgentSetupGuide::refresh);
    paintIcons();
    refresh();
    // Every opening searches afresh, installers included: a quick check run elsewhere (the AI settings
    // window) knows nothing of winget and npm. A check, install wait or sign-in under way is left to finish.
    if (!setup.busy() && !setup.signIn().hasLoginProcess())
        runDetached(setup.detection().check(), "agent setup check");
}

AgentSetupGuide::~AgentSetupGuide() = default;

AgentSetup &AgentSetupGuide::setup() const { return *_setup; }

void AgentSetupGuide::setNote(const QString &text)
{
    _noteText = text;
    _note->setText(text);
    _note->setVisible(!text.isEmpty());
}

AgentSetupGuide::StepRow AgentSetupGuide::addStep(int number, const QString &title, SetupStep step, QWidget *body)
{
    auto *row = new QWidget(this);
    row->setObjectName(QStringLiteral("step%1").arg(number));
    auto *line = tightRow(row, 10);
    auto *icon = new QLabel(row);
    icon->setFixedSize(stepIconSize, stepIconSize);
    line->addWidget(icon, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *heading = setupLabel(QString::number(number) + QStringLiteral(". ") + title, 14, row);
    heading->setObjectName(QStringLiteral("stepTitle"));
    QFont font = heading->font();
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    column->addWidget(heading);
    body->setParent(row);
    column->addWidget(body);
    line->addLayout(column, 1);
    _column->addWidget(row);
    return {step, icon, heading, body};
}

AgentSetupGuide::Progress AgentSetupGuide::progressRow(QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *line = tightRow(row);
    line->addWidget(new SetupSpinner(14, row), 0, Qt::AlignVCenter);
    auto *text = setupLabel(QString(), 13, row);
    text->setObjectName(QStringLiteral("progress"));
    line->addWidget(text, 1);
    return {row, text};
}

AgentSetupGuide::Message AgentSetupGuide::messageBox(const QColor &accent, QWidget *parent, bool selectable, const QString &name)
{
    auto *box = new SetupBox(accent, parent);
    box->setObjectName(name);
    auto *text = setupLabel(QString(), 13, box);
    text->setObjectName(name + QStringLiteral("Text"));
    if (selectable)
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->column()->addWidget(text);
    return {box, text};
}

QPushButton *AgentSetupGuide::button(const QString &text, const char *variant, const char *name, QWidget *parent)
{
    auto *made = new QPushButton(text, parent);
    made->setObjectName(QString::fromLatin1(name));
    if (*variant)
        setStyleRole(made, "variant", QString::fromLatin1(variant));
    return made;
}

SetupBox *AgentSetupGuide::buildGitCard()
{
    const AgentRecipe &recipe = _setup->recipe();
    const bool required = recipe.gitNeed() == GitNeed::required;
    auto *card = new SetupBox(required ? setupColours::amber : setupColours::blue, this, 0);
    card->setObjectName(QStringLiteral("gitCard"));
    _gitTitle = setupLabel(required ? QStringLiteral("Нужен Git для Windows") : QStringLiteral("Рекомендуем: Git для Windows"), 13, card);
    QFont font = _gitTitle->font();
    font.setWeight(QFont::DemiBold);
    _gitTitle->setFont(font);
    card->column()->addWidget(_gitTitle);
    _gitText = setupLabel(required ? QString(recipe.title()
                                         + QStringLiteral(" выполняет команды в Git Bash — без Git для Windows он не работает. Установка — "
                                                          "через winget, в отдельном окне; Windows спросит разрешение на изменения — "
                                                          "нажмите «Да»."))
                                   : QString(QStringLiteral("С ним ") + recipe.title()
                                         + QStringLiteral(" выполняет команды в Git Bash (без него — в PowerShell), а Trelk Helper "
                                                          "синхронизирует папку проекта. Установка — тоже через winget, в отдельном окне; "
                                                          "Windows спросит разрешение на изменения — нажмите «Да».")),
                          13, card);
    card->column()->addWidget(_gitText);
    _gitStatusRow = new QWidget(card);
    auto *status = tightRow(_gitStatusRow);
    _gitSpinner = new SetupSpinner(12, _gitStatusRow);
    status->addWidget(_gitSpinner, 0, Qt::AlignVCenter);
    _gitStatus = setupLabel(QString(), 12, _gitStatusRow);
    _gitStatus->setObjectName(QStringLiteral("gitStatus"));
    status->addWidget(_gitStatus, 1);
    card->column()->addWidget(_gitStatusRow);
    auto *buttons = new QWidget(card);
    auto *flow = new FlowLayout(buttons, 8);
    _gitInstall = button(QStringLiteral("Установить Git"), "", "gitInstall", buttons);
    _gitInstallIcon = new SpinningIcon(_gitInstall);
    QPointer<AgentSetup> setup = _setup;
    connect(_gitInstall, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("agent-setup.git.install"), [setup] {
                if (setup)
                    runDetached(setup->git().install(), "git install");
            }));
    flow->addWidget(_gitInstall);
    _gitSite = button(QString::fromLatin1(setupSites::git), "text", "gitSite", buttons);
    connect(_gitSite, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("agent-setup.git.site"), [] {
                QDesktopServices::openUrl(QUrl(QStringLiteral("https://") + QString::fromLatin1(setupSites::git) + QStringLiteral("/install/windows")));
            }));
    flow->addWidget(_gitSite);
    card->column()->addWidget(buttons);
    return card;
}

QWidget *AgentSetupGuide::buildStep1()
{
    auto *body = new QWidget(this);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    _checking = progressRow(body);
    column->addWidget(_checking.row);
    _found = setupLabel(QString(), 13, body);
    _found->setObjectName(QStringLiteral("found"));
    _found->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(_found);
    return body;
}

QWidget *AgentSetupGuide::buildStep2()
{
    const AgentRecipe &recipe = _setup->recipe();
    QPointer<AgentSetup> setup = _setup;
    auto *body = new QWidget(this);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    _installed = setupLabel(QStringLiteral("Установлен."), 13, body);
    _installed->setObjectName(QStringLiteral("installed"));
    column->addWidget(_installed);

    _installPart = new QWidget(body);
    _installPart->setObjectName(QStringLiteral("installPart"));
    auto *part = new QVBoxLayout(_installPart);
    part->setContentsMargins(0, 0, 0, 0);
    part->setSpacing(6);
    column->addWidget(_installPart);

    _explanation = new QWidget(_installPart);
    auto *explain = new QVBoxLayout(_explanation);
    explain->setContentsMargins(0, 0, 0, 0);
    explain->setSpacing(6);
    _hint = setupLabel(QString(), 13, _explanation);
    _hint->setObjectName(QStringLiteral("installHint"));
    explain->addWidget(_hint);
    _advice = messageBox(setupColours::amber, _explanation, false, QStringLiteral("installAdvice"));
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
    _store = button(QStringLiteral("Открыть Microsoft Store"), "text", "store", tools);
    connect(_store, &QPushButton::clicked, this,
            Telemetry::on(QStringLiteral("agent-setup.winget-store"), [] { QDesktopServices::openUrl(QUrl(storeLink)); }));
    toolFlow->addWidget(_store);
    _nodejs = button(QString::fromLatin1(setupSites::nodejs), "text", "nodejs", tools);
    connect(_nodejs, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("agent-setup.nodejs"), [] {
                QDesktopServices::openUrl(QUrl(QStringLiteral("https://") + QString::fromLatin1(setupSites::nodejs)));
            }));
    toolFlow->addWidget(_nodejs);
    explain->addWidget(tools);
    part->addWidget(_explanation);

    _installing = progressRow(_installPart);
    part->addWidget(_installing.row);
    _installError = messageBox(setupColours::red, _installPart, true, QStringLiteral("installError"));
    part->addWidget(_installError.box);
    _installNotice = messageBox(setupColours::amber, _installPart, false, QStringLiteral("installNotice"));
    part->addWidget(_installNotice.box);

    auto *buttons = new QWidget(_installPart);
    auto *flow = new FlowLayout(buttons, 8);
    _checkCodex = button(QStringLiteral("Проверить установленный Codex"), "", "checkCodex", buttons);
    connect(_checkCodex, &QPushButton::clicked, this, [setup] {
        if (setup)
            runDetached(setup->detection().check(), "agent setup check");
    });
    flow->addWidget(_checkCodex);
    _install = button(QString(), "filled", "install", buttons);
    _installIcon = new SpinningIcon(_install);
    connect(_install, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("agent-setup.install"), [setup] {
                if (setup)
                    runDetached(setup->install().start(), "agent install");
            }));
    flow->addWidget(_install);
    _otherWay = button(QStringLiteral("Другой способ"), "text", "otherWay", buttons);
    connect(_otherWay, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("agent-setup.install.manual"), [setup] {
                if (setup)
                    setup->install().setShowManual(true);
            }));
    flow->addWidget(_otherWay);
    _stop = button(QStringLiteral("Остановить"), "", "stop", buttons);
    connect(_stop, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("agent-setup.install.cancel"), [setup] {
                if (setup)
                    setup->install().cancel();
            }));
    flow->addWidget(_stop);
    _checkNow = button(QStringLiteral("Проверить сейчас"), "text", "checkNow", buttons);
    connect(_checkNow, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("agent-setup.check"), [setup] {
                if (setup)
                    runDetached(setup->detection().check(), "agent setup check");
            }));
    flow->addWidget(_checkNow);
    part->addWidget(buttons);
    _manual = buildManual(_installPart);
    part->addWidget(_manual);
    return body;
}

QWidget *AgentSetupGuide::buildManual(QWidget *parent)
{
    auto *block = new QWidget(parent);
    block->setObjectName(QStringLiteral("manual"));
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(8);
    column->addWidget(setupLabel(QStringLiteral("Вручную: откройте PowerShell, вставьте команду и нажмите Enter. Дождитесь сообщения об "
                                                "успешной установке."),
                                 13, block));
    _openTerminal = button(QStringLiteral("Открыть PowerShell"), "", "openTerminal", block);
    connect(_openTerminal, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("agent-setup.manual.terminal"), [this] { openManual(); }));
    column->addWidget(_openTerminal, 0, Qt::AlignLeft);
    auto *panel = new QFrame(block);
    panel->setObjectName(QStringLiteral("commandPanel"));
    auto *inside = new QVBoxLayout(panel);
    inside->setContentsMargins(8, 8, 8, 8);
    inside->setSpacing(8);
    _command = setupLabel(_setup->recipe().manualCommand(), 12, panel);
    _command->setObjectName(QStringLiteral("command"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    _command->setFont(mono);
    _command->setTextInteractionFlags(Qt::TextSelectableByMouse);
    inside->addWidget(_command);
    _copyCommand = button(QStringLiteral("Скопировать команду"), "filled", "copyCommand", panel);
    const QString command = _setup->recipe().manualCommand();
    connect(_copyCommand, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("agent-setup.copy-command"), [this, command] {
                copy(command, QStringLiteral("Скопировано. Вставьте в терминал (Ctrl+V или правая кнопка мыши) и нажмите Enter."));
            }));
    inside->addWidget(_copyCommand, 0, Qt::AlignLeft);
    column->addWidget(panel);
    return block;
}

QWidget *AgentSetupGuide::buildStep4()
{
    auto *body = new QWidget(this);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    _ready = messageBox(setupColours::green, body, false, QStringLiteral("ready"));
    _ready.text->setText(_setup->recipe().title() + QStringLiteral(" готов к работе — это окно можно закрыть."));
    column->addWidget(_ready.box);
    _relogin = button(QStringLiteral("Войти другим аккаунтом"), "text", "relogin", body);
    QPointer<AgentSetup> setup = _setup;
    connect(_relogin, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("agent-setup.relogin"), [setup] {
                if (setup)
                    setup->signIn().relogin();
            }));
    column->addWidget(_relogin, 0, Qt::AlignLeft);
    return body;
}

void AgentSetupGuide::paintIcons()
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const QColor accent = tokens.accent();
    _gitSite->setIcon(trelkIcon(TrelkIcon::OpenLink, accent, 16));
    _store->setIcon(trelkIcon(TrelkIcon::OpenLink, accent, 16));
    _nodejs->setIcon(trelkIcon(TrelkIcon::OpenLink, accent, 16));
    _checkCodex->setIcon(trelkIcon(TrelkIcon::Search, accent, 16));
    _stop->setIcon(trelkIcon(TrelkIcon::StopSquare, accent, 16));
    _openTerminal->setIcon(trelkIcon(TrelkIcon::Terminal, accent, 16));
    _copyCommand->setIcon(trelkIcon(TrelkIcon::Copy, tokens.onAccent(), 16));
    _copyCode->setIcon(trelkIcon(TrelkIcon::Copy, accent, 16));
    _copyUrl->setIcon(trelkIcon(TrelkIcon::Link, accent, 16));
    _login->setIcon(trelkIcon(TrelkIcon::Login, tokens.onAccent(), 16));
    _terminal->setIcon(trelkIcon(TrelkIcon::Terminal, accent, 16));
    auto *panel = findChild<QFrame *>(QStringLiteral("commandPanel"));
    panel->setStyleSheet(QStringLiteral("QFrame#commandPanel { background: %1; border-radius: 6px; }")
                             .arg((tokens.isDark ? QColor(0x1A, 0x24, 0x30) : QColor(0xEB, 0xEF, 0xF4)).name()));
    setLabelColour(_installError.text, setupColours::red);
    setLabelColour(_signInError.text, setupColours::red);
}

void AgentSetupGuide::refresh()
{
    if (!_setup)
        return;
    const AgentSetup &setup = *_setup;
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const int current = stepOrder(setup.step());
    for (const StepRow &row : std::as_const(_steps)) {
        const int order = stepOrder(row.step);
        const bool done = order < current;
        const bool now = order == current;
        const TrelkIcon icon = done ? TrelkIcon::CheckCircle : now ? TrelkIcon::RadioOn : TrelkIcon::RadioOff;
        const QColor colour = done ? tokens.legible(setupColours::green) : now ? tokens.legible(setupColours::blue) : tokens.muted();
        row.icon->setPixmap(trelkPixmap(icon, stepIconSize, colour, devicePixelRatioF()));
        row.title->setStyleSheet(done || now ? QString() : QStringLiteral("color: %1;").arg(tokens.muted().name()));
        row.body->setVisible(done || now);
    }
    refreshGit();
    refreshStep1();
    refreshStep2();
    _signedIn->setVisible(setup.step() != SetupStep::login);
    _signedIn->setText(setup.signIn().account().isEmpty() ? QStringLiteral("Вход выполнен.")
                                                 : QStringLiteral("Вход выполнен: ") + setup.signIn().account() + QStringLiteral("."));
    _signIn->setVisible(setup.step() == SetupStep::login);
    if (setup.step() == SetupStep::login)
        refreshSignIn();
    _relogin->setVisible(!setup.preview());
    _note->setVisible(!_noteText.isEmpty());
}

void AgentSetupGuide::refreshGit()
{
    const AgentSetup &setup = *_setup;
    const GitNeed need = setup.recipe().gitNeed();
    _git->setVisible(!setup.git().found() && need != GitNeed::none && setup.step() != SetupStep::check);
    _gitStatusRow->setVisible(!setup.git().status().isEmpty());
    _gitSpinner->setVisible(setup.git().installing());
    _gitStatus->setText(setup.git().status());
    _gitInstall->setVisible(setup.install().hasWinget());
    _gitInstall->setEnabled(!setup.git().installing());
    const TrelkTokens tokens = TrelkTokens::of(palette());
    _gitInstallIcon->set(setup.git().installing(), trelkIcon(TrelkIcon::Download, tokens.accent(), 16), tokens.muted());
}

void AgentSetupGuide::refreshStep1()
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

void AgentSetupGuide::refreshStep2()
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
    const TrelkTokens tokens = TrelkTokens::of(palette());
    _installIcon->set(busy, trelkIcon(TrelkIcon::Download, tokens.onAccent(), 16), tokens.muted());
    _otherWay->setVisible(!setup.install().showManual());
    _stop->setVisible(busy);
    _checkNow->setVisible(busy);
    _manual->setVisible(setup.install().showManual());
    _openTerminal->setEnabled(!busy);
}

void AgentSetupGuide::copy(const QString &text, const QString &note)
{
    QGuiApplication::clipboard()->setText(text);
    setNote(note);
}

void AgentSetupGuide::openManual()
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
    runDetached(opening(this, _setup), "manual install terminal");
}

void AgentSetupGuide::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && _setup) {
        paintIcons();
        refresh();
    }
}

bool AgentSetupGuide::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _address && event->type() == QEvent::Resize)
        elideAddress();
    return QWidget::eventFilter(watched, event);
}
