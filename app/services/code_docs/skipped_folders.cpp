/*
 * Builds one fixed set of folder names on the first call and keeps it until the program ends, so
 * the returned reference stays valid and later calls cost no rebuilding.
 */
#include "services/code_docs/skipped_folders.h"

const QSet<QString> &skippedFolderNames()
{
    static const QSet<QString> names{
        QStringLiteral(".git"),    QStringLiteral(".svn"),         QStringLiteral(".hg"),          QStringLiteral(".trelk"),
        QStringLiteral(".idea"),   QStringLiteral(".vscode"),      QStringLiteral(".dart_tool"),   QStringLiteral("node_modules"),
        QStringLiteral("build"),   QStringLiteral("dist"),         QStringLiteral("out"),          QStringLiteral("target"),
        QStringLiteral("__pycache__"), QStringLiteral(".venv"),    QStringLiteral("venv"),         QStringLiteral("Pods"),
        QStringLiteral(".gradle"), QStringLiteral(".next")};
    return names;
}
