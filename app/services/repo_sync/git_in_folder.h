#pragma once

#include "services/repo_sync/git_sync.h"

#include <QStringList>

// Git run against one folder: "-C <folder>" ahead of the subcommand, shared by the sync's steps.
namespace git_in_folder {

inline QStringList inFolder(const QString &dir, QStringList args)
{
    args.prepend(dir);
    args.prepend(QStringLiteral("-C"));
    return args;
}

inline QCoro::Task<GitResult> git(QString exe, QString dir, QStringList args, GitRunOptions options = {})
{
    return GitRunner::_run(std::move(exe), inFolder(dir, std::move(args)), std::move(options));
}

} // namespace git_in_folder
