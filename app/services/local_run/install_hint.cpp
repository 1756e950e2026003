/*
 * Looks up, in a fixed table built on the first call, the text that tells a user how to get a
 * missing program.
 */
#include "services/local_run/install_hint.h"

#include <QMap>

QString installHint(const QString &program)
{
    // Keys match exactly and with case, so "Docker" or "docker.exe" finds nothing. Values are text
    // to show, not always a bare link: the one for cargo adds a command, and the one for adb is a
    // menu path.
    static const QMap<QString, QString> hints{
        {QStringLiteral("docker"), QStringLiteral("https://www.docker.com/products/docker-desktop/")},
        {QStringLiteral("flutter"), QStringLiteral("https://docs.flutter.dev/get-started/install/windows")},
        {QStringLiteral("cargo"), QStringLiteral("https://rustup.rs — winget install Rustlang.Rustup")},
        {QStringLiteral("node"), QStringLiteral("https://nodejs.org")},
        {QStringLiteral("npm"), QStringLiteral("https://nodejs.org (ставится вместе с node)")},
        {QStringLiteral("java"), QStringLiteral("JDK 17: https://adoptium.net")},
        {QStringLiteral("adb"), QStringLiteral("Android Studio → SDK Manager → Android SDK Platform-Tools")},
        {QStringLiteral("xcodebuild"), QStringLiteral("Xcode из App Store, затем xcode-select --install")},
        {QStringLiteral("xcrun"), QStringLiteral("Xcode из App Store")},
        {QStringLiteral("dotnet"), QStringLiteral("https://dotnet.microsoft.com/download")},
    };
    return hints.value(program);
}
