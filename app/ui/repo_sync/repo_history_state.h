#pragma once

#include "services/repo_sync/local_git.h"
#include "core/json.h"
#include "core/notifier.h"
#include "models.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

// What the repository panel gives its history view.
struct RepoHistoryParams {
    QString projectId;
    Project project;
    QString folder; // empty when none is chosen
    std::function<void()> onSwitched;
    QString folderBranch;
    int unpushed = 0;
    bool pushes = false; // the "Пуши" view instead of "Коммиты"
};

// The history view's data and actions: the branches of the platform and of the folder, the commits
// of the chosen branch page by page, the push journal and the move of the folder. Every load carries
// a generation: a reply of a load that a newer one replaced is dropped, and a page is appended only
// onto the list it continues, so pressing "Показать ещё" twice never adds a page twice.
class RepoHistoryState : public Notifier {
    Q_OBJECT
public:
    explicit RepoHistoryState(RepoHistoryParams params, QObject *parent = nullptr);

    // New parameters from the panel; only a change of the view reloads.
    void setParams(RepoHistoryParams params);
    const RepoHistoryParams &params() const { return _params; }

    QCoro::Task<void> init();
    QCoro::Task<void> reload();
    QCoro::Task<void> loadMore();
    void select(const QString &name);
    QCoro::Task<void> switchFolder(QString target, bool commit = false);
    bool isLocal() const { return _localOnly.contains(_selected); }

    // How a switch asks (title, text; true for yes) and tells its outcome; set by the view.
    std::function<QCoro::Task<bool>(QString, QString)> confirmSwitch;
    std::function<void(QString)> showMessage;

    const QList<Json> &branches() const { return _branches; }
    const QString &workBranch() const { return _workBranch; }
    const QString &selected() const { return _selected; }
    const QStringList &localOnly() const { return _localOnly; }
    const LocalHead &folderHead() const { return _folderHead; }
    const QList<Json> &commits() const { return _commits; }
    bool more() const { return _more; }
    const QList<Json> &pushItems() const { return _pushItems; }
    bool loading() const { return _loading; }
    const QString &error() const { return _error; }

    // The chips: the pinned names in their order, and the others in list order.
    QStringList pinnedNames() const;
    QStringList otherNames() const;

private:
    QCoro::Task<Json> page(int skip);

    RepoHistoryParams _params;
    QList<Json> _branches;
    QString _workBranch;
    QString _selected;
    QStringList _localOnly;
    LocalHead _folderHead;
    QList<Json> _commits;
    bool _more = false;
    QList<Json> _pushItems;
    bool _loading = true;
    QString _error;
    quint64 _generation = 0;
};
