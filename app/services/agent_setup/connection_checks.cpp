/*
 * Tests whether an AI connection works and tells which kinds of work depend on it. test() picks
 * the route by link: programs are started with --version and then checked for sign-in, while model
 * servers are asked for their model list over HTTP. Replies, exit codes and exceptions are turned
 * into an AiCheck with a level, a text for the user and the time taken by functions that do no
 * waiting of their own. The other half maps work to agents through AiRouting and agents to links,
 * which gives the roles, uses and summary texts.
 */
#include "services/agent_setup/connection_checks.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/json.h"
#include "core/text_cut.h"
#include "services/agent_setup/agent_setup.h"
#include "services/agent_setup/terminal_text.h"
#include "services/agents/agent_engines.h"
#include "services/agents/ai_routing.h"
#include "services/agents/remote_conn.h"
#include "services/designs/image_gen.h"
#include "services/platform_client/account.h"
#include "services/platform_client/http_client.h"
#include "services/platform_client/network_exception.h"
#include "services/platform_client/telemetry.h"
#include "services/platform_client/time_limit.h"

#include <QRegularExpression>
#include <QUrl>

using namespace std::chrono;

namespace {

microseconds since(steady_clock::time_point started) { return duration_cast<microseconds>(steady_clock::now() - started); }

AiCheck verdict(AiCheckLevel level, QString text, microseconds took = microseconds(0), QStringList models = {})
{
    return AiCheck{level, std::move(text), took, std::move(models)};
}

// The ellipsis is added on top of the limit, so leave room for it.
QString cut(const QString &text, qsizetype limit)
{
    return text.size() > limit ? textcut::left(text, limit) + QStringLiteral("…") : text;
}

void addUnique(QList<AiLink> &links, const QList<AiLink> &more)
{
    for (AiLink link : more)
        if (!links.contains(link))
            links << link;
}

using SettingText = QString (AppSettings::*)() const;

// A model server of the user's own: the settings of its address, key and model, and the address
// when none is stored.
struct OwnServer {
    // Getters are stored rather than values, so test() reads the settings as they are when a check
    // starts.
    SettingText base;
    const char *fallback;
    SettingText key;
    SettingText model;
};

// The fallback addresses here and below are also written in ApiAddress::of(); change them
// together, or the address shown differs from the one tested.
const OwnServer agentServer{&AppSettings::agentServerUrlSet, "http://localhost:1234", &AppSettings::agentServerToken,
                            &AppSettings::agentServerModel};
const OwnServer mockupServer{&AppSettings::mockupApiBaseSet, "http://localhost:1234/v1", &AppSettings::mockupApiKey,
                             &AppSettings::mockupApiModel};

// Two lookups: the kind of work gives the agent that does it now, and the agent gives its links.
QList<AiLink> linksOfWork(const char *work) { return AiChecks::linksOf(AiRouting::agentFor(QString::fromLatin1(work))); }

QString labelOfWork(const char *work) { return AgentEngines::label(AiRouting::agentFor(QString::fromLatin1(work))); }

// The first line of the body when no JSON member says more.
QString firstLine(const QString &text)
{
    // Trimming comes before the split, so leading blank lines do not yield an empty result.
    const QString line = text.trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
    return cut(line, 160);
}

QString nonBlank(const Json &object, const char *key)
{
    const QString text = json::string(object, key).trimmed();
    return text;
}

} // namespace

// A warning gets the check mark too; only a failure gets the cross. The time is cut to whole
// milliseconds and shown with one decimal: 1234567 µs becomes 1234 ms and then "1.2 с".
QString AiCheck::line() const
{
    const qint64 ms = duration_cast<milliseconds>(took).count();
    return (level == AiCheckLevel::fail ? QStringLiteral("✗ ") : QStringLiteral("✓ ")) + text + QStringLiteral(" · ")
        + QString::number(double(ms) / 1000, 'f', 1) + QStringLiteral(" с");
}

// The model list is carried over unchanged, and so is the level unless a new one is given.
AiCheck AiCheck::copyWith(QString newText, microseconds newTook, std::optional<AiCheckLevel> newLevel) const
{
    return AiCheck{newLevel.value_or(level), std::move(newText), newTook, models};
}

// An engine may need more than one link: claude-server depends on both the program and the server
// behind it. An unknown engine gives an empty list.
QList<AiLink> AiChecks::linksOf(const QString &engine)
{
    if (engine == QLatin1String("claude"))
        return {AiLink::claude};
    if (engine == QLatin1String("claude-server"))
        return {AiLink::claude, AiLink::server};
    if (engine == QLatin1String("codex"))
        return {AiLink::codex};
    if (engine == QLatin1String("kimi"))
        return {AiLink::kimi};
    if (engine == QLatin1String("cli")) {
        // A custom command depends on the server only when it takes the server's address, token or
        // model. "tool --url {base}" gives the server link, "tool run" gives none.
        static const QRegularExpression placeholder(QStringLiteral("\\{(base|token|model)\\}"));
        const AppSettings *settings = AppSettings::instance();
        if (settings && placeholder.match(settings->agentCli()).hasMatch())
            return {AiLink::server};
        return {};
    }
    if (engine == QLatin1String("remote"))
        return {AiLink::remote};
    if (engine == QLatin1String("trelk"))
        return {AiLink::trelk};
    return {};
}

// The order of appending is the order of the names in usesOf(), which also relies on prototypes
// coming before design.
AiChecks::Roles AiChecks::roles()
{
    Roles out;
    out.append({QStringLiteral("разработка"), linksOfWork("coding")});
    // Listed separately only when another agent does it; otherwise the development role already
    // covers it.
    if (AiRouting::agentFor(QStringLiteral("express_build")) != AiRouting::agentFor(QStringLiteral("coding")))
        out.append({QStringLiteral("сборка экспресса"), linksOfWork("express_build")});
    out.append({QStringLiteral("прототипы"), linksOfWork("mockup")});
    out.append({QStringLiteral("дизайн"), linksOfWork("design")});
    const QString image = ImageGen::engine();
    QList<AiLink> pictures;
    // Here "remote" means the image API, not the link of the same name. It needs its own branch:
    // the next one accepts only programs and the platform model, so "remote" would fall through to
    // the design agent.
    if (image == QLatin1String("remote"))
        pictures = {AiLink::image};
    else if (const std::optional<AiLink> program = aiLinkByName(image); program && (isProgramLink(*program) || *program == AiLink::trelk))
        pictures = {*program};
    else
        pictures = linksOfWork("design");
    out.append({QStringLiteral("картинки"), pictures});
    out.append({QStringLiteral("промо"), linksOfWork("promo")});
    const QSet<QString> local = AiRouting::local();
    QList<AiLink> work;
    // Kept apart from the list because the local agent may have no links at all, as with a custom
    // command without placeholders; the role is still listed then.
    bool present = false;
    if (!local.isEmpty()) {
        // One lookup serves all local keys, since they share the agent for documents.
        addUnique(work, linksOfWork("documents"));
        present = true;
    }
    for (const QString &key : AiRouting::platformKeys())
        if (!local.contains(key)) {
            // A single key left to the platform is enough to add its model, so the loop stops
            // there.
            addUnique(work, {AiLink::trelk});
            present = true;
            break;
        }
    if (present)
        out.append({QStringLiteral("работа ИИ"), work});
    return out;
}

// The names are matched by their exact text, so a role renamed in roles() must be renamed here as
// well.
QStringList AiChecks::usesOf(AiLink link)
{
    QStringList names;
    for (const auto &[name, links] : roles())
        if (links.contains(link))
            names << name;
    const qsizetype mockups = names.indexOf(QStringLiteral("прототипы"));
    if (mockups >= 0 && names.contains(QStringLiteral("дизайн"))) {
        names.removeAll(QStringLiteral("дизайн"));
        // The index found earlier is still right after the removal, because design stands behind
        // prototypes. Development, prototypes, design, pictures becomes development, "прототипы и
        // дизайн", pictures.
        names[mockups] = QStringLiteral("прототипы и дизайн");
    }
    return names;
}

// The order decides: the per-task table wins over the documents engine, but not for an express
// account, where the engine setting is read instead.
QString AiChecks::workLabel()
{
    const AppSettings *settings = AppSettings::instance();
    if (!settings)
        return QStringLiteral("модель Trelk");
    if (settings->aiTableOn() && !Account::instance().express())
        return QStringLiteral("по таблице «Модель по задачам»");
    if (settings->docsEngine() == QLatin1String("local"))
        return QStringLiteral("агент на этом компьютере (") + labelOfWork("documents") + QLatin1Char(')');
    return QStringLiteral("модель Trelk");
}

QString AiChecks::summary()
{
    QStringList parts{QStringLiteral("Разработка: ") + labelOfWork("coding")};
    // Agent ids are compared, not labels; one shared agent gives a single joint entry instead of
    // two.
    if (AiRouting::agentFor(QStringLiteral("mockup")) == AiRouting::agentFor(QStringLiteral("design"))) {
        parts << QStringLiteral("Прототип и дизайн: ") + labelOfWork("mockup");
    } else {
        parts << QStringLiteral("Прототипы: ") + labelOfWork("mockup");
        parts << QStringLiteral("Дизайн: ") + labelOfWork("design");
    }
    parts << QStringLiteral("Работа ИИ: ") + workLabel();
    return parts.join(QStringLiteral(" · "));
}

QCoro::Task<AiCheck> AiChecks::test(AiLink link)
{
    const AppSettings *settings = AppSettings::instance();
    // Without settings each value reads as empty, so the branches below need no null test of their
    // own.
    auto read = [settings](SettingText getter) { return settings ? (settings->*getter)() : QString(); };
    switch (link) {
    case AiLink::claude:
    case AiLink::codex:
    case AiLink::kimi: {
        auto testing = testProgram(link);
        AiCheck check = co_await std::move(testing);
        co_return check;
    }
    case AiLink::server:
    case AiLink::remote: {
        const OwnServer &own = link == AiLink::server ? agentServer : mockupServer;
        const QString stored = read(own.base);
        const QString base = stored.isEmpty() ? QString::fromLatin1(own.fallback) : stored;
        auto testing = testModels(base, read(own.key), read(own.model));
        AiCheck check = co_await std::move(testing);
        co_return check;
    }
    case AiLink::image: {
        const QString base = read(&AppSettings::imageApiBase);
        // Tested here, ahead of the general test in testModels(), to tell the user what a missing
        // image address leads to.
        if (base.trimmed().isEmpty())
            co_return verdict(AiCheckLevel::fail, QStringLiteral("адрес не указан — заказанные картинки останутся заглушками"));
        auto testing = testModels(base, read(&AppSettings::imageApiKey), read(&AppSettings::imageApiModel));
        AiCheck check = co_await std::move(testing);
        co_return check;
    }
    case AiLink::trelk: {
        // Stops before any request when there is no sign-in token.
        if (read(&AppSettings::token).isEmpty())
            co_return verdict(AiCheckLevel::fail, QStringLiteral("вход в Helper не выполнен — токена нет"));
        const RemoteConn conn = RemoteConn::platformModel();
        // The sign-in token never goes to a plain address of another server the user has not allowed.
        if (conn.withheld)
            co_return verdict(AiCheckLevel::fail,
                              QStringLiteral("токен входа Helper не отправлен: адрес не https и не адрес платформы"));
        // No model is passed, since the platform's reply is judged by access alone; the last
        // argument adds the telemetry headers and selects the platform's texts.
        auto testing = testModels(conn.base, conn.key, QString(), true);
        AiCheck check = co_await std::move(testing);
        co_return check;
    }
    }
    // The cases above all return, so this serves a value outside the enum.
    co_return verdict(AiCheckLevel::fail, QString());
}

// Address problems are reported before any request is made, with a time of zero. Parameters are
// taken by value so that they live as long as the suspended coroutine.
QCoro::Task<AiCheck> AiChecks::testModels(QString base, QString key, QString model, bool trelk)
{
    if (base.trimmed().isEmpty())
        co_return verdict(AiCheckLevel::fail, QStringLiteral("адрес не указан"));
    const QString uri = AgentEngines::modelsUri(base);
    // Strict mode rejects a malformed address instead of quietly repairing it.
    const QUrl url(uri, QUrl::StrictMode);
    if (!url.isValid())
        co_return verdict(AiCheckLevel::fail, QStringLiteral("адрес не разобрать: ") + base.trimmed());
    const QString scheme = url.scheme().toLower();
    // Validity alone is not enough: QUrl reads "localhost:1234/models" as valid, with "localhost"
    // as the scheme.
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        co_return verdict(AiCheckLevel::fail, QStringLiteral("адрес должен начинаться с http:// или https://"));
    const auto started = steady_clock::now();
    HttpHeaders headers;
    // An empty key sends no Authorization header at all, which suits local servers that need none.
    if (!key.isEmpty())
        headers.append({QStringLiteral("Authorization"), QStringLiteral("Bearer ") + key});
    if (trelk)
        headers += Telemetry::headers();
    std::exception_ptr failure;
    // An exception from the request or from building the result ends as a failed check, not as a
    // throw to the caller.
    try {
        auto limited = withinLimit(AiChecks::limits().models, url, [url, headers] { return HttpClient::send(QByteArrayLiteral("GET"), url, headers); });
        const HttpResponse response = co_await std::move(limited);
        co_return modelsResult(response.status, response.body, uri, trelk, model, since(started));
    } catch (...) {
        failure = std::current_exception();
    }
    co_return connectionError(failure, uri, since(started));
}

// Works from its arguments alone, without network or settings. Only a 2xx reply can give ok or
// warn; other statuses are failures.
AiCheck AiChecks::modelsResult(int status, const QByteArray &body, const QString &uri, bool trelk, const QString &model,
                               microseconds took)
{
    if (status >= 200 && status <= 299) {
        const std::optional<Json> parsed = json::parse(body);
        Json list;
        // Three shapes are accepted: an object with "data", an object with "models", or a bare
        // array. "data" wins when both are present.
        if (parsed && parsed->is_object()) {
            if (const Json *data = json::field(*parsed, "data"))
                list = *data;
            else if (const Json *models = json::field(*parsed, "models"))
                list = *models;
        } else if (parsed) {
            list = *parsed;
        }
        // The list stays null when the body is not JSON, so a web page answered with status 200 is
        // reported here as not being a model list.
        if (!list.is_array())
            return verdict(AiCheckLevel::fail, QStringLiteral("сервер ответил, но не списком моделей OpenAI API (") + uri + QLatin1Char(')'), took);
        QStringList ids;
        for (const Json &element : list) {
            QString id;
            if (element.is_object()) {
                // "name" is read only when "id" is absent. Elements that are neither objects nor
                // strings, and empty ids, are skipped, so the count shown covers usable ids.
                const Json *value = json::field(element, "id");
                if (!value)
                    value = json::field(element, "name");
                id = json::asText(value);
            } else if (element.is_string()) {
                id = json::toQString(element);
            }
            if (!id.isEmpty())
                ids << id;
        }
        // For the platform an empty list still passes, as the successful reply proves access; for
        // other servers it is a warning.
        if (trelk)
            return verdict(AiCheckLevel::ok,
                           ids.isEmpty() ? QStringLiteral("платформа отвечает, доступ к модели есть")
                                         : QStringLiteral("доступ к модели платформы есть: ") + ids.join(QStringLiteral(", ")),
                           took, ids);
        if (ids.isEmpty())
            return verdict(AiCheckLevel::warn, QStringLiteral("сервер отвечает, но моделей не отдал — загрузите модель (в LM Studio — Load)"),
                           took, ids);
        const QString head = QStringLiteral("сервер отвечает, моделей: ") + QString::number(ids.size());
        const QString wanted = model.trimmed();
        if (wanted.isEmpty())
            return verdict(AiCheckLevel::warn, head + QStringLiteral(" — выберите модель из списка"), took, ids);
        // The match is exact and case-sensitive. With models "a" and "b", wanting "a" is ok, while
        // "A" or no choice is a warning that still carries both ids for picking.
        if (ids.contains(wanted))
            return verdict(AiCheckLevel::ok, head + QStringLiteral(", «") + wanted + QStringLiteral("» есть"), took, ids);
        return verdict(AiCheckLevel::warn, head + QStringLiteral(", но «") + wanted + QStringLiteral("» среди них нет"), took, ids);
    }
    const QString detail = errorDetail(body);
    if (status == 401)
        return verdict(AiCheckLevel::fail,
                       trelk ? QStringLiteral("401 — токен входа Helper не подходит: войдите заново") : QStringLiteral("401 — ключ не подходит"),
                       took);
    if (status == 403) {
        if (trelk)
            return verdict(AiCheckLevel::fail,
                           QStringLiteral("403 — ")
                               + (detail.isEmpty() || detail.startsWith(QLatin1Char('{')) ? QStringLiteral("модель платформы — для команды") : detail),
                           took);
        return verdict(AiCheckLevel::fail, QStringLiteral("403 — доступ запрещён") + (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail),
                       took);
    }
    if (status == 404)
        return verdict(AiCheckLevel::fail, QStringLiteral("404 — по этому адресу нет API: ") + uri, took);
    return verdict(AiCheckLevel::fail,
                   QStringLiteral("HTTP ") + QString::number(status) + (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail), took);
}

// Looks for the most telling text first. {"error":{"message":"Bad key"}} is answered by the second
// lookup and {"error":"Bad key"} by the third; a body with none of these members gives its first
// line, cut to 160 characters.
QString AiChecks::errorDetail(const QByteArray &body)
{
    if (const std::optional<Json> parsed = json::parse(body); parsed && parsed->is_object()) {
        if (const QString detail = nonBlank(*parsed, "detail"); !detail.isEmpty())
            return detail;
        if (const QString message = nonBlank(json::object(*parsed, "error"), "message"); !message.isEmpty())
            return message;
        if (const QString error = nonBlank(*parsed, "error"); !error.isEmpty())
            return error;
        if (const QString message = nonBlank(*parsed, "message"); !message.isEmpty())
            return message;
    }
    return firstLine(QString::fromUtf8(body));
}

AiCheck AiChecks::connectionError(std::exception_ptr failure, const QString &uri, microseconds took)
{
    QString text;
    bool connection = false;
    bool timeOut = false;
    bool handshake = false;
    try {
        // Rethrown just to learn its type: a NetworkException counts as a connection failure
        // whatever its text says, other exceptions only when their text holds one of the marks
        // below.
        std::rethrow_exception(failure);
    } catch (const NetworkException &error) {
        text = error.toString();
        connection = true;
        timeOut = error.kind() == NetworkException::Kind::TimeOut;
        handshake = error.kind() == NetworkException::Kind::Tls;
    } catch (...) {
        text = failureText(failure);
    }
    const QString lowered = text.toLower();
    for (const char *mark : {"socketexception", "clientexception", "connection refused", "failed host lookup"})
        connection = connection || lowered.contains(QLatin1String(mark));
    // Other failures show the first line of their own text, without the "no connection" wording or
    // the address.
    if (!connection)
        return verdict(AiCheckLevel::fail, text.trimmed().section(QLatin1Char('\n'), 0, 0), took);
    QString reason;
    // The first match wins, so a timeout is named even if the text also mentions a certificate.
    // Text that fits no branch gets the general reason.
    if (timeOut || lowered.contains(QLatin1String("timed out")))
        reason = QStringLiteral("сервер не ответил за 10 с");
    else if (lowered.contains(QLatin1String("refused")))
        reason = QStringLiteral("по адресу никто не принимает соединения");
    else if (lowered.contains(QLatin1String("host lookup")) || lowered.contains(QLatin1String("nodename nor servname")))
        reason = QStringLiteral("имя сервера не найдено");
    else if (handshake || lowered.contains(QLatin1String("handshake")) || lowered.contains(QLatin1String("certificate")))
        reason = QStringLiteral("не удалось защищённое соединение (сертификат)");
    else if (lowered.contains(QLatin1String("unreachable")) || lowered.contains(QLatin1String("no route")))
        reason = QStringLiteral("нет маршрута до адреса — другая сеть или не поднят VPN");
    else
        reason = QStringLiteral("соединение не установлено");
    return verdict(AiCheckLevel::fail, QStringLiteral("нет связи: ") + reason + QStringLiteral(" (") + uri + QLatin1Char(')'), took);
}

AiCheck AiChecks::versionResult(int exitCode, const QString &output)
{
    const QString last = lastLine(output);
    const QString tail = last.isEmpty() ? QString() : QStringLiteral(": ") + last;
    // The two special codes are tested before the general non-zero case, so that they get their
    // own texts and are not shown as exit codes.
    if (exitCode == SetupProcess::timedOut)
        return verdict(AiCheckLevel::fail, QStringLiteral("не ответила на --version за 15 с"));
    if (exitCode == SetupProcess::notStarted)
        return verdict(AiCheckLevel::fail, QStringLiteral("не запускается") + tail);
    if (exitCode != 0)
        return verdict(AiCheckLevel::fail, QStringLiteral("завершилась с кодом ") + QString::number(exitCode) + tail);
    // Success shows the first non-blank line, where a version usually stands, while the failures
    // above quote the last one.
    for (const QString &line : plain(output).split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty())
            return verdict(AiCheckLevel::ok, cut(line.trimmed(), 100));
    // A program that exits with 0 but prints nothing still passes.
    return verdict(AiCheckLevel::ok, QStringLiteral("программа запускается"));
}

QCoro::Task<AiCheck> AiChecks::testProgram(AiLink link)
{
    const QString executable = ProgramAddress::of(link).effective();
    if (executable.isEmpty())
        co_return verdict(AiCheckLevel::fail, QStringLiteral("программа не найдена — кнопка «Подключить» поставит её"));
    AgentSetup &setup = AgentSetup::of(aiLinkName(link));
    // The setup object may be gone after a co_await, so the guard is tested before each further
    // use of it.
    const QPointer<AgentSetup> guard(&setup);
    const auto started = steady_clock::now();
    auto running = setup.detection().run({executable, QStringLiteral("--version")}, duration_cast<milliseconds>(versionLimit));
    const SetupRun run = co_await std::move(running);
    const AiCheck version = versionResult(run.exitCode, run.output);
    // A program that does not run is not asked about sign-in. The time is taken anew because
    // versionResult() leaves it at zero.
    if (version.level == AiCheckLevel::fail || !guard)
        co_return version.copyWith(version.text, since(started));
    // While the setup is busy or a login process exists, the sign-in check is left to it and the
    // version result is returned with a note.
    if (setup.busy() || setup.signIn().hasLoginProcess())
        co_return version.copyWith(version.text + QStringLiteral(" · вход проверяет мастер подключения"), since(started));
    auto checking = setup.detection().check(true);
    co_await std::move(checking);
    if (!guard)
        co_return version.copyWith(version.text, since(started));
    // Three outcomes: signed in, signed out, or unknown. Comparing with true and false keeps them
    // apart, whereas a plain test of the optional would also pass when it holds false.
    const std::optional<bool> loggedIn = setup.signIn().loggedIn();
    if (loggedIn == true)
        co_return version.copyWith(version.text + QStringLiteral(" · ")
                                       + (setup.signIn().account().isEmpty() ? QStringLiteral("вход выполнен") : QStringLiteral("вошёл: ") + setup.signIn().account()),
                                   since(started));
    // Being signed out lowers the result to a warning; an unknown state below keeps the ok level.
    if (loggedIn == false)
        co_return version.copyWith(version.text + QStringLiteral(" · вход не выполнен — нажмите «Войти»"), since(started), AiCheckLevel::warn);
    co_return version.copyWith(version.text + QStringLiteral(" · вход проверить нечем"), since(started));
}

// Returns a reference to one shared object, so a change applies to later testModels() calls. The
// --version run uses versionLimit instead.
AiChecks::Limits &AiChecks::limits()
{
    static Limits all;
    return all;
}
