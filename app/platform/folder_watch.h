#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

// Changes in a folder and everything below it. On Windows it is one recursive watch of the root
// (ReadDirectoryChangesW), never a handle per folder; elsewhere the system's own means. When the
// system lost events (its buffer overflowed), `overflowed` tells the owner to look at everything again.
class FolderWatch : public QObject {
    Q_OBJECT
public:
    // `skipped`: folder names whose insides need not be reported (a stand-in that needs one watch per
    // folder leaves them out; a recursive watch may report them all the same).
    explicit FolderWatch(const QString &root, const QStringList &skipped = {}, QObject *parent = nullptr);
    ~FolderWatch() override;
    // False when the system refused to watch the folder.
    bool active() const;

Q_SIGNALS:
    void changed(const QString &path);
    void overflowed();

private:
    struct Private;
    std::shared_ptr<Private> _d; // shared with a worker that may still walk the tree
};
