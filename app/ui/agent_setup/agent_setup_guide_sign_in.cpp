#include "ui/agent_setup/agent_setup_guide_sign_in.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/agent_setup/agent_setup.h"
#include "services/platform_client/telemetry.h"
#include "ui/agent_setup/agent_setup_guide.h"
#include "ui/agent_setup/agent_setup_guide_sign_in_box.h"
#include "ui/agent_setup/setup_widgets.h"
#include "ui/common/app_style.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/plain_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString explanationOf(const QString &id)
{
    if (id == QLatin1String("codex"))
        return QStringLiteral("Codex работает по подписке ChatGPT (Plus, Pro, Business, Edu или Enterprise) или по ключу API OpenAI. "
                              "Кнопка «Войти» запустит вход прямо здесь и откроет страницу входа ChatGPT в браузере. Страница не "
                              "открывается — включите VPN.");
    if (id == QLatin1String("kimi"))
        return QStringLiteral("Kimi Code работает по подписке Kimi Code. Кнопка «Войти» покажет здесь адрес страницы входа и код: "
                              "откройте страницу (можно и на телефоне), войдите и введите код — Helper заметит вход сам.");
    return QStringLiteral("Claude Code работает по подписке Claude (Pro, Max, Team или Enterprise) или по ключу API Anthropic Console — "
                          "бесплатного тарифа ")
           + QString::fromLatin1(setupSites::claude)
           + QStringLiteral(" для него недостаточно. Кнопка «Войти» запустит вход прямо здесь и откроет браузер: войдите аккаунтом "
                            "Claude и разрешите доступ (Authorize). Если страница входа покажет код — вставьте его в поле ниже. Страница "
                            "входа не открывается — включите VPN.");
}

// The form of the vendor's API keys, shown in the empty key field.
QString keyForm(const QString &id)
{
    return id == QLatin1String("claude") ? QStringLiteral("sk-ant-…") : QStringLiteral("sk-…");
}

} // namespace

AgentSetupSignInStep::AgentSetupSignInStep(AgentSetupGuide &guide, AgentSetup &setup, QWidget *parent)
    : QWidget(parent), _guide(guide), _setup(&setup)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _signedIn = setupLabel(QString(), 13, this);
    _signedIn->setObjectName(QStringLiteral("signedIn"));
    column->addWidget(_signedIn);
    _signIn = buildSignIn();
    column->addWidget(_signIn);
}

QWidget *AgentSetupSignInStep::buildSignIn()
{
    auto *body = new QWidget(this);
    body->setObjectName(QStringLiteral("signIn"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    _signInText = setupLabel(explanationOf(_setup->recipe().id()), 13, body);
    _signInText->setObjectName(QStringLiteral("signInText"));
    column->addWidget(_signInText);

    buildMethods(body);
    column->addWidget(_methods);

    _methodHint = setupLabel(QString(), 12, body);
    _methodHint->setObjectName(QStringLiteral("methodHint"));
    setStyleRole(_methodHint, "role", QStringLiteral("muted"));
    column->addWidget(_methodHint);

    buildKeyRow(body);
    column->addWidget(_keyRow);

    _signingIn = setupGuide::progressRow(body);
    column->addWidget(_signingIn.row);
    _signInBox = new AgentSetupSignInBox(_guide, *_setup, body);
    column->addWidget(_signInBox);
    _signInNotice = setupGuide::messageBox(setupColours::amber, body, false, QStringLiteral("signInNotice"));
    column->addWidget(_signInNotice.box);
    _signInError = setupGuide::messageBox(setupColours::red, body, true, QStringLiteral("signInError"));
    column->addWidget(_signInError.box);

    auto *buttons = new QWidget(body);
    buildButtons(buttons);
    column->addWidget(buttons);
    return body;
}

void AgentSetupSignInStep::buildMethods(QWidget *parent)
{
    QPointer<AgentSetup> setup = _setup;
    _methods = new QWidget(parent);
    _methods->setObjectName(QStringLiteral("methods"));
    auto *segments = new QHBoxLayout(_methods);
    segments->setContentsMargins(0, 4, 0, 0);
    segments->setSpacing(0);
    const QList<LoginMethod> methods = _setup->recipe().loginMethods();
    for (const LoginMethod &method : methods) {
        auto *segment = new QPushButton(method.label, _methods);
        segment->setObjectName(QStringLiteral("method.") + method.id);
        segment->setCheckable(true);
        segment->setAutoExclusive(false);
        setStyleRole(segment, "segment", QStringLiteral("true"));
        const auto choose = Telemetry::onValue<QString>(QStringLiteral("agent-setup.login.method"), [setup, method](const QString &) {
            if (setup)
                setup->signIn().selectMethod(method);
        });
        const QString id = method.id;
        connect(segment, &QPushButton::clicked, this, [this, choose, id] {
            choose(id);
            _guide.refresh(); // a choice ignored by the service keeps the segment it had
        });
        segments->addWidget(segment);
        _methodButtons << segment;
    }
    segments->addStretch(1);
    _methods->setVisible(methods.size() > 1);
}

void AgentSetupSignInStep::buildKeyRow(QWidget *parent)
{
    _keyRow = new QWidget(parent);
    _keyRow->setObjectName(QStringLiteral("keyRow"));
    auto *keyLine = new QHBoxLayout(_keyRow);
    keyLine->setContentsMargins(0, 0, 0, 0);
    keyLine->setSpacing(8);
    _keyField = setupGuide::plainField(QStringLiteral("Ключ API"), _keyRow);
    _keyField->setObjectName(QStringLiteral("keyField"));
    _keyField->setPlaceholderText(keyForm(_setup->recipe().id()));
    setPlainToolTip(_keyField, QStringLiteral("Ключ API"));
    _keyField->setEchoMode(QLineEdit::Password);
    _keyField->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    keyLine->addWidget(_keyField, 1);
    _keyButton = setupGuide::button(QStringLiteral("Войти с ключом"), "filled", "keyButton", _keyRow);
    const auto sendKeyAction = Telemetry::on(QStringLiteral("agent-setup.login.key"), [this] { sendKey(); });
    connect(_keyButton, &QPushButton::clicked, this, sendKeyAction);
    connect(_keyField, &QLineEdit::returnPressed, this, sendKeyAction);
    keyLine->addWidget(_keyButton);
}

void AgentSetupSignInStep::buildButtons(QWidget *buttons)
{
    QPointer<AgentSetup> setup = _setup;
    auto *flow = new FlowLayout(buttons, 8);
    flow->setContentsMargins(0, 4, 0, 0);
    _login = setupGuide::button(QStringLiteral("Войти"), "filled", "login", buttons);
    connect(_login, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("agent-setup.login.start"), [setup] {
                if (setup)
                    runDetached(setup->signIn().login(), "agent login");
            }));
    flow->addWidget(_login);
    _cancelLogin = setupGuide::button(QStringLiteral("Отменить вход"), "text", "cancelLogin", buttons);
    connect(_cancelLogin, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("agent-setup.login.cancel"), [setup] {
                if (setup)
                    setup->signIn().cancelLogin();
            }));
    flow->addWidget(_cancelLogin);
    _confirm = setupGuide::button(QString(), "", "confirm", buttons);
    connect(_confirm, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("agent-setup.login.confirm"), [setup] {
                if (setup)
                    runDetached(setup->signIn().confirmLogin(), "agent login confirm");
            }));
    flow->addWidget(_confirm);
    _terminal = setupGuide::button(QStringLiteral("Через окно терминала"), "text", "terminal", buttons);
    connect(_terminal, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("agent-setup.login.terminal"), [setup] {
                if (setup)
                    runDetached(setup->signIn().loginInTerminal(), "agent terminal login");
            }));
    flow->addWidget(_terminal);
}

void AgentSetupSignInStep::paintIcons()
{
    const TrelkTokens tokens = TrelkTokens::of(_guide.palette());
    _login->setIcon(trelkIcon(TrelkIcon::Login, tokens.onAccent(), 16));
    _terminal->setIcon(trelkIcon(TrelkIcon::Terminal, tokens.accent(), 16));
    _signInBox->paintIcons();
    setLabelColour(_signInError.text, setupColours::red);
}

void AgentSetupSignInStep::refresh()
{
    const AgentSetup &setup = *_setup;
    _signedIn->setVisible(setup.step() != SetupStep::login);
    _signedIn->setText(setup.signIn().account().isEmpty() ? QStringLiteral("Вход выполнен.")
                                                 : QStringLiteral("Вход выполнен: ") + setup.signIn().account() + QStringLiteral("."));
    _signIn->setVisible(setup.step() == SetupStep::login);
    if (setup.step() == SetupStep::login)
        refreshSignIn();
}

void AgentSetupSignInStep::refreshSignIn()
{
    const AgentSetup &setup = *_setup;
    const LoginMethod &method = setup.signIn().method();
    const bool process = setup.signIn().hasLoginProcess();
    for (QPushButton *segment : std::as_const(_methodButtons)) {
        segment->setChecked(segment->objectName() == QStringLiteral("method.") + method.id);
        segment->setEnabled(!process);
    }
    _methodHint->setText(method.hint);
    _methodHint->setVisible(!method.hint.isEmpty());
    const bool keyMethod = method.kind == LoginKind::apiKey;
    _keyRow->setVisible(keyMethod);
    _keyButton->setEnabled(!setup.busy() && !setup.preview());
    _signingIn.row->setVisible(setup.busy());
    _signingIn.text->setText(setup.status());
    _signInBox->setVisible(process);
    if (process)
        _signInBox->refresh();
    _signInNotice.box->setVisible(!setup.notice().isEmpty());
    _signInNotice.text->setText(setup.notice());
    _signInError.box->setVisible(!setup.error().isEmpty());
    _signInError.text->setText(setup.error());

    _login->setVisible(!keyMethod && !process);
    _login->setText(setup.error().isEmpty() ? QStringLiteral("Войти") : QStringLiteral("Повторить"));
    _login->setEnabled(!setup.preview());
    _cancelLogin->setVisible(process);
    _confirm->setText(setup.signIn().loggedIn().has_value() ? QStringLiteral("Проверить вход") : QStringLiteral("Я вошёл"));
    _terminal->setEnabled(!setup.preview());
}

void AgentSetupSignInStep::sendKey()
{
    if (!_setup)
        return;
    auto sending = [](QPointer<AgentSetupSignInStep> step, QPointer<AgentSetup> setup, QString key) -> QCoro::Task<void> {
        auto signingIn = setup->signIn().loginWithKey(key);
        co_await std::move(signingIn);
        if (step && setup && setup->signIn().loggedIn() == true)
            step->_keyField->clear();
    };
    runDetached(sending(this, _setup, _keyField->text()), "agent key login");
}
