// The body of the guide's sign-in step: the methods, the key row, the sign-in box with the page's
// address and codes, and the buttons that start, confirm, cancel or move the sign-in to a terminal.
#include "ui/agent_setup/agent_setup_guide.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/agent_setup/agent_setup.h"
#include "services/agent_setup/terminal_text.h"
#include "services/platform_client/telemetry.h"
#include "ui/agent_setup/setup_widgets.h"
#include "ui/common/app_style.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/text_elide.h"

#include <QFontDatabase>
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

QLineEdit *plainField(const QString &label, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setAccessibleName(label);
    field->setPlaceholderText(label);
    QFont font = field->font();
    font.setPixelSize(13);
    field->setFont(font);
    return field;
}

QLabel *semiBold(const QString &text, QWidget *parent)
{
    QLabel *label = setupLabel(text, 13, parent);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

} // namespace

QWidget *AgentSetupGuide::buildStep3()
{
    auto *body = new QWidget(this);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    _signedIn = setupLabel(QString(), 13, body);
    _signedIn->setObjectName(QStringLiteral("signedIn"));
    column->addWidget(_signedIn);
    _signIn = buildSignIn(body);
    column->addWidget(_signIn);
    return body;
}

QWidget *AgentSetupGuide::buildSignIn(QWidget *parent)
{
    const AgentRecipe &recipe = _setup->recipe();
    QPointer<AgentSetup> setup = _setup;
    auto *body = new QWidget(parent);
    body->setObjectName(QStringLiteral("signIn"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    _signInText = setupLabel(explanationOf(recipe.id()), 13, body);
    _signInText->setObjectName(QStringLiteral("signInText"));
    column->addWidget(_signInText);

    _methods = new QWidget(body);
    _methods->setObjectName(QStringLiteral("methods"));
    auto *segments = new QHBoxLayout(_methods);
    segments->setContentsMargins(0, 4, 0, 0);
    segments->setSpacing(0);
    const QList<LoginMethod> methods = recipe.loginMethods();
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
            refresh(); // a choice ignored by the service keeps the segment it had
        });
        segments->addWidget(segment);
        _methodButtons << segment;
    }
    segments->addStretch(1);
    _methods->setVisible(methods.size() > 1);
    column->addWidget(_methods);

    _methodHint = setupLabel(QString(), 12, body);
    _methodHint->setObjectName(QStringLiteral("methodHint"));
    setStyleRole(_methodHint, "role", QStringLiteral("muted"));
    column->addWidget(_methodHint);

    _keyRow = new QWidget(body);
    _keyRow->setObjectName(QStringLiteral("keyRow"));
    auto *keyLine = new QHBoxLayout(_keyRow);
    keyLine->setContentsMargins(0, 0, 0, 0);
    keyLine->setSpacing(8);
    _keyField = plainField(QStringLiteral("Ключ API"), _keyRow);
    _keyField->setObjectName(QStringLiteral("keyField"));
    _keyField->setPlaceholderText(keyForm(recipe.id()));
    _keyField->setToolTip(QStringLiteral("Ключ API"));
    _keyField->setEchoMode(QLineEdit::Password);
    _keyField->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    keyLine->addWidget(_keyField, 1);
    _keyButton = button(QStringLiteral("Войти с ключом"), "filled", "keyButton", _keyRow);
    const auto sendKeyAction = Telemetry::on(QStringLiteral("agent-setup.login.key"), [this] { sendKey(); });
    connect(_keyButton, &QPushButton::clicked, this, sendKeyAction);
    connect(_keyField, &QLineEdit::returnPressed, this, sendKeyAction);
    keyLine->addWidget(_keyButton);
    column->addWidget(_keyRow);

    _signingIn = progressRow(body);
    column->addWidget(_signingIn.row);
    _signInBox = qobject_cast<SetupBox *>(buildSignInBox(body));
    column->addWidget(_signInBox);
    _signInNotice = messageBox(setupColours::amber, body, false, QStringLiteral("signInNotice"));
    column->addWidget(_signInNotice.box);
    _signInError = messageBox(setupColours::red, body, true, QStringLiteral("signInError"));
    column->addWidget(_signInError.box);

    auto *buttons = new QWidget(body);
    auto *flow = new FlowLayout(buttons, 8);
    flow->setContentsMargins(0, 4, 0, 0);
    _login = button(QStringLiteral("Войти"), "filled", "login", buttons);
    connect(_login, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("agent-setup.login.start"), [setup] {
                if (setup)
                    runDetached(setup->signIn().login(), "agent login");
            }));
    flow->addWidget(_login);
    _cancelLogin = button(QStringLiteral("Отменить вход"), "text", "cancelLogin", buttons);
    connect(_cancelLogin, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("agent-setup.login.cancel"), [setup] {
                if (setup)
                    setup->signIn().cancelLogin();
            }));
    flow->addWidget(_cancelLogin);
    _confirm = button(QString(), "", "confirm", buttons);
    connect(_confirm, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("agent-setup.login.confirm"), [setup] {
                if (setup)
                    runDetached(setup->signIn().confirmLogin(), "agent login confirm");
            }));
    flow->addWidget(_confirm);
    _terminal = button(QStringLiteral("Через окно терминала"), "text", "terminal", buttons);
    connect(_terminal, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("agent-setup.login.terminal"), [setup] {
                if (setup)
                    runDetached(setup->signIn().loginInTerminal(), "agent terminal login");
            }));
    flow->addWidget(_terminal);
    column->addWidget(buttons);
    return body;
}

QWidget *AgentSetupGuide::buildSignInBox(QWidget *parent)
{
    auto *box = new SetupBox(setupColours::blue, parent);
    box->setObjectName(QStringLiteral("signInBox"));
    QVBoxLayout *column = box->column();
    column->setSpacing(8);

    _codeTitle = semiBold(QStringLiteral("Код для страницы входа"), box);
    column->addWidget(_codeTitle);
    _codeRow = new QWidget(box);
    auto *codeLine = new QHBoxLayout(_codeRow);
    codeLine->setContentsMargins(0, 0, 0, 0);
    codeLine->setSpacing(12);
    _code = new QLabel(_codeRow);
    _code->setObjectName(QStringLiteral("code"));
    _code->setTextFormat(Qt::PlainText);
    _code->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont big = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    big.setPixelSize(24);
    big.setBold(true);
    big.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    _code->setFont(big);
    codeLine->addWidget(_code);
    _copyCode = button(QStringLiteral("Скопировать код"), "", "copyCode", _codeRow);
    connect(_copyCode, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("agent-setup.login.copy-code"), [this] {
                if (_setup)
                    copy(_setup->signIn().loginCode(), QStringLiteral("Код скопирован — вставьте его на странице входа."));
            }));
    codeLine->addWidget(_copyCode);
    codeLine->addStretch(1);
    column->addWidget(_codeRow);

    _urlLine = setupLabel(QString(), 13, box);
    _urlLine->setObjectName(QStringLiteral("urlLine"));
    column->addWidget(_urlLine);
    _urlButtons = new QWidget(box);
    auto *urlFlow = new FlowLayout(_urlButtons, 8);
    _page = button(QStringLiteral("Открыть страницу входа"), "filled", "page", _urlButtons);
    connect(_page, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("agent-setup.login.page"), [this] { openPage(); }));
    urlFlow->addWidget(_page);
    _copyUrl = button(QStringLiteral("Скопировать ссылку"), "", "copyUrl", _urlButtons);
    connect(_copyUrl, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("agent-setup.login.copy-url"), [this] {
                if (_setup)
                    copy(_setup->signIn().loginUrl(), QStringLiteral("Ссылка скопирована — вставьте её в браузер."));
            }));
    urlFlow->addWidget(_copyUrl);
    column->addWidget(_urlButtons);
    _address = new QLabel(box);
    _address->setObjectName(QStringLiteral("address"));
    _address->setTextFormat(Qt::PlainText);
    QFont small = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    small.setPixelSize(11);
    _address->setFont(small);
    setStyleRole(_address, "role", QStringLiteral("muted"));
    _address->setMinimumWidth(1);
    _address->installEventFilter(this);
    column->addWidget(_address);

    _codeFieldLine = setupLabel(QString(), 13, box);
    _codeFieldLine->setObjectName(QStringLiteral("codeFieldLine"));
    column->addWidget(_codeFieldLine);
    _codeFieldRow = new QWidget(box);
    auto *fieldLine = new QHBoxLayout(_codeFieldRow);
    fieldLine->setContentsMargins(0, 0, 0, 0);
    fieldLine->setSpacing(8);
    _codeField = plainField(QStringLiteral("Код со страницы входа"), _codeFieldRow);
    _codeField->setObjectName(QStringLiteral("codeField"));
    fieldLine->addWidget(_codeField, 1);
    _sendCode = button(QStringLiteral("Отправить код"), "", "sendCode", _codeFieldRow);
    const auto sendCodeAction = Telemetry::on(QStringLiteral("agent-setup.login.send-code"), [this] { sendCode(); });
    connect(_sendCode, &QPushButton::clicked, this, sendCodeAction);
    connect(_codeField, &QLineEdit::returnPressed, this, sendCodeAction);
    fieldLine->addWidget(_sendCode);
    column->addWidget(_codeFieldRow);

    _waiting = setupLabel(QString(), 13, box);
    _waiting->setObjectName(QStringLiteral("waiting"));
    column->addWidget(_waiting);
    _output = setupLabel(QString(), 11, box);
    _output->setObjectName(QStringLiteral("output"));
    _output->setFont(small);
    _output->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(_output);
    return box;
}

void AgentSetupGuide::refreshSignIn()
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
        refreshSignInBox();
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

void AgentSetupGuide::refreshSignInBox()
{
    const AgentSetup &setup = *_setup;
    const QString &url = setup.signIn().loginUrl();
    const QString &code = setup.signIn().loginCode();
    const bool codeFieldWanted = setup.recipe().id() == QLatin1String("claude") && !url.isEmpty();

    _codeTitle->setVisible(!code.isEmpty());
    _codeRow->setVisible(!code.isEmpty());
    _code->setText(code);

    _urlLine->setVisible(!url.isEmpty());
    _urlButtons->setVisible(!url.isEmpty());
    _address->setVisible(!url.isEmpty());
    _urlLine->setText(setup.signIn().method().kind == LoginKind::device
                          ? QStringLiteral("Откройте страницу входа (можно и на другом устройстве), войдите и введите код.")
                          : QStringLiteral("Браузер должен был открыться сам. Не открылся — откройте страницу входа кнопкой или скопируйте "
                                           "ссылку в браузер."));
    // Once the page asks for a code, the filled emphasis moves to sending it.
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const QString pageVariant = setup.signIn().wantsCode() ? QString() : QStringLiteral("filled");
    if (_page->property("variant").toString() != pageVariant)
        setStyleRole(_page, "variant", pageVariant);
    _page->setIcon(trelkIcon(TrelkIcon::OpenLink, setup.signIn().wantsCode() ? tokens.accent() : tokens.onAccent(), 16));
    const QString sendVariant = setup.signIn().wantsCode() ? QStringLiteral("filled") : QString();
    if (_sendCode->property("variant").toString() != sendVariant)
        setStyleRole(_sendCode, "variant", sendVariant);
    elideAddress();

    _codeFieldLine->setVisible(codeFieldWanted);
    _codeFieldRow->setVisible(codeFieldWanted);
    _codeFieldLine->setText(setup.signIn().wantsCode() ? QStringLiteral("Страница входа показала код — вставьте его сюда:")
                                              : QStringLiteral("Если после входа страница покажет код — вставьте его сюда:"));

    const bool nothingYet = url.isEmpty() && code.isEmpty();
    _waiting->setVisible(nothingYet);
    const QString lines = nothingYet && setup.signIn().slowPrompt() ? lastLines(setup.signIn().loginOutput()) : QString();
    _waiting->setText(setup.signIn().slowPrompt() ? QStringLiteral("Ссылка входа пока не появилась. Если браузер так и не открылся — нажмите «Через "
                                                          "окно терминала» ниже.")
                                         : QStringLiteral("Жду ссылку входа от ") + setup.recipe().id() + QStringLiteral("…"));
    _output->setVisible(!lines.isEmpty());
    _output->setText(lines);
}

void AgentSetupGuide::elideAddress()
{
    if (!_setup || !_address)
        return;
    const int width = std::max(1, _address->width());
    const QString &url = _setup->signIn().loginUrl();
    const QString shown = elideLines(url, _address->font(), width, 2);
    if (_address->text() != shown)
        _address->setText(shown);
    _address->setToolTip(shown == url ? QString() : url);
}

void AgentSetupGuide::openPage()
{
    if (!_setup)
        return;
    // The browser answers at once; a guide gone meanwhile shows nothing.
    QPointer<AgentSetupGuide> guide(this);
    const bool opened = _setup->signIn().openLoginPage();
    if (guide && !opened)
        setNote(QStringLiteral("Браузер открыть не удалось — скопируйте ссылку и вставьте её в браузер."));
}

void AgentSetupGuide::sendCode()
{
    if (!_setup || _codeField->text().trimmed().isEmpty())
        return;
    _setup->signIn().sendCode(_codeField->text());
    _codeField->clear();
}

void AgentSetupGuide::sendKey()
{
    if (!_setup)
        return;
    auto sending = [](QPointer<AgentSetupGuide> guide, QPointer<AgentSetup> setup, QString key) -> QCoro::Task<void> {
        auto signingIn = setup->signIn().loginWithKey(key);
        co_await std::move(signingIn);
        if (guide && setup && setup->signIn().loggedIn() == true)
            guide->_keyField->clear();
    };
    runDetached(sending(this, _setup, _keyField->text()), "agent key login");
}
