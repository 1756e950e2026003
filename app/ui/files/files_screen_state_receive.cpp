// Receiving the current express version's code on this computer: a fixed version as its own copy
// from its tag, a version being built in the project folder at the commit the platform published.
#include "ui/files/files_receive.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/detached.h"
#include "core/next_signal.h"
#include "services/agents/secret_mask.h"
#include "services/express/action_journal.h"
#include "services/express/express_delivery.h"
#include "services/local_run/version_runs.h"
#include "services/platform_client/trelk_api.h"
#include "services/repo_sync/auto_sync.h"
#include "services/repo_sync/git_sync.h"
#include "ui/common/native_picker.h"
#include "ui/files/files_questions.h"
#include "ui/files/files_screen_state.h"
#include "ui/repo_sync/git_access_dialog.h"
#include "ui/repo_sync/repo_failure_text.h"

#include <QFileInfo>
#include <QPointer>

namespace {

// Journal key shared by the failure reports and the resolves below. A successful receive clears an
// earlier failure because both name this same source, so the two sides have to change together.
const QString deploySource = QStringLiteral("git/deploy");

// Failure texts pass through here on their way to the screen, so a stored secret quoted in an
// error message is masked first.
QString receiveShown(const QString &text) { return SecretMask::apply(text, SecretMask::storedSecrets()); }

// The number as the platform wrote it: 3 stays "3".
QString versionLabel(const Json &version)
{
    // An integer 3 gives "v3", a fraction 2.5 gives "v2.5", a string "1.2" gives "v1.2", and a
    // missing or null number gives "v0". The label also picks the folder of a fixed version's
    // copy, so a change of format here points at a different folder.
    const Json *number = json::field(version, "number");
    if (!number || number->is_null())
        return QStringLiteral("v0");
    // Whole numbers are handled before the general numeric case, so they are printed from an
    // integer and don't pass through double formatting.
    if (number->is_number_integer() || number->is_number_unsigned())
        return QStringLiteral("v") + QString::number(json::integer(version, "number"));
    if (number->is_number())
        return QStringLiteral("v") + QString::number(number->get<double>());
    return QStringLiteral("v") + json::string(version, "number");
}

// The automatic sync of the project stays out of the folder while the code is received.
class ReceiveHold {
public:
    // Takes the hold on construction and gives it back on destruction, so every way out of the
    // receiving coroutine releases it. The hold is taken with the member, because the parameter
    // has already been moved from.
    ReceiveHold(AutoSync &autoSync, QString projectId) : _autoSync(autoSync), _projectId(std::move(projectId)) { _autoSync.hold(_projectId); }
    ~ReceiveHold() { _autoSync.release(_projectId); }
    // A copy would release the same hold a second time when destroyed, so copying is ruled out.
    ReceiveHold(const ReceiveHold &) = delete;
    ReceiveHold &operator=(const ReceiveHold &) = delete;

private:
    // Kept as a reference: the AutoSync object has to outlive the hold, whose destructor still
    // calls it.
    AutoSync &_autoSync;
    QString _projectId;
};

// What a failed receive tells the user, once the journal has it: a message, an action to retry with, or
// the access dialog.
struct ReceiveFailure {
    QString text;
    // Label of the retry button. Empty means there is nothing to press: the failure is then a
    // plain message or, with access set, the access dialog.
    QString retry;
    bool access = false;
    QString accessUrl;
    // Makes the retry ask for a folder again instead of reusing the stored one.
    bool chooseFolder = false;
};

// Rethrows the stored exception to sort it by type, updates the journal and returns what the
// screen should show. It needs no screen state, so the journal entry is written even when the
// screen has closed meanwhile.
ReceiveFailure receiveFailure(ActionJournal &journal, std::exception_ptr failure, const Project &project, int number)
{
    QString text;
    bool foreign = false;
    try {
        // Handlers are tried from top to bottom, so the specific error types have to stay above
        // the general ones, or a broader handler would take their errors.
        std::rethrow_exception(failure);
    } catch (const ExpressMaterialsOnly &materials) {
        // A project that has only materials so far isn't a failed receive: the journal entry is
        // closed rather than opened, and the empty retry turns the text into a plain message.
        journal.resolve(project.id, deploySource);
        return {receiveShown(materials.message())};
    } catch (const GitAccessNeeded &access) {
        journal.report(project, deploySource, QStringLiteral("Настроить доступ"), access.message(), QStringLiteral("Нет доступа к репозиторию"),
                       number);
        // Retry is left empty on purpose, since the access dialog takes the place of a button.
        return {receiveShown(access.message()), {}, true, access.url};
    } catch (const GitForeignOrigin &error) {
        foreign = true;
        text = error.message();
    } catch (const GitSyncException &error) {
        text = error.message();
    } catch (const std::exception &error) {
        text = repoFailureText(error);
    } catch (...) {
        text = failureText(failure);
    }
    journal.report(project, deploySource, QStringLiteral("Проверить снова"), text, QStringLiteral("Код проекта не получен"), number);
    // The choice of button depends partly on wording: a text containing "папку" in exactly this
    // form offers the folder picker, as does a foreign origin, and other texts offer a plain
    // repeat. Rewording such a message can therefore change the button and what it does.
    const bool choose = foreign || text.contains(QStringLiteral("папку"));
    return {receiveShown(text), choose ? QStringLiteral("Выбрать папку") : QStringLiteral("Повторить"), false, {}, choose};
}

// What the platform says of the version whose code is received.
struct ReceiveTarget {
    Json version;
    // Integer form used for platform requests and the journal. The folder label is built from the
    // raw JSON instead, so a number of 2.5 is 2 here and "v2.5" there.
    int number = 0;
    QString stateName;
    bool fixed = false;
    QString branch;
    QStringList componentPaths;
    QString tag;
    QString commit; // empty when the history names none
};

// Flattens the platform's reply into the fields the receive needs. It only reads the reply;
// whether a missing tag or commit is acceptable is decided by the caller.
ReceiveTarget receiveTargetOf(const Json &express)
{
    ReceiveTarget target;
    target.version = json::object(express, "version");
    const Json &version = target.version;
    target.number = int(json::number(version, "number"));
    target.stateName = json::string(version, "state");
    target.fixed = target.stateName == QLatin1String("fixed");
    target.branch = json::string(version, "branch");
    if (target.branch.isEmpty())
        target.branch = json::string(express, "branch", QStringLiteral("local"));
    // The default above covers a reply that gives no branch; this second check covers one that is
    // still empty, so the branch passed on has a name.
    if (target.branch.isEmpty())
        target.branch = QStringLiteral("local");
    QStringList &componentPaths = target.componentPaths;
    // Components without a textual path are skipped, so the list can be shorter than the
    // platform's list of components.
    for (const Json &component : json::array(express, "components"))
        if (const Json *path = json::field(component, "path"); path && path->is_string())
            componentPaths << json::toQString(*path);
    QString &commit = target.commit;
    // A fixed version is described by its own tag and commit; the build, plan and source commits
    // are looked at only for an open one.
    if (target.fixed) {
        target.tag = json::string(version, "git_tag");
        commit = json::string(version, "commit_sha");
    } else {
        // The first non-empty candidate wins, in this order. With no build commit, a plan commit
        // "a1b2" and a source commit "c3d4", the result is "a1b2"; with all three empty the commit
        // stays empty and the caller has to settle it.
        for (const QString &candidate : {json::string(json::object(version, "build"), "commit_sha"), json::string(version, "plan_sha"),
                                         json::string(version, "source_sha")})
            if (commit.isEmpty() && !candidate.isEmpty())
                commit = candidate;
    }
    return target;
}

// The received code where a run takes it: a fixed version's copy beside the folder, or the build's
// delivery of an open revision; gives the folder to show, nothing when the state went meanwhile.
QCoro::Task<std::optional<QString>> placeReceivedCode(QPointer<FilesScreenState> self, Project project, QString folder,
                                                       ReceiveTarget target, QString sha)
{
    // A version that is neither fixed nor carries a revision needs no further placing, and the
    // project folder itself is the answer.
    QString result = folder;
    if (target.fixed) {
        const QString label = versionLabel(target.version);
        auto preparing = VersionRuns::prepare(project, label, sha, target.tag, false, folder);
        // The reply is a refusal text, and empty means success. A refusal is turned into an
        // exception so that it takes the same path as a failed fetch.
        const QString refused = co_await std::move(preparing);
        if (!self)
            co_return std::nullopt;
        if (!refused.isEmpty())
            throw GitSyncException(refused);
        result = VersionRuns::dirOf(folder, label);
    } else if (const Json *revision = json::field(target.version, "revision"); revision && !revision->is_null()) {
        // The revision read at the start is compared with the one in the freshly fetched build
        // task. If the platform moved on in between, the received commit and the task would belong
        // to different revisions, so nothing is installed and the user is asked to check again.
        const Json expected = *revision;
        auto asking = TrelkApi::expressBuildTask(project.id, target.number);
        const Json task = co_await std::move(asking);
        if (!self)
            co_return std::nullopt;
        const Json *current = json::field(task, "revision");
        if (!current || *current != expected)
            throw GitSyncException(QStringLiteral("Редакция изменилась во время получения. Проверьте снова."));
        auto installing = ExpressDelivery(folder, target.number).install(task, true);
        co_await std::move(installing);
        if (!self)
            co_return std::nullopt;
    }
    co_return result;
}

// Says why the code did not come: the access dialog, a message, or one with its retry.
QCoro::Task<void> sayReceiveFailure(QPointer<FilesScreenState> self, ActionJournal *journal, std::exception_ptr failure, Project project,
                                    int number)
{
    // Runs before self is looked at, so the journal is updated even if nobody is left to read the
    // message.
    const ReceiveFailure said = receiveFailure(*journal, failure, project, number);
    // Access is tested first because its retry label is empty too; in the other order the dialog
    // would be replaced by a plain message.
    if (self && said.access) {
        auto opening = showGitAccessDialog(self->links().navigator(), said.accessUrl, said.text);
        co_await std::move(opening);
    } else if (self && said.retry.isEmpty()) {
        Q_EMIT self->message(said.text);
    } else if (self) {
        const bool choose = said.chooseFolder;
        // The button may be pressed long after this coroutine has ended, so the callback carries
        // its own guarded pointer and the copied choice, and starts the receive anew.
        Q_EMIT self->actionMessage(said.text, said.retry,
                                   choose ? QStringLiteral("files.receive.choose-folder") : QStringLiteral("files.receive.retry"),
                                   [self, choose] {
                                       if (self)
                                           runDetached(self->receive().receiveCode(choose), "version code again");
                                   });
    }
}

} // namespace

bool FilesReceive::canReceiveCode() const { return _state.project().isExpress(); }

// Entry point for the screen and for the retry button. A request made while the section is busy is
// dropped silently, not queued.
QCoro::Task<void> FilesReceive::receiveCode(bool chooseFolder)
{
    if (_state._busy)
        co_return;
    auto receiving = _receiveCode(chooseFolder);
    co_await std::move(receiving);
}

QCoro::Task<void> FilesReceive::_receiveCode(bool chooseFolder)
{
    // Watches the screen state across the waits below. After a wait that may outlast the screen,
    // self is tested before _state is touched again; the project and services are copied for the
    // same reason.
    QPointer<FilesScreenState> self = &_state;
    const Project project = _state.project();
    // The services outlive the state, so the journal hears of the outcome even when the screen has gone.
    const FilesScreenState::Services services = _state.services();
    QString folder = _state.syncDir();
    // The stored folder is used only while it still exists as a directory. A deleted or renamed
    // one leads to the picker, as if none had been set.
    if (chooseFolder || folder.isEmpty() || !QFileInfo(folder).isDir()) {
        auto picking = NativePicker::pickDirectory();
        const std::optional<QString> picked = co_await std::move(picking);
        // Cancelling leaves no trace: neither the busy flag nor the hold has been taken yet.
        if (!self || !picked || picked->trimmed().isEmpty())
            co_return;
        folder = *picked;
    }
    _state._setBusy(true, QStringLiteral("получаю код"));
    AutoSync &autoSync = *services.autoSync;
    // Declared outside the try block, so it lasts until the coroutine ends, including the time a
    // failure dialog is open.
    const ReceiveHold hold(autoSync, project.id);
    int number = 0;
    std::exception_ptr failure;
    try {
        // A quiet sync that already runs there finishes first.
        while (autoSync.syncingFor(project.id)) {
            // The signal says that something changed, not that this project's sync is over, so the
            // condition is read again after each one. The hold is already in place while this
            // waits.
            auto waiting = nextSignal(&autoSync, &Notifier::changed);
            co_await std::move(waiting);
        }
        auto reading = TrelkApi::express(project.id);
        const Json express = co_await std::move(reading);
        if (!self)
            co_return;
        const ReceiveTarget target = receiveTargetOf(express);
        number = target.number;
        const QString &stateName = target.stateName;
        const bool fixed = target.fixed;
        const QString &branch = target.branch;
        const QStringList &componentPaths = target.componentPaths;
        const QString &tag = target.tag;
        // A copy, unlike the references above, because an open version without a recorded commit
        // gets its value further down.
        QString commit = target.commit;
        // Checked before git is called: a fixed version is received from its tag, so without one
        // there is nothing exact to fetch.
        if (fixed && tag.isEmpty())
            throw GitSyncException(QStringLiteral("В истории выпуска нет тега. Уточните исходный коммит у разработчика."));
        bool go = true;
        // An open version may come without a commit. In the building and ready states the branch
        // is asked for one; in other states there is no code yet, and the receive ends with a
        // message and without a journal entry.
        if (!fixed && commit.isEmpty()) {
            if (stateName != QLatin1String("building") && stateName != QLatin1String("ready")) {
                Q_EMIT _state.message(QStringLiteral("Проект пока на этапе материалов. Код будет доступен после первого опубликованного коммита продукта."));
                go = false;
            } else {
                // This call names no commit and returns the one found on the branch. The receive
                // pinned to that commit follows further down, and only if the user confirms the
                // value shown.
                auto resolving = GitSync::receiveExpress(project.id, folder, branch, true, {.componentPaths = componentPaths});
                commit = co_await std::move(resolving);
                if (!self)
                    co_return;
                auto asking = showFilesQuestion(_state.links().navigator(), QStringLiteral("receive-commit"), QStringLiteral("Сверьте коммит с исходной машиной"),
                                                QStringLiteral("История этой версии не содержит SHA. В ветке ") + branch + QStringLiteral(" опубликован ")
                                                    + commit + QStringLiteral(". Сверьте его с коммитом на машине исполнителя перед развёртыванием."),
                                                QStringLiteral("Отмена"), QStringLiteral("Развернуть этот коммит"),
                                                QStringLiteral("receive-commit.confirm"), true, false);
                go = co_await std::move(asking);
                if (!self)
                    co_return;
            }
        }
        if (go) {
            // For an open version fixed is false and the tag is empty; for a fixed one both are
            // set. The commit can still be empty for a fixed version, whose tag was checked above.
            auto receiving = GitSync::receiveExpress(project.id, folder, branch, fixed,
                                                     {.componentPaths = componentPaths, .sha = commit, .tag = tag});
            const QString sha = co_await std::move(receiving);
            if (!self)
                co_return;
            auto placing = placeReceivedCode(self, project, folder, target, sha);
            const std::optional<QString> placed = co_await std::move(placing);
            // An empty result means the screen closed while the code was being placed. That isn't
            // a failure, so nothing is reported.
            if (!placed)
                co_return;
            const QString result = *placed;
            // The project folder is kept, never the version's copy beside it.
            if (AppSettings *settings = services.settings) {
                auto storing = settings->setSyncDir(project.id, folder);
                co_await std::move(storing);
            }
            // Comes before the check of self, so an earlier failure is closed in the journal even
            // if the screen went away while the folder was being stored.
            services.journal->resolve(project.id, deploySource);
            if (!self)
                co_return;
            _state.folderSync().treeMoved();
            Q_EMIT _state.message(QStringLiteral("Код получен: ") + sha + QStringLiteral(". Папка: ") + result
                           + QStringLiteral(". Запуск доступен в экспрессе и версиях."));
        }
    } catch (...) {
        // The exception is only kept here, because co_await isn't allowed inside a catch block and
        // telling the user involves waiting for a dialog.
        failure = std::current_exception();
    }
    if (failure) {
        try {
            auto saying = sayReceiveFailure(self, services.journal, failure, project, number);
            co_await std::move(saying);
        } catch (...) {
            // If showing the failure itself throws, the busy flag is lowered first; otherwise the
            // section would keep refusing new actions.
            if (self)
                _state._setBusy(false);
            throw;
        }
    }
    if (self)
        _state._setBusy(false);
}
