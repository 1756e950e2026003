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

bool isKnownDocument(const QString &path)
{
    // Documents and media that the system shows rather than runs; anything else may be a program, a
    // script, an installer or a help file with scripts in it, and is never handed over.
    static const QStringList endings{
        QStringLiteral(".pdf"),  QStringLiteral(".doc"),  QStringLiteral(".docx"), QStringLiteral(".xls"),  QStringLiteral(".xlsx"),
        QStringLiteral(".ppt"),  QStringLiteral(".pptx"), QStringLiteral(".odt"),  QStringLiteral(".ods"),  QStringLiteral(".odp"),
        QStringLiteral(".rtf"),  QStringLiteral(".png"),  QStringLiteral(".jpg"),  QStringLiteral(".jpeg"), QStringLiteral(".gif"),
        QStringLiteral(".webp"), QStringLiteral(".bmp"),  QStringLiteral(".tif"),  QStringLiteral(".tiff"), QStringLiteral(".heic"),
        QStringLiteral(".wav"),  QStringLiteral(".mp3"),  QStringLiteral(".m4a"),  QStringLiteral(".ogg"),  QStringLiteral(".opus"),
        QStringLiteral(".aac"),  QStringLiteral(".flac"), QStringLiteral(".mp4"),  QStringLiteral(".mov"),  QStringLiteral(".m4v"),
        QStringLiteral(".mkv"),  QStringLiteral(".webm"), QStringLiteral(".avi"),  QStringLiteral(".txt"),  QStringLiteral(".md"),
        QStringLiteral(".markdown"), QStringLiteral(".log"), QStringLiteral(".csv"), QStringLiteral(".json"), QStringLiteral(".yaml"),
        QStringLiteral(".yml")};
    // A name ending in dots or spaces is the same file to Windows without them.
    QString name = QFileInfo(path).fileName();
    while (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        name.chop(1);
    return hasExt(name, endings);
}
