#pragma once

#include "core/app_error.h"
#include "core/json.h"

#include <QString>
#include <QStringList>

#include <optional>

#include <qcoro/qcorotask.h>

// The permission file of Claude Code could not be merged: a broken "permissions", a link, or a failed write.
class PermissionFileError : public AppError {
public:
    using AppError::AppError;
};

// Where the express build's files live inside a project folder, the texts written for the agent, its
// status file and its permission file. State files stay in ".trelk/express"; documents move to
// "docs/express" once the folder has the docs layout; ".express" is the legacy place, still read.
// Readers never fail: a missing or broken file gives the fallback.
class ExpressPaths
{
public:
    static QString dirIn(const QString &folder);
    static QString legacyDirIn(const QString &folder);
    // The folder is chosen and has the layout marker "docs/express/.layout".
    static bool usesDocs(const QString &folder);
    // A name below the express folder that is a document rather than state.
    static bool isDocument(const QString &name);
    // Repository-relative path of an express file in this folder.
    static QString gitPath(const QString &folder, const QString &name);
    // The file's current place on disk.
    static QString path(const QString &folder, const QString &name);
    // The first place where the file exists (current, express folder, legacy folder); else the current one.
    static QString existing(const QString &folder, const QString &name);
    // "docs/express" and everything under it: the express documentation kept in git.
    static bool isDocsPath(const QString &path);

    // Replaces the legacy folder word ".express" by ".trelk/express".
    static QString fixText(const QString &text);
    // The text as the agent must read it in this folder: in the docs layout every express document it
    // names points into "docs/express".
    static QString taskText(const QString &folder, const QString &text);
    // "BUILD.md" or a lane prompt: the paths note (docs layout), the pinned-kit note, then the prompt.
    static QString taskPrompt(const QString &folder, const QString &prompt, bool pinned);
    // A copy of a platform build or audit task with its legacy express paths rewritten.
    static Json fixTask(const Json &task);

    // The agent's "status.json" as an object; empty when there is no folder or no readable object.
    static Json readStatus(const QString &folder);
    // A status whose "version" is a number other than `version` belongs to another build.
    static bool foreignStatus(const Json &status, qint64 version);
    // The program's own change of the status, written compact beside the file and renamed over it.
    static void writeStatus(const QString &folder, const Json &status);
    // "PLAN.md" as UTF-8 text; "" when missing, unreadable or not UTF-8. These read files: off the UI thread.
    static QString readPlan(const QString &folder);
    // Its bytes, capped; empty when missing or refused (a link, a pipe, past the cap).
    static QByteArray readPlanBytes(const QString &folder);
    // The plan's bytes as text; "" when not UTF-8.
    static QString planText(const QByteArray &bytes);
    // The task's revision: the active one when known, else the SHA-256 of "BUILD.md", else "".
    static QString taskRevision(const QString &folder, const QString &activeRevision);

    // Readies a freshly installed task: the express folder, a planning status instead of a finished or
    // foreign one, "BUILD.md" from the task's prompt, and "ports.json" with free ports when it is missing.
    static QCoro::Task<void> layout(QString folder, qint64 version, Json task, bool pinned);
    // Its file work on a worker; whether "ports.json" is still missing.
    static bool _layFiles(const QString &folder, qint64 version, const Json &task, bool pinned);

    // What the agent may run without asking once the user grants it; shown to the user before it is
    // written. Broad entries (an interpreter, a copy) let the agent run anything.
    static const QStringList &allowList();
    // Entries Claude Code refuses; they narrow what the agent does unasked, they do not fence it in.
    static QStringList denyList(bool lane);
    // Merges the deny list, and the allow list only when the user granted it, into ".claude/settings.local.json",
    // keeping every key and entry of the user's own in its order. Throws PermissionFileError.
    static void writePermissions(const QString &folder, bool allowGranted, bool lane = false);
    // The folder's permission file allows "Bash(docker compose:*)".
    static bool permissionsGranted(const QString &folder);

    // The ignore text with one "docs/*" line for every way of ignoring docs, followed at the end by the
    // exception that keeps docs/express in git.
    static QString fixDocsIgnore(const QString &text);
    // Ignore lines with the service folder ignored except its express folder, and the legacy
    // ".express/" lines moved under ".trelk/express/".
    static QStringList fixIgnoreLines(const QStringList &lines, bool addIfMissing);
    // The ignore file's text with those lines (and one final line feed); none when nothing changes.
    static std::optional<QString> fixIgnore(const QString &text);
};
