#include "services/projects/fs_service.h"

#include "core/files.h"
#include "core/worker.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <memory>

namespace {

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
    QString source; // a folder's place on disk, to walk it
};

void sortByName(QList<Sortable> &items)
{
    std::sort(items.begin(), items.end(), [](const Sortable &a, const Sortable &b) { return a.key < b.key; });
}

// Links and junctions are left out: the listing's own types say which they are.
void walk(const QString &dir, TreeNode &node)
{
    QList<Sortable> folders;
    QList<Sortable> files;
    for (const files::Entry &entry : files::entries(dir)) {
        const QString &name = entry.name;
        const bool isDir = entry.kind == files::Kind::Dir;
        if (!isDir && entry.kind != files::Kind::File)
            continue;
        if (isDir ? (name.startsWith(QLatin1Char('.')) || skippedFolders().contains(name)) : name == QLatin1String(".DS_Store"))
            continue;
        TreeNode child;
        child.name = name;
        child.path = node.path.isEmpty() ? name : node.path + QLatin1Char('/') + name;
        child.isDir = isDir;
        (isDir ? folders : files).append(Sortable{name.toLower(), std::move(child), isDir ? dir + QLatin1Char('/') + name : QString()});
    }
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
    walk(root, node);
    return node;
}

QCoro::Task<TreeNode> buildTree(QString root)
{
    // The worker gets the path alone and fills the tree. It does not come back as the future's result:
    // the result store would keep a copy alive until the awaiting machinery is deleted later on this
    // thread, which would then free the whole tree here if its holder had let it go by then.
    auto tree = std::make_shared<TreeNode>();
    auto offThread1 = onWorker([root, tree] { *tree = buildTreeSync(root); });
    co_await std::move(offThread1);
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
