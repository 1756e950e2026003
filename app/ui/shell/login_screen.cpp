/*
 * Builds the sign-in page and keeps it in step with a LoginState. Typing and presses go from the
 * widgets to the state, and its changed signal leads back to refresh, which sets visibility, the
 * busy look and the error from it. The constructor fills one column from top to bottom and binds
 * the controls only when they all exist. A successful sign-in replaces the screen through the app
 * navigator. Colours are handled apart from the state and are redone when the palette changes.
 */
#include "ui/shell/login_screen.h"

#include "core/backend.h"
#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "services/shell/bench_reveal.h"
#include "services/shell/start_up.h"
#include "ui/common/app_style.h"
#include "ui/common/busy_button.h"
#include "ui/common/error_notice.h"
#include "ui/common/icons.h"
#include "ui/common/navigator.h"
#include "ui/shell/login_state.h"
#include "ui/shell/signed_in_root.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QString productionAddress()
{
    return backendFor(QString()).url;
}

QLabel *fieldLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    label->setFont(font);
    setStyleRole(label, "role", QStringLiteral("muted"));
    return label;
}

QLabel *smallCentred(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(12);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    // Wrapping lets a long address or note grow downwards inside the card of fixed width.
    label->setWordWrap(true);
    setStyleRole(label, "role", QStringLiteral("muted"));
    return label;
}

// Binds a press to its telemetry action; without a callback the control stays disabled.
void bindClick(QPushButton *button, const char *action, std::function<void()> callback)
{
    auto wrapped = Telemetry::on(QString::fromLatin1(action), std::move(callback));
    // The wrapped function decides, not the raw callback: an empty one is left unconnected,
    // because calling it at a press would throw.
    button->setEnabled(bool(wrapped));
    if (wrapped)
        QObject::connect(button, &QPushButton::clicked, button, [wrapped] { wrapped(); });
}

} // namespace

LoginScreen::LoginScreen(QWidget *parent)
    : QWidget(parent)
    , _state(new LoginState(this))
{
    QVBoxLayout *column = _buildCard();
    _addBrand(column);
    _addServerChoice(column);
    _addCredentials(column);
    // The error notice is made with the first error: it is a dozen styled widgets.
    _column = column;
    // Has to be read after the credentials and before the buttons are added. Inserting at this
    // index later puts the notice between the password field and the resend button, and the items
    // below move down.
    _errorAt = column->count();

    _addButtons(column);
    _bindControls();
    connect(_state, &LoginState::changed, this, &LoginScreen::refresh);
    connect(&BenchReveal::instance(), &BenchReveal::changed, this, &LoginScreen::refresh);
    // The callbacks below may run after the screen is destroyed, so they hold a guarded pointer
    // and do nothing once it is null.
    QPointer<LoginScreen> self(this);
    _state->setOnSignedIn([self] {
        if (self && appNavigator())
            appNavigator()->replace(createSignedInRoot());
    });

    // The signals connected above report later changes only, so the first look is applied by hand.
    // Both calls need the widgets made by the builders.
    refreshColours();
    refresh();
    // Loading starts after the first frame, so it does not hold up the appearance of the page.
    StartUp::afterFirstFrame([self] {
        if (self)
            runDetached(self->_state->loadOptions(), "login options");
    });
}

// The scrolled page and the card of a fixed width on it; gives the card's column.
QVBoxLayout *LoginScreen::_buildCard()
{
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    auto *page = new QWidget;
    scroll->setWidget(page);
    // Kept as a member because eventFilter changes its margins when the scroll bar comes and goes.
    auto *pageLayout = _pageLayout = new QVBoxLayout(page);
    // The scroll bar, when a long error brings it, must not push the card aside.
    scroll->verticalScrollBar()->installEventFilter(this);
    // The card hangs from a fixed top, so an error or the server choice growing it never moves what
    // is above.
    pageLayout->setContentsMargins(24, 48, 24, 40);
    _card = new QWidget(page);
    // The style sheet in refreshColours selects the card by this name, which keeps the border and
    // background off its child widgets. The two must be changed together.
    _card->setObjectName(QStringLiteral("loginCard"));
    _card->setFixedWidth(400);
    // Centred by stretches rather than an alignment: an aligned item is asked its height for the
    // page's width, not the card's, and its wrapped texts would not get their lines.
    auto *cardRow = new QHBoxLayout;
    cardRow->addStretch(1);
    cardRow->addWidget(_card);
    cardRow->addStretch(1);
    pageLayout->addLayout(cardRow);
    pageLayout->addStretch(1);

    auto *column = new QVBoxLayout(_card);
    column->setContentsMargins(20, 32, 20, 28);
    column->setSpacing(0);
    return column;
}

void LoginScreen::_addBrand(QVBoxLayout *column)
{
    _logo = new QLabel(_card);
    _logo->setTextFormat(Qt::PlainText);
    _logo->setAlignment(Qt::AlignCenter);
    _logo->setFixedSize(64, 64);
    column->addWidget(_logo, 0, Qt::AlignHCenter);
    column->addSpacing(14);
    auto *title = new QLabel(QStringLiteral("Trelk Helper"), _card);
    QFont titleFont = title->font();
    titleFont.setPixelSize(24);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    column->addSpacing(4);
    _subtitle = new QLabel(QStringLiteral("Компаньон бизнес-аналитика"), _card);
    _subtitle->setAlignment(Qt::AlignCenter);
    setStyleRole(_subtitle, "role", QStringLiteral("muted"));
    column->addWidget(_subtitle);
    column->addSpacing(22);
}

// The choice of the test bench or production, with the bench's address.
void LoginScreen::_addServerChoice(QVBoxLayout *column)
{
    // Server block.
    _segments = new QWidget(_card);
    auto *segments = new QHBoxLayout(_segments);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    for (const Backend &choice : backendChoices()) {
        auto *segment = new QPushButton(choice.label, _segments);
        segment->setCheckable(true);
        segment->setProperty("segment", QStringLiteral("true"));
        // Focus by Tab only, so a click on a segment leaves the keyboard in the field being
        // filled.
        segment->setFocusPolicy(Qt::TabFocus);
        segments->addWidget(segment, 1);
        // A copy for the callback, which lives on after the loop's choice is gone.
        const QString id = choice.id;
        // The id "bench" goes to _benchSegment and another id to _prodSegment. Both pointers are
        // used right after the loop, so backendChoices has to give one of each kind.
        bindClick(segment, "login.backend", [this, id] { _state->chooseBackend(id); });
        (choice.id == QLatin1String("bench") ? _benchSegment : _prodSegment) = segment;
    }
    // Only the outer corners are rounded, and the right half drops its left border so that the
    // halves share a single line. This relies on the bench choice coming first in the row.
    _benchSegment->setStyleSheet(QStringLiteral("border-top-left-radius: 16px; border-bottom-left-radius: 16px;"));
    _prodSegment->setStyleSheet(QStringLiteral("border-top-right-radius: 16px; border-bottom-right-radius: 16px; "
                                               "border-left: none;"));
    column->addWidget(_segments);

    _benchBlock = new QWidget(_card);
    auto *bench = new QVBoxLayout(_benchBlock);
    bench->setContentsMargins(0, 14, 0, 0);
    bench->setSpacing(6);
    bench->addWidget(fieldLabel(QStringLiteral("Адрес тестового стенда"), _benchBlock));
    _benchField = new QLineEdit(_benchBlock);
    _benchField->setObjectName(QStringLiteral("benchUrl"));
    _benchField->setPlaceholderText(backends::benchAddress());
    _benchField->setText(_state->benchUrl());
    bench->addWidget(_benchField);
    column->addWidget(_benchBlock);

    // Takes the place of the bench block when that is hidden; refresh switches between the two.
    _prodLine = smallCentred(_card);
    _prodLine->setText(productionAddress());
    column->addSpacing(8);
    column->addWidget(_prodLine);
    column->addSpacing(16);
}

void LoginScreen::_addCredentials(QVBoxLayout *column)
{
    column->addWidget(fieldLabel(QStringLiteral("Почта"), _card));
    column->addSpacing(6);
    _emailField = new QLineEdit(_card);
    _emailField->setObjectName(QStringLiteral("email"));
    // Filled from the state, which lets showEvent go straight to the password when an address is
    // already there.
    _emailField->setText(_state->email());
    _emailField->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    column->addWidget(_emailField);
    column->addSpacing(14);
    column->addWidget(fieldLabel(QStringLiteral("Пароль"), _card));
    column->addSpacing(6);
    _passwordField = new QLineEdit(_card);
    _passwordField->setObjectName(QStringLiteral("password"));
    _passwordField->setEchoMode(QLineEdit::Password);
    _passwordField->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    column->addWidget(_passwordField);
    column->addSpacing(16);
}

void LoginScreen::_addButtons(QVBoxLayout *column)
{
    _resendButton = new QPushButton(QStringLiteral("Отправить письмо ещё раз"), _card);
    setStyleRole(_resendButton, "variant", QStringLiteral("text"));
    column->addWidget(_resendButton, 0, Qt::AlignHCenter);
    _resendNote = smallCentred(_card);
    column->addWidget(_resendNote);

    _submitButton = new BusyButton(QStringLiteral("Войти"), _card);
    setStyleRole(_submitButton, "variant", QStringLiteral("filled"));
    _submitButton->setMinimumHeight(40);
    column->addSpacing(10);
    column->addWidget(_submitButton);
    column->addSpacing(10);

    _forgotButton = new QPushButton(QStringLiteral("Забыли пароль?"), _card);
    setStyleRole(_forgotButton, "variant", QStringLiteral("text"));
    column->addWidget(_forgotButton, 0, Qt::AlignHCenter);
    _registerButton = new QPushButton(QStringLiteral("Нет учётной записи? Зарегистрироваться"), _card);
    setStyleRole(_registerButton, "variant", QStringLiteral("text"));
    column->addWidget(_registerButton, 0, Qt::AlignHCenter);
}

void LoginScreen::_bindControls()
{
    bindClick(_submitButton, "login.submit", [this] { submit(); });
    bindClick(_resendButton, "login.resend", [this] { runDetached(_state->resend(), "verification resend"); });
    bindClick(_forgotButton, "login.forgot", [this] { QDesktopServices::openUrl(QUrl(_state->forgotUrl())); });
    bindClick(_registerButton, "login.register", [this] { QDesktopServices::openUrl(QUrl(_state->registerUrl())); });
    // bindClick serves buttons only, so Enter gets its own wrapped handler under the same action
    // name. If the wrapper is empty, Enter is left unconnected in both fields.
    if (auto enter = Telemetry::on(QStringLiteral("login.submit"), [this] { submit(); })) {
        connect(_passwordField, &QLineEdit::returnPressed, this, enter);
        // The address may have just been edited, so the options are requested again for it. The
        // sign-in follows at once and does not wait for their reply.
        connect(_benchField, &QLineEdit::returnPressed, this, [this, enter] {
            runDetached(_state->loadOptions(), "login options");
            enter();
        });
    }
    // textEdited reports the user's typing but not setText, so filling a field from code is not
    // sent back to the state.
    connect(_emailField, &QLineEdit::textEdited, _state, &LoginState::setEmail);
    connect(_passwordField, &QLineEdit::textEdited, _state, &LoginState::setPassword);
    connect(_benchField, &QLineEdit::textEdited, _state, &LoginState::setBenchUrl);
}

void LoginScreen::submit()
{
    // While busy the disabled button starts nothing, and neither does Enter.
    if (_state->busy())
        return;
    runDetached(_state->submit(), "sign-in");
}

// Derives the whole look from the state and BenchReveal, so it can be called repeatedly and in no
// particular order with other updates.
void LoginScreen::refresh()
{
    const bool revealed = BenchReveal::instance().visible();
    const bool onBench = _state->backend().id == QLatin1String("bench");
    _segments->setVisible(revealed);
    // setChecked does not emit clicked, so this cannot run chooseBackend again and loop back here.
    _benchSegment->setChecked(onBench);
    _prodSegment->setChecked(!onBench);
    // The two conditions are each other's negation, so exactly one of the bench block and the
    // production line is shown. The block needs both the reveal and the bench chosen.
    _benchBlock->setVisible(revealed && onBench);
    _prodLine->setVisible(!revealed || !onBench);

    // Made once, at the first non-empty error text, and reused from then on. Nothing else is
    // inserted into the column after construction, so the remembered index still fits.
    if (!_error && !_state->errorText().isEmpty()) {
        _error = new ErrorNotice(_card);
        _error->setCompact(true);
        _column->insertWidget(_errorAt, _error);
    }
    if (_error) {
        // An emptied error text hides the notice but keeps the widget for the next error.
        _error->setVisible(!_state->errorText().isEmpty());
        _error->setError(_state->error());
    }
    _resendButton->setVisible(_state->emailNotVerified());
    _resendButton->setEnabled(!_state->busy());
    // The note needs both an unverified address and a text, so an empty label takes no room under
    // the button.
    _resendNote->setVisible(_state->emailNotVerified() && !_state->resendNote().isEmpty());
    _resendNote->setText(_state->resendNote());
    _submitButton->setBusy(_state->busy());
    _registerButton->setVisible(_state->registrationOpen());
}

// Writes the current palette's colours into a style sheet and a painted pixmap, neither of which
// follows a palette change by itself. changeEvent therefore calls this again.
void LoginScreen::refreshColours()
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    _card->setStyleSheet(QStringLiteral("#loginCard { background: %1; border: 1px solid %2; border-radius: 10px; }")
                             .arg(tokens.surface().name(), tokens.border().name()));
    // Sized in device pixels but painted in logical ones: at a ratio of 1.5 the pixmap is 96 by
    // 96, while the drawing below still uses 64 by 64.
    QPixmap logo(QSize(64, 64) * devicePixelRatioF());
    logo.setDevicePixelRatio(devicePixelRatioF());
    logo.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the label.
        QPainter painter(&logo);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tokens.accentSoft());
        painter.drawEllipse(QRectF(0, 0, 64, 64));
        // A 32 wide icon in a 64 wide circle leaves (64 - 32) / 2 = 16 on each side.
        painter.drawPixmap(QPointF(16, 16), trelkPixmap(TrelkIcon::PersonVoice, 32, tokens.accent(), devicePixelRatioF()));
    }
    _logo->setPixmap(logo);
}

void LoginScreen::showEvent(QShowEvent *event)
{
    // Sent at each show event, whereas the focus below is placed only at the first, so showing the
    // screen again does not move the keyboard.
    Telemetry::screen(QStringLiteral("login"));
    QWidget::showEvent(event);
    // Typing works at once: the first empty field of the two takes the keyboard.
    if (!_focusPlaced) {
        _focusPlaced = true;
        (_emailField->text().isEmpty() ? _emailField : _passwordField)->setFocus(Qt::OtherFocusReason);
    }
}

// Installed on the vertical scroll bar alone, which is what makes the cast to QWidget valid; a
// filter on another kind of object would need a check first.
bool LoginScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
        // The bar narrows the page on the right, so the left margin grows by the same width. With
        // a bar of 14 the margins are 38 and 24, and the card's centre stays where it was; hiding
        // the bar restores 24.
        const int bar = event->type() == QEvent::Show ? static_cast<QWidget *>(watched)->sizeHint().width() : 0;
        _pageLayout->setContentsMargins(24 + bar, 48, 24, 40);
    }
    // The event is only observed: the base class decides the result, so the bar still gets its own
    // show and hide events.
    return QWidget::eventFilter(watched, event);
}

void LoginScreen::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        refreshColours();
    QWidget::changeEvent(event);
}
