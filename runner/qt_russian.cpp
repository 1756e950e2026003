/*
 * Loads Qt's Russian catalogue from the first folder that yields one and installs it on the
 * application.
 */
#include "qt_russian.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

QStringList qtRussianFolders()
{
    return {QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
}

bool installQtRussian(QCoreApplication *app, const QStringList &folders)
{
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    for (const QString &folder : folders.isEmpty() ? qtRussianFolders() : folders) {
        // "qt_ru" gathers the catalogues of every Qt module the program uses.
        auto *translator = new QTranslator(app);
        if (translator->load(russian, QStringLiteral("qt"), QStringLiteral("_"), folder) && app->installTranslator(translator))
            return true;
        // An installed translator has to outlive this call, so the application owns it; a failed
        // one goes before the next folder is tried.
        delete translator;
    }
    return false;
}
