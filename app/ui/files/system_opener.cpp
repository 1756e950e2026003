/*
 * Passes requests to open files and folders to one backend shared by the whole process, a
 * DesktopOpener until setBackend puts another in its place. open asks mayOpen first and hands over
 * an absolute path. showInFolder does not look at the file's kind, only at whether the folder
 * exists.
 */
#include "ui/files/system_opener.h"

#include "services/files/file_kinds.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace {

class DesktopOpener final : public SystemOpener::Backend {
public:
    void openFile(const QString &path) override { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }
    void openFolder(const QString &folder) override { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); }
};

std::unique_ptr<SystemOpener::Backend> &openerBackend()
{
    static std::unique_ptr<SystemOpener::Backend> backend = std::make_unique<DesktopOpener>();
    return backend;
}

} // namespace

void SystemOpener::setBackend(std::unique_ptr<Backend> backend)
{
    openerBackend() = backend ? std::move(backend) : std::make_unique<DesktopOpener>();
}

bool SystemOpener::mayOpen(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    // A link is judged by what it points at as well as by its own name.
    return isKnownDocument(path) && isKnownDocument(info.canonicalFilePath());
}

bool SystemOpener::open(const QString &path)
{
    if (!mayOpen(path))
        return false;
    openerBackend()->openFile(QFileInfo(path).absoluteFilePath());
    // True means that the request was passed on; the backend reports nothing back about whether a
    // program opened the file.
    return true;
}

void SystemOpener::showInFolder(const QString &path)
{
    const QFileInfo info(path);
    // A path that no longer exists counts as a file, so its parent folder is shown if that is
    // still there.
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    if (QFileInfo(folder).isDir())
        openerBackend()->openFolder(folder);
}
