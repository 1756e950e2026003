#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QString>

// Marks a rebase or merge of the program while it runs, so that one a kill interrupted can be told
// from the user's own and undone at the next sync; `back` names the branch the undoing returns to.
class InterruptMark {
public:
    explicit InterruptMark(const QString &dir, const QString &back = {}) : _path(QDir(dir).filePath(QStringLiteral(".git/trelk-operation")))
    {
        QFile mark(_path);
        if (mark.open(QIODevice::WriteOnly)) {
            mark.write("rebase or merge of Trelk Helper\n");
            if (!back.isEmpty())
                mark.write(backPrefix + back.toUtf8() + '\n');
        }
    }
    // The branch a mark at `path` names to return to; empty when none.
    static QString backOf(const QString &path)
    {
        QFile mark(path);
        if (!mark.open(QIODevice::ReadOnly))
            return {};
        for (const QByteArray &line : mark.readAll().split('\n'))
            if (line.startsWith(backPrefix))
                return QString::fromUtf8(line.mid(backPrefix.size()));
        return {};
    }
    ~InterruptMark() { QFile::remove(_path); }
    InterruptMark(const InterruptMark &) = delete;
    InterruptMark &operator=(const InterruptMark &) = delete;

private:
    static constexpr QByteArrayView backPrefix{"back: "};
    QString _path;
};

