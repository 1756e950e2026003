#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>

// The frp tunnel client, one pinned release, downloaded once into the application-support folder and
// taken only when its archive matches the digest kept here.
class FrpBinary {
public:
    static inline const QString version = QStringLiteral("0.71.1");
    static constexpr std::chrono::seconds fetchLimit{180};
    // The release archives are about 15 MB; a bigger reply is not read to its end.
    static constexpr qint64 maxArchiveBytes = qint64(64) << 20;

    // The path of "frpc.exe"; throws AppError with the Russian reason. Concurrent calls share one download.
    static QCoro::Task<QString> ensure();

    // "windows_arm64.zip" on a 64-bit Arm Windows, else "windows_amd64.zip".
    static QString assetSuffix();
    static QString assetName(const QString &suffix);
    // The pinned SHA-256 of the release asset, "" when none is kept.
    static QString digest(const QString &suffix);
    static QCoro::Task<QString> folder();

    // Tests: where the upstream release downloads live, and a digest of their own archive.
    static void setUpstreamForTesting(const QString &base);
    static void setDigestForTesting(const QString &suffix, const QString &digest);
};
