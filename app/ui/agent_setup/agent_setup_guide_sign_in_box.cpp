/*
 * Builds the widgets of the sign-in box once; after that they are only shown, hidden and refilled
 * from what AgentSetup's signIn() holds. The constructor stacks them in one column: code, address,
 * code field, waiting line, agent output. refresh() decides which of them are visible, so the
 * owner has to call it after building the box and after each change of the sign-in. In the other
 * direction, copying and notes go through the guide, while opening the page and sending a code go
 * to signIn().
 */
#include "ui/agent_setup/agent_setup_guide_sign_in_box.h"

#include "core/trelk_tokens.h"
#include "services/agent_setup/agent_setup.h"
#include "services/agent_setup/terminal_text.h"
#include "services/platform_client/telemetry.h"
#include "ui/agent_setup/agent_setup_guide.h"
#include "ui/agent_setup/agent_setup_guide_widgets.h"
#include "ui/common/app_style.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/plain_text.h"
#include "ui/common/text_elide.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The font is copied from the label, changed and set back, so the size setupLabel() chose stays
// and only the weight differs.
QLabel *semiBold(const QString &text, QWidget *parent)
{
    QLabel *label = setupLabel(text, 13, parent);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

// The address and the agent's output: small fixed-width text.
QFont smallFixed()
{
    QFont small = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The system's fixed font brings its own size; setting pixels replaces it, so this text does
    // not follow the system setting.
    small.setPixelSize(11);
    return small;
}

} // namespace

// The guide is kept by reference and must outlive the box. The setup is kept in a QPointer, which
// turns null when the setup is destroyed, so the button handlers test it before use.
AgentSetupSignInBox::AgentSetupSignInBox(AgentSetupGuide &guide, AgentSetup &setup, QWidget *parent)
    : SetupBox(setupColours::blue, parent), _guide(guide), _setup(&setup)
{
    setObjectName(QStringLiteral("signInBox"));
    column()->setSpacing(8);
    // Both calls append to the same column, so their order here is the order on screen.
    buildCode();
    buildAddress();

    _codeFieldLine = setupLabel(QString(), 13, this);
    _codeFieldLine->setObjectName(QStringLiteral("codeFieldLine"));
    column()->addWidget(_codeFieldLine);
    // The field and its button sit in a widget of their own, so refresh() can hide both with one
    // call.
    _codeFieldRow = new QWidget(this);
    auto *fieldLine = new QHBoxLayout(_codeFieldRow);
    fieldLine->setContentsMargins(0, 0, 0, 0);
    fieldLine->setSpacing(8);
    _codeField = setupGuide::plainField(QStringLiteral("Код со страницы входа"), _codeFieldRow);
    _codeField->setObjectName(QStringLiteral("codeField"));
    fieldLine->addWidget(_codeField, 1);
    _sendCode = setupGuide::button(QStringLiteral("Отправить код"), "", "sendCode", _codeFieldRow);
    // The button and the Return key share one action, so both carry the same telemetry name and
    // both pass the empty check in sendCode().
    const auto sendCodeAction = Telemetry::on(QStringLiteral("agent-setup.login.send-code"), [this] { sendCode(); });
    connect(_sendCode, &QPushButton::clicked, this, sendCodeAction);
    connect(_codeField, &QLineEdit::returnPressed, this, sendCodeAction);
    fieldLine->addWidget(_sendCode);
    column()->addWidget(_codeFieldRow);

    _waiting = setupLabel(QString(), 13, this);
    _waiting->setObjectName(QStringLiteral("waiting"));
    column()->addWidget(_waiting);
    _output = setupLabel(QString(), 11, this);
    _output->setObjectName(QStringLiteral("output"));
    _output->setFont(smallFixed());
    _output->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column()->addWidget(_output);
}

void AgentSetupSignInBox::buildCode()
{
    _codeTitle = semiBold(QStringLiteral("Код для страницы входа"), this);
    column()->addWidget(_codeTitle);
    _codeRow = new QWidget(this);
    auto *codeLine = new QHBoxLayout(_codeRow);
    codeLine->setContentsMargins(0, 0, 0, 0);
    codeLine->setSpacing(12);
    _code = new QLabel(_codeRow);
    _code->setObjectName(QStringLiteral("code"));
    // Plain text keeps QLabel from guessing at rich text: a "<" in the code is shown as it is.
    _code->setTextFormat(Qt::PlainText);
    _code->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont big = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    big.setPixelSize(24);
    big.setBold(true);
    // The spacing is only drawn. The label's text, and with it what the user selects, stays the
    // bare code.
    big.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    _code->setFont(big);
    codeLine->addWidget(_code);
    _copyCode = setupGuide::button(QStringLiteral("Скопировать код"), "", "copyCode", _codeRow);
    // The code is read from the setup at the click, not captured here, so a code that arrived or
    // changed after the box was built is the one copied.
    connect(_copyCode, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("agent-setup.login.copy-code"), [this] {
                if (_setup)
                    _guide.copy(_setup->signIn().loginCode(), QStringLiteral("Код скопирован — вставьте его на странице входа."));
            }));
    codeLine->addWidget(_copyCode);
    codeLine->addStretch(1);
    column()->addWidget(_codeRow);
}

void AgentSetupSignInBox::buildAddress()
{
    _urlLine = setupLabel(QString(), 13, this);
    _urlLine->setObjectName(QStringLiteral("urlLine"));
    column()->addWidget(_urlLine);
    _urlButtons = new QWidget(this);
    auto *urlFlow = new FlowLayout(_urlButtons, 8);
    _page = setupGuide::button(QStringLiteral("Открыть страницу входа"), "filled", "page", _urlButtons);
    connect(_page, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("agent-setup.login.page"), [this] { openPage(); }));
    urlFlow->addWidget(_page);
    _copyUrl = setupGuide::button(QStringLiteral("Скопировать ссылку"), "", "copyUrl", _urlButtons);
    // Copies the full address from the setup; the label below may hold a shortened one.
    connect(_copyUrl, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("agent-setup.login.copy-url"), [this] {
                if (_setup)
                    _guide.copy(_setup->signIn().loginUrl(), QStringLiteral("Ссылка скопирована — вставьте её в браузер."));
            }));
    urlFlow->addWidget(_copyUrl);
    column()->addWidget(_urlButtons);
    _address = new QLabel(this);
    _address->setObjectName(QStringLiteral("address"));
    _address->setTextFormat(Qt::PlainText);
    _address->setFont(smallFixed());
    setStyleRole(_address, "role", QStringLiteral("muted"));
    // Without this a QLabel asks for the width of its whole text, and a long address would push
    // the box wide instead of being shortened. An explicit minimum of 1 lets the layout make the
    // label narrower than its text.
    _address->setMinimumWidth(1);
    // The label is a plain QLabel, so its resizes are caught through eventFilter(), which shortens
    // the address again for the new width.
    _address->installEventFilter(this);
    column()->addWidget(_address);
}

// Covers only the two copy buttons. The page button's icon depends on whether a code is wanted and
// is painted in refresh(), so a palette change needs both calls.
void AgentSetupSignInBox::paintIcons()
{
    const QColor accent = TrelkTokens::of(_guide.palette()).accent();
    _copyCode->setIcon(trelkIcon(TrelkIcon::Copy, accent, 16));
    _copyUrl->setIcon(trelkIcon(TrelkIcon::Link, accent, 16));
}

// Call it only while the setup exists, as the pointer is dereferenced at once. It can be repeated
// freely: each call works out everything from the current state.
void AgentSetupSignInBox::refresh()
{
    const AgentSetup &setup = *_setup;
    const QString &url = setup.signIn().loginUrl();
    const QString &code = setup.signIn().loginCode();
    // The field needs both the "claude" recipe and a known address: with "claude" and no address
    // yet it stays hidden, and with another recipe id it is hidden even when there is an address.
    const bool codeFieldWanted = setup.recipe().id() == QLatin1String("claude") && !url.isEmpty();

    _codeTitle->setVisible(!code.isEmpty());
    _codeRow->setVisible(!code.isEmpty());
    _code->setText(code);

    _urlLine->setVisible(!url.isEmpty());
    _urlButtons->setVisible(!url.isEmpty());
    _address->setVisible(!url.isEmpty());
    // In a device sign-in the user types the code into the page; the other kinds expect the
    // browser to have opened by itself.
    _urlLine->setText(setup.signIn().method().kind == LoginKind::device
                          ? QStringLiteral("Откройте страницу входа (можно и на другом устройстве), войдите и введите код.")
                          : QStringLiteral("Браузер должен был открыться сам. Не открылся — откройте страницу входа кнопкой или скопируйте "
                                           "ссылку в браузер."));
    // Once the page asks for a code, the filled emphasis moves to sending it.
    const TrelkTokens tokens = TrelkTokens::of(_guide.palette());
    const QString pageVariant = setup.signIn().wantsCode() ? QString() : QStringLiteral("filled");
    if (_page->property("variant").toString() != pageVariant)
        setStyleRole(_page, "variant", pageVariant);
    // The icon follows the button's variant: onAccent on the filled button, accent on the plain
    // one.
    _page->setIcon(trelkIcon(TrelkIcon::OpenLink, setup.signIn().wantsCode() ? tokens.accent() : tokens.onAccent(), 16));
    const QString sendVariant = setup.signIn().wantsCode() ? QStringLiteral("filled") : QString();
    // The variant is compared first, so repeated refreshes restyle nothing. This button was made
    // with "" and has no "variant" property yet; that reads as an empty string and matches the
    // plain variant.
    if (_sendCode->property("variant").toString() != sendVariant)
        setStyleRole(_sendCode, "variant", sendVariant);
    // A new address does not have to resize the label, so the event filter alone would miss it.
    elideAddress();

    _codeFieldLine->setVisible(codeFieldWanted);
    _codeFieldRow->setVisible(codeFieldWanted);
    _codeFieldLine->setText(setup.signIn().wantsCode() ? QStringLiteral("Страница входа показала код — вставьте его сюда:")
                                              : QStringLiteral("Если после входа страница покажет код — вставьте его сюда:"));

    // Either an address or a code is enough to end the waiting; a code alone already hides the
    // line.
    const bool nothingYet = url.isEmpty() && code.isEmpty();
    _waiting->setVisible(nothingYet);
    // The agent's output is shown only while nothing has come and the prompt is slow. Otherwise
    // this stays empty, which also hides the label below.
    const QString lines = nothingYet && setup.signIn().slowPrompt() ? lastLines(setup.signIn().loginOutput()) : QString();
    _waiting->setText(setup.signIn().slowPrompt() ? QStringLiteral("Ссылка входа пока не появилась. Если браузер так и не открылся — нажмите «Через "
                                                          "окно терминала» ниже.")
                                         : QStringLiteral("Жду ссылку входа от ") + setup.recipe().id() + QStringLiteral("…"));
    _output->setVisible(!lines.isEmpty());
    _output->setText(lines);
}

// Only watches: every event is still handed to SetupBox, whose answer is returned.
bool AgentSetupSignInBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _address && event->type() == QEvent::Resize)
        elideAddress();
    return SetupBox::eventFilter(watched, event);
}

void AgentSetupSignInBox::elideAddress()
{
    // A resize can still arrive after the setup is gone; the old text then stays.
    if (!_setup || !_address)
        return;
    const int width = std::max(1, _address->width());
    const QString &url = _setup->signIn().loginUrl();
    const QString shown = elideLines(url, _address->font(), width, 2);
    // Setting a label's text can start a new layout and so another resize that leads back here.
    // Skipping an equal text ends that circle.
    if (_address->text() != shown)
        _address->setText(shown);
    // The full address is offered as a tooltip only when the label shows less than that; an empty
    // string clears an earlier tooltip.
    setPlainToolTip(_address, shown == url ? QString() : url);
}

void AgentSetupSignInBox::openPage()
{
    if (!_setup)
        return;
    // The browser answers at once; a guide gone meanwhile shows nothing.
    QPointer<AgentSetupGuide> guide(&_guide);
    // The reference _guide cannot tell whether its object still exists, so the pointer taken
    // before the call is tested first, and no member is touched if the guide is gone.
    const bool opened = _setup->signIn().openLoginPage();
    if (guide && !opened)
        _guide.setNote(QStringLiteral("Браузер открыть не удалось — скопируйте ссылку и вставьте её в браузер."));
}

void AgentSetupSignInBox::sendCode()
{
    // Trimming serves only this test: three spaces send nothing, while other text is passed on as
    // typed.
    if (!_setup || _codeField->text().trimmed().isEmpty())
        return;
    _setup->signIn().sendCode(_codeField->text());
    // With the field emptied, a second Return stops at the check above instead of sending the same
    // code twice.
    _codeField->clear();
}
