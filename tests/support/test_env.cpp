#include "test_env.h"

#include "core/app_settings.h"
#include "core/backend.h"
#include "services/agents/shell_env.h"
#include "services/shell/update_site.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkProxyFactory>
#include <QSet>
#include <QSettings>
#include <QTimer>

#include <qcoro/qcorotimer.h>
#include <QUrl>

#ifdef Q_OS_LINUX
#include <dlfcn.h>
#include <netdb.h>
#endif

namespace testenv {

QString testDataDir() { return qEnvironmentVariable("TRELK_TEST_DATA"); }
QString binDir() { return qEnvironmentVariable("TRELK_BIN"); }
QString fakeAgent() { return qEnvironmentVariable("TRELK_FAKE_AGENT"); }
QString agentClisDir() { return qEnvironmentVariable("TRELK_AGENT_CLIS_DIR"); }

bool fakeAgentAsClaude(AppSettings &settings)
{
    return awaitVoid(settings.setCodingEngine(QStringLiteral("claude"))) && awaitVoid(settings.setAgentPath(fakeAgent()));
}

void isolateUserFolders()
{
    static QTemporaryDir home;
    static bool done = false;
    if (done)
        return;
    done = true;
    QStandardPaths::setTestModeEnabled(true);
    // A child copy of a test program may be given its parent's home, to leave what the parent then reads.
    const QString inherited = qEnvironmentVariable("TRELK_TEST_HOME");
    const QString root = inherited.isEmpty() ? home.path() : inherited;
    const auto put = [&](const char *name, const QString &sub) {
        const QString path = sub.isEmpty() ? root : root + QLatin1Char('/') + sub;
        QDir().mkpath(path);
        qputenv(name, QDir::toNativeSeparators(path).toUtf8());
    };
    put("HOME", {});
    put("USERPROFILE", {});
    put("APPDATA", QStringLiteral("AppData/Roaming"));
    put("LOCALAPPDATA", QStringLiteral("AppData/Local"));
    put("XDG_CONFIG_HOME", QStringLiteral("config"));
    put("XDG_DATA_HOME", QStringLiteral("data"));
    put("XDG_CACHE_HOME", QStringLiteral("cache"));
    put("XDG_STATE_HOME", QStringLiteral("state"));
    put("XDG_RUNTIME_DIR", QStringLiteral("runtime"));
    // Scratch files of their own: the plain and the sanitized copy of a test run side by side.
    put("TMPDIR", QStringLiteral("tmp"));
    put("TEMP", QStringLiteral("tmp"));
    put("TMP", QStringLiteral("tmp"));
    QFile::setPermissions(root + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // No session bus: the runner's launcher badge would reach the user's desktop.
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArrayLiteral("unix:path=") + root.toUtf8() + "/no-bus");
    // Git reads neither the machine's nor the user's configuration.
    qputenv("GIT_CONFIG_NOSYSTEM", "1");
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, root + QStringLiteral("/settings/user"));
        QSettings::setPath(format, QSettings::SystemScope, root + QStringLiteral("/settings/system"));
    }
}

namespace {

bool staysHere(const QString &host)
{
    if (host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QString bare = host;
    if (bare.startsWith(QLatin1Char('[')) && bare.endsWith(QLatin1Char(']')))
        bare = bare.mid(1, bare.size() - 2);
    const QHostAddress address(bare);
    return !address.isNull() && address.isLoopback();
}

[[noreturn]] void refuse(const QString &host)
{
    qFatal("a test reached for %s outside this machine (only 127.0.0.0/8, ::1 and localhost are allowed)",
           qPrintable(host));
}

// Qt asks the application's proxy factory before every outgoing connection of QNetworkAccessManager,
// QTcpSocket and QWebSocket, so this one place sees all of the tests' network use. The program's own
// defaults (the platform's site and bench) go through a proxy on a closed loopback port, so a test
// that leaves them set gets a refused connection; any other outside host stops the program.
class LoopbackOnly final : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        const bool outgoing = query.queryType() == QNetworkProxyQuery::TcpSocket
            || query.queryType() == QNetworkProxyQuery::UrlRequest;
        const QString host = query.peerHostName();
        if (!outgoing || staysHere(host))
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        if (_defaults.contains(host.toLower()))
            return {QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 1)};
        refuse(host);
    }

private:
    const QSet<QString> _defaults{QUrl(backends::platformSite()).host(), QUrl(backends::benchAddress()).host()};
};

} // namespace

void confineNetwork()
{
    // Tests that check for updates set their own site.
    update_site::setBaseUrlForTesting(QStringLiteral("http://127.0.0.1:1"));
    QNetworkProxyFactory::setApplicationProxyFactory(new LoopbackOnly);
}

void prepareTestProgram()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    isolateUserFolders();
    confineNetwork();
}

bool processRunning(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const QByteArray state = line.mid(line.lastIndexOf(')') + 2, 1);
    return state != "Z" && state != "X";
}

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // Wakes the loop while nothing happens, so a condition outside the program is seen too.
    QTimer tick;
    tick.start(10);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

QCoro::Task<void> pause(int ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

bool awaitVoid(QCoro::Task<void> task, int timeoutMs)
{
    struct State {
        std::exception_ptr failure;
        bool done = false;
    };
    auto state = std::make_shared<State>();
    auto runner = [](QCoro::Task<void> inner, std::shared_ptr<State> shared) -> QCoro::Task<void> {
        try {
            co_await std::move(inner);
        } catch (...) {
            shared->failure = std::current_exception();
        }
        shared->done = true;
    };
    runner(std::move(task), state);
    (void)waitFor([&] { return state->done; }, timeoutMs);
    if (state->failure)
        std::rethrow_exception(state->failure);
    return state->done;
}

bool systemPathOnly()
{
    qputenv("PATH", "/usr/bin:/bin");
    return await(ShellEnv::refresh()).has_value();
}

} // namespace testenv

#ifdef Q_OS_LINUX
// Qt connects to a host named "localhost.<anything>" without asking the proxy factory, so the name
// lookup itself is checked too: this definition in the test program comes before the C library's.
extern "C" int getaddrinfo(const char *node, const char *service, const struct addrinfo *hints, struct addrinfo **res)
{
    if (node && !testenv::staysHere(QString::fromLocal8Bit(node)))
        testenv::refuse(QString::fromLocal8Bit(node));
    using Lookup = int (*)(const char *, const char *, const struct addrinfo *, struct addrinfo **);
    static const auto next = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return next(node, service, hints, res);
}
#endif
