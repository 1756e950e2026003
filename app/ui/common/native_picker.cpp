#include "ui/common/native_picker.h"

#include "ui/common/navigator.h"

#include <QFileDialog>
#include <QPointer>

namespace {

// Runs a file dialog over the window and hands back its chosen paths.
QCoro::Task<QStringList> runDialog(QFileDialog *dialog)
{
    Navigator *navigator = appNavigator();
    if (!navigator) {
        delete dialog;
        co_return QStringList{};
    }
    QPointer<QFileDialog> guard(dialog);
    const int result = co_await navigator->showDialog(dialog);
    if (!guard || result != QDialog::Accepted)
        co_return QStringList{};
    QStringList chosen;
    for (const QString &path : guard->selectedFiles())
        if (!path.isEmpty())
            chosen << QDir::toNativeSeparators(path);
    co_return chosen;
}

class QtDialogs final : public NativePicker::Backend {
public:
    QCoro::Task<QStringList> openFiles(bool multiple) override
    {
        auto *dialog = new QFileDialog;
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        QStringList chosen = co_await runDialog(dialog);
        co_return chosen;
    }

    QCoro::Task<QString> chooseDirectory() override
    {
        auto *dialog = new QFileDialog;
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        const QStringList chosen = co_await runDialog(dialog);
        co_return chosen.value(0);
    }

    QCoro::Task<QString> saveFile(QString suggestedName, QString title, QString directory,
                                  QStringList extensions) override
    {
        auto *dialog = new QFileDialog;
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setWindowTitle(title);
        if (!directory.isEmpty())
            dialog->setDirectory(directory);
        dialog->selectFile(suggestedName);
        dialog->setNameFilter(NativePicker::saveFilter(extensions));
        const QStringList chosen = co_await runDialog(dialog);
        co_return chosen.value(0);
    }
};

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

void NativePicker::setBackend(std::unique_ptr<Backend> replacement)
{
    backend() = replacement ? std::move(replacement) : std::make_unique<QtDialogs>();
}

QString NativePicker::saveFilter(const QStringList &extensions)
{
    QStringList patterns;
    for (const QString &extension : extensions) {
        const QString bare = extension.trimmed().remove(QLatin1Char('.'));
        if (!bare.isEmpty())
            patterns << QStringLiteral("*.") + bare;
    }
    return patterns.isEmpty() ? QStringLiteral("Все файлы (*)") : patterns.join(QLatin1Char(' '));
}

QCoro::Task<std::optional<QString>> NativePicker::pickFile()
{
    const QStringList chosen = co_await backend()->openFiles(false);
    co_return pathOrNothing(chosen.value(0));
}

QCoro::Task<QStringList> NativePicker::pickFiles()
{
    const QStringList chosen = co_await backend()->openFiles(true);
    QStringList paths;
    for (const QString &path : chosen)
        if (!path.isEmpty())
            paths << path;
    co_return paths;
}

QCoro::Task<std::optional<QString>> NativePicker::pickDirectory()
{
    const QString chosen = co_await backend()->chooseDirectory();
    co_return pathOrNothing(chosen);
}

QCoro::Task<std::optional<QString>> NativePicker::saveFile(QString suggestedName, QString title, QString directory,
                                                           QStringList extensions)
{
    const QString chosen = co_await backend()->saveFile(suggestedName, title, directory, extensions);
    co_return pathOrNothing(chosen);
}
