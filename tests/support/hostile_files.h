#pragma once

// Files as another program may leave them where a reader expects a small regular file: each reader of
// an outside file runs through these shapes as rows of one table, each writer of the program's own
// with a link planted in place of its file and of its folder.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMetaType>
#include <QRegularExpression>
#include <QString>

#include <atomic>
#include <memory>
#include <utility>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace hostile {

enum class Shape {
    overCap,      // a regular file one byte past the cap
    hugeLine,     // 50 MB on one line, no line feed
    linkOutside,  // a link to a file outside the test's folder
    linkDangling, // a link to nothing
    pipe,         // a named pipe nobody writes
    folder,       // a folder where a file was expected
    growing,      // a file that grows past the cap while it is read
};

inline QList<Shape> allShapes()
{
    return {Shape::overCap, Shape::hugeLine, Shape::linkOutside, Shape::linkDangling, Shape::pipe, Shape::folder,
            Shape::growing};
}

inline const char *nameOf(Shape shape)
{
    switch (shape) {
    case Shape::overCap: return "over its cap";
    case Shape::hugeLine: return "a 50 MB line";
    case Shape::linkOutside: return "a link to outside";
    case Shape::linkDangling: return "a dangling link";
    case Shape::pipe: return "a named pipe";
    case Shape::folder: return "a folder";
    case Shape::growing: return "a file growing while read";
    }
    return "?";
}

// What a plant leaves running (the growing file's writer); it stops when this goes.
class Planted {
public:
    Planted() = default;
    explicit Planted(const QString &path)
        : _stop(std::make_shared<std::atomic_bool>(false))
    {
        _writer = std::thread([path, stop = _stop] {
            QFile file(path);
            if (!file.open(QIODevice::Append))
                return;
            const QByteArray chunk(64 * 1024, 'g');
            for (int i = 0; i < 4096 && !stop->load(); ++i) {
                file.write(chunk);
                file.flush();
            }
        });
    }
    Planted(Planted &&) = default;
    Planted &operator=(Planted &&) = default;
    ~Planted()
    {
        if (_stop)
            _stop->store(true);
        if (_writer.joinable())
            _writer.join();
    }

private:
    std::shared_ptr<std::atomic_bool> _stop;
    std::thread _writer;
};

// A file outside the test's folder that a link may point at; its text must never change or show.
inline QString outsideTarget(const QString &testFolder)
{
    const QString target = QFileInfo(testFolder).absolutePath() + QStringLiteral("/outside-") + QFileInfo(testFolder).fileName()
                           + QStringLiteral(".txt");
    QFile file(target);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write("outside the folder\n");
    return target;
}

// Puts `shape` at `path` (its folders made first). `cap` is the reader's cap in bytes.
inline Planted plant(Shape shape, const QString &path, qint64 cap)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    QDir(path).removeRecursively();
    const auto writeBytes = [&](qint64 size, char fill) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return;
        const QByteArray chunk(qMin<qint64>(size, 1 << 20), fill);
        for (qint64 left = size; left > 0; left -= chunk.size())
            file.write(chunk.constData(), qMin<qint64>(left, chunk.size()));
    };
    switch (shape) {
    case Shape::overCap:
        writeBytes(cap + 1, 'x');
        break;
    case Shape::hugeLine:
        writeBytes(qMax<qint64>(50 << 20, cap + 1), ' ');
        break;
    case Shape::linkOutside:
        QFile::link(outsideTarget(QFileInfo(path).absolutePath()), path);
        break;
    case Shape::linkDangling:
        QFile::link(path + QStringLiteral(".nothing-here"), path);
        break;
    case Shape::pipe:
        ::mkfifo(QFile::encodeName(path).constData(), 0600);
        break;
    case Shape::folder:
        QDir().mkpath(path);
        break;
    case Shape::growing:
        writeBytes(qMax<qint64>(1, cap - 1), 'g');
        return Planted(path);
    }
    return {};
}

// Puts a link to a folder outside in place of `folder`, so a writer into it would write outside.
// Returns the outside folder, whose listing must stay empty.
inline QString plantFolderLink(const QString &folder)
{
    const QString outside = QFileInfo(folder).absolutePath() + QStringLiteral("/outside-") + QFileInfo(folder).fileName();
    QDir().mkpath(outside);
    QDir(folder).removeRecursively();
    QFile::remove(folder);
    QDir().mkpath(QFileInfo(folder).absolutePath());
    QFile::link(outside, folder);
    return outside;
}

// Puts a link in place of the folder `level` below `root` (a relative path of one or more parts). It
// points at a folder outside that holds `rest` (the path the caller means below that level) and a file
// "keep.txt" inside it, which must survive whatever is done through the link; a dangling link points at
// nothing. Returns the outside folder.
inline QString plantLevelLink(const QString &root, const QString &level, const QString &rest, bool dangling)
{
    const QString place = root + QLatin1Char('/') + level;
    const QString outside = QFileInfo(root).absolutePath() + QStringLiteral("/outside-") + QFileInfo(root).fileName() + QLatin1Char('-')
                            + QString(level).replace(QLatin1Char('/'), QLatin1Char('_'));
    QDir(place).removeRecursively();
    QFile::remove(place);
    QDir().mkpath(QFileInfo(place).absolutePath());
    if (dangling) {
        QFile::link(outside + QStringLiteral("-nothing"), place);
        return outside;
    }
    const QString held = rest.isEmpty() ? outside : outside + QLatin1Char('/') + rest;
    QDir().mkpath(held);
    QFile keep(held + QStringLiteral("/keep.txt"));
    if (keep.open(QIODevice::WriteOnly))
        keep.write("outside the project\n");
    QFile::link(outside, place);
    return outside;
}

// Names from outside that Windows cannot hold as they are: devices with and without an extension, a
// stream's colon, reserved characters, trailing dots and blanks, and lengths past the limits.
inline QList<std::pair<const char *, QString>> windowsNames()
{
    return {{"device", QStringLiteral("CON")},
            {"device with an extension", QStringLiteral("nul.txt")},
            {"port with an extension", QStringLiteral("COM1.log")},
            {"printer port", QStringLiteral("LPT9")},
            {"stream colon", QStringLiteral("a:b.txt")},
            {"trailing dot", QStringLiteral("report.txt.")},
            {"trailing blank", QStringLiteral("report.txt ")},
            {"reserved characters", QStringLiteral("q?.csv")},
            {"only reserved", QStringLiteral("<>|*\"")},
            {"a path", QStringLiteral("../../etc/passwd")},
            {"120 Cyrillic letters", QString(120, QChar(0x0436)) + QStringLiteral(".pdf")},
            {"300 Latin letters", QString(300, QLatin1Char('a')) + QStringLiteral(".csv")}};
}

// Whether Windows holds `name` as one file name with room for the atomic write's temporary name
// (".<name>.<16 hex>.tmp") within 255 UTF-8 bytes and 255 UTF-16 units; said independently of the
// program's rule, so a test of a feature checks what it wrote.
inline bool isWindowsName(const QString &name)
{
    static const QRegularExpression device(QStringLiteral("^(con|prn|aux|nul|com[0-9]|lpt[0-9])(\\..*)?$"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression reserved(QStringLiteral("[<>:\"/\\\\|?*\\x00-\\x1f]"));
    return !name.isEmpty() && !device.match(name).hasMatch() && !reserved.match(name).hasMatch() && !name.endsWith(QLatin1Char('.'))
           && !name.endsWith(QLatin1Char(' ')) && name.toUtf8().size() + 22 <= 255 && name.size() + 22 <= 255;
}

} // namespace hostile

// A shape as a column of a data-driven test.
Q_DECLARE_METATYPE(hostile::Shape)
