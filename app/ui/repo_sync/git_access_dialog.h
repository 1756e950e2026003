#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

class GitForeignOrigin;
class Navigator;

// Asks for the user's login and access token on an outside git host and saves them for the host.
// True only when access was saved.
QCoro::Task<bool> showGitAccessDialog(Navigator *navigator, QString url, QString problem = {});

// Explains what attaching the folder to the project's repository means and, when the user agrees,
// attaches it (the previous origin stays under another name). True only when the folder was switched.
QCoro::Task<bool> confirmSwitchOrigin(Navigator *navigator, GitForeignOrigin foreign, QString folder);
