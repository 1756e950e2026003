/*
 * Turns stored settings, notices and the update services into the texts and actions of a settings
 * screen. The getters work their texts out from the services at call time, while the result of the
 * last update check is kept here. Changes in four services are passed on as this object's own
 * changed signal. Several actions are coroutines that hold a QPointer to the object across a wait,
 * since it can be destroyed meanwhile. Moving to another server goes through the same steps for a
 * switched backend and a new bench address: confirm, leave the account, store the URL, then show
 * the login.
 */
#include "ui/shell/settings_state.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "core/url_encoding.h"
#include "services/platform_client/account.h"
#include "services/platform_client/telemetry.h"
#include "services/shell/notices.h"
#include "services/shell/self_update.h"
#include "services/shell/side_panels.h"
#include "services/shell/update_checker.h"

#include <QPointer>
#include <algorithm>

// The braces fill Services in the order of its fields, so a field added or moved there needs the
// same change here.
SettingsState::Services SettingsState::Services::global()
{
    return {AppSettings::instance(), &Notices::instance(), &UpdateChecker::instance(), &SelfUpdate::instance(),
            &SettingsPanel::instance(), &Account::instance()};
}

// The services are bare pointers that this object does not delete, so they must outlive it.
// ui.confirm has to be set, because the flows call it untested and an empty std::function throws;
// snack and showLogin may be empty.
SettingsState::SettingsState(Ui ui, Services services, QObject *parent)
    : Notifier(parent), _ui(std::move(ui)), _services(services)
{
    // A view can listen to this object alone for these four services. The panel and the account
    // are only acted on, so they are not connected.
    connect(_services.settings, &Notifier::changed, this, &SettingsState::notifyChanged);
    connect(_services.notices, &Notifier::changed, this, &SettingsState::notifyChanged);
    connect(_services.updates, &Notifier::changed, this, &SettingsState::notifyChanged);
    connect(_services.selfUpdate, &Notifier::changed, this, &SettingsState::notifyChanged);
}

// Gives the URL of the backend that backendFor() picks for the stored one, so it agrees with
// currentBackendId().
QString SettingsState::serverAddress() const { return backendFor(settings().serverUrl()).url; }

// The email decides: without it the line is empty even if a name is stored.
QString SettingsState::accountLine() const
{
    const QString email = settings().userEmail();
    if (email.isEmpty())
        return {};
    const QString name = settings().userName();
    return name.isEmpty() ? email : name + QStringLiteral(" · ") + email;
}

QString SettingsState::currentBackendId() const { return backendFor(settings().serverUrl()).id; }

QString SettingsState::logoutLabel() const
{
    const QString name = settings().userName();
    return QStringLiteral("Выйти (") + (name.isEmpty() ? settings().userEmail() : name) + QStringLiteral(")");
}

QString SettingsState::versionLine() const
{
    const UpdateChecker &checker = *_services.updates;
    if (checker.current().isEmpty())
        return QStringLiteral("Версия приложения неизвестна");
    QString line = QStringLiteral("Версия ") + checker.current();
    // With current 1.4 and available 1.5 the line reads "Версия 1.4 → доступна 1.5".
    if (checker.available())
        line += QStringLiteral(" → доступна ") + *checker.available();
    return line;
}

QCoro::Task<void> SettingsState::checkUpdates()
{
    QPointer<SettingsState> self(this);
    // The old verdict is cleared and announced before the wait, so it does not stand on screen
    // while the new check runs.
    _updateResult.clear();
    notifyChanged();
    auto checking = _services.updates->checkNow();
    const std::optional<bool> found = co_await std::move(checking);
    if (!self)
        co_return;
    // No value means the check failed, false means nothing newer. On true the result stays empty,
    // because versionLine() already names the available version.
    if (!found)
        _updateResult = QStringLiteral("Не удалось проверить: сайт обновлений молчит");
    else if (!*found)
        _updateResult = QStringLiteral("У вас последняя версия");
    notifyChanged();
}

void SettingsState::startDownload() const
{
    // Does nothing until a check has found release data. Size and SHA-256 travel with the URL,
    // from the same record.
    const auto &latest = _services.updates->latest();
    if (latest)
        _services.selfUpdate->startDownload(latest->url, latest->version, {latest->size, latest->sha256});
}

QCoro::Task<void> SettingsState::restart()
{
    QPointer<SettingsState> self(this);
    auto applying = _services.selfUpdate->applyAndRestart();
    const QString failure = co_await std::move(applying);
    // An empty string means there is no failure to report; any other text is handed back to the
    // updater as its error.
    if (self && !failure.isEmpty())
        _services.selfUpdate->failWith(failure);
}

int SettingsState::unreadCount() const
{
    // The larger count, not the sum: 3 in the counters and 5 in the history give 5, not 8.
    return std::max(_services.notices->total(), _services.notices->unreadHistory());
}

QString SettingsState::unreadLine() const
{
    const int total = unreadCount();
    return total > 0 ? QStringLiteral("непрочитанных: ") + QString::number(total) : QStringLiteral("непрочитанных нет");
}

QCoro::Task<void> SettingsState::setNotificationsOff(bool off)
{
    QPointer<SettingsState> self(this);
    auto writing = settings().setNotificationsOff(off);
    co_await std::move(writing);
    // Counters and toasts go; the history of what happened stays.
    if (off)
        _services.notices->clearForSwitchOff();
    if (self)
        notifyChanged();
}

QCoro::Task<void> SettingsState::resetCounters()
{
    // The number in the question is fixed when the dialog opens and does not follow notices that
    // arrive while it is up.
    auto asking = _ui.confirm(QStringLiteral("notices-reset"), QStringLiteral("Сбросить все счётчики?"),
                              QStringLiteral("Значки непрочитанного у вкладок, проектов и на иконке приложения обнулятся (сейчас — ")
                                  + QString::number(unreadCount()) + QStringLiteral("). Сами события это не отменяет."),
                              QStringLiteral("Сбросить"));
    const bool yes = co_await std::move(asking);
    if (yes)
        _services.notices->resetAll();
}

QCoro::Task<void> SettingsState::setAutoSync(bool on)
{
    QPointer<SettingsState> self(this);
    auto writing = settings().setAutoSync(on);
    co_await std::move(writing);
    // The setting is already written here; the guard only covers telling the view.
    if (self)
        notifyChanged();
}

// The sign-out shared by logout(), switchBackend() and applyBenchUrl(). It neither asks nor shows
// the login, so callers confirm first and change the screen afterwards.
QCoro::Task<void> SettingsState::leaveAccount()
{
    // Sent while the token is still stored.
    runDetached(Telemetry::flush(), "telemetry flush");
    // The flush above is started but not awaited, so a slow send does not hold up the sign-out.
    auto leaving = settings().logout();
    co_await std::move(leaving);
    AiLogPanel::hooks().accountLeft();
    _services.account->reset();
}

QCoro::Task<void> SettingsState::logout()
{
    QPointer<SettingsState> self(this);
    auto asking = _ui.confirm(QStringLiteral("logout"), QStringLiteral("Выйти из аккаунта?"),
                              QStringLiteral("Понадобится снова войти по почте и паролю."), QStringLiteral("Выйти"));
    const bool yes = co_await std::move(asking);
    if (!yes || !self)
        co_return;
    auto leaving = leaveAccount();
    co_await std::move(leaving);
    if (!self)
        co_return;
    _services.panel->close();
    if (_ui.showLogin)
        _ui.showLogin();
}

// The last step once a new server URL is stored. The token decides: with one the screen is just
// refreshed, without one the panel closes and the login appears.
QCoro::Task<void> SettingsState::afterServerChange()
{
    if (!settings().token().isEmpty()) {
        notifyChanged();
        co_return;
    }
    _services.panel->close();
    if (_ui.showLogin)
        _ui.showLogin();
}

QCoro::Task<void> SettingsState::switchBackend(Backend chosen)
{
    QPointer<SettingsState> self(this);
    // Choosing the backend already in use must not cost the user the session.
    if (chosen.id == currentBackendId())
        co_return;
    // The bench entry takes the address saved by applyBenchUrl() instead of the URL it was passed
    // with.
    if (chosen.id == QLatin1String("bench"))
        chosen.url = settings().benchUrl();
    // Leaving comes before the new URL is stored, so the old server's token is never kept beside
    // the new server's address. Without a token there is nothing to lose and no question is asked.
    if (!settings().token().isEmpty()) {
        auto asking = _ui.confirm(QStringLiteral("backend-switch"), QStringLiteral("Перейти на «") + chosen.label + QStringLiteral("»?"),
                                  QStringLiteral("Токен входа принадлежит текущей платформе — после смены нужно войти заново."),
                                  QStringLiteral("Сменить и выйти"));
        const bool yes = co_await std::move(asking);
        if (!yes || !self)
            co_return;
        auto leaving = leaveAccount();
        co_await std::move(leaving);
    }
    auto storing = settings().setServerUrl(chosen.url);
    co_await std::move(storing);
    if (!self)
        co_return;
    auto finishing = afterServerChange();
    co_await std::move(finishing);
}

QCoro::Task<QString> SettingsState::applyBenchUrl(QString typed)
{
    QPointer<SettingsState> self(this);
    // Normalised before storing, so that the comparison with the server URL below is not upset by
    // spaces or a final slash. An emptied field falls back to backends::benchAddress().
    QString address = url::withoutTrailingSlashes(typed.trimmed());
    if (address.isEmpty())
        address = backends::benchAddress();
    if (!address.startsWith(QLatin1String("http://")) && !address.startsWith(QLatin1String("https://"))) {
        if (_ui.snack)
            _ui.snack(QStringLiteral("Адрес должен начинаться с http:// или https://"));
        // Nothing has been stored yet; the text goes back as typed so the user can correct it.
        co_return typed;
    }
    auto storing = settings().setBenchUrl(address);
    co_await std::move(storing);
    if (!self)
        co_return address;

    // With another backend in use the address is only saved for a later switchBackend(), and the
    // session is left alone.
    if (currentBackendId() != QLatin1String("bench")) {
        if (_ui.snack)
            _ui.snack(QStringLiteral("Адрес сохранён — сегмент «Тестовый стенд» будет вести на него"));
        co_return address;
    }
    // The server already has this address, so the user is not signed out for nothing.
    if (url::withoutTrailingSlashes(settings().serverUrl().trimmed()) == address)
        co_return address;
    if (!settings().token().isEmpty()) {
        auto asking = _ui.confirm(QStringLiteral("bench-url"), QStringLiteral("Перевести приложение на новый адрес?"),
                                  QStringLiteral("Стенд сменится на ") + address
                                      + QStringLiteral(". Токен входа принадлежит прежнему адресу — нужно будет войти заново."),
                                  QStringLiteral("Сменить и выйти"));
        const bool yes = co_await std::move(asking);
        // Answering no keeps the app on its present server, but the new bench address stays saved
        // and is what the field shows.
        if (!yes || !self)
            co_return address;
        auto leaving = leaveAccount();
        co_await std::move(leaving);
    }
    auto moving = settings().setServerUrl(address);
    co_await std::move(moving);
    if (self) {
        auto finishing = afterServerChange();
        co_await std::move(finishing);
    }
    co_return address;
}
