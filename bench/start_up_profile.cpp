// Writes bench_start_up's signed-in profile into a folder, for scripts/start_up_order.sh:
// start_up_profile <folder> <demo platform address> <token>, the demo platform holding the token as
// issued.
#include "start_up_profile.h"

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Trelk Helper"));
    QCoreApplication::setOrganizationName(QStringLiteral("Trelk"));
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: start_up_profile <folder> <demo platform address> <token>\n");
        return 2;
    }
    if (!startupprofile::writeSignedInSettings(args[1], args[2], args[3])) {
        std::fprintf(stderr, "start_up_profile: the profile could not be written\n");
        return 1;
    }
    return 0;
}
