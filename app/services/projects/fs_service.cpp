#include "services/projects/fs_service.h"

#include "core/files.h"
#include "core/files_under.h"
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
};

void sortByName(QList<Sortable> &items)
{
    std::sort(items.begin(), items.end(), [](const Sortable &a, const Sortable &b) { return a.key < b.key; });
}

// Each folder is listed and entered through its parent's descriptor, as `find` does, never by a path per
// entry. Links and junctions are left out: the listing's own types say which they are.
void walk(const files::OpenFolder &dir, TreeNode &node)
{
    QList<Sortable> folders;
    QList<Sortable> files;
    for (files::Entry &entry : dir.entries()) {
        const bool isDir = entry.kind == files::Kind::Dir;
        if (!isDir && entry.kind != files::Kind::File)
            continue;
        if (isDir ? (entry.name.startsWith(QLatin1Char('.')) || skippedFolders().contains(entry.name)) : entry.name == QLatin1String(".DS_Store"))
            continue;
        TreeNode child;
        child.path = node.path.isEmpty() ? entry.name : node.path + QLatin1Char('/') + entry.name;
        child.isDir = isDir;
        QString key = entry.name.toLower();
        child.name = std::move(entry.name);
        (isDir ? folders : files).append(Sortable{std::move(key), std::move(child)});
    }
    // One descriptor per level is held while a subfolder is walked.
    for (Sortable &folder : folders) {
        const files::OpenFolder inner(dir, folder.node.name);
        walk(inner, folder.node);
    }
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
    const files::OpenFolder top(root);
    walk(top, node);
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
