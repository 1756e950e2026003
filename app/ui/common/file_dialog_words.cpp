/*
 * Puts an identity proxy over the file dialog's model that writes its own display text for the
 * size, type and date columns and for the headers. Names, icons and other roles pass through to
 * the base class, so rows and their order stay the source model's.
 */
#include "ui/common/file_dialog_words.h"

#include "core/dates.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLocale>

namespace {

// The file model's columns.
enum Column { name, size, type, modified };

QLocale russian() { return QLocale(QLocale::Russian, QLocale::Russia); }

} // namespace

QVariant RussianFileColumns::data(const QModelIndex &index, int role) const
{
    const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
    // Over a source that is not a QFileSystemModel the cast gives null and the texts stay as they
    // are.
    if (!files || !index.isValid() || role != Qt::DisplayRole || index.column() == Column::name)
        return QIdentityProxyModel::data(index, role);
    // The file model understands only its own indexes, so the proxy's index is mapped before it is
    // asked.
    const QModelIndex source = mapToSource(index);
    const QFileInfo info = files->fileInfo(source);
    switch (index.column()) {
    case Column::size:
        return info.isDir() ? QString() : russian().formattedDataSize(info.size(), 1, QLocale::DataSizeTraditionalFormat);
    case Column::type:
        // Tested before isDir(), since a root is a directory as well and would be called a folder.
        if (info.isRoot())
            return QStringLiteral("Диск");
        if (info.isDir())
            return QStringLiteral("Папка");
        // suffix() is the part after the last dot: "a.tar.gz" gives "Файл GZ".
        return info.suffix().isEmpty() ? QStringLiteral("Файл") : QStringLiteral("Файл ") + info.suffix().toUpper();
    case Column::modified: {
        const QDateTime at = files->lastModified(source);
        return at.isValid() ? at.toString(dates::dayMonthYearClock) : QString();
    }
    default:
        return QIdentityProxyModel::data(index, role);
    }
}

QVariant RussianFileColumns::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QIdentityProxyModel::headerData(section, orientation, role);
    switch (section) {
    case Column::name:
        return QStringLiteral("Имя");
    case Column::size:
        return QStringLiteral("Размер");
    case Column::type:
        return QStringLiteral("Тип");
    case Column::modified:
        return QStringLiteral("Изменён");
    default:
        return QIdentityProxyModel::headerData(section, orientation, role);
    }
}

void russianFileDialog(QFileDialog *dialog)
{
    dialog->setLocale(russian());
    // The dialog is the proxy's parent and so deletes it.
    dialog->setProxyModel(new RussianFileColumns(dialog));
}
