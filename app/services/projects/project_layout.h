#pragma once

#include "core/hook.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>

// One planned move of a project's older data.
struct MoveStep {
    QString kind;
    QString from;
    QString to;

    QString text() const;
    bool operator==(const MoveStep &other) const = default;
};

// What one migration did.
struct MoveReport {
    int moved = 0;
    int copied = 0;
    int duplicates = 0;
    QStringList setAside;
    QStringList errors;

    QString text() const;
};

// A failed file operation of a migration, with a ready Russian message.
class LayoutError : public std::exception {
public:
    explicit LayoutError(const QString &message) : _message(message), _utf8(message.toUtf8()) {}
    const char *what() const noexcept override { return _utf8.constData(); }
    const QString &message() const { return _message; }

private:
    QString _message;
    QByteArray _utf8;
};

// Where a project's data used to live, and the never-overwriting merge that moves them into its folder.
class ProjectLayout {
public:
    struct PlanOptions {
        QString slug;
        QString workDir;
        QString previousFolder;
        QStringList protect;
        QStringList designIds;
    };

    // The steps still to do, in order. Reads the file system; throws LayoutError when the previous
    // folder's hidden folder cannot be listed.
    static QList<MoveStep> plan(const QString &folder, const QString &projectId, const QString &support,
                                const PlanOptions &options = {});
    static MoveReport apply(const QList<MoveStep> &steps);
    // Merges folder `from` into folder `to`; a failure propagates as LayoutError.
    static void merge(const QString &from, const QString &to, MoveReport &report, bool combineIndex = false);

    static QString trelkIn(const QString &folder);
    static QString inProject(const QString &folder, const QString &area);
    static QString legacyChats(const QString &support, const QString &projectId);
    static QString legacyDesigns(const QString &support);
    static QString legacyMockups(const QString &support, const QString &name);
    static QString legacyStore(const QString &support, const QString &projectId);

    // `base` and `segment` joined with the native separator.
    static QString join(const QString &base, const QString &segment);
    // A name from outside as one safe path segment: separators and characters Windows forbids become
    // "-", trailing dots and blanks go, reserved device names get a leading "_"; "" when nothing usable
    // is left ("", ".", "..").
    static QString safeSegment(const QString &name);
    // `name` when it is a safe segment as it stands; LayoutError otherwise.
    static QString requireSegment(const QString &name);
    // Creates the folder with its parents and returns it with native separators; LayoutError on failure.
    static QString makeDir(const QString &dir);
    // The folder `dir`, which is `relative` below `root`, made level by level from the root; LayoutError
    // with a Russian text when a level on the way is a link or it cannot be made.
    static QString makeDirUnder(const QString &root, const QString &relative, const QString &dir);
    // Whether `name` can be used as a segment as it stands.
    static bool isSafeSegment(const QString &name) { return !name.isEmpty() && safeSegment(name) == name; }

    // Canonical comparison: links resolved where the path exists, letter case ignored on Windows.
    // Whether a path lies inside a folder is files::isWithin.
    static bool samePath(const QString &a, const QString &b);

    struct Hooks {
        // Tests replace the rename to see the copy fallback; without it the file system renames.
        Hook<bool(const QString &from, const QString &to)> rename;
        // Tests replace the folder listing to see a folder that cannot be read (nothing when it cannot).
        Hook<std::optional<QStringList>(const QString &dir)> list;
    };
    static Hooks &hooks();
};
