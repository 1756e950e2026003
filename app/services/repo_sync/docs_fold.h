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

// A copy that differs from the one taking its place in docs. One place may have several such copies
// (docs/plan.md against Docs/plan.md and DOCS/plan.md): each is one duplicate with its own choice.
struct DocsDuplicate {
    QString name; // the path in docs both copies would take
    TreeEntry docsEntry; // the copy taking that place: the docs copy, or the first variant's
    TreeEntry otherEntry;
    std::optional<QDateTime> docsChanged;
    std::optional<QDateTime> otherChanged;
    // Where the other copy goes when both are kept; unique in the folded tree whatever the letter case.
    QString bothName;
    // What the choice is keyed by: the other copy's path, one per duplicate.
    QString key() const { return otherEntry.path; }
};

// How folders whose names differ from "docs" only in letter case are folded into it.
struct DocsFold {
    QStringList folders; // in the order met, each once
    QList<std::pair<TreeEntry, QString>> moves;
    QList<TreeEntry> drops; // copies identical to the one taking their place

    QList<DocsDuplicate> duplicates;
    bool needed() const { return !folders.isEmpty(); }
};

DocsFold planDocsFold(const QList<TreeEntry> &entries);
// The name a kept-both copy from `folder` takes: "docs/plan.md" from Docs gives "docs/plan (Docs).md".
QString keepBothName(const QString &name, const QString &folder);
