/*
 * Finds free TCP ports by trying to listen on them, starting at a random point of the dynamic
 * range and leaving out what Windows lists as excluded. expressFreePorts() asks
 * availableExpressPorts() for as many ports as it has names, and that awaits
 * windowsExcludedTcpPorts() before it probes. The exclusion list is a help and not a condition:
 * when it cannot be had it is empty, and the probes decide alone.
 */
#include "services/express/express_ports.h"

#include "platform/listen_probe.h"
#include "services/agents/child_process.h"

#include <QRandomGenerator>

#include <memory>
#include <system_error>
#include <vector>

namespace {

constexpr int firstDynamicPort = 49152;
// 65536 - 49152 = 16384 ports, the last being 65535.
constexpr int dynamicPortCount = 65536 - firstDynamicPort;

// The outer optional says whether an override is set; an empty inner one means "no command", which
// yields no exclusions.
std::optional<std::optional<ExcludedPortsCommand>> &excludedCommandOverride()
{
    static std::optional<std::optional<ExcludedPortsCommand>> command;
    return command;
}

// Address in use or access denied, as Windows, macOS and Linux report them: the port is taken or reserved.
bool portTakenCode(int code)
{
    return code == 10048 || code == 10013 || code == 48 || code == 98 || code == 13;
}

} // namespace

void useExcludedPortsCommand(std::optional<ExcludedPortsCommand> command)
{
    // Passing nullopt therefore sets the override to "no command"; it does not bring back the
    // system's own.
    excludedCommandOverride() = std::move(command);
}

QCoro::Task<QSet<int>> windowsExcludedTcpPorts()
{
    const std::optional<ExcludedPortsCommand> command =
        excludedCommandOverride() ? *excludedCommandOverride() : excludedPortsCommand();
    if (!command)
        co_return QSet<int>{};
    // The program's own environment: netsh is a system program and needs no merged PATH.
    ChildRun run;
    run.program = command->program;
    run.arguments = command->arguments;
    run.limit = command->limit;
    auto running = ChildProcess::run(std::move(run));
    const ChildOutcome outcome = co_await std::move(running);
    if (outcome.end != ChildOutcome::End::Exited || outcome.exitCode != 0)
        co_return QSet<int>{};
    co_return parseExcludedTcpPorts(QString::fromLocal8Bit(outcome.out));
}

QCoro::Task<QList<int>> availableExpressPorts(int count)
{
    if (count <= 0)
        co_return QList<int>{};
    auto reading = windowsExcludedTcpPorts();
    const QSet<int> excluded = co_await std::move(reading);
    const int start = int(QRandomGenerator::system()->bounded(dynamicPortCount));
    // Every found port stays bound until all are found, so none is handed out twice.
    std::vector<std::unique_ptr<ListenProbe>> held;
    QList<int> ports;
    for (int step = 0; step < dynamicPortCount && ports.size() < count; ++step) {
        // The modulo wraps the search round the range, so a port is tried at most once: start
        // 16380 and step 5 give 16385 % 16384 = 1, port 49153.
        const int port = firstDynamicPort + (start + step) % dynamicPortCount;
        if (excluded.contains(port))
            continue;
        auto probe = std::make_unique<ListenProbe>(std::uint16_t(port));
        if (probe->listening()) {
            ports << port;
            held.push_back(std::move(probe));
            continue;
        }
        // A taken port just moves the search on. Another error ends it with an exception, and the
        // ports held so far are released with the vector.
        if (!portTakenCode(probe->error()))
            throw PortsUnavailable(QStringLiteral("Не удалось проверить TCP-порт %1: %2")
                                       .arg(port)
                                       .arg(QString::fromStdString(std::system_category().message(probe->error()))));
    }
    if (ports.size() < count)
        throw PortsUnavailable(QStringLiteral("Недостаточно доступных TCP-портов в диапазоне 49152–65535."));
    co_return ports;
}

QCoro::Task<Json> expressFreePorts(QStringList names)
{
    auto finding = availableExpressPorts(int(names.size()));
    const QList<int> ports = co_await std::move(finding);
    Json table = Json::object();
    // There is a port for each index, because availableExpressPorts() returns the full count or
    // throws. A repeated name keeps its last port.
    for (qsizetype i = 0; i < names.size(); ++i)
        table[names[i].toStdString()] = ports[i];
    co_return table;
}
