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
    };

    static QCoro::Task<std::optional<QString>> pickFile();
    static QCoro::Task<QStringList> pickFiles();
    static QCoro::Task<std::optional<QString>> pickDirectory();
    // Only picks the path; the caller writes the file. No extensions means every file type.
    static QCoro::Task<std::optional<QString>> saveFile(QString suggestedName, QString title, QString directory = {},
                                                        QStringList extensions = {});

    // Replaces the dialogs (nullptr brings the native ones back).
    static void setBackend(std::unique_ptr<Backend> backend);
    // The name filter of a save dialog for these extensions ("*.pdf *.png"), or every file type.
    static QString saveFilter(const QStringList &extensions);
};
