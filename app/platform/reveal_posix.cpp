#include "platform/reveal.h"

#include <QFileInfo>

RevealCommand revealCommand(const QString &path)
{
    const QFileInfo info(path);
    return {QStringLiteral("xdg-open"), {info.isDir() ? info.absoluteFilePath() : info.absolutePath()}};
}
