// The offers of the files section to a project without main documents: the import of existing
// documents or repositories, and the code documentation of a folder that holds code, with the wizard's
// way back and the snack bars of the project's code-documentation run.
#include "ui/files/files_offers.h"

#include "core/detached.h"
#include "core/next_signal.h"
#include "core/worker.h"
#include "services/code_docs/code_copy.h"
#include "services/code_docs/code_docs_runs.h"
#include "services/files/doc_vocabulary.h"
#include "ui/code_docs/code_docs_wizard.h"
#include "ui/common/navigator.h"
#include "ui/files/files_questions.h"
#include "ui/files/files_screen_state.h"
#include "ui/intake/import_wizard.h"
#include "ui/intake/materials_wizard.h"
#include "ui/repo_sync/repo_import_dialog.h"

#include <QPointer>

#include <memory>

// Follows the project's code-documentation run. The starting stage is recorded here, so a run
// already under way isn't announced as news when the screen opens. The constructor reads the
// project from the state, which works because `_project` is declared before `_offers` there.
FilesOffers::FilesOffers(FilesScreenState &state) : _state(state)
{
    CodeDocsRun &run = CodeDocsRuns::of(_state.project().id);
    QObject::connect(&run, &CodeDocsRun::changed, &_state, [this] { _onCodeRun(); });
    _codeStage = run.stage();
    _codeRunActive = _codeStage != CodeDocsStage::idle;
}

FilesScreenState::Intake FilesScreenState::defaultIntake()
{
    // The navigator is looked up when a wizard opens, not when the intake is built, so the state
    // can be created before any dialog is needed.
    return Intake{[](QString projectId, QStringList paths) { return showImportWizard(appNavigator(), std::move(projectId), std::move(paths)); },
                  [](QString projectId, bool importing, QSet<QString> preselect) {
                      return showMaterialsWizard(appNavigator(), std::move(projectId), importing, std::move(preselect));
                  }};
}

FilesOffers::Dialogs FilesOffers::defaultDialogs()
{
    return Dialogs{[](Navigator *navigator, QString projectId, QString folder) {
                       return showCodeDocsWizard(navigator, std::move(projectId), std::move(folder));
                   },
                   [](Navigator *navigator, QString projectId) { return showRepoImportDialog(navigator, std::move(projectId)); }};
}

// Also true while the documents aren't loaded, since a missing list counts as an empty one.
bool FilesOffers::noMainDocs() const
{
    for (const Json &doc : _state.loads().docs().value_or(QList<Json>()))
        if (isMainDoc(doc))
            return false;
    return true;
}

// Any one of the three is enough: the workgroup role "owner" or "admin", or the function "admin".
bool FilesOffers::canImportRepo() const
{
    const Project &project = _state.project();
    return project.wgRole == QLatin1String("owner") || project.wgRole == QLatin1String("admin") || project.func == QLatin1String("admin");
}

// Picks the one offer to show. Clients, projects with main documents, the archive view and an
// active run get none. It isn't const because hasCode() may start a folder check: until the answer
// comes the import is offered, and the notification after the check lets the view ask again.
FilesOffers::Offer FilesOffers::offer()
{
    if (_state.client() || !noMainDocs() || _state.marks().showArchive() || _codeRunActive)
        return Offer::none;
    return hasCode(_state.syncDir()) ? Offer::codeDocs : Offer::import;
}

// Answers at once from the cache, so it can be called while drawing. An unknown folder gives false
// and starts one check in the background; repeated calls during that check don't start another.
bool FilesOffers::hasCode(const QString &folder)
{
    if (folder.isEmpty())
        return false;
    if (const auto known = _hasCodeCache.constFind(folder); known != _hasCodeCache.constEnd())
        return *known;
    // The task is passed as a parameter, not captured, so it lives in the wrapper coroutine's own
    // frame until the check ends.
    if (!_codeChecks.contains(folder))
        runDetached([](QCoro::Task<bool> checking) -> QCoro::Task<void> { co_await std::move(checking); }(_checkCode(folder)),
                    "code in the project folder");
    return false;
}

// The answer is kept until a sync of the folder: each folder is read once between syncs.
QCoro::Task<bool> FilesOffers::_checkCode(QString folder)
{
    if (folder.isEmpty())
        co_return false;
    if (const auto known = _hasCodeCache.constFind(folder); known != _hasCodeCache.constEnd())
        co_return *known;
    QPointer<FilesScreenState> self = &_state;
    // A second caller waits for the running check instead of reading the folder again. The signal
    // doesn't say which folder is done, hence the loop: if A's answer wakes a waiter for B, B is
    // still not in the cache and it waits on.
    if (_codeChecks.contains(folder)) {
        while (self && !_hasCodeCache.contains(folder)) {
            auto waiting = nextSignal(&_state, &FilesScreenState::codeChecked);
            co_await std::move(waiting);
        }
        // `self` is tested first, because the cache belongs to the screen and is gone with it.
        co_return self && _hasCodeCache.value(folder);
    }
    _codeChecks.insert(folder);
    // The answer is shared with the worker's closure, so the worker never writes into a screen
    // that may have closed. It starts as false, which is also what a failed check leaves.
    auto answer = std::make_shared<bool>(false);
    try {
        auto reading = onWorker([folder, answer] { *answer = looksLikeCode(folder); });
        co_await std::move(reading);
    } catch (...) {
        // An unreadable folder holds no code we could document.
        logSwallowed("code check of a folder");
    }
    if (!self)
        co_return false;
    // The answer must be in the cache before the signal goes out, or the waiters above would wake,
    // find nothing and wait for a signal that may not come.
    _codeChecks.remove(folder);
    _hasCodeCache.insert(folder, *answer);
    Q_EMIT _state.codeChecked();
    _state.notifyChanged();
    co_return *answer;
}

// Runs the import wizard, reloads the documents and opens the materials review with what was
// brought. `_importing` lets one import run at a time; a call during it, by a client or without a
// wizard installed, does nothing.
QCoro::Task<void> FilesOffers::importPaths(QStringList paths)
{
    if (_importing || _state.client() || !_state.intake().importWizard)
        co_return;
    QPointer<FilesScreenState> self = &_state;
    _importing = true;
    _state.notifyChanged();
    QStringList brought;
    try {
        auto importing = _state.intake().importWizard(_state.project().id, paths);
        brought = co_await std::move(importing);
    } catch (...) {
        // The flag is reset before the exception goes on, otherwise one failed import would block
        // every later one on this screen.
        if (self) {
            _importing = false;
            _state.notifyChanged();
        }
        throw;
    }
    if (!self)
        co_return;
    _importing = false;
    _state.notifyChanged();
    auto reloading = _state.loads().load();
    co_await std::move(reloading);
    if (!self || brought.isEmpty())
        co_return;
    // The set drops repeated ids. An import that brought nothing has already returned, so the
    // review isn't opened empty.
    auto reviewing = _state.uploads().openMaterials(true, QSet<QString>(brought.begin(), brought.end()));
    co_await std::move(reviewing);
}

// Goes step by step: the import dialog, a note with the result, a reload, a folder sync, then the
// code-documentation offer. The sync comes before the offer because the offer looks for code in
// the synced folder. A cancelled dialog stops the chain at the start.
QCoro::Task<void> FilesOffers::importRepo()
{
    QPointer<FilesScreenState> self = &_state;
    auto importing = _state.services().dialogs.repoImport(_state.links().navigator(), _state.project().id);
    const std::optional<Json> result = co_await std::move(importing);
    if (!self || !result)
        co_return;
    auto telling = showFilesNote(_state.links().navigator(), QStringLiteral("repo-import-done"), QStringLiteral("Код забран"), repoImportResult(*result),
                                 QStringLiteral("Понятно"));
    co_await std::move(telling);
    if (!self)
        co_return;
    auto reloading = _state.loads().load();
    co_await std::move(reloading);
    if (!self)
        co_return;
    auto syncing = _state.folderSync().startSync();
    co_await std::move(syncing);
    // The sync may outlast the screen, so the folder is read only if the screen is still there. No
    // folder means there is nothing to offer.
    const QString folder = self ? _state.syncDir() : QString();
    if (!self || folder.isEmpty())
        co_return;
    auto offering = offerCodeDocs(folder);
    co_await std::move(offering);
}

// Asks whether to restore documents from code, and opens the wizard on a yes. The cheap test of
// the loaded documents comes first, so a folder isn't read for a project that already has main
// ones.
QCoro::Task<void> FilesOffers::offerCodeDocs(QString folder)
{
    if (_state.client() || !noMainDocs())
        co_return;
    QPointer<FilesScreenState> self = &_state;
    auto checking = _checkCode(folder);
    const bool code = co_await std::move(checking);
    // The documents are tested again because a load may have brought some during the check.
    // `_offering` is tested here, after the wait: two calls can wait for the same folder, and only
    // the first to get past shows the question.
    if (!self || !code || !noMainDocs() || _offering)
        co_return;
    _offering = true;
    auto asking = showFilesQuestion(_state.links().navigator(), QStringLiteral("code-docs-offer"), QStringLiteral("В папке — код проекта"),
                                    QStringLiteral("Документов в проекте пока нет. Агент на этом компьютере может прочитать код и восстановить "
                                                   "BRD, ФТ, СРС, экраны для прототипа и вопросы заказчику — читает копию, папка не меняется, а "
                                                   "записывается только то, что вы отметите."),
                                    QStringLiteral("Позже"), QStringLiteral("Документы из кода"), QStringLiteral("code-docs-offer.confirm"));
    const bool agreed = co_await std::move(asking);
    if (!self)
        co_return;
    // Cleared for either answer and before the wizard opens, so a refusal doesn't prevent a later
    // offer.
    _offering = false;
    if (!agreed)
        co_return;
    auto opening = codeDocs(folder);
    co_await std::move(opening);
}

// Opens the code-documentation wizard, one at a time. An empty folder means the project's sync
// folder. While it is open, `_codeDocsOpen` also keeps _onCodeRun() from announcing stages the
// user already sees.
QCoro::Task<void> FilesOffers::codeDocs(QString folder)
{
    if (_codeDocsOpen)
        co_return;
    QPointer<FilesScreenState> self = &_state;
    _codeDocsOpen = true;
    const QString chosen = folder.isEmpty() ? _state.syncDir() : folder;
    std::optional<QString> answer;
    try {
        auto showing = _state.services().dialogs.codeDocsWizard(_state.links().navigator(), _state.project().id, chosen);
        answer = co_await std::move(showing);
    } catch (...) {
        if (self)
            _codeDocsOpen = false;
        throw;
    }
    if (!self)
        co_return;
    _codeDocsOpen = false;
    // Reloads even when the wizard closed without an answer, since documents may have been written
    // while it was open.
    auto reloading = _state.loads().load();
    co_await std::move(reloading);
    if (!self || !answer)
        co_return;
    // The answer names the place to go next. Each way out may be unset, and calling an empty
    // std::function throws, so it is tested first; an answer not listed here just stays on this
    // screen.
    if (*answer == QLatin1String("interview")) {
        if (const auto &open = _state.links().openInterview())
            open();
    } else if (*answer == QLatin1String("prototype")) {
        if (const auto &open = _state.links().openPrototypes())
            open();
    } else if (*answer == QLatin1String("infra")) {
        if (const auto &open = _state.links().openInfrastructure())
            open();
    }
}

void FilesOffers::_onCodeRun()
{
    const CodeDocsRun &run = CodeDocsRuns::of(_state.project().id);
    const CodeDocsStage stage = run.stage();
    // Only a new stage is announced, so repeated changes within one stage stay quiet. Going from
    // review to saved with the wizard closed gives one snack bar; with it open, none.
    if (stage != _codeStage && !_codeDocsOpen) {
        QString said;
        if (stage == CodeDocsStage::review)
            said = QStringLiteral("Документы из кода: агент закончил — посмотрите и отметьте, что записать");
        else if (stage == CodeDocsStage::failed)
            said = QStringLiteral("Документы из кода: ") + run.status().toLower();
        else if (stage == CodeDocsStage::saved)
            said = QStringLiteral("Документы из кода: записано в проект — посмотрите итог");
        if (!said.isEmpty()) {
            QPointer<FilesScreenState> self = &_state;
            // This snack bar stays until closed and may outlive the screen, so its action checks
            // the guarded pointer before it opens the wizard.
            Q_EMIT _state.actionMessage(said, QStringLiteral("Открыть"), QStringLiteral("files.code-docs.open"), [self] {
                if (self)
                    runDetached(self->offers().codeDocs(), "code documentation wizard from the snack bar");
            });
        }
    }
    // Recorded even when nothing was said, so a stage reached with the wizard open isn't announced
    // after it closes.
    _codeStage = stage;
    const bool active = stage != CodeDocsStage::idle;
    // The offer depends only on whether a run is active, so listeners are told when that flips: on
    // idle to review, but not on review to saved.
    if (active != _codeRunActive) {
        _codeRunActive = active;
        _state.notifyChanged();
    }
}
