#include "services/files/file_kinds.h"

#include "services/projects/fs_service.h"

#include <QFileInfo>

bool hasExt(const QString &path, const QStringList &endings)
{
    const QString lower = path.toLower();
    for (const QString &ending : endings)
        if (lower.endsWith(ending))
            return true;
    return false;
}

PreviewKind previewKind(const QString &path)
{
    static const QStringList images{QStringLiteral(".png"), QStringLiteral(".jpg"), QStringLiteral(".jpeg"),
                                    QStringLiteral(".gif"), QStringLiteral(".webp"), QStringLiteral(".bmp")};
    static const QStringList markdown{QStringLiteral(".md"), QStringLiteral(".markdown")};
    static const QStringList audio{QStringLiteral(".wav"), QStringLiteral(".mp3"), QStringLiteral(".m4a"), QStringLiteral(".ogg"),
                                   QStringLiteral(".opus"), QStringLiteral(".aac"), QStringLiteral(".flac")};
    static const QStringList text{QStringLiteral(".txt"), QStringLiteral(".log"), QStringLiteral(".csv"),
                                  QStringLiteral(".json"), QStringLiteral(".yaml"), QStringLiteral(".yml")};
    if (hasExt(path, images))
        return PreviewKind::image;
    if (hasExt(path, markdown))
        return PreviewKind::markdown;
    if (hasExt(path, audio))
        return PreviewKind::audio;
    // Every kind the folder tree knows as text is shown as text, scripts included, so none is run.
    if (hasExt(path, text) || isTextFile(path))
        return PreviewKind::text;
    return PreviewKind::other;
}

bool isLaunchable(const QString &path)
{
    static const QStringList endings{
        QStringLiteral(".exe"), QStringLiteral(".com"), QStringLiteral(".bat"), QStringLiteral(".cmd"), QStringLiteral(".ps1"),
        QStringLiteral(".psm1"), QStringLiteral(".psd1"), QStringLiteral(".vbs"), QStringLiteral(".vbe"), QStringLiteral(".js"),
        QStringLiteral(".jse"), QStringLiteral(".mjs"), QStringLiteral(".wsf"), QStringLiteral(".wsh"), QStringLiteral(".lnk"),
        QStringLiteral(".url"), QStringLiteral(".pif"), QStringLiteral(".scr"), QStringLiteral(".msi"), QStringLiteral(".msp"),
        QStringLiteral(".mst"), QStringLiteral(".hta"), QStringLiteral(".cpl"), QStringLiteral(".msc"), QStringLiteral(".reg"),
        QStringLiteral(".inf"), QStringLiteral(".jar"), QStringLiteral(".appref-ms"), QStringLiteral(".application"),
        QStringLiteral(".gadget"), QStringLiteral(".scf"), QStringLiteral(".sh"), QStringLiteral(".py"), QStringLiteral(".pyw"),
        QStringLiteral(".appimage"), QStringLiteral(".desktop"), QStringLiteral(".run"), QStringLiteral(".command"),
        QStringLiteral(".app"), QStringLiteral(".dll"), QStringLiteral(".sys"), QStringLiteral(".library-ms"),
        QStringLiteral(".settingcontent-ms"), QStringLiteral(".xll"), QStringLiteral(".iso"), QStringLiteral(".img"),
        QStringLiteral(".vhd"), QStringLiteral(".vhdx")};
    // A name ending in dots or spaces is the same file to Windows without them.
    QString name = QFileInfo(path).fileName();
    while (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        name.chop(1);
    return hasExt(name, endings);
}
