#include "services/projects/fs_service.h"

#include "services/projects/fs_entries.h"

#include <QRegularExpression>
#include <QSet>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <memory>
#include <filesystem>
#include <system_error>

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

struct Sortable {
    QString key;
    TreeNode node;
    fs::path source; // a folder's place on disk, to walk it
};

void sortByName(QList<Sortable> &items)
{
    std::sort(items.begin(), items.end(), [](const Sortable &a, const Sortable &b) { return a.key < b.key; });
}

// `parallel`: the subfolders are walked side by side on the worker pool (the root's, where the work is).
void walk(const fs::path &dir, TreeNode &node, bool parallel = false)
{
    std::error_code error;
    fs::directory_iterator it(dir, error);
    if (error)
        return;
    QList<Sortable> folders;
    QList<Sortable> files;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error)
            break;
        // Links and junctions are neither entered nor shown.
        const fsentries::Kind kind = fsentries::kindOf(*it);
        const bool isDir = kind == fsentries::Kind::Dir;
        if (!isDir && kind != fsentries::Kind::File)
            continue;
        const QString name = fsentries::fromFs(it->path().filename());
        if (isDir ? (name.startsWith(QLatin1Char('.')) || skippedFolders().contains(name))
                  : name == QLatin1String(".DS_Store"))
            continue;
        TreeNode child;
        child.name = name;
        child.path = node.path.isEmpty() ? name : node.path + QLatin1Char('/') + name;
        child.isDir = isDir;
        (isDir ? folders : files).append(Sortable{name.toLower(), std::move(child), isDir ? it->path() : fs::path()});
    }
    const auto enter = [](Sortable &folder) { walk(folder.source, folder.node); };
    if (parallel)
        QtConcurrent::blockingMap(folders, enter);
    else
        std::for_each(folders.begin(), folders.end(), enter);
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
    walk(fsentries::toFs(root), node, true);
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
