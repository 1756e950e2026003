#pragma once

#include <QStringList>

class QCoreApplication;

// Qt's own texts (the standard buttons, the file and folder pickers) in Russian, as every other text
// of the program: the catalogues beside the program (Windows ships them in "translations") come
// first, then Qt's own folder. False when none was found; Qt's texts then stay in English.
bool installQtRussian(QCoreApplication *app, const QStringList &folders = {});

// Where the catalogues are looked for, in order.
QStringList qtRussianFolders();
