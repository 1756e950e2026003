#pragma once

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

// One entry of a project folder's tree: folders first, then files, each group sorted by name.
struct TreeNode {
    QString path; // relative to the root, "/"-joined; empty for the root
    QString name;
    bool isDir = false;
    QList<TreeNode> children;
};

// Reads the folder on a background worker; the calling thread stays free.
QCoro::Task<TreeNode> buildTree(QString root);
TreeNode buildTreeSync(const QString &root);

bool isTextFile(const QString &path);
bool isImageFile(const QString &path);
