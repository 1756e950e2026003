#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// What one git command gave: exit code (-1 after a crash) and its two outputs as text.
struct GitResult {
    int code = -1;
    QString out;
    QString err;
    QByteArray rawOut; // standard output byte for byte
    bool truncated = false;
    bool ok() const { return code == 0; }
    // Standard error followed by standard output, as the classifiers read it.
    QString output() const { return err + out; }
    // The same, joined by a line break and trimmed, as messages quote it.
    QString quoted() const { return QString(err + QLatin1Char('\n') + out).trimmed(); }
};

enum class GitEncoding { console, utf8 };

struct GitRunOptions {
    GitEncoding encoding = GitEncoding::console;
    QMap<QString, QString> env;
    std::optional<std::chrono::seconds> timeout = std::chrono::seconds(180); // none: as long as git takes
    std::optional<QByteArray> input; // written to standard input, which is then closed
    bool journal = true;             // a short read that changes nothing skips the process journal
    // A sealed run (the independent review's): `env` is git's whole environment, nothing inherited and
    // nothing added; standard output is kept up to `outputCap` bytes (`GitResult::truncated`); past its
    // limit the run gives the code 124 in place of a GitSyncException.
    bool exactEnvironment = false;
    std::optional<qsizetype> outputCap = {};
    bool timeoutAsCode = false;
};

// Finds git and runs it. Every git command of the program goes through `_run` (the sync's steps, the
// local history reads of LocalGit, the version copies): non-interactive, through the process layer,
// with a time limit; credentials reach git only through its environment (GitRemote::credentialsFor).
class GitRunner {
public:
    static constexpr std::chrono::seconds gitTimeout{180};

    // The git program: the first candidate whose "--version" answers. Found once and kept; a kept git
    // that no longer starts is looked for again on the next call.
    static QCoro::Task<QString> _git();
    // The one way git runs: non-interactive, through the process layer, credentials for a remote
    // subcommand only in its environment. Throws ProcessStartError, and GitSyncException past the limit.
    static QCoro::Task<GitResult> _run(QString git, QStringList args, GitRunOptions options = {});
    static QCoro::Task<GitResult> _runInput(QString git, QStringList args, QByteArray input, QMap<QString, QString> env = {});
    static void _requireGit(const GitResult &result, const QString &what);

    // Tests only: the candidates tried for git, in place of the usual ones (forgets the git found);
    // nothing restores them.
    static void useGitCandidates(std::optional<QStringList> candidates);
};
