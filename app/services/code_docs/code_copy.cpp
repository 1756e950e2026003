/*
 * Judges whether a folder holds code and copies a code base into a separate folder for an agent to
 * read. looksLikeCode() walks a few levels through holdsCode() and stops at the first sufficient
 * sign. copyForAgent() runs copyTree() on a worker thread, which first lays out an empty git
 * repository in the destination and then walks the source, filtering each file by name, size and
 * running totals. The counters in CodeCopy are both the result and the state that the limits are
 * checked against.
 */
#include "services/code_docs/code_copy.h"

#include "core/app_error.h"
#include "core/files.h"
#include "core/files_under.h"
#include "core/worker.h"
#include "services/code_docs/skipped_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace {

const QSet<QString> &projectFiles()
{
    // Compared with the exact spelling, so "makefile" does not count as "Makefile".
    static const QSet<QString> names{
        QStringLiteral("package.json"),  QStringLiteral("pubspec.yaml"),     QStringLiteral("pyproject.toml"), QStringLiteral("requirements.txt"),
        QStringLiteral("setup.py"),      QStringLiteral("go.mod"),           QStringLiteral("Cargo.toml"),     QStringLiteral("pom.xml"),
        QStringLiteral("build.gradle"),  QStringLiteral("build.gradle.kts"), QStringLiteral("composer.json"),  QStringLiteral("Gemfile"),
        QStringLiteral("mix.exs"),       QStringLiteral("Package.swift"),    QStringLiteral("manage.py"),      QStringLiteral("Dockerfile"),
        QStringLiteral("docker-compose.yml"), QStringLiteral("Makefile")};
    return names;
}

const QSet<QString> &codeExtensions()
{
    // Entries are in lower case with their dot, the form extensionOf() returns; an entry written
    // otherwise would never match.
    static const QSet<QString> extensions = [] {
        QSet<QString> set;
        for (const char *ext : {".dart", ".py", ".js", ".jsx", ".ts", ".tsx", ".vue", ".svelte", ".go", ".rs", ".java", ".kt", ".kts",
                                ".cs", ".php", ".rb", ".swift", ".m", ".c", ".cc", ".cpp", ".h", ".hpp", ".scala", ".ex", ".exs",
                                ".sql", ".html", ".css", ".scss", ".sass", ".less"})
            set.insert(QLatin1String(ext));
        return set;
    }();
    return extensions;
}

const QSet<QString> &binaryExtensions()
{
    // This set decides what is left out, not what is let in: a file of unknown type or without an
    // extension, such as "LICENSE", is copied.
    static const QSet<QString> extensions = [] {
        QSet<QString> set;
        for (const char *ext : {".png", ".jpg", ".jpeg", ".gif", ".webp", ".ico", ".icns", ".bmp", ".tiff", ".psd", ".ai", ".sketch",
                                ".fig", ".mp3", ".mp4", ".mov", ".avi", ".wav", ".ogg", ".webm", ".zip", ".tar", ".gz", ".tgz",
                                ".rar", ".7z", ".jar", ".war", ".class", ".so", ".dll", ".dylib", ".exe", ".bin", ".o", ".a",
                                ".woff", ".woff2", ".ttf", ".otf", ".eot", ".pdf", ".db", ".sqlite", ".sqlite3", ".pyc", ".apk",
                                ".ipa", ".dmg", ".iso"})
            set.insert(QLatin1String(ext));
        return set;
    }();
    return extensions;
}

// From the last "." on, in lower case; none for a name without one or with only a leading one.
QString extensionOf(const QString &name)
{
    // Requiring a position above 0 leaves ".gitignore" without an extension. "Archive.TAR.GZ"
    // gives ".gz", so only the last part counts.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot).toLower() : QString();
}

// Depth 0 is the folder itself. The counter is shared by the whole walk, so three code files in
// three different folders are enough, and a true result ends every level at once.
bool holdsCode(const QString &dir, int depth, int &codeFiles)
{
    bool listed = false;
    const QStringList names = files::list(dir, &listed);
    if (!listed)
        return false;
    for (const QString &name : names) {
        // Applies to files as well as folders: a hidden file is no sign of code.
        if (name.startsWith(QLatin1Char('.')) && name != QLatin1String(".github"))
            continue;
        const QString path = dir + QLatin1Char('/') + name;
        const files::Kind kind = files::kindOf(path);
        if (kind == files::Kind::Dir) {
            // Entered from depths 0 and 1 only, so files at depth 2 are the last ones looked at:
            // "a/b/x.py" counts, "a/b/c/x.py" does not.
            if (depth <= 1 && !skippedFolderNames().contains(name) && holdsCode(path, depth + 1, codeFiles))
                return true;
            continue;
        }
        if (kind != files::Kind::File)
            continue;
        // Only at the top, because a project file deeper down may belong to an example or a
        // bundled package.
        if (depth == 0 && (projectFiles().contains(name) || name.endsWith(QLatin1String(".csproj")) || name.endsWith(QLatin1String(".sln"))))
            return true;
        // The count rises only for a code extension, since the left side is tested first.
        if (codeExtensions().contains(extensionOf(name)) && ++codeFiles >= 3)
            return true;
    }
    return false;
}

// An empty repository of the copy's own, laid out as git lays one out: git run by the agent inside the
// copy stops at it and never reaches the user's repository around the project folder.
void ownRepository(const QString &target)
{
    // Below the copy's parent: the copy itself is one of the levels walked, never a link.
    const QFileInfo copy(target);
    const QString parent = copy.path();
    const QString git = copy.fileName() + QStringLiteral("/.git");
    // Git takes a folder for a repository only when it finds "objects", "refs" and a valid "HEAD"
    // in it. If one of them were missing, it would go on searching the folders above.
    for (const char *folder : {"/objects", "/refs/heads", "/refs/tags"})
        if (!files::makeFolder(parent) || !files::makeFolderUnder(parent, git + QLatin1String(folder)))
            throw FileError::notWritten(QDir::toNativeSeparators(target + QStringLiteral("/.git")));
    // The branch named here does not exist yet, which is the normal state of a repository without
    // commits.
    files::replaceUnderOrThrow(parent, git + QStringLiteral("/HEAD"), "ref: refs/heads/main\n");
    files::replaceUnderOrThrow(parent, git + QStringLiteral("/config"), "[core]\n\trepositoryformatversion = 0\n\tbare = false\n");
}

CodeCopy copyTree(const QString &sourceFolder, const QString &destination)
{
    QString source = QDir::fromNativeSeparators(sourceFolder);
    // The length of this path is cut off each file's path below, so it must not end in a slash. A
    // lone "/" is kept, as it is the root folder.
    while (source.size() > 1 && source.endsWith(QLatin1Char('/')))
        source.chop(1);
    const QString target = QDir::fromNativeSeparators(destination);
    // Done before any file is copied: if the repository cannot be made, the exception leaves no
    // copied files without one.
    ownRepository(target);
    CodeCopy copy;
    // Folders wait in a list instead of recursive calls, so a deep tree does not use up the call
    // stack.
    QStringList stack{source};
    while (!stack.isEmpty()) {
        const QString dir = stack.takeLast();
        bool listed = false;
        const QStringList names = files::list(dir, &listed);
        // A folder that cannot be listed is passed over without being counted, and the rest is
        // still copied.
        if (!listed)
            continue;
        for (const QString &name : names) {
            const QString path = dir + QLatin1Char('/') + name;
            const files::Kind kind = files::kindOf(path);
            if (kind == files::Kind::Dir) {
                // Folders left out here add nothing to the skipped count, which covers files only.
                // "trelk-out" is tested apart from the shared list, so holdsCode() does not
                // exclude it by this test.
                if (!skippedFolderNames().contains(name) && name != QLatin1String("trelk-out"))
                    stack.append(path);
                continue;
            }
            if (kind != files::Kind::File)
                continue;
            // Judged by name alone, before the file is opened or measured.
            if (name == QLatin1String(".DS_Store") || binaryExtensions().contains(extensionOf(name)) || isSecretFile(name)) {
                ++copy.skipped;
                continue;
            }
            const QFileInfo info(path);
            // The file may have vanished since the folder was listed; it is then neither copied
            // nor counted.
            if (!info.exists())
                continue;
            const qint64 size = info.size();
            // Reaching a limit does not end the walk. With 299 MiB copied, a file of 1.5 MiB is
            // skipped while a later one of exactly 1 MiB still fits. After the last permitted
            // file, the others that pass the name filter are only counted as skipped.
            if (size > CodeCopy::maxFileBytes || copy.bytes + size > CodeCopy::maxTotalBytes || copy.files >= CodeCopy::maxFiles) {
                ++copy.skipped;
                continue;
            }
            QString relative = path.mid(source.size());
            // For the source "C:/p", "C:/p/src/a.c" leaves "/src/a.c" and then "src/a.c". Joined
            // to the target with a slash left in front, it would hold a double one.
            while (relative.startsWith(QLatin1Char('/')))
                relative.remove(0, 1);
            const QString to = target + QLatin1Char('/') + relative;
            // The copy reads the file as it is now, never through a link, and stops at the cap of a code file.
            const qsizetype cut = relative.lastIndexOf(QLatin1Char('/'));
            // A file directly in the source has no slash in its relative path, so no folder is
            // made for it. A failure costs this one file and the walk goes on.
            if ((cut > 0 && !files::makeFolderUnder(target, relative.left(cut))) || !files::copy(path, to, files::Cap::source)) {
                ++copy.skipped;
                continue;
            }
            ++copy.files;
            // Adds the size measured before copying, the same figure that was checked against the
            // total.
            copy.bytes += size;
        }
    }
    return copy;
}

} // namespace

bool isSecretFile(const QString &name)
{
    // The one list of what never reaches the agent's copy: names, private-key extensions, and words a
    // name holding secrets tends to carry.
    static const QSet<QString> names{QStringLiteral(".envrc"),  QStringLiteral(".npmrc"),   QStringLiteral(".pypirc"),
                                     QStringLiteral(".netrc"),  QStringLiteral("_netrc"),   QStringLiteral(".htpasswd"),
                                     QStringLiteral(".pgpass"), QStringLiteral("id_rsa"),   QStringLiteral("id_dsa"),
                                     QStringLiteral("id_ecdsa"), QStringLiteral("id_ed25519")};
    static const QSet<QString> extensions{QStringLiteral(".pem"), QStringLiteral(".key"),      QStringLiteral(".p8"),
                                          QStringLiteral(".p12"), QStringLiteral(".pfx"),      QStringLiteral(".jks"),
                                          QStringLiteral(".keystore"), QStringLiteral(".ppk"), QStringLiteral(".kdbx")};
    static const QStringList words{QStringLiteral("secret"), QStringLiteral("credential")};
    // All the lists are in lower case, so "ID_RSA" and "Server.PEM" are caught too.
    const QString lower = name.toLower();
    // Every ".env" form: ".env", ".env.local", "prod.env", "docker.env"; a template may hold real values too.
    if (lower.startsWith(QLatin1String(".env")) || lower.endsWith(QLatin1String(".env")))
        return true;
    if (names.contains(lower) || extensions.contains(extensionOf(lower)))
        return true;
    // The words match anywhere in the name: "client_secrets.json" is left out, and so is a source
    // file named "SecretStore.java".
    return std::any_of(words.cbegin(), words.cend(), [&lower](const QString &word) { return lower.contains(word); });
}

bool looksLikeCode(const QString &folder)
{
    // An empty path is turned away explicitly, and a path that is a file or does not exist gives
    // false as well.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    int codeFiles = 0;
    return holdsCode(QDir::fromNativeSeparators(folder), 0, codeFiles);
}

QCoro::Task<CodeCopy> copyForAgent(QString source, QString destination)
{
    // The lambda holds its own copies of both paths, so the worker does not depend on the
    // coroutine's parameters.
    auto offThread1 = onWorker([source, destination] { return copyTree(source, destination); });
    const CodeCopy copy = co_await std::move(offThread1);
    co_return copy;
}
