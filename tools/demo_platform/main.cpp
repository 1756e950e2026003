// The local stand-in of the platform with demo data, for scripts/run-demo.sh.
#include "demo_platform.h"
#include "demo_team_chat.h"
#include "demo_workspace.h"
#include "fake_platform.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local demo platform for Trelk Helper"));
    parser.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (0: any free one)."),
                                  QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption state(QStringLiteral("state"), QStringLiteral("File that keeps the issued tokens and what was changed on the demo."),
                                   QStringLiteral("file"));
    parser.addOptions({port, state});
    parser.process(app);

    // Text that is not a number converts to 0, which asks for any free port just as the default
    // does.
    FakePlatform server(quint16(parser.value(port).toUInt()));
    if (!server.isListening()) {
        std::fprintf(stderr, "demo platform: cannot listen on 127.0.0.1:%s\n", qPrintable(parser.value(port)));
        return 1;
    }
    // The platform comes first because the two objects after it take its projects, store and
    // account; destruction runs in reverse, so they go before what they refer to.
    DemoPlatform demo(server, parser.value(state));
    DemoWorkspace workspace(server, demo.projects());
    DemoTeamChat teamChat(server, demo.store(), demo.account());
    // The run script reads this first line.
    std::printf("demo platform at %s\n", qPrintable(server.baseUrl()));
    // Printed after the address, since the script depends on that line being first.
    std::printf("demo account: %s / %s\n", json::string(demo.account(), "email").toUtf8().constData(),
                json::string(demo.account(), "password").toUtf8().constData());
    // Output to a pipe is buffered and exec() blocks until the program quits, so without the flush
    // the script could wait for the address indefinitely.
    std::fflush(stdout);
    return app.exec();
}
