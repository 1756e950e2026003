#pragma once

#include <QDir>
#include <QFile>
#include <QString>

// Marks a rebase or merge of the program while it runs, so that one a kill interrupted can be told
// from the user's own and undone at the next sync.
class InterruptMark {
public:
    explicit InterruptMark(const QString &dir) : _path(QDir(dir).filePath(QStringLiteral(".git/trelk-operation")))
    {
        QFile mark(_path);
        if (mark.open(QIODevice::WriteOnly))
            mark.write("rebase or merge of Trelk Helper\n");
    }
    ~InterruptMark() { QFile::remove(_path); }
    InterruptMark(const InterruptMark &) = delete;
    InterruptMark &operator=(const InterruptMark &) = delete;

private:
    QString _path;
};

