#pragma once

#include "core/json.h"

#include <QString>
#include <QStringList>

// Where the express build's files live inside a project folder.
class ExpressPaths
{
public:
    // Replaces the legacy folder word ".express" by ".trelk/express".
    static QString fixText(const QString &text);
    // A copy of a platform build or audit task with its legacy express paths rewritten.
    static Json fixTask(const Json &task);
    // "docs/express" and everything under it: the express documentation kept in git.
    static bool isDocsPath(const QString &path);
    // The ignore text with one "docs/*" line for every way of ignoring docs, followed at the end by the
    // exception that keeps docs/express in git.
    static QString fixDocsIgnore(const QString &text);
    // Ignore lines with the service folder ignored except its express folder, and the legacy
    // ".express/" lines moved under ".trelk/express/".
    static QStringList fixIgnoreLines(const QStringList &lines, bool addIfMissing);
};
