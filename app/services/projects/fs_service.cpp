#include "services/projects/fs_service.h"

#include "core/files.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <memory>
#include <filesystem>
#include <system_error>

#ifndef Q_OS_WIN
#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#endif

namespace {

namespace fs = std::filesystem;

// Tool and build folders are never entered; neither is any folder whose name begins with ".".
const QSet<QString> &skippedFolders()
{
    static const QSet<QString> names{
        QStringLiteral(".git"), QStringLiteral("node_modules"), QStringLiteral(".dart_tool"),
        QStringLiteral("build"), QStringLiteral(".idea"), QStringLiteral(".vscode"), QStringLiteral(".svn"),
        QStringLiteral(".hg"), QStringLiteral("__pycache__"), QStringLiteral(".gradle"), QStringLiteral("Pods"),
        QStringLiteral(".trelk-helper")};
    return names;
}

QString lastSegment(const QString &path)
{
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    return path.split(separators).last();
}

#ifdef Q_OS_WIN
using Place = fs::path;
Place placeOf(const QString &folder) { return files::toFs(folder); }

// Calls `each(name, isDir, place)` for the folder's files and subfolders; links and junctions are left out.
template<typename Each>
void listFolder(const Place &dir, Each &&each)
{
    std::error_code error;
    fs::directory_iterator it(dir, error);
    if (error)
        return;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error)
            break;
        const files::Kind kind = files::kindOf(files::fromFs(it->path()));
        if (kind == files::Kind::Dir || kind == files::Kind::File)
            each(files::fromFs(it->path().filename()), kind == files::Kind::Dir, it->path());
    }
}
#else
using Place = QByteArray;
Place placeOf(const QString &folder) { return QFile::encodeName(folder); }

// The same from the folder's own listing, as find reads it: the entry type comes with the name, and only
// a file system that gives none costs a look at the entry (never through a link).
template<typename Each>
void listFolder(const Place &dir, Each &&each)
{
    DIR *folder = opendir(dir.constData());
    if (!folder)
        return;
    while (const dirent *entry = readdir(folder)) {
        const char *raw = entry->d_name;
        if (std::strcmp(raw, ".") == 0 || std::strcmp(raw, "..") == 0)
            continue;
        const Place place = dir + '/' + raw;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat info {};
            if (lstat(place.constData(), &info) != 0)
                continue;
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
        }
        if (type == DT_DIR || type == DT_REG)
            each(QFile::decodeName(raw), type == DT_DIR, place);
    }
    closedir(folder);
}
#endif

struct Sortable {
    QString key;
    TreeNode node;
    Place source; // a folder's place on disk, to walk it
};

void sortByName(QList<Sortable> &items)
{
    std::sort(items.begin(), items.end(), [](const Sortable &a, const Sortable &b) { return a.key < b.key; });
}

void walk(const Place &dir, TreeNode &node)
{
    QList<Sortable> folders;
    QList<Sortable> files;
    listFolder(dir, [&](const QString &name, bool isDir, const Place &place) {
        if (isDir ? (name.startsWith(QLatin1Char('.')) || skippedFolders().contains(name)) : name == QLatin1String(".DS_Store"))
            return;
        TreeNode child;
        child.name = name;
        child.path = node.path.isEmpty() ? name : node.path + QLatin1Char('/') + name;
        child.isDir = isDir;
        (isDir ? folders : files).append(Sortable{name.toLower(), std::move(child), isDir ? place : Place()});
    });
    // The listing is closed before the subfolders are entered: a deep tree holds one folder open at a time.
    for (Sortable &folder : folders)
        walk(folder.source, folder.node);
    sortByName(folders);
    sortByName(files);
    node.children.reserve(folders.size() + files.size());
    for (Sortable &item : folders)
        node.children.append(std::move(item.node));
    for (Sortable &item : files)
        node.children.append(std::move(item.node));
}

} // namespace

TreeNode buildTreeSync(const QString &root)
{
    TreeNode node;
    node.name = lastSegment(root);
    node.isDir = true;
    walk(placeOf(root), node);
    return node;
}

QCoro::Task<TreeNode> buildTree(QString root)
{
    // The worker gets the path alone and fills the tree. It does not come back as the future's result:
    // the result store would keep a copy alive until the awaiting machinery is deleted later on this
    // thread, which would then free the whole tree here if its holder had let it go by then.
    auto tree = std::make_shared<TreeNode>();
    QFuture<void> future = QtConcurrent::run([root, tree] { *tree = buildTreeSync(root); });
    co_await future;
    co_return std::move(*tree);
}

bool isTextFile(const QString &path)
{
    static const QSet<QString> bareNames{QStringLiteral("makefile"), QStringLiteral("dockerfile"),
                                         QStringLiteral("license"), QStringLiteral("readme"),
                                         QStringLiteral("authors")};
    static const QSet<QString> extensions = [] {
        QSet<QString> out;
        for (const char *ext : {"dart", "js", "jsx", "ts", "tsx", "json", "yaml", "yml", "md", "txt", "html", "htm",
                                "css", "scss", "less", "xml", "svg", "sh", "bash", "zsh", "py", "rb", "go", "rs",
                                "java", "kt", "kts", "swift", "c", "h", "cc", "cpp", "hpp", "m", "mm", "cs", "php",
                                "sql", "toml", "ini", "cfg", "conf", "env", "gitignore", "gitattributes", "lock",
                                "gradle", "properties", "plist", "entitlements", "xcconfig", "cmake", "gd", "tscn",
                                "tres", "godot", "arb", "csv", "log", "editorconfig", "dockerfile", "makefile",
                                "vue", "svelte", "astro", "bat", "ps1"})
            out.insert(QString::fromLatin1(ext));
        return out;
    }();
    const QString name = lastSegment(path).toLower();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return bareNames.contains(name);
    return extensions.contains(name.mid(dot + 1));
}

bool isImageFile(const QString &path)
{
    static const QSet<QString> extensions{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                          QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("bmp"),
                                          QStringLiteral("ico")};
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && extensions.contains(path.mid(dot + 1).toLower());
}
