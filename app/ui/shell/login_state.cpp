/*
 * Holds the login form's data, runs the sign-in as coroutines and tells its watchers of the
 * results. The chosen server and the typed bench address combine into one target, from which the
 * login requests and page links are built. submit() checks the fields, marks the state busy and
 * hands copies to signIn(), which talks to the platform, stores the result and fills the account.
 * The object can be destroyed while a reply is awaited, so each coroutine watches it through a
 * QPointer and afterwards touches members only through that.
 */
#include "ui/shell/login_state.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/detached.h"
#include "core/json.h"
#include "services/platform_client/account.h"
#include "services/platform_client/trelk_api.h"
#include "services/shell/side_panels.h"

#include <QPointer>
#include <QSysInfo>

namespace {

QString withoutTrailingSlashes(QString text)
{
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

} // namespace

LoginState::Services LoginState::Services::global() { return {AppSettings::instance(), &Account::instance()}; }

LoginState::LoginState(QObject *parent, Services services)
    : Notifier(parent)
    , _services(services)
{
    if (const AppSettings *settings = _services.settings) {
        _backend = backendFor(settings->serverUrl());
        _email = settings->userEmail();
        _benchUrl = settings->benchUrl();
    } else {
        // Settings may be null here; signIn() is the one that refuses to go on without them.
        _backend = backendFor(QString());
    }
}

QString LoginState::targetUrl() const
{
    if (_backend.id != QLatin1String("bench"))
        return _backend.url;
    // Blanks go first, since a trailing one would hide the slashes. A field of blanks or slashes
    // alone falls back to the default bench address.
    const QString typed = withoutTrailingSlashes(_benchUrl.trimmed());
    return typed.isEmpty() ? backends::benchAddress() : typed;
}

QString LoginState::site() const
{
    return withoutTrailingSlashes(targetUrl());
}

QString LoginState::forgotUrl() const
{
    return site() + QStringLiteral("/app/forgot");
}

QString LoginState::registerUrl() const
{
    return site() + QStringLiteral("/app/register");
}

void LoginState::setEmail(const QString &email)
{
    _email = email;
}

void LoginState::setPassword(const QString &password)
{
    _password = password;
}

void LoginState::setBenchUrl(const QString &url)
{
    // Setting the same text again stays silent, so a watcher that writes the value back cannot
    // start an endless round.
    if (url == _benchUrl)
        return;
    _benchUrl = url;
    notifyChanged();
}

void LoginState::chooseBackend(const QString &id)
{
    // An unknown id keeps the present backend, yet watchers are still told and the options loaded
    // again.
    for (const Backend &choice : backendChoices()) {
        if (choice.id == id) {
            _backend = choice;
            break;
        }
    }
    notifyChanged();
    runDetached(loadOptions(), "login options");
}

QCoro::Task<void> LoginState::loadOptions()
{
    QPointer<LoginState> self(this);
    const QString target = targetUrl();
    bool open = false;
    try {
        open = co_await TrelkApi::registrationOpen(target);
    } catch (...) {
        logSwallowed("registration check");
        // A failed check counts as closed registration.
        open = false;
    }
    // The target may have changed during the request. An answer for the earlier one is dropped, so
    // a slow reply from one server cannot set the flag for another.
    if (!self || self->targetUrl() != target)
        co_return;
    if (self->_registrationOpen != open) {
        self->_registrationOpen = open;
        Q_EMIT self->changed();
    }
}

QCoro::Task<void> LoginState::submit()
{
    if (_busy)
        co_return;
    const QString email = _email.trimmed();
    // Only the e-mail is trimmed: blanks can be part of a password.
    const QString password = _password;
    if (email.isEmpty() || password.isEmpty()) {
        _error = ErrorSubject::fromText(QStringLiteral("Заполните почту и пароль"));
        notifyChanged();
        co_return;
    }
    const QString target = targetUrl();
    if (!target.startsWith(QLatin1String("http://")) && !target.startsWith(QLatin1String("https://"))) {
        _error = ErrorSubject::fromText(QStringLiteral("Адрес стенда должен начинаться с http:// или https://"));
        notifyChanged();
        co_return;
    }
    // Set before the first suspension, so a second submit() arriving from the event loop returns
    // at the check above.
    _busy = true;
    _error = {};
    _emailNotVerified = false;
    _resendNote.clear();
    notifyChanged();

    QPointer<LoginState> self(this);
    std::exception_ptr failure;
    try {
        co_await signIn(target, email, password, _backend.id == QLatin1String("bench"));
    } catch (...) {
        // Kept for later, because the state must be checked for being alive before any member is
        // written.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        try {
            // Thrown again only to sort it by type: the unverified e-mail code gets its own flag
            // and text, any other failure the general description.
            std::rethrow_exception(failure);
        } catch (const ApiError &error) {
            if (error.code == QLatin1String("EMAIL_NOT_VERIFIED")) {
                self->_emailNotVerified = true;
                self->_error = ErrorSubject::fromText(QStringLiteral("Подтвердите почту — письмо пришло на ") + email +
                                                      QStringLiteral(". Откройте ссылку из письма и войдите снова."));
            } else {
                self->_emailNotVerified = false;
                self->_error = ErrorSubject::fromException(failure);
            }
        } catch (...) {
            self->_error = ErrorSubject::fromException(failure);
        }
    }
    self->_busy = false;
    Q_EMIT self->changed();
}

// The strings are taken by value because the coroutine reads them after suspensions, when a
// caller's own strings could be gone.
QCoro::Task<void> LoginState::signIn(QString target, QString email, QString password, bool bench)
{
    QPointer<LoginState> self(this);
    const Services services = _services; // the state may be gone by the time the reply comes
    const QString accessToken = co_await TrelkApi::login(target, email, password);
    const QString tokenName = QStringLiteral("Trelk Helper — ") + QSysInfo::machineHostName();
    const QString token = co_await TrelkApi::issueToken(target, accessToken, tokenName);
    if (token.isEmpty())
        throw ApiError(0, QStringLiteral("Платформа не выдала токен"), QString());

    // The account is read before anything is stored: a failed read must leave the previous account
    // whole, or the next start would open under the new token with the old account's id.
    const Json me = co_await TrelkApi::me(target, token);

    AppSettings *settings = services.settings;
    if (!settings)
        throw AppError(QStringLiteral("Настройки программы не загружены"));
    // Only a bench sign-in stores its address here, so signing in to another server keeps the
    // earlier bench address.
    if (bench)
        co_await settings->setBenchUrl(target);
    co_await settings->setServerUrl(target);
    co_await settings->setToken(token);
    co_await settings->setUserEmail(email);
    co_await settings->setUserName(json::text(me, "full_name"));
    co_await settings->setUserId(json::text(me, "id"));
    runDetached(TrelkApi::_reportTimezone(me), "reporting the time zone");

    // The new account starts with an empty log that records at once.
    AiLogPanel::hooks().accountOpened();
    services.account->apply(me);
    if (self && self->_onSignedIn)
        self->_onSignedIn();
}

QCoro::Task<void> LoginState::resend()
{
    QPointer<LoginState> self(this);
    // Copied before the wait, so the note names the address the letter was asked for even if the
    // field is edited meanwhile.
    const QString email = _email.trimmed();
    QString note;
    try {
        co_await TrelkApi::resendVerification(targetUrl(), email);
        note = QStringLiteral("Письмо отправлено ещё раз на ") + email;
    } catch (...) {
        note = QStringLiteral("Письмо не ушло: ") + ErrorSubject::fromException(std::current_exception()).text;
    }
    if (!self)
        co_return;
    self->_resendNote = note;
    Q_EMIT self->changed();
}
