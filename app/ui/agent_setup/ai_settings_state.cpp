/*
 * Holds what the AI settings window shows beyond the stored settings: the first tab, the link in
 * focus, the verdicts of connection tests, the model probe and whether the account is an
 * administrator's. The longer operations are coroutines: test() and runProbe() mark themselves as
 * running, notify, wait, store the outcome and notify again. The window may be gone by the time an
 * answer comes, so they keep results in local variables and check a guarded pointer before
 * touching members. The static functions at the end turn a probe's answer into text.
 */
#include "ui/agent_setup/ai_settings_state.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/detached.h"
#include "core/json.h"
#include "services/agents/remote_conn.h"
#include "services/platform_client/trelk_api.h"

#include <QPointer>

using namespace std::chrono;

namespace {

// The integer part in decimal with a blank before every group of three digits from the right.
QString grouped(double value)
{
    QString digits = QString::number(qint64(value));
    // The sign is taken off before grouping, or it would count as a digit: "-123456" would become
    // "- 123 456" instead of "-123 456".
    const bool negative = digits.startsWith(QLatin1Char('-'));
    if (negative)
        digits.remove(0, 1);
    // Going from right to left keeps the positions still to come valid: 1234567 becomes "1234 567"
    // at 4, then "1 234 567" at 1.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char(' '));
    return negative ? QLatin1Char('-') + digits : digits;
}


QCoro::Task<void> writeAddress(AiLink link, const QString &value)
{
    AppSettings *settings = AppSettings::instance();
    // Without settings the address is dropped and the task is already complete, so the caller need
    // not tell the cases apart.
    if (!settings)
        return doneTask();
    switch (link) {
    case AiLink::claude: return settings->setAgentPath(value);
    case AiLink::codex: return settings->setCodexPath(value);
    case AiLink::kimi: return settings->setKimiPath(value);
    case AiLink::server: return settings->setAgentServerUrl(value);
    case AiLink::remote: return settings->setMockupApiBase(value);
    case AiLink::image: return settings->setImageApiBase(value);
    case AiLink::trelk: return settings->setTrelkModelBase(value);
    }
    return doneTask();
}

} // namespace

// The section may name a tab or a link; only a link's name sets the focus. The initialisers read
// the member `_section`, as the parameter has been moved from, so it must be declared before the
// members that use it.
AiSettingsState::AiSettingsState(std::optional<QString> section, Ui ui, QObject *parent)
    : Notifier(parent)
    , _section(std::move(section))
    , _initialTab(tabOf(_section))
    , _ui(std::move(ui))
    , _focus(_section ? aiLinkByName(*_section) : std::nullopt)
{
}

QString AiSettingsState::tabId(Tab tab)
{
    switch (tab) {
    case Tab::roles: return QStringLiteral("roles");
    case Tab::connections: return QStringLiteral("connections");
    case Tab::tuning: return QStringLiteral("tuning");
    case Tab::running: return QStringLiteral("running");
    }
    return {};
}

QString AiSettingsState::tabTitle(Tab tab)
{
    switch (tab) {
    case Tab::roles: return QStringLiteral("Кто что делает");
    case Tab::connections: return QStringLiteral("Подключения");
    case Tab::tuning: return QStringLiteral("Тонкая настройка");
    case Tab::running: return QStringLiteral("Запущенные агенты");
    }
    return {};
}

AiSettingsState::Tab AiSettingsState::tabOf(const std::optional<QString> &section)
{
    if (!section)
        return Tab::roles;
    if (*section == QLatin1String("tuning"))
        return Tab::tuning;
    if (*section == QLatin1String("running"))
        return Tab::running;
    // A link's name leads to the tab with its connection card. Unknown names fall through to the
    // roles tab.
    if (*section == QLatin1String("connections") || aiLinkByName(*section))
        return Tab::connections;
    return Tab::roles;
}

void AiSettingsState::setFocus(AiLink link)
{
    _focus = link;
    notifyChanged();
}

std::optional<AiCheck> AiSettingsState::check(AiLink link) const
{
    // Empty means that there is no verdict now: the link was never tested, its test is still
    // running, or its address was edited since.
    const auto found = _checks.constFind(link);
    return found == _checks.constEnd() ? std::nullopt : std::optional<AiCheck>(*found);
}

QCoro::Task<void> AiSettingsState::test(AiLink link)
{
    // A second call during a test returns at once; it neither starts another test nor waits for
    // the first.
    if (_testing.contains(link))
        co_return;
    const QPointer<AiSettingsState> self(this);
    _testing.insert(link);
    // The old verdict goes before the wait, so it is not shown as the result of the running test.
    _checks.remove(link);
    notifyChanged();
    std::optional<AiCheck> verdict;
    try {
        const AppSettings *settings = AppSettings::instance();
        const RemoteConn platform = RemoteConn::platformModel();
        // The sign-in token goes to a plain address of another server only once the user says so.
        if (link == AiLink::trelk && settings && !settings->token().isEmpty() && platform.withheld && _ui.confirmToken) {
            auto asking = _ui.confirmToken(platform.base);
            const bool allowed = co_await std::move(asking);
            if (!self)
                co_return;
            // A refusal only leaves the address without stored trust; the test below runs either
            // way. The settings are fetched anew because time has passed during the question.
            if (allowed && AppSettings::instance()) {
                auto trusting = AppSettings::instance()->setTrelkModelTrusted(platform.base.trimmed());
                co_await std::move(trusting);
                if (!self)
                    co_return;
            }
        }
        auto testing = AiChecks::test(link);
        verdict = co_await std::move(testing);
    } catch (const std::exception &) {
        // An exception becomes a failed verdict, so the code below still takes the link out of
        // `_testing` and it can be tested again.
        verdict = AiCheck{AiCheckLevel::fail, failureText(), microseconds(0), {}};
    }
    if (!self)
        co_return;
    _testing.remove(link);
    _checks.insert(link, *verdict);
    notifyChanged();
}

QCoro::Task<void> AiSettingsState::saveAddress(AiLink link, QString text)
{
    // The verdict belonged to the former address, so it is dropped before the new one is written.
    // Listeners are told only if there was one.
    if (_checks.remove(link) > 0)
        notifyChanged();
    // writeAddress() takes the text by reference, and this local keeps it alive until the write
    // ends.
    const QString trimmed = text.trimmed();
    auto writing = writeAddress(link, trimmed);
    co_await std::move(writing);
}

QCoro::Task<void> AiSettingsState::runProbe()
{
    const QPointer<AiSettingsState> self(this);
    _probing = true;
    _probe.reset();
    _probeError.clear();
    notifyChanged();
    QString failure;
    std::optional<Json> answer;
    try {
        auto asking = TrelkApi::probeModel();
        answer = co_await std::move(asking);
    } catch (const ApiError &error) {
        // A 404 is read as a platform without the probe, which gets its own advice instead of the
        // general error text.
        failure = error.status == 404 ? QStringLiteral("Проверки модели на этой платформе нет — обновите стенд") : error.toString();
    } catch (const std::exception &) {
        failure = failureText();
    }
    if (!self)
        co_return;
    // After a failure the answer is empty, so `_probe` stays unset and only the error text speaks.
    _probe = answer;
    _probeError = failure;
    _probing = false;
    notifyChanged();
}

QCoro::Task<void> AiSettingsState::loadAdmin()
{
    const AppSettings *settings = AppSettings::instance();
    if (!settings || settings->token().isEmpty())
        co_return;
    const QPointer<AiSettingsState> self(this);
    auto asking = bestEffort(TrelkApi::me(), "account record for the AI settings");
    const std::optional<Json> me = co_await std::move(asking);
    // When the account could not be read, the earlier administrator flag stays as it was.
    if (!self || !me)
        co_return;
    const bool admin = json::boolean(*me, "admin");
    if (admin != _admin) {
        _admin = admin;
        notifyChanged();
    }
}

QString AiSettingsState::probeLine(const Json &answer)
{
    QString model = json::text(answer, "model");
    if (model.isEmpty())
        model = QStringLiteral("модель");
    if (json::boolean(answer, "ok")) {
        // The answer gives milliseconds, shown in seconds with one decimal: 1530 becomes "1.5".
        const double seconds = json::number(answer, "ms") / 1000;
        return QStringLiteral("✓ ") + model + QStringLiteral(" ответила за ") + QString::number(seconds, 'f', 1) + QStringLiteral(" с: «")
            + json::text(answer, "answer") + QStringLiteral("»");
    }
    const QString error = json::text(answer, "error");
    // A model that is still loading is a passing state, so the line advises trying again instead
    // of quoting the error.
    if (error.contains(QLatin1String("Loading model")))
        return QStringLiteral("✗ ") + model + QStringLiteral(" ещё загружается на сервере — проверьте через полминуты");
    return QStringLiteral("✗ ") + model + QStringLiteral(": ") + error
        + (error.startsWith(QStringLiteral("нет связи")) ? QStringLiteral(" — шлюз ") + json::text(answer, "base") : QString());
}

QString AiSettingsState::modelAbout(const Json &answer)
{
    QStringList parts;
    QString file = json::text(answer, "model_file");
    // The suffix is five characters long, so "name.gguf" is shown as "name".
    if (file.endsWith(QLatin1String(".gguf")))
        file.chop(5);
    if (!file.isEmpty())
        parts << QStringLiteral("Модель: ") + file;
    const double context = json::number(answer, "context");
    const double slots = json::number(answer, "slots");
    const double trained = json::number(answer, "context_train");
    if (context > 0)
        parts << QStringLiteral("окно ") + grouped(context) + QStringLiteral(" токенов на запрос");
    // A single slot is not mentioned.
    if (slots > 1)
        parts << QStringLiteral("слотов ") + QString::number(qint64(slots));
    // Shown only when the model could take more than it is now given: a window of 8192 with 32768
    // trained adds "модель умеет до 32 768", while equal numbers add nothing.
    if (trained > context)
        parts << QStringLiteral("модель умеет до ") + grouped(trained);
    return parts.join(QStringLiteral(" · "));
}
