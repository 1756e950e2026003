/*
 * Turns a tool call from the model into work on the project folder or the project's documents, and
 * turns the result or the failure into one text for the model. A name is tried first among the
 * file tools, which run on a worker thread, then among the document tools, which need a project
 * id. Commands have an entry of their own and leave a stop handle in the object, so that a stop
 * request or the destructor can end them. Model paths are resolved here purely as text, with both
 * slash styles accepted.
 */
#include "services/agent_sessions/api_agent_tools.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/json.h"
#include "core/worker.h"
#include "platform/command_shell.h"
#include "services/agent_sessions/api_agent_file_tools.h"
#include "services/agents/child_process.h"
#include "services/agents/shell_env.h"
#include "services/platform_client/trelk_api.h"

#include <QDir>

#include <algorithm>
#include <functional>
#include <limits>

namespace {

using namespace std::chrono_literals;

// Enough bytes for the capped text in any encoding width, so the cap still shows when output is dropped.
constexpr qsizetype commandKeepBytes = ApiAgentTools::outputCap * 4 + 4;

} // namespace

const QString errorPrefix = QStringLiteral("Ошибка: ");

// Counts UTF-16 units: 30,000 pass unchanged, while 30,001 lose the last one and gain the marker,
// so a cut text ends up slightly longer than the cap.
QString capped(const QString &text)
{
    if (text.size() <= ApiAgentTools::outputCap)
        return text;
    return text.left(ApiAgentTools::outputCap) + QStringLiteral("\n…(обрезано)");
}

// Expects `root` without a trailing slash. An empty list means the root itself and nullopt means
// outside it, so callers must tell the two apart. With root "C:\proj", the path "src/../docs\a.md"
// gives "docs", "a.md".
std::optional<QStringList> modelPathParts(const QString &root, const QString &path)
{
    const QString rootSlash = QString(root).replace(QLatin1Char('\\'), QLatin1Char('/'));
    QString rest = path.trimmed().replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (rest.isEmpty() || rest == QLatin1String("."))
        return QStringList();
    // "C:/x" counts as absolute, but "C:x" does not: it goes on to the split below, where Windows
    // builds refuse it for its colon.
    const bool drive = rest.size() >= 3 && rest.at(0).isLetter() && rest.at(0).unicode() < 128 && rest.at(1) == QLatin1Char(':')
                    && rest.at(2) == QLatin1Char('/');
    if (rest.startsWith(QLatin1Char('/')) || drive) {
        if (rest == rootSlash)
            return QStringList();
        // The added slash keeps a sibling such as "C:/proj2/a" from passing as a path below
        // "C:/proj".
        if (!rest.startsWith(rootSlash + QLatin1Char('/')))
            return std::nullopt;
        rest = rest.mid(rootSlash.size() + 1);
    }
    QStringList parts;
    for (const QString &part : rest.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            // Climbing above the root is refused at once, even if later parts would lead back: in
            // "a/../../b" the first ".." removes "a" and the second finds nothing left.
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

// The root comparison in modelPathParts appends its own slash, so a root kept as "C:\proj\" would
// match no absolute path.
QString trimmedRoot(QString root)
{
    while (root.endsWith(QLatin1Char('\\')) || root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return root;
}

namespace {

// "docs/" and a path below it without "\", empty, "." or ".." parts.
bool documentPath(const QString &path)
{
    if (!path.startsWith(QLatin1String("docs/")) || path.contains(QLatin1Char('\\')))
        return false;
    const QStringList parts = path.split(QLatin1Char('/'));
    // The split keeps empty parts, so "docs/" alone and "docs//a.md" are both refused.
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
    // A path that leaves the folder is shown as the model wrote it, so the view still tells what
    // was asked for.
    const auto absolute = [&](const char *key) {
        const QString given = json::text(arguments, key);
        return json::str(resolveInside(folder, given).value_or(given));
    };
    // A key the model left out stays out of the view instead of appearing as null.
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
    // Names without a counterpart above, the document tools among them, keep their own name and
    // arguments.
    return {name, arguments};
}

ApiAgentTools::ApiAgentTools(QString folder, QString projectId, QObject *parent)
    : QObject(parent)
    , _folder(std::move(folder))
    , _projectId(std::move(projectId))
{
}

// A destructor cannot await, so the stop runs detached and finishes after this object is gone.
ApiAgentTools::~ApiAgentTools()
{
    // A command still running goes with the session that asked for it.
    if (_command)
        runDetached(_command->stop(), "api agent command");
}

// One value shared by all instances. runCommand copies it when it builds the run, so a change
// affects only commands that have not got that far.
ApiAgentTools::Limits &ApiAgentTools::limits()
{
    static Limits all;
    return all;
}

QCoro::Task<QString> ApiAgentTools::call(QString name, Json arguments)
{
    // Anything but an object becomes an empty one, so the tools can look up keys without checking
    // the type first.
    const Json input = arguments.is_object() ? arguments : Json::object();
    if (FileTool tool = fileTool(name)) {
        // The worker gets copies and never touches `this`, which may be destroyed while the call
        // is suspended.
        const QString folder = _folder;
        auto working = onWorker([tool, folder, input] { return guarded(tool, folder, input); });
        const QString result = co_await std::move(working);
        co_return result;
    }
    const bool document = name == QLatin1String("docs_manifest") || name == QLatin1String("read_document")
                       || name == QLatin1String("document_changes");
    // Without a project id the document tools are answered as unknown. "run_command" also ends
    // here when it is no file tool, since this method does not run commands.
    if (!document || _projectId.isEmpty())
        co_return errorPrefix + QStringLiteral("неизвестный инструмент ") + name;
    // Service failures arrive as exceptions from the awaited task, so the await has to stay inside
    // the try for them to become an answer to the model.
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
        // The manifest goes back whole, while changes and contents below are capped.
        co_return QString::fromUtf8(json::dump(manifest));
    }
    const QString path = json::text(arguments, "path");
    if (!documentPath(path))
        co_return errorPrefix + QStringLiteral("укажите путь из docs_manifest");
    if (name == QLatin1String("document_changes")) {
        const Json *since = json::field(arguments, "since");
        std::optional<int> version;
        // Unsigned is tested first because the JSON library also reports unsigned numbers as
        // integers. 2147483647 is accepted; 2147483648, -1, 3.0 and "5" leave `version` empty and
        // get the error text.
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
    // Checked on the raw bytes, before decoding: a zero byte marks the content as binary.
    if (bytes.contains('\0'))
        co_return QStringLiteral("Это двоичный файл. Используйте текстовую копию из манифеста.");
    co_return capped(QString::fromUtf8(bytes));
}

QCoro::Task<QString> ApiAgentTools::runCommand(QString command)
{
    // Each await below may outlive the object, so members are touched afterwards only through this
    // pointer. The handle and the buffer are shared and stay valid without it.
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
    // The buffer stops at 30,000 * 4 + 4 = 120,004 bytes. With 120,000 collected, the next chunk
    // adds at most 4, and later ones add nothing but are still taken from the process.
    run.onOutput = [collected](const QByteArray &bytes) {
        collected->append(bytes.left(std::max<qsizetype>(0, commandKeepBytes - collected->size())));
    };
    auto running = ChildProcess::run(std::move(run));
    const ChildOutcome outcome = co_await std::move(running);
    // A later command may have put its own handle in the slot while this one ran; clearing it then
    // would leave that command out of reach of stopCommand.
    if (self && self->_command == stop)
        self->_command.reset();
    if (outcome.end == ChildOutcome::End::FailedToStart)
        co_return errorPrefix + QStringLiteral("команда не запустилась: ") + outcome.error;

    QString text = QString::fromUtf8(*collected);
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    // The output is cut before the ending is added, so the model always learns how the command ended.
    text = capped(text);
    // A requested stop is checked first, because a stopped process also has an ending and an exit
    // code that would otherwise be reported as its own.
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
    // The local copy keeps the handle alive during the await, since runCommand may clear the
    // member as soon as the process ends.
    const std::shared_ptr<ChildStop> stop = _command;
    if (!stop)
        co_return;
    auto stopping = stop->stop();
    co_await std::move(stopping);
}
