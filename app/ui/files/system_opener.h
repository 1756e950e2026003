#pragma once

#include <QString>

#include <memory>

// Hands files to the system: opening one with its default program, or showing the folder that holds
// it. Only known documents and media are opened: nothing the system might run.
class SystemOpener {
public:
    // What actually asks the system; tests install a recorder.
    class Backend {
    public:
        virtual ~Backend() = default;
        virtual void openFile(const QString &path) = 0;
        virtual void openFolder(const QString &folder) = 0;
    };

    // Whether `open` would hand the file over: an existing file that is, and points at, a known
    // document or media kind.
    static bool mayOpen(const QString &path);
    // False, and nothing happens, for a file `mayOpen` refuses.
    static bool open(const QString &path);
    static void showInFolder(const QString &path);

    // Replaces the backend (nullptr brings the system's back).
    static void setBackend(std::unique_ptr<Backend> backend);
};
