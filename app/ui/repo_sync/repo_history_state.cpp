/*
 * Loads the branches of a project and of its folder, then the commits of one branch or the push
 * journal, and moves the folder to another branch or commit. init() fills the branch data and the
 * selection and hands over to reload(), which setParams() and select() also start. init() and
 * reload() raise _generation while loadMore() only remembers it, and replies are compared with it
 * before they reach the lists. The coroutines may resume after the object is destroyed, so they
 * look at a QPointer before touching members.
 */
#include "ui/repo_sync/repo_history_state.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "services/platform_client/trelk_api.h"

#include <QPointer>

namespace {

// Keeps the objects of a JSON array in their order and drops other elements. A value that is not
// an array gives an empty list, so callers need no check of their own.
QList<Json> mapsOf(const Json &list)
{
    QList<Json> maps;
    if (list.is_array())
        for (const Json &item : list)
            if (item.is_object())
                maps.append(item);
    return maps;
}

QStringList namesOf(const QList<Json> &branches)
{
    QStringList names;
    for (const Json &branch : branches)
        names.append(json::string(branch, "name"));
    return names;
}

} // namespace

// Only stores the parameters: nothing is asked until init() or reload() runs, and _loading is
// already true until then.
RepoHistoryState::RepoHistoryState(RepoHistoryParams params, QObject *parent) : Notifier(parent), _params(std::move(params)) {}

void RepoHistoryState::setParams(RepoHistoryParams params)
{
    // Compared before the move below overwrites _params. Listeners are notified in either case,
    // but a new folder or project alone starts no load.
    const bool viewChanged = params.pushes != _params.pushes;
    _params = std::move(params);
    notifyChanged();
    if (viewChanged)
        runDetached(reload(), "history reload");
}

QCoro::Task<void> RepoHistoryState::init()
{
    QPointer<RepoHistoryState> self(this);
    const quint64 generation = ++_generation;
    try {
        auto asking = TrelkApi::repoBranches(_params.projectId);
        const Json reply = co_await std::move(asking);
        if (!self)
            co_return;
        auto listing = LocalGit::branches(_params.folder);
        const QStringList local = co_await std::move(listing);
        if (!self)
            co_return;
        auto locating = LocalGit::head(_params.folder);
        const LocalHead head = co_await std::move(locating);
        // None of the replies is stored before this point, so a load that was replaced during the
        // three waits leaves the branch data untouched.
        if (!self || generation != _generation)
            co_return;
        QList<Json> branches = mapsOf(json::array(reply, "items"));
        const QStringList platformNames = namesOf(branches);
        QStringList localOnly;
        for (const QString &name : local)
            if (!platformNames.contains(name) && !localOnly.contains(name))
                localOnly.append(name);
        // Folder branches the platform lacks go to the end. With main and dev on the platform and
        // dev and fix in the folder, the list becomes main, dev, fix, and _localOnly holds just
        // fix, which is how isLocal() later picks the source of the commits.
        for (const QString &name : localOnly)
            branches.append(Json{{"name", json::str(name)}, {"local", true}});
        _branches = std::move(branches);
        _localOnly = localOnly;
        _workBranch = json::string(reply, "work_branch");
        _folderHead = head;
        // The folder's own branch is chosen when the joined list has it, otherwise the work
        // branch. The test reads _branches, so that must be assigned first.
        _selected = namesOf(_branches).contains(_params.folderBranch) && !_params.folderBranch.isEmpty() ? _params.folderBranch : _workBranch;
    } catch (...) {
        if (!self || generation != _generation)
            co_return;
        // std::current_exception() is null outside a handler, so the text is made here. No
        // reload() follows a failure, so _loading has to be cleared here too.
        _error = failureText(std::current_exception());
        _loading = false;
        notifyChanged();
        co_return;
    }
    auto reloading = reload();
    co_await std::move(reloading);
}

// Not a coroutine itself: it hands back the task of the chosen source. Callers read "items" and
// "more" from either reply.
QCoro::Task<Json> RepoHistoryState::page(int skip)
{
    if (isLocal())
        return LocalGit::commits(_params.folder, _selected, skip);
    return TrelkApi::repoCommits(_params.projectId, _selected, skip);
}

QCoro::Task<void> RepoHistoryState::reload()
{
    QPointer<RepoHistoryState> self(this);
    // Raising the number makes loads still under way stale. If load 4 is waiting when load 5
    // starts, load 4 finds 5 on its return and leaves the lists, _error and _loading to load 5.
    const quint64 generation = ++_generation;
    _loading = true;
    _error.clear();
    notifyChanged();
    try {
        if (_params.pushes) {
            auto asking = TrelkApi::repoPushes(_params.projectId);
            const QList<Json> pushes = co_await std::move(asking);
            if (!self || generation != _generation)
                co_return;
            _pushItems.clear();
            for (const Json &push : pushes)
                if (push.is_object())
                    _pushItems.append(push);
        } else {
            auto asking = page(0);
            const Json first = co_await std::move(asking);
            if (!self || generation != _generation)
                co_return;
            // Replaced only once the reply is here, so the old rows stay during the wait and after
            // a failure.
            _commits = mapsOf(json::array(first, "items"));
            _more = json::boolean(first, "more");
        }
    } catch (...) {
        if (!self || generation != _generation)
            co_return;
        _error = failureText(std::current_exception());
    }
    _loading = false;
    notifyChanged();
}

QCoro::Task<void> RepoHistoryState::loadMore()
{
    QPointer<RepoHistoryState> self(this);
    // Read but not raised, because a further page belongs to the load that filled the list. The
    // count is also the offset: with 30 commits shown, two quick calls both ask from 30, the first
    // to return lengthens the list, and the second finds another size and drops its page.
    const quint64 generation = _generation;
    const qsizetype shown = _commits.size();
    try {
        auto asking = page(int(shown));
        const Json next = co_await std::move(asking);
        // Only onto the list this page continues: not after a reload, not after the same page.
        if (!self || generation != _generation || _commits.size() != shown)
            co_return;
        _commits += mapsOf(json::array(next, "items"));
        _more = json::boolean(next, "more");
    } catch (...) {
        if (!self || generation != _generation)
            co_return;
        _error = failureText(std::current_exception());
    }
    notifyChanged();
}

void RepoHistoryState::select(const QString &name)
{
    if (name == _selected)
        return;
    // Must change before reload() starts, since page() reads it to choose the source and the
    // branch.
    _selected = name;
    runDetached(reload(), "history branch");
}

// The arguments are taken by value because the coroutine outlives the call, and references could
// dangle after the first wait.
QCoro::Task<void> RepoHistoryState::switchFolder(QString target, bool commit)
{
    if (_params.folder.isEmpty())
        co_return;
    QPointer<RepoHistoryState> self(this);
    const QString label = commit ? QStringLiteral("коммит ") + target.left(8) : QStringLiteral("ветку ") + target;
    auto checking = LocalGit::blockers(_params.project, _params.folder);
    const QString blocked = co_await std::move(checking);
    if (!self)
        co_return;
    if (!blocked.isEmpty()) {
        if (showMessage)
            showMessage(QStringLiteral("Папку нельзя переключить: ") + blocked);
        co_return;
    }
    const QString text = commit ? QStringLiteral("Файлы в папке станут такими, как в этом коммите, — без ветки: новые коммиты сюда не "
                                                 "делают. Вернуться — «Вернуть папку на ветку».")
                                : QStringLiteral("Файлы в папке станут такими, как в ветке %1.").arg(target);
    // Without a confirmSwitch handler the answer stays no, so the folder is not moved unasked.
    bool yes = false;
    if (confirmSwitch) {
        auto asking = confirmSwitch(QStringLiteral("Переключить папку на %1?").arg(label), text);
        yes = co_await std::move(asking);
    }
    if (!self || !yes)
        co_return;
    // Copied because setParams() may replace _params during the checkout, and because onSwitched
    // must stay callable from the coroutine's frame when this object is gone.
    const Project project = _params.project;
    const QString folder = _params.folder;
    const std::function<void()> onSwitched = _params.onSwitched;
    auto moving = LocalGit::checkout(project, folder, target, commit);
    const QString result = co_await std::move(moving);
    if (!self)
        co_return;
    // An empty result means success. Other text is shown as it is and ends the move before the
    // head is read again.
    if (showMessage)
        showMessage(result.isEmpty() ? QStringLiteral("Папка переключена на ") + label : result);
    if (!result.isEmpty())
        co_return;
    auto locating = LocalGit::head(folder);
    const LocalHead head = co_await std::move(locating);
    if (self) {
        _folderHead = head;
        notifyChanged();
    }
    // The panel hears of the switch even when this view is gone by now.
    if (onSwitched)
        onSwitched();
}

// The folder's branch leads, then come the work branch, dev and prod, as far as the list has them
// and without repeats. With dev in the folder and local as the work branch, the result is dev,
// local, prod.
QStringList RepoHistoryState::pinnedNames() const
{
    const QStringList names = namesOf(_branches);
    QStringList pinned;
    const QString &folderBranch = _params.folderBranch;
    if (!folderBranch.isEmpty() && names.contains(folderBranch))
        pinned.append(folderBranch);
    for (const QString &name : {_workBranch, QStringLiteral("dev"), QStringLiteral("prod")})
        if (!name.isEmpty() && names.contains(name) && name != folderBranch && !pinned.contains(name))
            pinned.append(name);
    return pinned;
}

QStringList RepoHistoryState::otherNames() const
{
    const QStringList pinned = pinnedNames();
    QStringList others;
    for (const QString &name : namesOf(_branches))
        if (!pinned.contains(name))
            others.append(name);
    return others;
}
