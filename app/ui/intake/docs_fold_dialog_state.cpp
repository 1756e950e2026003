#include "ui/intake/docs_fold_dialog_state.h"

#include "core/dates.h"

DocsFoldDialogState::DocsFoldDialogState(QList<DocsDuplicate> duplicates, QObject *parent) : Notifier(parent), _duplicates(std::move(duplicates))
{
    for (const DocsDuplicate &duplicate : std::as_const(_duplicates)) {
        const bool newer = duplicate.docsChanged && duplicate.otherChanged && *duplicate.otherChanged > *duplicate.docsChanged;
        _picks.insert(duplicate.name, newer ? DocsKeep::other : DocsKeep::docs);
    }
}

QString DocsFoldDialogState::variant() const
{
    return _duplicates.isEmpty() ? QString() : _duplicates.first().otherEntry.path.section(QLatin1Char('/'), 0, 0);
}

void DocsFoldDialogState::pick(const QString &path, DocsKeep keep)
{
    if (!_picks.contains(path) || _picks.value(path) == keep)
        return;
    _picks.insert(path, keep);
    notifyChanged();
}

QString DocsFoldDialogState::sizeText(qint64 bytes)
{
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
