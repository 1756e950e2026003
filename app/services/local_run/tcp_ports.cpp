/*
 * Finds free TCP ports by combining the ranges Windows reports as excluded with real binding.
 * availableExpressPorts awaits windowsExcludedTcpPorts, which runs a command and hands its output
 * to parseExcludedPortRanges, then probes the dynamic range from a random port. An override set
 * through useExcludedPortsCommand holds for the whole process. The probing sockets close when the
 * search ends, so a returned port was free then but is not reserved.
 */
#include "services/local_run/tcp_ports.h"

#include "services/agents/child_process.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>

#include <chrono>
#include <memory>
#include <vector>

namespace {

constexpr std::chrono::seconds netshLimit{5};
constexpr int firstDynamicPort = 49152;
constexpr int lastDynamicPort = 65535;

// The outer optional says whether an override is set, the inner one whether it has a command.
// Passing std::nullopt to useExcludedPortsCommand therefore means "no command", not "back to the
// system's".
std::optional<std::optional<ExcludedPortsCommand>> &commandOverride()
{
    static std::optional<std::optional<ExcludedPortsCommand>> command;
    return command;
}

} // namespace

QSet<int> parseExcludedPortRanges(const QString &output)
{
    static const QRegularExpression range(QStringLiteral("^\\s*(\\d+)\\s+(\\d+)\\s*\\*?\\s*$"),
                                          QRegularExpression::MultilineOption);
    QSet<int> ports;
    for (auto it = range.globalMatch(output); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const int start = match.captured(1).toInt();
        const int end = match.captured(2).toInt();
        // A row "50000 50059" adds sixty ports. Digits too large for int convert to 0, so such a
        // row is dropped here too.
        if (start < 1 || end > lastDynamicPort || end < start)
            continue;
        for (int port = start; port <= end; ++port)
            ports.insert(port);
    }
    return ports;
}

void useExcludedPortsCommand(std::optional<ExcludedPortsCommand> command) { commandOverride() = std::move(command); }

QCoro::Task<QSet<int>> windowsExcludedTcpPorts()
{
    const std::optional<ExcludedPortsCommand> command = commandOverride() ? *commandOverride() : excludedPortsCommand();
    if (!command)
        co_return QSet<int>{};
    auto running = ChildProcess::run(command->program, command->arguments, netshLimit);
    const ChildOutcome outcome = co_await std::move(running);
    if (outcome.end != ChildOutcome::End::Exited || outcome.exitCode != 0)
        co_return QSet<int>{};
    co_return parseExcludedPortRanges(QString::fromLocal8Bit(outcome.out));
}

QCoro::Task<QList<int>> availableExpressPorts(int count)
{
    if (count <= 0)
        co_return QList<int>{};
    auto reading = windowsExcludedTcpPorts();
    const QSet<int> excluded = co_await std::move(reading);
    constexpr int span = lastDynamicPort - firstDynamicPort + 1;
    const int start = int(QRandomGenerator::global()->bounded(span));
    // Every bound socket stays open until all are found, so no port is handed out twice.
    std::vector<std::unique_ptr<QTcpServer>> held;
    QList<int> ports;
    for (int step = 0; step < span && ports.size() < count; ++step) {
        // With a span of 16384, a start of 16383 tries 65535 first and 49152 next; no port is
        // tried twice.
        const int port = firstDynamicPort + (start + step) % span;
        if (excluded.contains(port))
            continue;
        auto server = std::make_unique<QTcpServer>();
        if (server->listen(QHostAddress::AnyIPv4, quint16(port))) {
            ports << port;
            held.push_back(std::move(server));
            continue;
        }
        // A port that is taken or denied only moves the search on; another error ends it at once.
        const QAbstractSocket::SocketError error = server->serverError();
        if (error != QAbstractSocket::AddressInUseError && error != QAbstractSocket::SocketAccessError)
            throw PortsUnavailable(server->errorString());
    }
    if (ports.size() < count)
        throw PortsUnavailable(QStringLiteral("Недостаточно доступных TCP-портов в диапазоне 49152–65535."));
    co_return ports;
}
