/*
 * Reads what a version's environment.json asks of the computer and compares it, step by step, with
 * this machine: host system and architecture, tool versions, Docker's engine, then the test
 * endpoints. check() runs these steps in that order, and the first one that fails throws and ends
 * the run, so a result object exists only when every step has passed. The steps share no state
 * except the time limits; each takes the parsed file as an argument. Failures carry a user text,
 * and many also a short code that callers can tell apart.
 */
#include "services/express/express_environment.h"

#include "services/express/acceptance_command_error.h"

#include "core/files.h"
#include "core/worker.h"
#include "services/agent_sessions/terminal_agent_session.h"
#include "services/agents/child_process.h"
#include "services/express/express_paths.h"
#include "services/local_run/docker_cli.h"
#include "services/local_run/install_hint.h"

#include "core/json.h"
#include "core/wake.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QHostAddress>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QRegularExpression>
#include <QSysInfo>

#include <algorithm>
#include <memory>

namespace {

// Lower case matters, because checkHost looks this value up by exact match in a list it has
// lowered first.
const QString hostOs = QStringLiteral("windows");

// Brings the spellings of one architecture to a single name so that they can be compared as plain
// text. "Windows_AMD64" is lowered to "windows_amd64", loses its eight-character prefix and ends
// as "x64".
QString normalAbi(const QString &abi)
{
    QString value = abi.trimmed().toLower();
    if (value.startsWith(QLatin1String("windows_")))
        value = value.mid(8);
    if (value == QLatin1String("amd64") || value == QLatin1String("x86_64"))
        return QStringLiteral("x64");
    if (value == QLatin1String("aarch64"))
        return QStringLiteral("arm64");
    if (value == QLatin1String("i386") || value == QLatin1String("i686") || value == QLatin1String("ia32"))
        return QStringLiteral("x86");
    // An unknown name is returned trimmed and lowered rather than refused, so it still matches
    // itself, as "RISCV64" does "riscv64".
    return value;
}

QString bracketList(const QStringList &values)
{
    return QLatin1Char('[') + values.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace

QString ExpressEnvironment::abi()
{
    // buildCpuArchitecture names the architecture Qt was built for, not the processor's: an x64
    // build running on an ARM machine still reports "windows_x64".
    return QStringLiteral("windows_") + normalAbi(QSysInfo::buildCpuArchitecture());
}

bool ExpressEnvironment::abiMatches(const QString &thisAbi, const QString &required)
{
    // Both sides are normalized, so the order of the arguments does not matter and either may lack
    // the "windows_" prefix.
    return normalAbi(thisAbi) == normalAbi(required);
}

// Returns the error instead of throwing it, so call sites write "throw invalid(...)" and the end
// of the path stays visible there. Every error made here has the code "invalid_config".
ExpressEnvironmentError ExpressEnvironment::invalid(const QString &detail)
{
    return ExpressEnvironmentError(QStringLiteral("Проверьте environment.json. ") + detail, QStringLiteral("invalid_config"));
}

Json ExpressEnvironment::read(const QString &folder)
{
    const QString path = ExpressPaths::existing(folder, QStringLiteral("environment.json"));
    QByteArray bytes;
    try {
        const std::optional<QByteArray> read = files::readIfAny(path, files::Cap::manifest);
        // A missing file means no demands: with an empty object the later steps find no fields,
        // the host fits, and only git (and docker, when asked for) is probed.
        if (!read)
            return Json::object();
        bytes = *read;
    } catch (const FileError &failure) {
        // A link, a pipe, a folder or a file past its cap: said as the file's fault.
        throw invalid(failure.text());
    }
    const std::optional<Json> parsed = json::parse(bytes);
    if (!parsed) {
        // Our parser says only "not JSON"; Qt's names the fault for the user.
        QJsonParseError fault;
        // This second parse only fetches the error text; its document is dropped. The file is
        // already refused at this point, whatever Qt thinks of it.
        QJsonDocument::fromJson(bytes, &fault);
        // Qt may accept a text that json::parse refused. There is no Qt error to quote then, so
        // the refusal is put down to nesting depth.
        const QString reason = fault.error == QJsonParseError::NoError ? QStringLiteral("слишком глубокая вложенность")
                                                                      : fault.errorString();
        throw invalid(QStringLiteral("Ошибка JSON: ") + reason + QLatin1Char('.'));
    }
    // A bare array, number or string is valid JSON too, but the checks look fields up by name and
    // need an object at the root.
    if (!parsed->is_object())
        throw invalid(QStringLiteral("В файле нужен объект с параметрами среды."));
    return *parsed;
}

// Lets a field be written as one string or as a list, so "windows" and ["windows"] give callers
// the same result. An absent or null field gives an empty list, which checkHost reads as "no
// restriction".
QStringList ExpressEnvironment::stringValues(const Json &environment, const char *key)
{
    const Json *value = json::field(environment, key);
    if (!value || value->is_null())
        return {};
    if (value->is_string())
        return {json::toQString(*value).trimmed()};
    QStringList values;
    // A number, boolean or object leaves this false, skips the loop and reaches the same throw as
    // a bad list element.
    bool good = value->is_array();
    if (good)
        for (const Json &element : *value) {
            // An element that is not a string becomes an empty text here, so the one test below
            // catches both wrong types and blanks. ["x64", " "] is therefore refused as a whole
            // instead of being shortened to ["x64"].
            const QString text = element.is_string() ? json::toQString(element).trimmed() : QString();
            if (text.isEmpty()) {
                good = false;
                break;
            }
            values << text;
        }
    if (!good)
        throw invalid(QStringLiteral("В поле «") + QString::fromUtf8(key) + QStringLiteral("» нужна строка или список непустых строк."));
    return values;
}

void ExpressEnvironment::checkHost(const Json &environment, bool forLaunch)
{
    // The launch looks at the target_* fields and the build at the development_* fields; the two
    // sets are never mixed.
    QStringList systems = stringValues(environment, forLaunch ? "target_os" : "development_os");
    // Lowered for the exact comparisons below. The ABI names need no such step, because abiMatches
    // lowers them itself.
    for (QString &system : systems)
        system = system.toLower();
    const QStringList abis = stringValues(environment, forLaunch ? "target_abi" : "development_abi");
    // A product for phones runs on a device, not on this machine.
    const bool onDevice = forLaunch && !systems.isEmpty() && std::all_of(systems.begin(), systems.end(), [](const QString &system) {
        return system == QLatin1String("android") || system == QLatin1String("ios");
    });
    // Only a list made up wholly of phone systems skips the host check, and the ABI check with it.
    // ["android", "windows"] goes on and fits through "windows", while ["android", "linux"] is
    // refused. The emptiness test above is needed because all_of is true for an empty list, which
    // would otherwise skip the ABI check.
    if (onDevice)
        return;
    const QString own = abi();
    // An empty list accepts any host; otherwise one matching entry is enough.
    const bool osFits = systems.isEmpty() || systems.contains(hostOs);
    const bool abiFits = abis.isEmpty() || std::any_of(abis.begin(), abis.end(), [&own](const QString &required) {
        return abiMatches(own, required);
    });
    if (osFits && abiFits)
        return;
    // The message shows the systems lowered and the ABIs as the file spells them; a field without
    // demands appears as "[]".
    throw ExpressEnvironmentError(QStringLiteral("Для ") + (forLaunch ? QStringLiteral("запуска") : QStringLiteral("разработки"))
                                      + QStringLiteral(" нужны ОС ") + bracketList(systems) + QStringLiteral(" и архитектура ")
                                      + bracketList(abis) + QStringLiteral(". Эта машина: ") + hostOs + QStringLiteral(", ")
                                      + own + QLatin1Char('.'),
                                  QStringLiteral("unsupported_host"));
}

ExpressEnvironment::Limits &ExpressEnvironment::limits()
{
    // One instance for the whole process, created on first use and handed out by reference, so a
    // changed limit applies to every check that reads it afterwards.
    static Limits limits;
    return limits;
}

namespace {

const QString envRetry = QStringLiteral(" Затем повторите проверку.");

QString envToolHint(const QString &name)
{
    if (name == QLatin1String("xcodebuild"))
        return QStringLiteral("Для сборки Apple-приложения установите полный Xcode и откройте его. В Xcode → Settings → Locations "
                              "выберите Xcode в поле Command Line Tools. Проверьте xcode-select -p и xcodebuild -version в терминале.");
    // Hints carry no final full stop; it is added here, so callers can append another sentence
    // directly.
    const QString hint = installHint(name);
    return (hint.isEmpty() ? QStringLiteral("Проверьте установку и PATH") : hint) + QLatin1Char('.');
}

// Picks the arguments that make a program print its version and exit. checkTools also puts them
// into its error texts, so the user can repeat the same command in a terminal.
QStringList envVersionArguments(const QString &name)
{
    const QString lower = name.toLower();
    // Windows PowerShell has no --version switch, so its version is printed by a command.
    // -NoProfile keeps the user's profile script from adding output of its own, and
    // -NonInteractive keeps it from waiting at a prompt.
    if (lower == QLatin1String("powershell") || lower == QLatin1String("powershell.exe"))
        return {QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"), QStringLiteral("-Command"),
                QStringLiteral("$PSVersionTable.PSVersion.ToString()")};
    if (name == QLatin1String("xcodebuild"))
        return {QStringLiteral("-version")};
    return {QStringLiteral("--version")};
}

QString envFirstLine(const QString &text)
{
    // Trimming also removes the carriage return that Windows programs leave before the line feed.
    return text.section(QLatin1Char('\n'), 0, 0).trimmed();
}

} // namespace

// Probes the tools one after another, so the first failure ends the check and later tools are not
// started. The environment is taken by value because the coroutine keeps pointers into it across
// its suspensions.
QCoro::Task<Json> ExpressEnvironment::checkTools(Json environment, bool needsDocker)
{
    // The pattern has no slashes, colons or spaces, so an entry can name a program but not a path
    // or a command with arguments.
    static const QRegularExpression programName(QStringLiteral("^[a-zA-Z0-9_.+-]+$"));
    const Json *tools = json::field(environment, "tools");
    if (tools && !tools->is_null() && !tools->is_object())
        throw invalid(QStringLiteral("В поле «tools» нужен объект с именами программ и их версиями."));
    // git always, docker when asked; an entry of the same name sets their version in place.
    Json wanted = Json::object();
    // Null stands for "must run, any version".
    wanted["git"] = nullptr;
    if (needsDocker)
        wanted["docker"] = nullptr;
    // Entries of the file overwrite the defaults: {"git": "2.4", "node": null} demands a git whose
    // output contains "2.4" and a node of any version. Naming git here cannot remove it from the
    // check.
    if (tools && tools->is_object())
        for (auto entry = tools->begin(); entry != tools->end(); ++entry)
            wanted[entry.key()] = entry.value();

    Json found = Json::object();
    for (auto entry = wanted.begin(); entry != wanted.end(); ++entry) {
        const QString name = QString::fromStdString(entry.key());
        if (!programName.match(name).hasMatch())
            throw ExpressToolNameError(QStringLiteral("Имя инструмента: ") + name);
        if (!entry.value().is_null() && !entry.value().is_string())
            throw invalid(QStringLiteral("Версию в поле «tools.") + name + QStringLiteral("» нужно указать строкой."));
        const QString required = json::toQString(entry.value()).trimmed();
        const QStringList arguments = envVersionArguments(name);
        const QString command = (QStringList{name} + arguments).join(QLatin1Char(' '));
        const QString hint = envToolHint(name);

        // A bare name on the merged PATH (or the stored path of docker), never a shell line.
        auto resolving = TerminalAgentSession::resolveExecutable(name);
        const QString program = co_await std::move(resolving);
        auto probing = ChildProcess::run(program, arguments, limits().tool);
        const ChildOutcome outcome = co_await std::move(probing);
        // A timeout and a failed start are sorted out before the exit code is looked at, since
        // neither has a meaningful one.
        if (outcome.end == ChildOutcome::End::TimedOut)
            throw ExpressEnvironmentError(QStringLiteral("Программа ") + name + QStringLiteral(" не ответила на команду ") + command
                                              + QStringLiteral(". ") + hint + envRetry,
                                          QStringLiteral("tool_timeout"), name);
        if (outcome.end == ChildOutcome::End::FailedToStart)
            throw ExpressEnvironmentError(QStringLiteral("Не удалось запустить ") + name + QStringLiteral(". ") + hint + envRetry,
                                          QStringLiteral("tool_missing"), name);
        const QString out = QString::fromUtf8(outcome.out);
        const QString err = QString::fromUtf8(outcome.err).trimmed();
        // A process that ended in some way other than a normal exit also lands here, even if its
        // exit code reads as 0.
        if (outcome.end != ChildOutcome::End::Exited || outcome.exitCode != 0) {
            const QString errLine = envFirstLine(err);
            throw ExpressEnvironmentError(QStringLiteral("Команда ") + command + QStringLiteral(" завершилась с кодом ")
                                              + QString::number(outcome.exitCode) + QLatin1Char('.')
                                              + (errLine.isEmpty() ? QString() : QLatin1Char('\n') + errLine) + QLatin1Char('\n')
                                              + hint + envRetry,
                                          QStringLiteral("tool_probe_failed"), name);
        }
        // Some programs print their version to the error stream, so both are searched. Standard
        // output comes first, and trimming drops the joining space when it is empty, so the first
        // line stored below is then the first line of the error stream.
        const QString output = QString(out + QLatin1Char(' ') + err).trimmed();
        // This is a text search, not a version comparison: "20" accepts "v20.11.0" and refuses
        // "v21.0.0", but it also accepts "v18.20.0". A blank requirement accepts any output.
        if (!required.isEmpty() && !output.contains(required))
            throw ExpressEnvironmentError(QStringLiteral("Нужна версия ") + name + QStringLiteral(" с «") + required
                                              + QStringLiteral("». Проверьте команду ") + command + QStringLiteral(". ") + hint + envRetry,
                                          QStringLiteral("tool_version_mismatch"), name);
        found[entry.key()] = json::str(envFirstLine(output));
    }
    co_return found;
}

QCoro::Task<void> ExpressEnvironment::checkDocker()
{
    // "docker info" has to reach the engine, unlike "docker --version", which the client answers
    // alone. Only the way the command ends is used; the printed system type is not read.
    auto probing = DockerCli::probe({QStringLiteral("info"), QStringLiteral("--format"), QStringLiteral("{{.OSType}}")}, limits().docker);
    const ChildOutcome outcome = co_await std::move(probing);
    // A client that does not start is reported as "tool_missing" with the base error type, so no
    // recovery is offered for it.
    if (outcome.end == ChildOutcome::End::FailedToStart)
        throw ExpressEnvironmentError(QStringLiteral("Не удалось запустить Docker. Откройте Docker Desktop и дождитесь готовности движка. "
                                                     "Если Docker Desktop уже открыт и завис, перезапустите его, когда это не прервёт "
                                                     "другие запуски. Проверьте docker info в терминале и нажмите «Повторить запуск»."),
                                      QStringLiteral("tool_missing"), QStringLiteral("docker"));
    if (outcome.end == ChildOutcome::End::Exited && outcome.exitCode == 0)
        co_return;
    const QString reason = outcome.end == ChildOutcome::End::TimedOut ? QStringLiteral("Docker не ответил за 20 с (docker info).")
                                                                       : QStringLiteral("Docker не подключился к движку.");
    auto finding = DockerCli::program();
    const QString docker = co_await std::move(finding);
    // Docker Desktop is looked for only after the engine has failed to answer. The result chooses
    // the advice and travels with the error; without it the user is pointed to the Docker context
    // instead.
    auto detecting = DockerDesktopRecovery::detect(docker);
    std::optional<DockerDesktopRecovery> recovery = co_await std::move(detecting);
    const QString advice = recovery ? QStringLiteral("Приложение Docker Desktop может быть открыто, пока его движок не отвечает. "
                                                     "Перезапустите Docker Desktop или проверьте docker info и повторите запуск.")
                                    : QStringLiteral("Проверьте контекст командой docker context show и ответ движка командой "
                                                     "docker info. Затем нажмите «Повторить запуск».");
    throw DockerEngineUnavailable(reason + QLatin1Char(' ') + advice, std::move(recovery));
}

// Asks the addresses in turn and stops at the first one that fails. The result holds only
// addresses that were really asked, so skipped local ones are missing from it. With forAcceptance
// the failures of a request change their type and carry the port; a malformed address raises
// ExpressAddressError either way.
QCoro::Task<QStringList> ExpressEnvironment::checkEndpoints(Json environment, bool includeLocal, bool forAcceptance)
{
    const QStringList addresses = stringValues(environment, "test_endpoints");
    QStringList answered;
    if (addresses.isEmpty())
        co_return answered;
    const bool external = json::boolean(environment, "external_test_environment");
    // One client for the check, never a proxy; it goes (and its connections with it) when the check ends.
    auto network = std::make_unique<QNetworkAccessManager>();
    network->setProxy(QNetworkProxy::NoProxy);
    for (const QString &address : addresses) {
        const QUrl url(address, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        // User info and query strings are refused because they often carry credentials: a path
        // such as /health passes, /health?key=1 does not. This runs before the local test, so a
        // malformed local address fails even where it would have been skipped.
        if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty()
            || !url.userInfo().isEmpty() || url.hasQuery())
            throw ExpressAddressError(QStringLiteral("Для проверки тестового контура нужен HTTP-адрес готовности без секретов."));
        // No name lookup takes place: a host name gives a null address, which is not loopback.
        // Apart from "localhost", only literal loopback addresses count as local.
        const QHostAddress ip(url.host());
        const bool local = url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || ip.isLoopback();
        if (local && !includeLocal && !external)
            continue;

        QNetworkRequest request(url);
        // With redirects left alone, a 302 arrives as the status itself and fails the 2xx test
        // below, so a redirect to a login page does not pass as readiness.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        // Declared after the network client and before the timer, so that the timer goes first,
        // taking the connections whose lambdas use these locals with it, then the reply, then the
        // client.
        std::unique_ptr<QNetworkReply> reply(network->get(request));
        Wake wake;
        bool late = false;
        QTimer phase;
        phase.setSingleShot(true);
        // Sending the request restarts the timer, so connecting and waiting for the answer each
        // get a full phase: with the default 5 s, a request sent once can take about 10 s in all.
        QObject::connect(reply.get(), &QNetworkReply::requestSent, &phase, [&] {
            phase.start(limits().endpointPhase);
        });
        // The headers are enough, so an endpoint that keeps its body open does not hold up the
        // check.
        QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &phase, [&] { wake.fire(); });
        // Covers a request that ends without any headers, such as a refused connection; otherwise
        // only the timer would end the wait.
        QObject::connect(reply.get(), &QNetworkReply::finished, &phase, [&] { wake.fire(); });
        QObject::connect(&phase, &QTimer::timeout, &phase, [&] {
            late = true;
            wake.fire();
        });
        phase.start(limits().endpointPhase);
        // A wake only means that something changed, so the conditions are tested again each time.
        // The loop ends on a timeout, a finished reply or a known status.
        while (!late && !reply->isFinished() && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            co_await wake.wait();
        phase.stop();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // An address without a port reports its scheme's default, 443 for https and 80 for http.
        const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
        if (late) {
            reply->abort();
            if (forAcceptance)
                throw AcceptanceCommandError(QStringLiteral("Проверка готовности не ответила вовремя."), QStringLiteral("health_timeout"),
                                             std::nullopt, port);
            throw ExpressEnvironmentError(
                QStringLiteral("Тестовый контур не ответил вовремя. Проверьте адреса и соединение, затем повторите проверку."),
                QStringLiteral("check_failed"));
        }
        // No status means that no HTTP answer came at all, so the reply's own error text gives the
        // reason. An HTTP error such as 404 has a status and is handled further down.
        if (!status.isValid() && forAcceptance)
            throw AcceptanceCommandError(QStringLiteral("Тестовый контур недоступен. Проверьте запуск сервисов. ") + reply->errorString(),
                                         QStringLiteral("service_unreachable"), std::nullopt, port);
        if (!status.isValid())
            throw ExpressEnvironmentError(QStringLiteral("Тестовый контур недоступен. Проверьте запуск сервисов и доступ к ним. ")
                                              + reply->errorString(),
                                          QStringLiteral("check_failed"));
        const int code = status.toInt();
        // The status has been taken, so the rest of the answer is not downloaded.
        reply->abort();
        if ((code < 200 || code > 299) && forAcceptance)
            throw AcceptanceCommandError(QStringLiteral("Тестовый контур ") + url.host() + QStringLiteral(" вернул HTTP ") + QString::number(code)
                                             + QStringLiteral(". Проверьте доступ."),
                                         QStringLiteral("health_failed"), std::nullopt, port);
        if (code < 200 || code > 299)
            throw ExpressEndpointError(QStringLiteral("Тестовый контур ") + url.host() + QStringLiteral(" вернул HTTP ")
                                       + QString::number(code) + QStringLiteral(". Проверьте доступ."));
        answered << url.toString();
    }
    co_return answered;
}

QCoro::Task<Json> ExpressEnvironment::check(QString folder, bool forLaunch, bool needsDocker)
{
    // environment.json is the agent's file: read on a worker, its fault still thrown as the file's.
    auto reading = onWorker([folder] { return read(folder); });
    const Json environment = co_await std::move(reading);
    // Comes before the tool probes, so an unsuitable machine is refused without starting any
    // program.
    checkHost(environment, forLaunch);
    auto probing = checkTools(environment, needsDocker);
    Json tools = co_await std::move(probing);
    // Docker is in the result when the caller asked for it or when the file lists it under
    // "tools"; either way its engine must answer too, not just its client.
    if (tools.contains("docker")) {
        auto engine = checkDocker();
        co_await std::move(engine);
    }
    // Local addresses are left out here unless the file declares an external test environment.
    auto reaching = checkEndpoints(environment, false);
    const QStringList answered = co_await std::move(reaching);
    Json endpoints = Json::array();
    for (const QString &address : answered)
        endpoints.push_back(json::str(address));
    // Both fields are passed on exactly as the file has them, whatever their type; an absent one
    // becomes an empty string, so the result always has the same keys.
    const Json *target = json::field(environment, "target");
    const Json *external = json::field(environment, "external_test_environment");
    co_return Json{{"test_endpoints", endpoints},
                   {"os", json::str(hostOs)},
                   {"abi", json::str(abi())},
                   {"tools", tools},
                   {"target", target ? *target : Json("")},
                   {"external_test_environment", external ? *external : Json("")}};
}
