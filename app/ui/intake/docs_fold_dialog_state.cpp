/*
 * Keeps one choice per duplicate and holds to the rule that, of the duplicates with the same name,
 * at most one is set to other. The constructor makes the first choices and pick changes them; both
 * turn a rival to both where two would clash. The dialog reads the choices back after each changed
 * signal.
 */
#include "ui/intake/docs_fold_dialog_state.h"

#include "core/dates.h"

#include <QSet>

DocsFoldDialogState::DocsFoldDialogState(QList<DocsDuplicate> duplicates, QObject *parent) : Notifier(parent), _duplicates(std::move(duplicates))
{
    QSet<QString> given;
    for (const DocsDuplicate &duplicate : std::as_const(_duplicates)) {
        // Both dates must be known and the other one strictly later; an equal or missing date
        // leaves the docs copy chosen.
        const bool newer = duplicate.docsChanged && duplicate.otherChanged && *duplicate.otherChanged > *duplicate.docsChanged;
        DocsKeep keep = newer ? DocsKeep::other : DocsKeep::docs;
        // Two newer copies, Docs/plan.md and DOCS/plan.md, would both replace docs/plan.md. The
        // first in the list gets other and the second both, so the order of the list decides, not
        // the later date.
        if (keep == DocsKeep::other && given.contains(duplicate.name))
            keep = DocsKeep::both;
        if (keep == DocsKeep::other)
            given.insert(duplicate.name);
        _picks.insert(duplicate.key(), keep);
    }
}

QString DocsFoldDialogState::folderOf(const QString &path) { return path.section(QLatin1Char('/'), 0, 0); }

QString DocsFoldDialogState::variant() const
{
    QStringList folders;
    for (const DocsDuplicate &duplicate : _duplicates)
        for (const QString &path : {duplicate.docsEntry.path, duplicate.otherEntry.path})
            if (const QString folder = folderOf(path); folder != QLatin1String("docs") && !folders.contains(folder))
                folders << folder;
    return folders.join(QStringLiteral(", "));
}

void DocsFoldDialogState::pick(const QString &key, DocsKeep keep)
{
    // An unknown key or an unchanged choice sends no signal.
    if (!_picks.contains(key) || _picks.value(key) == keep)
        return;
    _picks.insert(key, keep);
    if (keep == DocsKeep::other) {
        QString name;
        for (const DocsDuplicate &duplicate : std::as_const(_duplicates))
            if (duplicate.key() == key)
                name = duplicate.name;
        // Only rivals set to other are moved; those at docs or both stay. Taking this choice back
        // later does not restore the rival.
        for (const DocsDuplicate &duplicate : std::as_const(_duplicates))
            if (duplicate.name == name && duplicate.key() != key && _picks.value(duplicate.key()) == DocsKeep::other)
                _picks.insert(duplicate.key(), DocsKeep::both);
    }
    notifyChanged();
}

QString DocsFoldDialogState::sizeText(qint64 bytes)
{
    // 1023 gives "1023 Б", 1536 gives "1.5 КБ" and 1048576 gives "1.0 МБ".
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" Б");
    if (bytes < 1048576)
        return QString::number(double(bytes) / 1024, 'f', 1) + QStringLiteral(" КБ");
    return QString::number(double(bytes) / 1048576, 'f', 1) + QStringLiteral(" МБ");
}

QString DocsFoldDialogState::dateText(const std::optional<QDateTime> &time)
{
    if (!time || !time->isValid())
        return QStringLiteral("дата неизвестна");
    return time->toLocalTime().toString(dates::dayMonthYearClock);
}
