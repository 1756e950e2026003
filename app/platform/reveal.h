#pragma once

#include <QString>
#include <QStringList>

// How this system opens a file or folder in its file manager: Explorer on Windows, the desktop's opener
// (on the containing folder of a file) elsewhere.
struct RevealCommand {
    QString program;
    QStringList arguments;
};

RevealCommand revealCommand(const QString &path);
