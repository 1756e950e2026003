#pragma once

#include "services/admin/developer_skills.h"
#include "core/notifier.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class AppSettings;

// The skills dialog's working data: the skills of the global or the project view and the one operation
// that may run. Every change goes through `_operation`, which reads the list again afterwards; once the
// dialog is closed nothing changes any more.
class SkillsDialogState : public Notifier {
    Q_OBJECT
public:
    static constexpr qint64 maxImportBytes = 200000;

    // `settings`: the account the copies belong to and the copy's revision; null before they are loaded.
    SkillsDialogState(QString projectDir, AppSettings *settings, QObject *parent = nullptr);

    const QString projectDir;
    DeveloperSkills _skills;

    const QList<SkillRecord> &items() const { return _items; }
    bool isGlobal() const { return _global; }
    bool busy() const { return _busy; }
    bool failed() const { return _failed; }
    const QString &status() const { return _status; }
    // The base folder of the shown view: empty for the global one.
    QString _dir() const { return _global ? QString() : projectDir; }
    // The skills folder's path, or why there is none.
    QString folderLine() const;
    // Backup and restore: the global view with a stored token.
    bool offersCopy() const;

    static QString scopeLabel(SkillScope scope);
    // The editor's refusal of a text, none when it is accepted; `editedSlug` is empty for a new skill.
    static std::optional<QString> editorError(const QString &markdown, const QString &editedSlug);

    // Runs one action, then lists the shown view; does nothing while another runs.
    QCoro::Task<void> _operation(std::function<QCoro::Task<void>()> action);
    QCoro::Task<void> load();
    QCoro::Task<void> showGlobal(bool global);
    QCoro::Task<void> save(QString markdown, SkillScope scope, bool editing);
    QCoro::Task<void> remove(SkillRecord skill);
    // Picks a file and reads it; its text when the dialog is still open.
    QCoro::Task<std::optional<QString>> import();
    QCoro::Task<void> backup();
    // The differing paths held back (none with `replace`).
    QCoro::Task<QStringList> restore(bool replace);

    // The dialog closed.
    void dispose();
    bool disposed() const { return _disposed; }

private:
    QCoro::Task<void> _backupAction();
    QCoro::Task<void> _restoreAction(bool replace, std::shared_ptr<QStringList> differing);
    QCoro::Task<void> _importAction(std::shared_ptr<std::optional<QString>> text);
    QCoro::Task<std::optional<QString>> _importedAfter(QCoro::Task<void> running, std::shared_ptr<std::optional<QString>> text);
    QCoro::Task<QStringList> _differingAfter(QCoro::Task<void> running, std::shared_ptr<QStringList> differing);

    QList<SkillRecord> _items;
    AppSettings *_settings;
    bool _global;
    bool _busy = false;
    bool _failed = false;
    QString _status;
    bool _disposed = false;
};
