/*
 * Turns backslashes into slashes and cleans the path before judging it: "a\..\..\b" becomes "../b"
 * and is refused, "a/../b" becomes "b" and passes.
 */
#include "core/relative_path.h"

#include <QDir>
#include <QRegularExpression>

bool relativePathStaysInside(const QString &relative)
{
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    const QString clean = QDir::cleanPath(QString(relative).replace(QLatin1Char('\\'), QLatin1Char('/')));
    return !QDir::isAbsolutePath(clean) && !drive.match(clean).hasMatch() && clean != QLatin1String("..")
           && !clean.startsWith(QLatin1String("../"));
}
