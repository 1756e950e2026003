/*
 * Holds the last replies about a project's repository and folder, and runs the panel's actions
 * against the platform and git. load() gathers the replies and ends in notifyChanged(), on which
 * views redraw. Actions pass through run(), which sets the busy label, turns an exception into a
 * message and gives back an empty optional; most then call load() so that the shown state follows
 * what was done. The object can be destroyed while a coroutine waits, so methods that touch it
 * after a co_await first test a QPointer to it.
 */
#include "ui/repo_sync/repo_panel_state.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "services/platform_client/trelk_api.h"
#include "ui/repo_sync/merge_request_dialog.h"
#include "ui/repo_sync/repo_failure_text.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QRegularExpression>

// One set of hooks is shared by every panel in the process. Being a function-local static, it is
// built on the first call, so start-up code in another source file can install into it whatever
// the order of static initialisation.
RepoPanelState::Hooks &RepoPanelState::hooks()
{
    static Hooks installed;
    return installed;
}

// The steps build on each other: " payment form " is trimmed, its inner space becomes a dash, and
// the result is "payment-form". Dashes at the ends go last, whether typed or produced by the
// replacement, so "оплата v2" turns into "-v2" and then "v2". The result can be empty, and callers
// have to test for that.
QString branchNameFrom(const QString &typed)
{
    static const QRegularExpression outside(QStringLiteral("[^A-Za-z0-9._/-]+"));
    static const QRegularExpression endDashes(QStringLiteral("^-+|-+$"));
    // A name typed in another script would become a bare "-", which git refuses.
    return typed.trimmed().replace(outside, QStringLiteral("-")).remove(endDashes);
}

RepoPanelState::RepoPanelState(Project project, std::function<QCoro::Task<void>()> onSync, QObject *parent)
    : Notifier(parent), _project(std::move(project)), _onSync(std::move(onSync))
{
}

// Read from the settings on each call and not cached, so a folder chosen during a sync is seen by
// the next action. Empty when there are no settings or no folder for this project.
QString RepoPanelState::dir() const
{
    const AppSettings *settings = AppSettings::instance();
    return settings ? settings->syncDir(_project.id) : QString();
}

// False until a load has succeeded, as is external(); code that picks branch names from it then
// gets the "main" variant.
bool RepoPanelState::gitea() const { return _repo && json::string(*_repo, "provider") == QStringLiteral("gitea"); }

bool RepoPanelState::external() const { return _repo && json::string(*_repo, "provider") == QStringLiteral("external"); }

QString RepoPanelState::myBranch() const { return _merge ? json::string(*_merge, "my_branch") : QString(); }

// The user's own branch from the merge reply wins. Without one, the answer is the provider's
// common branch: "local" for gitea, "main" for everything else, including a repository not loaded
// yet.
QString RepoPanelState::workBranch() const
{
    const QString mine = myBranch();
    if (!mine.isEmpty())
        return mine;
    return gitea() ? QStringLiteral("local") : QStringLiteral("main");
}

// The role comes with the merge reply, so before the first successful load nobody counts as
// read-only.
bool RepoPanelState::readOnly() const { return _merge && json::string(*_merge, "repo_role") == QStringLiteral("analysts"); }

void RepoPanelState::setView(int view)
{
    // Views are numbered 0 to 2. Other numbers are ignored, and picking the current view again
    // sends no change, which spares the panel a rebuild.
    if (view == _view || view < 0 || view > 2)
        return;
    _view = view;
    notifyChanged();
}

void RepoPanelState::toggleShowKey()
{
    _showKey = !_showKey;
    notifyChanged();
}

// Replies are collected in locals and stored together after the last co_await, so the panel never
// shows a new repository beside an old branch. A failure of a required step leaves the earlier
// values in place and only sets the error text.
QCoro::Task<void> RepoPanelState::load()
{
    const QPointer<RepoPanelState> self(this);
    const QString id = _project.id;
    try {
        auto reading = TrelkApi::repo(id);
        Json repo = co_await std::move(reading);
        if (!self)
            co_return;
        auto listing = TrelkApi::mergeInfo(id);
        Json merge = co_await std::move(listing);
        if (!self)
            co_return;
        // The flow is asked for only with gitea and is optional: if the request fails, the load
        // goes on and an empty value replaces any earlier flow.
        std::optional<Json> flow;
        if (json::string(repo, "provider") == QStringLiteral("gitea")) {
            try {
                auto flowing = TrelkApi::repoFlow(id);
                flow = co_await std::move(flowing);
            } catch (const std::exception &) {
                // Without the flow the lead card stays hidden.
                logSwallowed("repository flow");
            }
            if (!self)
                co_return;
        }
        std::optional<Json> connect;
        if (json::boolean(repo, "exists") && json::string(repo, "provider") != QStringLiteral("external")) {
            try {
                auto connecting = TrelkApi::repoConnect(id);
                connect = co_await std::move(connecting);
            } catch (const std::exception &) {
                // Without the reply the git connection card stays hidden.
                logSwallowed("git connection card");
            }
            if (!self)
                co_return;
        }
        const QString folder = dir();
        auto naming = GitSync::currentBranch(folder);
        QString branch = co_await std::move(naming);
        if (!self)
            co_return;
        auto counting = GitSync::localChanges(folder);
        LocalChanges changes = co_await std::move(counting);
        if (!self)
            co_return;
        // No co_await stands between these assignments, so two overlapping loads cannot mix their
        // results.
        _repo = std::move(repo);
        _merge = std::move(merge);
        _lead._flow = std::move(flow);
        _connect = std::move(connect);
        _branches._branch = std::move(branch);
        _branches._changes = std::move(changes);
        _error.clear();
    } catch (const std::exception &failure) {
        if (!self)
            co_return;
        _error = repoFailureText(failure);
    }
    notifyChanged();
}

// Callers must stop on an empty result; the user has already been told why.
QString RepoPanelState::_folderOrAsk()
{
    const QString folder = dir();
    if (folder.isEmpty())
        Q_EMIT message(QStringLiteral("Сначала выберите папку проекта синхронизацией"));
    return folder;
}

// The action is a by-value parameter and so lives in this coroutine's frame. That keeps the
// captures of a coroutine lambda valid while it is suspended, even if the panel state is destroyed
// meanwhile.
QCoro::Task<std::optional<Json>> RepoPanelState::run(QString label, Action action)
{
    const QPointer<RepoPanelState> self(this);
    _busy = label;
    notifyChanged();
    std::optional<Json> result;
    QString failed;
    try {
        auto acting = action();
        result = co_await std::move(acting);
    } catch (const std::exception &failure) {
        failed = repoFailureText(failure);
    }
    // Past this point members are touched again. If the state is gone, the result is dropped and
    // no message is sent, even when the action itself succeeded.
    if (!self)
        co_return std::nullopt;
    if (result) {
        _busy.clear();
        notifyChanged();
        co_return result;
    }
    Q_EMIT message(failed);
    _busy.clear();
    notifyChanged();
    co_return std::nullopt;
}

// With no confirmer set the answer is no, so an action that needs consent cannot run unasked.
QCoro::Task<bool> RepoPanelState::confirm(QString title, QString text)
{
    if (!_confirmer)
        co_return false;
    auto asking = _confirmer(std::move(title), std::move(text));
    co_return co_await std::move(asking);
}

// The reload also follows a failed action, because run() reports failure by its return value and
// does not throw.
QCoro::Task<void> RepoPanelState::_runThenLoad(QString label, Action action)
{
    const QPointer<RepoPanelState> self(this);
    auto running = run(std::move(label), std::move(action));
    co_await std::move(running);
    if (!self)
        co_return;
    auto loading = load();
    co_await std::move(loading);
}

QCoro::Task<void> RepoPanelState::syncNow()
{
    // The callback is copied into the lambda, so the action does not reach through `this` while it
    // runs. Without a callback the action does nothing and only the reload remains.
    auto onSync = _onSync;
    auto running = _runThenLoad(QStringLiteral("синхронизирую"), [onSync]() -> QCoro::Task<Json> {
        if (onSync) {
            auto syncing = onSync();
            co_await std::move(syncing);
        }
        co_return Json::object();
    });
    co_await std::move(running);
}

QCoro::Task<void> RepoPanelState::rotateKey()
{
    const QPointer<RepoPanelState> self(this);
    auto asking = confirm(QStringLiteral("Выпустить новый ключ?"),
                          QStringLiteral("Прежний ключ перестанет работать на всех ваших компьютерах: там, где он сохранён (склонированные папки, "
                                         "связка ключей), git попросит новый. Синхронизацию в Helper это не затронет — у неё свой ключ."));
    const bool yes = co_await std::move(asking);
    if (!self || !yes)
        co_return;
    auto running = run(QStringLiteral("выпускаю ключ"), []() -> QCoro::Task<Json> {
        auto rotating = TrelkApi::rotateGitKey();
        const QString key = co_await std::move(rotating);
        co_return json::str(key);
    });
    // An empty result means run() has already shown the failure, so neither the reload nor the
    // success note follows.
    const std::optional<Json> rotated = co_await std::move(running);
    if (!self || !rotated)
        co_return;
    auto loading = load();
    co_await std::move(loading);
    if (!self)
        co_return;
    Q_EMIT message(QStringLiteral("Новый ключ выпущен — прежний больше не работает"));
}

QCoro::Task<void> RepoPanelState::copy(QString text, QString message)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
    // The parameter hides the signal of the same name, so the signal has to be reached through
    // `this`.
    Q_EMIT this->message(message);
    co_return;
}

// Entries that are not objects land in neither list; each other entry lands in exactly one, since
// both lists use the same status test. Before the first load both are empty.
QList<Json> RepoPanelState::_requests(bool finished) const
{
    QList<Json> requests;
    if (_merge)
        for (const Json &item : json::array(*_merge, "items"))
            if (item.is_object() && mergeRequestFinished(json::string(item, "status")) == finished)
                requests << item;
    return requests;
}

QList<Json> RepoPanelState::openRequests() const { return _requests(false); }

QList<Json> RepoPanelState::finishedRequests() const { return _requests(true); }

QCoro::Task<void> RepoPanelState::showRequest(int number)
{
    const QPointer<RepoPanelState> self(this);
    if (_showRequest) {
        // The right to lead is read when the dialog opens and stays fixed for it; with no merge
        // reply it is false.
        auto showing = _showRequest(number, _merge && json::boolean(*_merge, "can_lead"));
        co_await std::move(showing);
        if (!self)
            co_return;
    }
    auto loading = load();
    co_await std::move(loading);
}

QCoro::Task<void> RepoPanelState::openRequest()
{
    const QPointer<RepoPanelState> self(this);
    const QString folder = _folderOrAsk();
    if (folder.isEmpty())
        co_return;
    const QString branch = myBranch();
    if (!_askText)
        co_return;
    RepoTextQuestion question;
    question.name = QStringLiteral("merge-request-new");
    question.title = QStringLiteral("Запрос на слияние ") + branch + QStringLiteral(" → ") + (gitea() ? QStringLiteral("local") : QStringLiteral("main"));
    question.hint = QStringLiteral("Что сделано — одной фразой");
    question.yes = QStringLiteral("Открыть");
    question.action = QStringLiteral("merge-request-new.open");
    auto asking = _askText(std::move(question));
    const std::optional<QString> title = co_await std::move(asking);
    if (!self || !title)
        co_return;
    const Project project = _project;
    const QString entered = title->trimmed();
    // The action works on copies of the project, folder, branch and title, so a reload during the
    // wait cannot change what is sent.
    auto running = run(QStringLiteral("отправляю ветку"), [project, folder, branch, entered]() -> QCoro::Task<Json> {
        SyncOptions options;
        options.myBranch = branch;
        options.quiet = true;
        // The sync comes first so that the branch is sent before a request is opened from it. If
        // it throws, openMergeRequest is not reached and run() reports the failure.
        auto syncing = GitSync::sync(project, folder, std::move(options));
        co_await std::move(syncing);
        auto opening = TrelkApi::openMergeRequest(project.id, branch, entered);
        Json opened = co_await std::move(opening);
        co_return opened;
    });
    const std::optional<Json> opened = co_await std::move(running);
    if (!self)
        co_return;
    if (opened) {
        // The number may arrive as a JSON number or as a string. Dumping 12 gives "12", while
        // dumping the string "12" would keep its quotes, so strings take the other path. Both end
        // as "!12".
        const Json *number = json::field(*opened, "number");
        Q_EMIT message(QStringLiteral("Открыт запрос !") + (number && !number->is_string() ? QString::fromUtf8(json::dump(*number)) : json::string(*opened, "number"))
                       + QStringLiteral(" — его посмотрит ведущий"));
    }
    auto loading = load();
    co_await std::move(loading);
}
