/*
 * Carries out the file tools a model can call in a project folder: reading, writing, editing,
 * listing and searching. fileTool finds a tool by its name and guarded runs it, so a ToolError
 * thrown deep in a helper and a refusal returned by the tool itself both come back as text that
 * starts with errorPrefix. Every tool sends the model's path through placeOf before it touches the
 * disk. File contents come in through a size check and strict UTF-8 decoding, and go out through
 * writeUtf8, by a path relative to the project folder.
 */
#include "services/agent_sessions/api_agent_file_tools.h"

#include "core/app_error.h"
#include "core/files.h"
#include "core/files_under.h"
#include "core/json.h"
#include "core/plural.h"
#include "services/agent_sessions/api_agent_tools.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>

namespace {

// Files past 32 MB are not read whole into memory (the read stops at the cap of the project's documents
// and the size is judged here); search skips them at a smaller size.
constexpr qint64 readLimit = 32 * 1024 * 1024;
constexpr qint64 searchFileLimit = 2'097'152;
// Counts matching lines over the whole walk, not per file.
constexpr int searchResultLimit = 200;
constexpr int defaultLineLimit = 2000;

// A tool's failure with its text for the model.
class ToolError : public AppError {
public:
    using AppError::AppError;
};


// Reading may follow a link that stays inside the project; writing refuses a link at any level
// below the project folder.
enum class Access { read, write };

// Where a tool may touch: the path as the file system takes it, once the model's text is checked by its
// letters and then against the links on the way.
QString placeOf(const QString &folder, const QString &given, Access access)
{
    const QString root = trimmedRoot(folder);
    const QString outside = QStringLiteral("путь вне папки проекта: ") + given;
    const std::optional<QStringList> parts = modelPathParts(root, given);
    if (!parts)
        throw ToolError(outside);
    const QString rootPath = QDir::fromNativeSeparators(root);
    // No parts means the project folder itself, returned in exactly the form that search compares
    // its start with.
    if (parts->isEmpty())
        return rootPath;
    // Each level is looked at in turn: for "a/b/c.txt" that is a, then a/b, then the file itself,
    // so a link in the middle is refused as well as one at the end.
    if (access == Access::write) {
        QString place = rootPath;
        for (const QString &part : *parts) {
            place += QLatin1Char('/') + part;
            const files::Kind kind = files::kindOf(place);
            // Nothing can exist below a missing level, so there are no further links to look for;
            // a new file in new folders gets through here.
            if (kind == files::Kind::Missing)
                break;
            if (kind == files::Kind::Link)
                throw ToolError(QStringLiteral("запись через ссылку или точку соединения запрещена: ") + given);
        }
    }
    const std::optional<QString> place = files::inside(rootPath, parts->join(QLatin1Char('/')));
    if (!place)
        throw ToolError(outside);
    return *place;
}

QString textArgument(const Json &arguments, const char *key)
{
    return json::text(arguments, key);
}

// A whole number from a JSON number (a fraction cut); nothing when absent; a failure for anything else.
std::optional<qint64> wholeArgument(const Json &arguments, const char *key)
{
    const Json *value = json::field(arguments, key);
    // An explicit null counts as absent, so the caller's default applies.
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_number())
        throw ToolError(QString::fromLatin1(key) + QStringLiteral(" должно быть числом"));
    const double number = std::trunc(value->get<double>());
    // The bounds keep the conversion to qint64 in range and leave room for readFile to add offset
    // and limit without overflow.
    return qint64(std::clamp(number, -9e15, 9e15));
}

QByteArray fileBytes(const QString &path)
{
    const ToolError tooBig(QStringLiteral("файл больше 32 МБ — найди нужное место через search"));
    // A link inside the project was judged by placeOf: the file it ends at is read.
    const QString file = files::canonical(path);
    // Judged before the read, so that a file known to be too big is not loaded just to be refused.
    if (files::stampOf(file).size > readLimit)
        throw tooBig;
    QByteArray bytes;
    try {
        bytes = files::read(file, files::Cap::document);
    } catch (const FileError &error) {
        // The read has a cap of its own; hitting it gives the model the same advice to use search,
        // while other failures keep their own text.
        if (error.reason() == FileError::Reason::TooBig)
            throw tooBig;
        throw ToolError(QStringLiteral("не удалось прочитать файл: ") + error.text());
    }
    // It may have grown between the look and the read.
    if (bytes.size() > readLimit)
        throw tooBig;
    return bytes;
}

// Strict UTF-8: nothing for bytes that are not.
std::optional<QString> decodedStrictly(const QByteArray &bytes)
{
    // Stateless: an unfinished sequence at the end is an error too, not left pending.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString readUtf8(const QString &path)
{
    const std::optional<QString> text = decodedStrictly(fileBytes(path));
    if (!text)
        throw ToolError(QStringLiteral("файл не в кодировке UTF-8"));
    return *text;
}

QStringList linesOf(const QString &text)
{
    // Not shared between threads: the file tools run on worker threads.
    const QRegularExpression lineBreak(QStringLiteral("\\r\\n|\\n|\\r"));
    // "\r\n" stands first in the pattern so that a Windows line end counts as one break, not two.
    QStringList lines = text.split(lineBreak);
    // The piece after a final line break is not a line: "a\nb\n" splits into "a", "b" and "", and
    // two lines remain. Just one piece is dropped, so blank lines before it keep their numbers,
    // and an empty text ends up with no lines at all.
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

// The tool's path below the project folder, for the writes made level by level from it.
QString belowRoot(const QString &folder, const QString &path)
{
    // With the project at C:/p, the path C:/p/src/a.txt becomes src/a.txt.
    return QDir(QDir::fromNativeSeparators(trimmedRoot(folder))).relativeFilePath(QDir::fromNativeSeparators(path));
}

void writeUtf8(const QString &folder, const QString &path, const QString &content)
{
    try {
        // The project folder itself may be reached through a link; one below it, even put there after
        // placeOf looked, refuses the write.
        files::replaceUnderOrThrow(QDir::fromNativeSeparators(trimmedRoot(folder)), belowRoot(folder, path), content.toUtf8());
    } catch (const FileError &error) {
        throw ToolError(QStringLiteral("не удалось записать файл: ") + error.text());
    }
}

QString readFile(const QString &folder, const Json &arguments)
{
    const QString path = placeOf(folder, textArgument(arguments, "path"), Access::read);
    if (!QFileInfo(path).isFile())
        return errorPrefix + QStringLiteral("файла нет");
    const QStringList lines = linesOf(readUtf8(path));
    if (lines.isEmpty())
        return QStringLiteral("(пустой файл)");
    const qint64 count = lines.size();
    // Lines are numbered from 1. An offset of 0 or less starts at the first line, and one past the
    // end becomes count + 1, so the loop does not run and the result is empty, not an error.
    const qint64 offset = std::clamp<qint64>(wholeArgument(arguments, "offset").value_or(1), 1, count + 1);
    const qint64 limit = wholeArgument(arguments, "limit").value_or(defaultLineLimit);
    QString out;
    for (qint64 number = offset; number < offset + limit && number <= count; ++number) {
        out += QString::number(number) + QLatin1Char('\t') + lines.at(number - 1) + QLatin1Char('\n');
        // Stops once the text has passed the cap, since building the rest of a long file would
        // only give capped() more to cut.
        if (out.size() > ApiAgentTools::outputCap)
            break;
    }
    return capped(out);
}

QString writeFile(const QString &folder, const Json &arguments)
{
    const QString path = placeOf(folder, textArgument(arguments, "path"), Access::write);
    // Also catches a path that names the project folder itself, which placeOf returns as it is.
    if (QFileInfo(path).isDir())
        throw ToolError(QStringLiteral("это папка, а не файл"));
    const QString content = textArgument(arguments, "content");
    // For src/new/a.txt this is "src/new", created before the write; a file directly in the
    // project folder gives ".", and there is nothing to create.
    const QString parent = QFileInfo(belowRoot(folder, path)).path();
    if (parent != QLatin1String(".") && !files::makeFolderUnder(QDir::fromNativeSeparators(trimmedRoot(folder)), parent))
        throw ToolError(QStringLiteral("не удалось создать папку для файла"));
    writeUtf8(folder, path, content);
    return QStringLiteral("Записано: ")
        + plural::counted(content.size(), QStringLiteral("символ"), QStringLiteral("символа"), QStringLiteral("символов"));
}

// Counts matches that do not overlap, as QString::replace makes them: "aa" is found once in "aaa".
// The part must not be empty, or the position would never advance; editFile refuses that case
// first.
qsizetype occurrences(const QString &text, const QString &part)
{
    qsizetype count = 0;
    for (qsizetype at = text.indexOf(part); at >= 0; at = text.indexOf(part, at + part.size()))
        ++count;
    return count;
}

// Replaces a fragment by exact match. The search runs on the decoded text as a whole, not on
// lines, so old_string has to match the file's line breaks too. Every check comes before the
// write, so a refused edit leaves the file as it was.
QString editFile(const QString &folder, const Json &arguments)
{
    const QString path = placeOf(folder, textArgument(arguments, "path"), Access::write);
    if (!QFileInfo(path).isFile())
        return errorPrefix + QStringLiteral("файла нет — создай его write_file");
    QString text = readUtf8(path);
    const QString before = textArgument(arguments, "old_string");
    const QString after = textArgument(arguments, "new_string");
    if (before.isEmpty())
        return errorPrefix + QStringLiteral("old_string пуст");
    const qsizetype count = occurrences(text, before);
    if (count == 0)
        return errorPrefix + QStringLiteral("old_string в файле не найден — прочитай файл заново");
    const Json *replaceAll = json::field(arguments, "replace_all");
    // Anything but a JSON true, such as the string "true", counts as false.
    const bool all = replaceAll && replaceAll->is_boolean() && replaceAll->get<bool>();
    // An ambiguous fragment is refused with its count, so the model can widen it until it is
    // unique; past this point a single edit has exactly one place to go.
    if (count > 1 && !all)
        return errorPrefix + QStringLiteral("old_string встречается ") + QString::number(count)
             + QStringLiteral(" раз — уточни фрагмент или задай replace_all");
    if (all)
        text.replace(before, after);
    else
        text.replace(text.indexOf(before), before.size(), after);
    writeUtf8(folder, path, text);
    return QStringLiteral("Исправлено: ") + QString::number(all ? count : 1);
}

QString listDir(const QString &folder, const Json &arguments)
{
    const QString path = placeOf(folder, textArgument(arguments, "path"), Access::read);
    if (!QFileInfo(path).isDir())
        return errorPrefix + QStringLiteral("папки нет");
    bool ok = false;
    QStringList entries;
    // The folder was judged inside by placeOf; the project folder itself may be reached through a link.
    for (const QString &name : files::list(files::canonical(path), &ok))
        entries << (QFileInfo(path + QLatin1Char('/') + name).isDir() ? name + QLatin1Char('/') : name);
    // Told apart from an empty folder, which would otherwise get the same answer as one that could
    // not be read.
    if (!ok)
        throw ToolError(QStringLiteral("папку не удалось прочитать"));
    if (entries.isEmpty())
        return QStringLiteral("(пусто)");
    // Sorted with the slashes already added, by character code: "src-old" comes before "src/", and
    // capitals before small letters.
    std::sort(entries.begin(), entries.end());
    return capped(entries.join(QLatin1Char('\n')));
}

// Compares a bare folder name, case included, at whatever depth the walk meets it.
bool skippedFolder(const QString &name)
{
    static const QStringList skipped{
        QStringLiteral(".git"),   QStringLiteral("node_modules"), QStringLiteral("build"),       QStringLiteral("dist"),
        QStringLiteral(".dart_tool"), QStringLiteral(".venv"),   QStringLiteral("venv"),        QStringLiteral("__pycache__"),
        QStringLiteral("target"), QStringLiteral(".idea"),        QStringLiteral(".gradle"),     QStringLiteral("Pods"),
        QStringLiteral(".next"),
    };
    return skipped.contains(name);
}

// One search under way: the pattern, the project folder that linked files are checked against, and
// the matches gathered so far. visit walks the folders and hands files to file(), which appends to
// results; both stop when full() holds.
struct Search {
    QRegularExpression pattern;
    QString root;
    QStringList results;

    bool full() const { return results.size() >= searchResultLimit; }

    void file(const QString &path, const QString &relative)
    {
        // A file that is too big, unreadable or not UTF-8 is passed over silently, so one such
        // file does not fail the whole search.
        if (files::stampOf(path).size > searchFileLimit)
            return;
        std::optional<QByteArray> bytes;
        try {
            bytes = files::read(files::canonical(path), files::Cap::document);
        } catch (const FileError &) {
            return;
        }
        // Checked again on the bytes themselves, as the file may have changed since its size was
        // taken.
        if (bytes->size() > searchFileLimit)
            return;
        const std::optional<QString> text = decodedStrictly(*bytes);
        if (!text)
            return;
        const QStringList lines = linesOf(*text);
        // The limit is tested before each line, so a single file with many matches cannot take the
        // results past it. Line numbers start at 1, as in readFile, so a number found here can be
        // used as its offset.
        for (qsizetype i = 0; i < lines.size() && !full(); ++i)
            if (pattern.match(lines.at(i)).hasMatch())
                results << QDir::toNativeSeparators(relative) + QLatin1Char(':') + QString::number(i + 1)
                               + QStringLiteral(": ") + lines.at(i).trimmed();
    }

    // Linked folders are never entered (they may lead out or round in a loop); a linked file counts
    // only when it lies inside the project.
    void visit(const QString &path, const QString &relative)
    {
        bool ok = false;
        const QStringList names = files::list(path, &ok);
        for (const QString &name : names) {
            // Tested for each name, so that every level of the recursion unwinds as soon as the
            // results are full.
            if (full())
                return;
            const QString child = path + QLatin1Char('/') + name;
            // Kept beside the real path because results show paths from the project folder, even
            // when the walk runs on a canonical path.
            const QString childRelative = relative.isEmpty() ? name : relative + QLatin1Char('/') + name;
            switch (files::kindOf(child)) {
            case files::Kind::Dir:
                if (!skippedFolder(name))
                    visit(child, childRelative);
                break;
            case files::Kind::File:
                file(child, childRelative);
                break;
            case files::Kind::Link:
                if (QFileInfo(child).isFile() && files::isWithin(child, root))
                    file(child, childRelative);
                break;
            case files::Kind::Missing:
            case files::Kind::Other:
                break;
            }
        }
    }
};

QString search(const QString &folder, const Json &arguments)
{
    // Checked before the path, so a bad expression is reported even when the path is wrong too.
    const QRegularExpression pattern(textArgument(arguments, "pattern"));
    if (!pattern.isValid())
        return errorPrefix + QStringLiteral("некорректное регулярное выражение");
    const QString given = textArgument(arguments, "path");
    const QString start = placeOf(folder, given, Access::read);
    const QString rootPath = QDir::fromNativeSeparators(trimmedRoot(folder));
    const QFileInfo info(start);
    if (!info.exists())
        throw ToolError(QStringLiteral("нет такого файла или папки: ") + given);
    Search walk{pattern, rootPath, {}};
    const QString relative = start == rootPath ? QString() : start.mid(rootPath.size() + 1);
    // A file named directly is searched wherever it lies. For a folder only its own name is held
    // against the skipped list: "build" gives no matches, while "build/gen" is walked.
    if (info.isFile())
        walk.file(start, relative);
    else if (start == rootPath || !skippedFolder(info.fileName()))
        walk.visit(files::canonical(start), relative);
    if (walk.results.isEmpty())
        return QStringLiteral("Совпадений нет");
    return capped(walk.results.join(QLatin1Char('\n')));
}

} // namespace

// Names are matched exactly. An unknown one gives nullptr, which must be checked before the call,
// as guarded calls the tool without looking.
FileTool fileTool(const QString &name)
{
    static const QList<std::pair<QString, FileTool>> tools{
        {QStringLiteral("read_file"), readFile}, {QStringLiteral("write_file"), writeFile},
        {QStringLiteral("edit_file"), editFile}, {QStringLiteral("list_dir"), listDir},
        {QStringLiteral("search"), search},
    };
    for (const auto &[toolName, tool] : tools)
        if (toolName == name)
            return tool;
    return nullptr;
}

// Turns a tool's exception into an answer for the model, so a failed call reads like any other
// result. Only types derived from std::exception are caught.
QString guarded(FileTool tool, const QString &folder, const Json &arguments)
{
    try {
        return tool(folder, arguments);
    } catch (const std::exception &error) {
        return errorPrefix + failureText(error);
    }
}
