#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// The native open, choose-folder and save dialogs; every screen gets a plain path or nothing.
class NativePicker {
public:
    // What actually shows the dialogs; tests install their own.
    class Backend {
    public:
        virtual ~Backend() = default;
        // Chosen paths; empty when cancelled.
        virtual QCoro::Task<QStringList> openFiles(bool multiple) = 0;
        virtual QCoro::Task<QString> chooseDirectory() = 0;
        virtual QCoro::Task<QString> saveFile(QString suggestedName, QString title, QString directory,
                                              QStringList extensions) = 0;
        // The same, opened in `directory` when the caller knows a folder (the project's); a backend
        // that has no use for it answers as above.
        virtual QCoro::Task<QStringList> openFilesIn(bool multiple, QString directory);
        virtual QCoro::Task<QString> chooseDirectoryIn(QString directory);
    };

    // `directory`, when given, is where the dialog opens (the project's folder) instead of the
    // program's working folder.
    static QCoro::Task<std::optional<QString>> pickFile(QString directory = {});
    static QCoro::Task<QStringList> pickFiles(QString directory = {});
    static QCoro::Task<std::optional<QString>> pickDirectory(QString directory = {});
    // Only picks the path; the caller writes the file. No extensions means every file type.
    static QCoro::Task<std::optional<QString>> saveFile(QString suggestedName, QString title, QString directory = {},
                                                        QStringList extensions = {});

    // Replaces the dialogs (nullptr brings the native ones back).
    static void setBackend(std::unique_ptr<Backend> backend);
    // The name filter of a save dialog for these extensions ("*.pdf *.png"), or every file type.
    static QString saveFilter(const QStringList &extensions);
};
