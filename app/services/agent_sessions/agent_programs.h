#pragma once

#include "services/agents/codex_paths.h"
#include "core/notifier.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

// Which agent program the program starts and whether the engine a piece of work needs is present.
// The path operations never wait: they test a handful of files on the PATH cached now, and the first
// of them starts the computation of the merged PATH in the background, so screens can tell "still
// searching" from "missing". Beside each search the folders Codex's packages may be in are listed on a
// worker; a path call reads the last listing and lists nothing itself.
// Listeners hear when the search state changes, and when a listing that ended after the search's end
// changed what it found. AgentRunner hands its path calls here.
class AgentPrograms : public Notifier {
    Q_OBJECT
public:
    // `listFolders` lists the subfolders of a package folder (called on a worker); by default the disk's.
    explicit AgentPrograms(QObject *parent = nullptr, FolderLister listFolders = {});

    // The Claude Code, Codex and Kimi Code executables: the setting when a file is there, else found
    // without it; "" when there is none.
    QString binaryPath();
    QString codexPath();
    QString kimiPath();
    // Found without the user's setting, for "codex", "kimi" or any other name (Claude Code).
    QString autoPath(const QString &name);

    // Whether the coding engine, or the engine with this id, can be used now.
    bool available();
    bool hasAgent(const QString &engine);
    // The same once the merged PATH is ready.
    QCoro::Task<bool> agentFound(QString engine);
    QCoro::Task<bool> claudeFound();
    // The first engine that one of these AI works needs and that is absent, or "". Engines with a
    // program count as absent only after the first search has ended.
    QString missingFor(const QStringList &keys);
    // The first PATH search is under way for a coding engine with a program.
    bool searchingBinary();
    bool searching() const { return _searching; }
    bool searched() const { return _searched; }
    // Computes the merged PATH afresh, telling the listeners when it starts and ends.
    QCoro::Task<void> recheck();
    // A Codex that the agent setup saw working; it counts until "codex_path" changes or the file goes.
    void rememberWorkingCodex(const QString &path);

private:
    FolderLister _listFolders;
    void warmUp();
    QCoro::Task<void> searchPath();
    // Waits for the merged PATH being computed, then tells the listeners the search has ended.
    QCoro::Task<void> endSearch(QCoro::Task<QString> computing);
    QCoro::Task<void> listCodexPackages();
    QString choose(const QString &configured, const QString &name);

    bool _searching = false;
    bool _searched = false;
    QString _workingCodex;
    QString _workingCodexSetting;
    // The last listing of Codex's package folders, and the number of the listing under way.
    QHash<QString, QStringList> _codexPackages;
    int _packageListing = 0;
};
