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

char16_t lowered(char16_t unit)
{
    if (unit < 0x80)
        return unit >= u'A' && unit <= u'Z' ? char16_t(unit + 32) : unit;
    return QChar(unit).toLower().unicode();
}

// By name in lower case, compared in place: a lowered copy of every name would cost an allocation each.
bool byName(const TreeNode &a, const TreeNode &b)
{
    const qsizetype common = std::min(a.name.size(), b.name.size());
    const QChar *left = a.name.constData();
    const QChar *right = b.name.constData();
    for (qsizetype at = 0; at < common; ++at) {
        const char16_t l = lowered(left[at].unicode());
        const char16_t r = lowered(right[at].unicode());
        if (l != r)
            return l < r;
    }
    return a.name.size() < b.name.size();
}

// Each folder is listed and entered through its parent's descriptor, as `find` does, never by a path per
// entry. Links and junctions are left out: the listing's own types say which they are. The children go
// straight into the node, folders first, each part sorted by name.
void walk(const files::OpenFolder &dir, TreeNode &node)
{
    QList<files::Entry> found = dir.entries();
    node.children.reserve(found.size());
    for (files::Entry &entry : found) {
        const bool isDir = entry.kind == files::Kind::Dir;
        if (!isDir && entry.kind != files::Kind::File)
            continue;
        if (isDir ? (entry.name.startsWith(QLatin1Char('.')) || skippedFolders().contains(entry.name)) : entry.name == QLatin1String(".DS_Store"))
            continue;
        TreeNode &child = node.children.emplace_back();
        child.path = node.path.isEmpty() ? entry.name : node.path + QLatin1Char('/') + entry.name;
        child.isDir = isDir;
        child.name = std::move(entry.name);
    }
    const auto firstFile = std::partition(node.children.begin(), node.children.end(), [](const TreeNode &item) { return item.isDir; });
    std::sort(node.children.begin(), firstFile, byName);
    std::sort(firstFile, node.children.end(), byName);
    // One descriptor per level is held while a subfolder is walked.
    for (TreeNode &child : node.children) {
        if (!child.isDir)
            break;
        const files::OpenFolder inner(dir, child.name);
        walk(inner, child);
    }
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
