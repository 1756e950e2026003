#include "services/repo_sync/docs_fold.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

QList<TreeEntry> TreeEntry::parse(const QString &text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QList<TreeEntry> entries;
    // "-z" output ends each entry with NUL, so a path may hold any character but NUL.
    const QChar end = text.contains(QChar(0)) ? QChar(0) : QChar(QLatin1Char('\n'));
    for (const QString &line : text.split(end)) {
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        if (tab < 0)
            continue;
        const QStringList columns = line.left(tab).split(blanks, Qt::SkipEmptyParts);
        TreeEntry entry;
        entry.mode = columns.value(0);
        entry.sha = columns.value(2);
        bool number = false;
        const qint64 size = columns.value(3).toLongLong(&number);
        entry.size = number ? size : 0;
        entry.path = line.mid(tab + 1);
        entries.append(entry);
    }
    return entries;
}

DocsFold planDocsFold(const QList<TreeEntry> &entries)
{
    // What holds each place of docs, by its case-folded path: the docs copy, or the first variant copy moved there.
    QHash<QString, TreeEntry> holder;
    for (const TreeEntry &entry : entries)
        if (entry.path.startsWith(QLatin1String("docs/")))
            holder.insert(entry.path.toLower(), entry);
    QHash<QString, QString> placeOf;
    for (const TreeEntry &entry : std::as_const(holder))
        placeOf.insert(entry.path.toLower(), entry.path);
    DocsFold fold;
    for (const TreeEntry &entry : entries) {
        const qsizetype slash = entry.path.indexOf(QLatin1Char('/'));
        if (slash < 0)
            continue;
        const QString top = entry.path.left(slash);
        if (top == QLatin1String("docs") || top.toLower() != QLatin1String("docs"))
            continue;
        if (!fold.folders.contains(top))
            fold.folders.append(top);
        const QString target = QStringLiteral("docs/") + entry.path.mid(slash + 1);
        const QString key = target.toLower();
        const auto existing = holder.constFind(key);
        if (existing == holder.cend()) {
            holder.insert(key, entry);
            placeOf.insert(key, target);
            fold.moves.append({entry, target});
        } else if (existing->sha == entry.sha) {
            fold.drops.append(entry);
        } else {
            fold.duplicates.append(DocsDuplicate{placeOf.value(key), *existing, entry, std::nullopt, std::nullopt, QString()});
        }
    }
    // A kept second copy takes a name no other file of docs holds in any letter case: "plan (Docs).md"
    // and "plan (DOCS).md" would be one file on Windows and the Mac.
    QSet<QString> taken(placeOf.keyBegin(), placeOf.keyEnd());
    for (DocsDuplicate &duplicate : fold.duplicates) {
        const QString folder = duplicate.otherEntry.path.section(QLatin1Char('/'), 0, 0);
        QString name = keepBothName(duplicate.name, folder);
        for (int n = 2; taken.contains(name.toLower()); ++n)
            name = keepBothName(duplicate.name, folder + QLatin1Char(' ') + QString::number(n));
        taken.insert(name.toLower());
        duplicate.bothName = name;
    }
    return fold;
}

QString keepBothName(const QString &name, const QString &folder)
{
    const qsizetype i = name.lastIndexOf(QLatin1Char('/'));
    const qsizetype j = name.lastIndexOf(QLatin1Char('.'));
    const QString mark = QStringLiteral(" (") + folder + QLatin1Char(')');
    if (i + 1 >= j)
        return name + mark;
    return name.left(j) + mark + name.mid(j);
}
