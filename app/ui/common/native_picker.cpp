/*
 * Turns a request for a file or folder into a dialog, and its answer into a plain path or nothing.
 * The public calls forward to one replaceable backend; the default one builds a Qt file dialog,
 * configures it and awaits it through the application navigator. In that backend a cancelled
 * dialog, an absent navigator and a dialog destroyed early all end as an empty list or string. The
 * calls that return a single path turn that emptiness into nullopt.
 */
#include "ui/common/native_picker.h"

#include "ui/common/file_dialog_words.h"
#include "ui/common/navigator.h"

#include <QDir>
#include <QFileDialog>
#include <QPointer>

namespace {

// Runs a file dialog over the window and hands back its chosen paths.
QCoro::Task<QStringList> runDialog(QFileDialog *dialog)
{
    Navigator *navigator = appNavigator();
    // With no navigator nothing would take over the parentless dialog, so it is deleted here and
    // the request ends as if cancelled.
    if (!navigator) {
        delete dialog;
        co_return QStringList{};
    }
    // The dialog may be destroyed while this coroutine is suspended; the guard becomes null then
    // and the raw pointer must not be used after the wait.
    QPointer<QFileDialog> guard(dialog);
    const int result = co_await navigator->showDialog(dialog);
    // showDialog has already called deleteLater on the dialog, but that deletion waits for the
    // event loop, so the selection can still be read here.
    if (!guard || result != QDialog::Accepted)
        co_return QStringList{};
    QStringList chosen;
    for (const QString &path : guard->selectedFiles())
        if (!path.isEmpty())
            chosen << QDir::toNativeSeparators(path);
    co_return chosen;
}

// A file dialog opened where the caller asked; Qt's own one (where the system has none) speaks Russian.
QFileDialog *newFileDialog(const QString &directory)
{
    auto *dialog = new QFileDialog;
    russianFileDialog(dialog);
    // An empty or nonexistent folder is ignored and the dialog keeps its default directory.
    if (!directory.isEmpty() && QDir(directory).exists())
        dialog->setDirectory(directory);
    return dialog;
}

class QtDialogs final : public NativePicker::Backend {
public:
    QCoro::Task<QStringList> openFiles(bool multiple) override { return openFilesIn(multiple, QString()); }
    QCoro::Task<QString> chooseDirectory() override { return chooseDirectoryIn(QString()); }

    QCoro::Task<QStringList> openFilesIn(bool multiple, QString directory) override
    {
        auto *dialog = newFileDialog(directory);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        QStringList chosen = co_await runDialog(dialog);
        co_return chosen;
    }

    QCoro::Task<QString> chooseDirectoryIn(QString directory) override
    {
        auto *dialog = newFileDialog(directory);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        const QStringList chosen = co_await runDialog(dialog);
        // value(0) on an empty list yields an empty string, so a cancelled dialog needs no branch
        // of its own.
        co_return chosen.value(0);
    }

    QCoro::Task<QString> saveFile(QString suggestedName, QString title, QString directory,
                                  QStringList extensions) override
    {
        auto *dialog = newFileDialog(directory);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setWindowTitle(title);
        dialog->selectFile(suggestedName);
        dialog->setNameFilter(NativePicker::saveFilter(extensions));
        const QStringList chosen = co_await runDialog(dialog);
        co_return chosen.value(0);
    }
};

// Created on first use and returned by reference, which lets setBackend replace the object that
// later calls will use.
std::unique_ptr<NativePicker::Backend> &backend()
{
    static std::unique_ptr<NativePicker::Backend> current = std::make_unique<QtDialogs>();
    return current;
}

std::optional<QString> pathOrNothing(const QString &path)
{
    return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

} // namespace

// Drops the folder, so a backend that implements only the pure virtual methods still serves every
// picker call.
QCoro::Task<QStringList> NativePicker::Backend::openFilesIn(bool multiple, QString)
{
    QStringList chosen = co_await openFiles(multiple);
    co_return chosen;
}

QCoro::Task<QString> NativePicker::Backend::chooseDirectoryIn(QString)
{
    QString chosen = co_await chooseDirectory();
    co_return chosen;
}

void NativePicker::setBackend(std::unique_ptr<Backend> replacement)
{
    // The previous backend is destroyed by this assignment; null installs a new QtDialogs, so the
    // pointer is never left empty.
    backend() = replacement ? std::move(replacement) : std::make_unique<QtDialogs>();
}

QString NativePicker::saveFilter(const QStringList &extensions)
{
    QStringList patterns;
    for (const QString &extension : extensions) {
        // Accepts an extension with or without its dot: {".pdf", " png"} becomes "*.pdf *.png".
        // Blank entries are skipped, and if none remain the all-files filter is returned.
        const QString bare = extension.trimmed().remove(QLatin1Char('.'));
        if (!bare.isEmpty())
            patterns << QStringLiteral("*.") + bare;
    }
    return patterns.isEmpty() ? QStringLiteral("Все файлы (*)") : patterns.join(QLatin1Char(' '));
}

QCoro::Task<std::optional<QString>> NativePicker::pickFile(QString directory)
{
    const QStringList chosen = co_await backend()->openFilesIn(false, directory);
    co_return pathOrNothing(chosen.value(0));
}

QCoro::Task<QStringList> NativePicker::pickFiles(QString directory)
{
    const QStringList chosen = co_await backend()->openFilesIn(true, directory);
    // Filters again here because a replaced backend may return empty entries that runDialog would
    // have removed.
    QStringList paths;
    for (const QString &path : chosen)
        if (!path.isEmpty())
            paths << path;
    co_return paths;
}

QCoro::Task<std::optional<QString>> NativePicker::pickDirectory(QString directory)
{
    const QString chosen = co_await backend()->chooseDirectoryIn(directory);
    co_return pathOrNothing(chosen);
}

QCoro::Task<std::optional<QString>> NativePicker::saveFile(QString suggestedName, QString title, QString directory,
                                                           QStringList extensions)
{
    const QString chosen = co_await backend()->saveFile(suggestedName, title, directory, extensions);
    co_return pathOrNothing(chosen);
}
