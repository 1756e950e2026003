#include "services/agent_sessions/api_agent_tools.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/json.h"
#include "core/plural.h"
#include "platform/command_shell.h"
#include "services/agents/child_process.h"
#include "services/agents/shell_env.h"
#include "core/files.h"
#include "core/files_under.h"
#include "core/worker.h"
#include "services/platform_client/trelk_api.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace {

using namespace std::chrono_literals;

// Files past 32 MB are not read whole into memory (the read stops at the cap of the project's documents
// and the size is judged here); search skips them at a smaller size.
constexpr qint64 readLimit = 32 * 1024 * 1024;
constexpr qint64 searchFileLimit = 2'097'152;
constexpr int searchResultLimit = 200;
constexpr int defaultLineLimit = 2000;
// Enough bytes for the capped text in any encoding width, so the cap still shows when output is dropped.
constexpr qsizetype commandKeepBytes = ApiAgentTools::outputCap * 4 + 4;

const QString errorPrefix = QStringLiteral("Ошибка: ");

// A tool's failure with its text for the model.
class ToolError : public AppError {
public:
    using AppError::AppError;
};

QString capped(const QString &text)
{
    if (text.size() <= ApiAgentTools::outputCap)
        return text;
    return text.left(ApiAgentTools::outputCap) + QStringLiteral("\n…(обрезано)");
}

// The model's path as parts below the root, by its text alone (an absolute path in the root, steps
// back folded); nothing when its text leaves the root. Whether it stays inside on disk is files::inside's.
std::optional<QStringList> modelPathParts(const QString &root, const QString &path)
{
    const QString rootSlash = QString(root).replace(QLatin1Char('\\'), QLatin1Char('/'));
    QString rest = path.trimmed().replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (rest.isEmpty() || rest == QLatin1String("."))
        return QStringList();
    const bool drive = rest.size() >= 3 && rest.at(0).isLetter() && rest.at(0).unicode() < 128 && rest.at(1) == QLatin1Char(':')
                    && rest.at(2) == QLatin1Char('/');
    if (rest.startsWith(QLatin1Char('/')) || drive) {
        if (rest == rootSlash)
            return QStringList();
        if (!rest.startsWith(rootSlash + QLatin1Char('/')))
            return std::nullopt;
        rest = rest.mid(rootSlash.size() + 1);
    }
    QStringList parts;
    for (const QString &part : rest.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (parts.isEmpty())
                return std::nullopt;
            parts.removeLast();
            continue;
        }
#ifdef Q_OS_WIN
        // A colon names another drive ("x/C:") or a file's hidden stream ("a.txt:s").
        if (part.contains(QLatin1Char(':')))
            return std::nullopt;
#endif
        parts << part;
    }
    return parts;
}

QString trimmedRoot(QString root)
{
    while (root.endsWith(QLatin1Char('\\')) || root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return root;
}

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
    if (parts->isEmpty())
        return rootPath;
    if (access == Access::write) {
        QString place = rootPath;
        for (const QString &part : *parts) {
            place += QLatin1Char('/') + part;
            const files::Kind kind = files::kindOf(place);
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
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_number())
        throw ToolError(QString::fromLatin1(key) + QStringLiteral(" должно быть числом"));
    const double number = std::trunc(value->get<double>());
    return qint64(std::clamp(number, -9e15, 9e15));
}

QByteArray fileBytes(const QString &path)
{
    const ToolError tooBig(QStringLiteral("файл больше 32 МБ — найди нужное место через search"));
    // A link inside the project was judged by placeOf: the file it ends at is read.
    const QString file = files::canonical(path);
    if (files::stampOf(file).size > readLimit)
        throw tooBig;
    QByteArray bytes;
    try {
        bytes = files::read(file, files::Cap::document);
    } catch (const FileError &error) {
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
    QStringList lines = text.split(lineBreak);
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

void writeUtf8(const QString &path, const QString &content)
{
    try {
        // The project folder itself may be reached through a link (placeOf refused any below it): the
        // write goes to the folder it leads to.
        const QFileInfo info(path);
        files::replaceUnderOrThrow(info.absolutePath(), info.fileName(), content.toUtf8());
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
    const qint64 offset = std::clamp<qint64>(wholeArgument(arguments, "offset").value_or(1), 1, count + 1);
    const qint64 limit = wholeArgument(arguments, "limit").value_or(defaultLineLimit);
    QString out;
    for (qint64 number = offset; number < offset + limit && number <= count; ++number) {
        out += QString::number(number) + QLatin1Char('\t') + lines.at(number - 1) + QLatin1Char('\n');
        if (out.size() > ApiAgentTools::outputCap)
            break;
    }
    return capped(out);
}

QString writeFile(const QString &folder, const Json &arguments)
{
    const QString path = placeOf(folder, textArgument(arguments, "path"), Access::write);
    if (QFileInfo(path).isDir())
        throw ToolError(QStringLiteral("это папка, а не файл"));
    const QString content = textArgument(arguments, "content");
    if (!files::makeFolder(QFileInfo(path).absolutePath()))
        throw ToolError(QStringLiteral("не удалось создать папку для файла"));
    writeUtf8(path, content);
    return QStringLiteral("Записано: ")
        + plural::counted(content.size(), QStringLiteral("символ"), QStringLiteral("символа"), QStringLiteral("символов"));
}

qsizetype occurrences(const QString &text, const QString &part)
{
    qsizetype count = 0;
    for (qsizetype at = text.indexOf(part); at >= 0; at = text.indexOf(part, at + part.size()))
        ++count;
    return count;
}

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
    const bool all = replaceAll && replaceAll->is_boolean() && replaceAll->get<bool>();
    if (count > 1 && !all)
        return errorPrefix + QStringLiteral("old_string встречается ") + QString::number(count)
             + QStringLiteral(" раз — уточни фрагмент или задай replace_all");
    if (all)
        text.replace(before, after);
    else
        text.replace(text.indexOf(before), before.size(), after);
    writeUtf8(path, text);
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
    if (!ok)
        throw ToolError(QStringLiteral("папку не удалось прочитать"));
    if (entries.isEmpty())
        return QStringLiteral("(пусто)");
    std::sort(entries.begin(), entries.end());
    return capped(entries.join(QLatin1Char('\n')));
}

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

struct Search {
    QRegularExpression pattern;
    QString root;
    QStringList results;

    bool full() const { return results.size() >= searchResultLimit; }

    void file(const QString &path, const QString &relative)
    {
        if (files::stampOf(path).size > searchFileLimit)
            return;
        std::optional<QByteArray> bytes;
        try {
            bytes = files::read(files::canonical(path), files::Cap::document);
        } catch (const FileError &) {
            return;
        }
        if (bytes->size() > searchFileLimit)
            return;
        const std::optional<QString> text = decodedStrictly(*bytes);
        if (!text)
            return;
        const QStringList lines = linesOf(*text);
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
            if (full())
                return;
            const QString child = path + QLatin1Char('/') + name;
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
    if (info.isFile())
        walk.file(start, relative);
    else if (start == rootPath || !skippedFolder(info.fileName()))
        walk.visit(files::canonical(start), relative);
    if (walk.results.isEmpty())
        return QStringLiteral("Совпадений нет");
    return capped(walk.results.join(QLatin1Char('\n')));
}

// The file tools touch only the disk and their copies of the arguments, so they run off the UI thread.
using FileTool = QString (*)(const QString &, const Json &);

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

QString guarded(FileTool tool, const QString &folder, const Json &arguments)
{
    try {
        return tool(folder, arguments);
    } catch (const std::exception &error) {
        return errorPrefix + failureText(error);
    }
}

// "docs/" and a path below it without "\", empty, "." or ".." parts.
bool documentPath(const QString &path)
{
    if (!path.startsWith(QLatin1String("docs/")) || path.contains(QLatin1Char('\\')))
        return false;
    const QStringList parts = path.split(QLatin1Char('/'));
    return std::none_of(parts.begin(), parts.end(), [](const QString &part) {
        return part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..");
    });
}

} // namespace

std::optional<QString> resolveInside(const QString &root, const QString &path)
{
    const QString trimmed = trimmedRoot(root);
    const std::optional<QStringList> parts = modelPathParts(trimmed, path);
    if (!parts)
        return std::nullopt;
    return parts->isEmpty() ? trimmed : trimmed + QLatin1Char('\\') + parts->join(QLatin1Char('\\'));
}

std::pair<QString, Json> apiToolView(const QString &name, const Json &arguments, const QString &folder)
{
    const auto absolute = [&](const char *key) {
        const QString given = json::text(arguments, key);
        return json::str(resolveInside(folder, given).value_or(given));
    };
    const auto copy = [&](Json &input, const char *key) {
        if (const Json *value = json::field(arguments, key))
            input[key] = *value;
    };
    Json input = Json::object();
    if (name == QLatin1String("read_file")) {
        input["file_path"] = absolute("path");
        copy(input, "offset");
        copy(input, "limit");
        return {QStringLiteral("Read"), input};
    }
    if (name == QLatin1String("write_file")) {
        input["file_path"] = absolute("path");
        copy(input, "content");
        return {QStringLiteral("Write"), input};
    }
    if (name == QLatin1String("edit_file")) {
        input["file_path"] = absolute("path");
        copy(input, "old_string");
        copy(input, "new_string");
        return {QStringLiteral("Edit"), input};
    }
    if (name == QLatin1String("list_dir")) {
        input["pattern"] = "*";
        input["path"] = absolute("path");
        return {QStringLiteral("Glob"), input};
    }
    if (name == QLatin1String("search")) {
        copy(input, "pattern");
        input["path"] = absolute("path");
        return {QStringLiteral("Grep"), input};
    }
    if (name == QLatin1String("run_command")) {
        copy(input, "command");
        return {QStringLiteral("Bash"), input};
    }
    return {name, arguments};
}

ApiAgentTools::ApiAgentTools(QString folder, QString projectId, QObject *parent)
    : QObject(parent)
    , _folder(std::move(folder))
    , _projectId(std::move(projectId))
{
}

ApiAgentTools::~ApiAgentTools()
{
    // A command still running goes with the session that asked for it.
    if (_command)
        runDetached(_command->stop(), "api agent command");
}

ApiAgentTools::Limits &ApiAgentTools::limits()
{
    static Limits all;
    return all;
}

QCoro::Task<QString> ApiAgentTools::call(QString name, Json arguments)
{
    const Json input = arguments.is_object() ? arguments : Json::object();
    if (FileTool tool = fileTool(name)) {
        const QString folder = _folder;
        auto working = onWorker([tool, folder, input] { return guarded(tool, folder, input); });
        const QString result = co_await std::move(working);
        co_return result;
    }
    const bool document = name == QLatin1String("docs_manifest") || name == QLatin1String("read_document")
                       || name == QLatin1String("document_changes");
    if (!document || _projectId.isEmpty())
        co_return errorPrefix + QStringLiteral("неизвестный инструмент ") + name;
    try {
        auto running = documentTool(name, input);
        const QString result = co_await std::move(running);
        co_return result;
    } catch (const std::exception &error) {
        co_return errorPrefix + failureText(error);
    }
}

QCoro::Task<QString> ApiAgentTools::documentTool(QString name, Json arguments)
{
    const QString projectId = _projectId;
    if (name == QLatin1String("docs_manifest")) {
        auto loading = TrelkApi::docsManifest(projectId);
        const Json manifest = co_await std::move(loading);
        co_return QString::fromUtf8(json::dump(manifest));
    }
    const QString path = json::text(arguments, "path");
    if (!documentPath(path))
        co_return errorPrefix + QStringLiteral("укажите путь из docs_manifest");
    if (name == QLatin1String("document_changes")) {
        const Json *since = json::field(arguments, "since");
        std::optional<int> version;
        if (since && since->is_number_unsigned()) {
            if (since->get<quint64>() <= quint64(std::numeric_limits<int>::max()))
                version = int(since->get<quint64>());
        } else if (since && since->is_number_integer()) {
            const qint64 value = since->get<qint64>();
            if (value >= 0 && value <= std::numeric_limits<int>::max())
                version = int(value);
        }
        if (!version)
            co_return errorPrefix + QStringLiteral("укажите локальную версию документа");
        auto loading = TrelkApi::docsPathChanges(projectId, path, *version);
        const Json changes = co_await std::move(loading);
        co_return capped(QString::fromUtf8(json::dump(changes)));
    }
    auto loading = TrelkApi::docsContent(projectId, path);
    const QByteArray bytes = co_await std::move(loading);
    if (bytes.contains('\0'))
        co_return QStringLiteral("Это двоичный файл. Используйте текстовую копию из манифеста.");
    co_return capped(QString::fromUtf8(bytes));
}

QCoro::Task<QString> ApiAgentTools::runCommand(QString command)
{
    QPointer<ApiAgentTools> self(this);
    // Known as the running command from the start, so a stop while it is still starting is not lost.
    const auto stop = std::make_shared<ChildStop>();
    _command = stop;
    const QString folder = QDir::fromNativeSeparators(trimmedRoot(_folder));
    auto computing = ShellEnv::env();
    const QMap<QString, QString> environment = co_await std::move(computing);
    if (!self)
        co_return QString();

    // Only the beginning is kept: the model sees at most the cap, and a chatty command must not fill memory.
    auto collected = std::make_shared<QByteArray>();
    // One pipe for both streams keeps their lines in the order the command wrote them.
    ChildRun run{commandShell(), {}, environment, folder, limits().command, {}, QDir::toNativeSeparators(folder), true};
    run.shellLine = command;
    run.stop = stop;
    run.onOutput = [collected](const QByteArray &bytes) {
        collected->append(bytes.left(std::max<qsizetype>(0, commandKeepBytes - collected->size())));
    };
    auto running = ChildProcess::run(std::move(run));
    const ChildOutcome outcome = co_await std::move(running);
    if (self && self->_command == stop)
        self->_command.reset();
    if (outcome.end == ChildOutcome::End::FailedToStart)
        co_return errorPrefix + QStringLiteral("команда не запустилась: ") + outcome.error;

    QString text = QString::fromUtf8(*collected);
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    // The output is cut before the ending is added, so the model always learns how the command ended.
    text = capped(text);
    if (stop->requested())
        text += QStringLiteral("\n(остановлено: ход прерван)");
    else if (outcome.end == ChildOutcome::End::TimedOut)
        text += QStringLiteral("\n(остановлено: дольше 10 минут)");
    else
        text += QStringLiteral("\n(код завершения ") + QString::number(outcome.exitCode) + QLatin1Char(')');
    co_return text;
}

QCoro::Task<void> ApiAgentTools::stopCommand()
{
    const std::shared_ptr<ChildStop> stop = _command;
    if (!stop)
        co_return;
    auto stopping = stop->stop();
    co_await std::move(stopping);
}
