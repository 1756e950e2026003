#pragma once

#include "core/json.h"

#include <QString>

// Where the express build's files live inside a project folder.
class ExpressPaths
{
public:
    // Replaces the legacy folder word ".express" by ".trelk/express".
    static QString fixText(const QString &text);
    // A copy of a platform build or audit task with its legacy express paths rewritten.
    static Json fixTask(const Json &task);
};
