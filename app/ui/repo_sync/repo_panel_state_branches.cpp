// The repository panel's side of the folder: its branches, pulls, commits and the push.
#include "ui/repo_sync/repo_panel_state_branches.h"

#include "ui/repo_sync/repo_panel_state.h"
#include "ui/repo_sync/repo_text_dialog.h"

#include <QPointer>

// Works out which branches the panel offers and carries out switching, pulling, committing and
// pushing through GitSync. The object is a member of RepoPanelState and borrows its dialogs,
// messages, busy label and reload, so a QPointer to the state also tells whether this object still
// exists after a co_await. The current branch and local changes are those stored by the last
// load(), which is why actions finish by loading again. Until a repository is loaded the fixed
// list is just "main".
QStringList RepoBranches::fixedBranches() const
{
    return _state.gitea() ? QStringList{QStringLiteral("local"), QStringLiteral("dev"), QStringLiteral("prod")} : QStringList{QStringLiteral("main")};
}

// All three conditions are needed: a clean folder with zero unpushed commits still does not count
// as sent while the branch is not on the remote.
bool RepoBranches::allSent() const { return !_changes.dirty() && _changes.unpushed == 0 && _changes.onRemote; }

QCoro::Task<void> RepoBranches::switchTo(QString branch)
{
    const QString folder = _state._folderOrAsk();
    if (folder.isEmpty())
        co_return;
    const QString target = branch;
    // No liveness check is needed here, because nothing of this object is used after the wait;
    // _runThenLoad() makes its own check before reloading.
    auto running = _state._runThenLoad(QStringLiteral("перехожу в ") + target, [folder, target]() -> QCoro::Task<Json> {
        auto switching = GitSync::switchBranch(folder, target);
        co_await std::move(switching);
        co_return Json::object();
    });
    co_await std::move(running);
}

QCoro::Task<void> RepoBranches::pull(QString branch)
{
    const QPointer<RepoPanelState> self(&_state);
    const QString folder = _state._folderOrAsk();
    if (folder.isEmpty())
        co_return;
    // The action returns the conflicting files as a JSON array. An empty array is still a result
    // and means the merge went through, whereas an empty optional means the pull failed and run()
    // has shown the reason.
    auto running = _state.run(QStringLiteral("забираю ") + branch, [folder, branch]() -> QCoro::Task<Json> {
        auto pulling = GitSync::pullBranch(folder, branch);
        const QStringList conflicts = co_await std::move(pulling);
        Json files = Json::array();
        for (const QString &file : conflicts)
            files.push_back(json::str(file));
        co_return files;
    });
    const std::optional<Json> conflicts = co_await std::move(running);
    if (!self || !conflicts)
        co_return;
    QStringList files;
    for (const Json &file : *conflicts)
        files << json::toQString(file);
    // The message is built before the reload, so _branch still names the branch known when the
    // pull was started from the panel, unless another load ended in between.
    if (files.isEmpty())
        Q_EMIT _state.message(branch + QStringLiteral(" влита в ") + _branch);
    else
        Q_EMIT _state.message(QStringLiteral("С ") + branch + QStringLiteral(" спорят файлы: ") + files.join(QStringLiteral(", "))
                       + QStringLiteral(" — слияние отменено, папка как была"));
    auto loading = _state.load();
    co_await std::move(loading);
}

QCoro::Task<void> RepoBranches::newBranch()
{
    const QPointer<RepoPanelState> self(&_state);
    const QString mine = _state.myBranch();
    // The part before the first slash of the user's branch becomes the prefix: "dev1/login" gives
    // "dev1". A branch without a slash, such as "local", gives none, and the new name is then used
    // as typed.
    const QString prefix = mine.contains(QLatin1Char('/')) ? mine.section(QLatin1Char('/'), 0, 0) : QString();
    if (!_state._askText)
        co_return;
    RepoTextQuestion question;
    question.name = QStringLiteral("branch-new");
    question.title = QStringLiteral("Новая ветка");
    question.hint = QStringLiteral("что делаю, например payment-form");
    question.prefix = prefix.isEmpty() ? QString() : prefix + QLatin1Char('/');
    question.note = prefix.isEmpty() ? QStringLiteral("От текущей ветки; в репозиторий уедет синхронизацией")
                                     : QStringLiteral("Свои ветки — только под своим логином: чужую репозиторий не примет");
    question.yes = QStringLiteral("Создать");
    question.action = QStringLiteral("branch-new.create");
    question.width = 420;
    // The dialog's check uses the same cleaning as the final name, so text it accepts cannot come
    // out empty below.
    question.refusal = [](const QString &text) {
        return branchNameFrom(text).isEmpty()
                   ? QStringLiteral("В имени ветки — латинские буквы, цифры, «.», «_», «/» и «-», например payment-form")
                   : QString();
    };
    auto asking = _state._askText(std::move(question));
    const std::optional<QString> typed = co_await std::move(asking);
    if (!self)
        co_return;
    // A cancelled dialog is treated as empty text, so both cases end here without a switch.
    QString name = branchNameFrom(typed.value_or(QString()));
    if (name.isEmpty())
        co_return;
    // The prefix is added after cleaning: with "dev1" and the typed text "payment form" the branch
    // is "dev1/payment-form".
    if (!prefix.isEmpty())
        name = prefix + QLatin1Char('/') + name;
    auto switching = switchTo(name);
    co_await std::move(switching);
}

QCoro::Task<void> RepoBranches::commit()
{
    const QPointer<RepoPanelState> self(&_state);
    if (!_state._askText)
        co_return;
    RepoTextQuestion question;
    question.name = QStringLiteral("commit-new");
    // This count is from the last load; the message after the commit uses the count that
    // commitWork() returns, so the two can differ if files changed meanwhile.
    question.title = QStringLiteral("Создать коммит · файлов ") + QString::number(_changes.files.size());
    question.label = QStringLiteral("Что сделано");
    question.initial = GitSync::defaultCommitMessage();
    question.yes = QStringLiteral("Создать коммит");
    question.action = QStringLiteral("commit-new.create");
    question.width = 460;
    auto asking = _state._askText(std::move(question));
    const std::optional<QString> typed = co_await std::move(asking);
    if (!self || !typed)
        co_return;
    const QString folder = _state.dir();
    const QString messageText = *typed;
    auto running = _state.run(QStringLiteral("создаю коммит"), [folder, messageText]() -> QCoro::Task<Json> {
        auto committing = GitSync::commitWork(folder, messageText);
        const int count = co_await std::move(committing);
        co_return Json(count);
    });
    const std::optional<Json> count = co_await std::move(running);
    if (!self)
        co_return;
    // Zero files is a successful result with its own message. After a failure there is no count
    // and run() has already spoken, but the reload below still happens.
    if (count) {
        const int files = count->is_number_integer() ? count->get<int>() : 0;
        Q_EMIT _state.message(files < 1 ? QStringLiteral("Коммитить нечего — изменений нет")
                                 : QStringLiteral("Коммит создан: файлов ") + QString::number(files) + QStringLiteral(" — отправьте его в репозиторий"));
    }
    auto loading = _state.load();
    co_await std::move(loading);
}

QCoro::Task<void> RepoBranches::send()
{
    const QPointer<RepoPanelState> self(&_state);
    const QString folder = _state.dir();
    if (folder.isEmpty())
        co_return;
    // The action takes copies of everything it needs from the state, so it can finish even if the
    // panel is closed while git is working.
    const bool dirty = _changes.dirty();
    const QString cloneUrl = _state._repo ? json::string(*_state._repo, "clone_url") : QString();
    const bool outside = _state.external();
    auto running = _state.run(QStringLiteral("отправляю в репозиторий"), [folder, dirty, cloneUrl, outside]() -> QCoro::Task<Json> {
        // Local edits are committed before the push so that they travel with it; a clean folder
        // goes straight to the push. If the commit throws, nothing is pushed.
        if (dirty) {
            auto committing = GitSync::commitWork(folder);
            co_await std::move(committing);
        }
        auto pushing = GitSync::pushWork(folder, cloneUrl, outside);
        const QString refused = co_await std::move(pushing);
        co_return json::str(refused);
    });
    const std::optional<Json> refused = co_await std::move(running);
    if (!self)
        co_return;
    // There are three outcomes: no value means an exception that run() has shown, an empty text
    // means the push was accepted, and any other text is the reason for the refusal.
    if (refused) {
        const QString text = json::toQString(*refused);
        if (text.isEmpty()) {
            // The journal row is closed only after an accepted push, and the step is skipped when
            // no subsystem has installed the hook.
            if (RepoPanelState::hooks().resolveExpressAction.installed())
                RepoPanelState::hooks().resolveExpressAction(_state._project.id, QStringLiteral("git/publish"));
            Q_EMIT _state.message(QStringLiteral("Отправлено в репозиторий: ветка ") + _branch);
        } else {
            // For a read-only role the message names the role as the cause and leaves out git's
            // own text; other users see that text.
            Q_EMIT _state.message(_state.readOnly() ? QStringLiteral("Репозиторий не принял: у вас в проекте роль аналитика — права только на чтение")
                                      : QStringLiteral("Не отправлено: ") + text);
        }
    }
    // Reached after a refusal or failure too, since the commit made before the push may already
    // have changed the folder's state.
    auto loading = _state.load();
    co_await std::move(loading);
}

