#pragma once

#include "core/app_error.h"
#include "core/json.h"

#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

// Who sees a developer skill: this user everywhere on this computer, this user in one project, or the
// project's members through its repository.
enum class SkillScope { global, personal, shared };

struct SkillRecord {
    QString markdown; // the whole SKILL.md
    SkillScope scope = SkillScope::global;
    QString slug;     // the skill folder's name
};

// A refusal by the store's own rules; the text is shown as it is.
class SkillError : public AppError {
public:
    using AppError::AppError;
};

// The account copy of the global skills: relative path → the file's bytes in base64, in copy order.
using SkillCopy = QList<QPair<QString, QString>>;

struct GitResult;

// Developer skills for Codex: one folder per skill under ".agents/skills" of the home folder (global) or
// of a project folder (personal, kept out of git by the local exclude file, or shared through the
// repository). Every level is looked at without following links, and nothing is written through one.
// Disk work runs on a worker; git runs through the process layer.
class DeveloperSkills {
public:
    DeveloperSkills();

    QString home; // the user's home folder, read when the store is made

    static const QRegularExpression &slugPattern();
    static const QRegularExpression &_part();

    // A folder argument is a project folder, or empty for the global skills.
    QCoro::Task<QList<SkillRecord>> list(QString folder) const;
    QCoro::Task<void> save(QString folder, QString slug, QString markdown, SkillScope scope, bool editing) const;
    QCoro::Task<void> remove(QString folder, SkillRecord skill) const;
    // The skills folder's path; throws like _root.
    QString folder(const QString &folder) const;

    static bool validPath(const QString &relative);
    static std::optional<QString> nameOf(const QString &markdown);
    static QString descriptionOf(const QString &markdown);
    static QString draft();

    // The account copy (developer_skills_copy.cpp).
    QCoro::Task<SkillCopy> snapshot() const;
    // The relative paths of local files that differ from the copy and were left alone.
    QCoro::Task<QStringList> restore(SkillCopy copy, bool replace) const;
    static QCoro::Task<QStringList> restoreAccount(bool replace = false);
    // Fills a computer without the account's skills once per account and run; never fails.
    static QCoro::Task<void> hydrateNewMachine();
    static SkillCopy copyFromJson(const Json &files);
    static Json copyToJson(const SkillCopy &copy);

    // The parts of the above; blocking ones run on a worker.
    QString _base(const QString &folder) const;
    QString _root(const QString &folder) const;
    // The folder of these segments under the skills folder, each level checked (and made with create).
    QString _safeFolder(const QString &folder, const QStringList &segments, bool create) const;
    QString _safeFile(const QString &folder, const QString &relative, bool create) const;
    static QCoro::Task<GitResult> _git(QString folder, QStringList args);
    static QCoro::Task<bool> _tracked(QString folder, QString slug);
    static QCoro::Task<bool> _ignored(QString folder, QString slug);
    static QCoro::Task<void> _exclude(QString folder, QString slug);
    static QString _join(const QString &base, const QString &relative);

    // (server address, user id) pairs whose automatic restore was started in this run.
    static QSet<QPair<QString, QString>> &_attempted();
};
