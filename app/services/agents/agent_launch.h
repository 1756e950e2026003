#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

class QProcess;

// How an agent program (or a tool) is really started on Windows: the executable and the arguments
// that go in front of the caller's own.
struct LaunchPair {
    QString executable;
    QStringList prefix;
    bool operator==(const LaunchPair &) const = default;
};

// The system could not start the program (missing file, access denied); `what()` is the system's reason.
// `executable` is the program the caller asked for ("" when unknown); `code` is the system's error number
// when the reason tells it (24 too many open files, 23 too many in the system), else 0.
class ProcessStartError : public std::runtime_error {
public:
    explicit ProcessStartError(const std::string &reason, QString executable = {}, int code = 0)
        : std::runtime_error(reason), _executable(std::move(executable)), _code(code)
    {
    }
    QString executable() const { return _executable; }
    int code() const { return _code; }
    QString message() const { return QString::fromUtf8(what()); }

private:
    QString _executable;
    int _code = 0;
};

// A run that did not end within its caller's limit; the process was killed.
class ProcessTimeout : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Exit code (-1 after a crash) and the output decoded with the system code page.
struct AgentOutput {
    int exitCode = -1;
    QString out;
    QString err;
};

using FileTest = std::function<bool(const QString &)>;
// The whole text of a file; may throw when the file cannot be read.
using FileReader = std::function<QString(const QString &)>;

bool isExistingFile(const QString &path);
QString readTextFile(const QString &path);

// The path completed with ".exe", ".cmd" or ".bat" (the first that exists) when it has no runnable
// extension; otherwise, or when none exists, the path unchanged.
QString runnablePath(const QString &path, const FileTest &isFile = isExistingFile);
// The script, relative to the shim's folder, that an npm shim starts; nothing for other batch files.
std::optional<QString> npmShimScript(const QString &batchText);
// npm shims start Node.js on their script, other batch files go through cmd.exe, the rest start as they are.
LaunchPair agentLaunch(const QString &executable, const QString &pathText, const FileTest &isFile = isExistingFile,
                       const FileReader &read = readTextFile);
// What follows "cmd.exe" on its command line to run the batch file with the arguments, each kept one
// argument with nothing expanded or interpreted (delayed expansion off); throws ProcessStartError for a
// line break, which cmd.exe cannot carry inside an argument.
QString batchCommandLine(const QString &batchFile, const QStringList &arguments);

// The launch rules, which ChildProcess applies to every child it starts: program, arguments, the
// overrides over the inherited environment and the working folder (the program's own when empty). A
// program named without a folder is taken only from the absolute folders of the child's PATH; a
// relative path throws ProcessStartError, as does a program that is on none of them.
void prepareLaunch(QProcess &process, const QString &executable, const QStringList &arguments,
                   const QMap<QString, QString> &environment, const QString &workingDirectory = {});
// The same in two steps: the plan looks the program up and may read its batch file, so it is made on a
// worker; applying it to the process touches no file.
struct LaunchPlan {
    QString program;
    QStringList arguments;
    std::optional<QString> nativeLine; // the whole argument line, for cmd.exe
    QMap<QString, QString> environment;
    QString workingDirectory;
    bool exactEnvironment = false; // `environment` is the whole environment, nothing inherited
};
LaunchPlan planLaunch(const QString &executable, const QStringList &arguments, const QMap<QString, QString> &environment,
                      const QString &workingDirectory = {});
void applyLaunch(QProcess &process, const LaunchPlan &plan);

// The executable that the output of "where" names first, or "".
QString pickWhere(const QString &whereOutput);
// The file names an agent program may have: ".exe", ".cmd", ".bat".
QStringList agentNames(const QString &name);
