#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// One entry of "ls-tree -r -l" (lines, or NUL-terminated entries with "-z").
struct TreeEntry {
    QString mode;
    QString sha;
    qint64 size = 0;
    QString path;
    static QList<TreeEntry> parse(const QString &text);
    bool operator==(const TreeEntry &) const = default;
};

// Which copy of a document present in docs and in a variant folder stays.
enum class DocsKeep { docs, other, both };

struct DocsDuplicate {
    QString name; // the docs copy's path; keys the choice
    TreeEntry docsEntry;
    TreeEntry otherEntry;
    std::optional<QDateTime> docsChanged;
    std::optional<QDateTime> otherChanged;
};

// How folders whose names differ from "docs" only in letter case are folded into it.
struct DocsFold {
    QStringList folders; // in the order met, each once
    QList<std::pair<TreeEntry, QString>> moves;
    QList<TreeEntry> drops;
    QList<DocsDuplicate> duplicates;
    bool needed() const { return !folders.isEmpty(); }
};

DocsFold planDocsFold(const QList<TreeEntry> &entries);
// The name a kept-both copy from `folder` takes: "docs/plan.md" from Docs gives "docs/plan (Docs).md".
QString keepBothName(const QString &name, const QString &folder);
