/*
 * Finds the devices a component can run on, starts Android emulators and binds a plan to a chosen
 * device. Toolkit commands go through `toolkitOutput`, which folds every kind of failure into an
 * empty result, so callers see missing data and not exceptions. `launchEmulator` relies on
 * `devicesFor` to notice when a device has appeared, and then stores the list in the run's status.
 * `reversePorts` does the port forwarding whose commands `withDevice` removes from a plan.
 */
#include "services/express/express_run_devices.h"

#include "core/detached.h"
#include "services/agent_sessions/terminal_agent_session.h"
#include "services/agents/child_process.h"
#include "services/express/express_run.h"

#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>

#include <qcoro/qcorotimer.h>

namespace {

// Applies to each adb call separately, so three ports may take up to a minute.
constexpr std::chrono::seconds adbReverseLimit{20};

// The toolkit's output within the limit; nothing when it did not start, end in time or succeed.
QCoro::Task<std::optional<QString>> toolkitOutput(QStringList arguments, std::chrono::milliseconds limit)
{
    try {
        auto finding = TerminalAgentSession::resolveExecutable(ExpressRun::toolkit());
        const QString program = co_await std::move(finding);
        auto running = ChildProcess::run(program, arguments, limit);
        const ChildOutcome outcome = co_await std::move(running);
        // A process stopped by the limit or ending with a non-zero code gives nothing, even if it
        // had already printed output.
        if (outcome.end == ChildOutcome::End::Exited && outcome.exitCode == 0)
            co_return QString::fromUtf8(outcome.out);
    } catch (...) {
        logSwallowed("toolkit command");
    }
    co_return std::nullopt;
}

} // namespace

QList<RunDevice> parseEmulators(const QString &output)
{
    static const QString bullet = QStringLiteral(" • ");
    QList<RunDevice> emulators;
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        // The bullet test also guarantees at least two parts, which makes `parts.at(1)` valid.
        // "phone_a • Phone A • android" yields "phone_a" and "Phone A"; headings and hints without
        // a bullet are dropped.
        if (!line.contains(bullet) || !line.toLower().contains(QLatin1String("android")))
            continue;
        const QStringList parts = line.split(bullet);
        emulators.append({parts.at(0).trimmed(), parts.at(1).trimmed()});
    }
    return emulators;
}

bool isAndroidDevice(const QString &id)
{
    // Eight or more letters and digits with nothing else. Short ids such as "chrome" or "windows"
    // (seven letters) fail on length, and ids with hyphens or colons fail on the characters.
    static const QRegularExpression serial(QStringLiteral("^[A-Za-z0-9]{8,}$"));
    return id.startsWith(QLatin1String("emulator-")) || serial.match(id).hasMatch();
}

RunPlan withDevice(const RunPlan &plan, const QString &device)
{
    // The JSON round trip makes a separate plan, so the component's own plan keeps its commands
    // and stays unbound.
    RunPlan bound = RunPlan::fromJson(plan.toJson(), plan.source);
    bound.device = device;
    if (!bound.run.contains(QLatin1String("{device}"))) {
        static const QRegularExpression toolkitRun(QStringLiteral("^\\s*") + QRegularExpression::escape(ExpressRun::toolkit())
                                                   + QStringLiteral(" run\\b"));
        static const QRegularExpression deviceOption(QStringLiteral("\\s(-d|--device-id)[\\s=]"));
        const QRegularExpressionMatch found = toolkitRun.match(bound.run);
        // "flutter run --release" becomes "flutter run -d {device} --release". A command that
        // already has the placeholder, `-d` or `--device-id`, or that does not begin with the
        // toolkit's run command, stays as written.
        if (found.hasMatch() && !deviceOption.match(bound.run).hasMatch())
            bound.run.insert(found.capturedEnd(), QStringLiteral(" -d {device}"));
    }
    QStringList prepare;
    // Matching is by substring, so an entry that chains "adb reverse" with other commands is
    // dropped whole.
    for (const QString &command : std::as_const(bound.prepare))
        if (!command.contains(QLatin1String("adb reverse")))
            prepare << command;
    bound.prepare = prepare;
    return bound;
}

QCoro::Task<QList<RunDevice>> ExpressRunDevices::devicesFor(ExpressComponent component)
{
    auto listing = LocalRun::devices(component.plan.kind);
    const QList<RunDevice> devices = co_await std::move(listing);
    if (component.plan.kind != ExpressRun::toolkit())
        co_return devices;
    const QString folder = _run.dir() + QLatin1Char('/') + component.plan.cwd;
    QStringList platforms;
    // The project's platform folders tell what it can be built for: with only "android" and "web"
    // present, a Linux desktop is filtered out. A device whose platform is not recognised is
    // filtered out as well.
    for (const char *platform : {"android", "ios", "macos", "windows", "linux", "web"})
        if (QFileInfo(folder + QLatin1Char('/') + QLatin1String(platform)).isDir())
            platforms << QString::fromLatin1(platform);
    // With no platform folder there is nothing to filter by, so the full list is returned instead
    // of an empty one.
    if (platforms.isEmpty())
        co_return devices;
    QList<RunDevice> fitting;
    for (const RunDevice &device : devices)
        if (platforms.contains(platformOf(device)))
            fitting << device;
    co_return fitting;
}

QCoro::Task<QList<RunDevice>> ExpressRunDevices::emulators()
{
    auto listing = toolkitOutput({QStringLiteral("emulators")}, ExpressRun::limits().emulatorList);
    const std::optional<QString> output = co_await std::move(listing);
    // A failed command and a listing without Android emulators both give an empty list.
    co_return output ? parseEmulators(*output) : QList<RunDevice>{};
}

QCoro::Task<bool> ExpressRunDevices::launchEmulator(QString emulatorId, ExpressComponent component)
{
    QPointer<ExpressRun> self(&_run);
    // An id from the toolkit's listing; one that reads as an option is never passed on.
    if (!emulatorId.startsWith(QLatin1Char('-'))) {
        auto launching = toolkitOutput({QStringLiteral("emulators"), QStringLiteral("--launch"), emulatorId}, ExpressRun::limits().emulatorLaunch);
        // The outcome is ignored, because the polling below decides: a launch command that failed
        // or timed out may still be followed by a device appearing.
        co_await std::move(launching);
        if (!self)
            co_return false;
    }
    // The first look is immediate and pauses fall only between attempts: with the default 24 polls
    // and 5 seconds that is 23 pauses, or 115 seconds plus the listing time.
    for (int attempt = 0; attempt < ExpressRun::limits().emulatorPolls; ++attempt) {
        if (attempt > 0) {
            co_await QCoro::sleepFor(ExpressRun::limits().emulatorPause);
            if (!self)
                co_return false;
        }
        auto listing = devicesFor(component);
        const QList<RunDevice> devices = co_await std::move(listing);
        if (!self)
            co_return false;
        if (std::any_of(devices.cbegin(), devices.cend(), [](const RunDevice &device) { return isAndroidDevice(device.id); })) {
            _run.status().setDevices(component.name, devices);
            co_return true;
        }
    }
    co_return false;
}

QCoro::Task<void> ExpressRunDevices::reversePorts(QString device)
{
    // Ports are gathered before the first wait, and nothing after it reads the run. Services
    // sharing a port give one entry.
    QList<int> ports;
    for (const ExpressComponent &component : std::as_const(_run._components))
        if (component.plan.isService() && component.plan.port > 0 && !ports.contains(component.plan.port))
            ports << component.plan.port;
    if (ports.isEmpty())
        co_return;
    try {
        auto finding = TerminalAgentSession::resolveExecutable(QStringLiteral("adb"));
        const QString adb = co_await std::move(finding);
        for (const int port : std::as_const(ports)) {
            const QString tcp = QStringLiteral("tcp:") + QString::number(port);
            // The same number is used on both ends, so an application on the device reaches a
            // service on port 3000 through its own localhost:3000. The exit code is not examined,
            // so a refused port does not keep the next from being tried, whereas an exception ends
            // the loop.
            auto reversing = ChildProcess::run(adb, {QStringLiteral("-s"), device, QStringLiteral("reverse"), tcp, tcp}, adbReverseLimit);
            co_await std::move(reversing);
        }
    } catch (...) {
        logSwallowed("adb reverse");
    }
}

