#pragma once

#include <QSet>
#include <QString>

// Tool, build and version-control folders that hold no customer document and no code to document:
// never entered by the code copy, the code test or an import scan. Exact names, letter case counts.
const QSet<QString> &skippedFolderNames();
