/*
 * Holds what the documents' page shows and runs the longer jobs behind it. Loading starts in the
 * constructor, and listings are worked out on request from the loaded documents and the current
 * marks. Jobs switch the busy flag on and off and notify listeners at both ends, so the page can
 * follow them.
 */
#include "ui/files/files_screen_state.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/detached.h"
#include "services/express/action_journal.h"
#include "services/repo_sync/auto_sync.h"

#include <QPointer>

FilesScreenState::Services FilesScreenState::Services::global()
{
    // The values are matched to the struct's fields by position, so a new field must be added here
    // in the same place.
    return {AppSettings::instance(), &AutoSync::instance(), &ActionJournal::instance(), FilesOffers::defaultDialogs(),
            FilesFolderSync::defaultGitOps()};
}

FilesScreenState::FilesScreenState(Project project, Services services, QObject *parent)
    : Notifier(parent), _project(std::move(project)), _services(services)
{
    // The constructor returns while the load is still under way; until documents are there,
    // `listing` works on an empty list.
    runDetached(_loads.load(), "project documents");
}

// The parts' listeners have the state as their context; the generating timer is its child.
FilesScreenState::~FilesScreenState() = default;

QString FilesScreenState::syncDir() const
{
    // Without settings the answer is an empty path.
    const AppSettings *settings = _services.settings;
    return settings ? settings->syncDir(_project.id) : QString();
}

DocListing FilesScreenState::listing() const
{
    return listDocuments(_loads.docs().value_or(QList<Json>()), _marks.showArchive(), _marks.folder());
}

// The stage is replaced on every call, so leaving it empty clears the old one.
void FilesScreenState::_setBusy(bool on, const QString &stage)
{
    _busy = on;
    _syncStage = stage;
    notifyChanged();
}

// `work` is taken by value so that it stays in the coroutine's frame: a lambda's captures must
// outlive the task it returned.
QCoro::Task<void> FilesScreenState::_busyThenLoad(std::function<QCoro::Task<void>()> work, QString done)
{
    QPointer<FilesScreenState> self = this;
    _busy = true;
    notifyChanged();
    QString told;
    try {
        auto working = work();
        co_await std::move(working);
        // The state may be destroyed during any wait, so members are touched only after this
        // check.
        if (!self)
            co_return;
        auto reloading = _loads.load();
        co_await std::move(reloading);
        told = done;
    } catch (...) {
        // Read inside the handler, while the exception is still current. A reload that fails after
        // good work also ends here, so `done` isn't reported.
        told = failureText();
    }
    if (!self)
        co_return;
    _busy = false;
    notifyChanged();
    Q_EMIT message(told);
}
