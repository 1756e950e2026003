#include "platform/reveal.h"

#include <QDir>

RevealCommand revealCommand(const QString &path)
{
    return {QStringLiteral("explorer"), {QDir::toNativeSeparators(path)}};
}
