#pragma once

#include "ui/files/files_doc_actions.h"
#include "core/notifier.h"
#include "models.h"
#include "services/files/doc_vocabulary.h"
#include "services/repo_sync/docs_fold.h"
#include "ui/files/files_folder_sync.h"
#include "ui/files/files_links.h"
#include "ui/files/files_loads.h"
#include "ui/files/files_offers.h"
#include "ui/files/files_receive.h"
#include "ui/files/files_uploads.h"
#include "ui/files/files_view_marks.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ActionJournal;
class AppSettings;
class AutoSync;

// The working state of the project's section "Файлы", a façade over parts that each own their state:
// the documents as last loaded (`loads()`), the folder sync and mirror (`folderSync()`), the offers
// (`offers()`), one document's actions (`actions()`), the uploads (`uploads()`), the received express
// code (`receive()`), the view's marks (`marks()`) and what the screen installs (`links()`). It keeps
// the project and the busy flag with its stage line that every long action shares. Lives exactly as
// long as its view.
class FilesScreenState : public Notifier {
    Q_OBJECT
public:
    // The intake's wizards this screen opens: each state starts with `defaultIntake()`, a test puts its own in place.
    struct Intake {
        // The import wizard, started with dropped paths; gives the documents the import brought.
        std::function<QCoro::Task<QStringList>(QString projectId, QStringList paths)> importWizard;
        // The materials review: "@interview", the id of a document to show, or empty.
        std::function<QCoro::Task<QString>(QString projectId, bool importing, QSet<QString> preselect)> materialsWizard;
    };
    static Intake defaultIntake();
    Intake &intake() { return _intake; }

    // The services the screen reads and writes; the view passes `global()`, a test its own journal.
    struct Services {
        AppSettings *settings; // null before the settings are loaded
        AutoSync *autoSync;
        ActionJournal *journal;
        // The dialogs of the subsystems built before this one, and the git side of the folder sync.
        FilesOffers::Dialogs dialogs;
        FilesFolderSync::GitOps gitOps;
        static Services global();
    };

    FilesScreenState(Project project, Services services, QObject *parent = nullptr);
    ~FilesScreenState() override;

    const Project &project() const { return _project; }
    const Services &services() const { return _services; }
    // Clients see no materials, no offers and drop nothing.
    bool client() const { return _project.isClient(); }
    // The project's sync folder; empty when none is chosen.
    QString syncDir() const;
    // A long action runs (a sync, an upload, a receive ...), with the stage line the sync button shows.
    bool busy() const { return _busy; }
    const QString &syncStage() const { return _syncStage; }

    // The documents and materials as last loaded, their cache marks and the generating poll (`FilesLoads`).
    FilesLoads &loads() { return _loads; }
    const FilesLoads &loads() const { return _loads; }
    // The manual sync, the documents mirror, the tree's revision and the updated documents (`FilesFolderSync`).
    FilesFolderSync &folderSync() { return _folderSync; }
    const FilesFolderSync &folderSync() const { return _folderSync; }
    // The folder chip, the archive, the repository view and a drag over the pane (`FilesViewMarks`).
    FilesViewMarks &marks() { return _marks; }
    const FilesViewMarks &marks() const { return _marks; }
    // The rows, folders and archive count the documents pane shows now, under the marks' filters.
    DocListing listing() const;

    // The import and code-documentation offers, the code checks of folders, the wizard (`FilesOffers`).
    FilesOffers &offers() { return _offers; }
    const FilesOffers &offers() const { return _offers; }

    // The navigator the dialogs open over and the project screen's ways out (`FilesLinks`).
    FilesLinks &links() { return _links; }
    const FilesLinks &links() const { return _links; }

    // What the user does with one document (`FilesDocActions`).
    FilesDocActions &actions() { return _actions; }

    // The upload, the generation, the materials review and a document's changes (`FilesUploads`).
    FilesUploads &uploads() { return _uploads; }
    const FilesUploads &uploads() const { return _uploads; }

    // The current express version's code onto this computer (`FilesReceive`).
    FilesReceive &receive() { return _receive; }
    const FilesReceive &receive() const { return _receive; }

Q_SIGNALS:
    // A short outcome for a snack bar.
    void message(const QString &text);
    // A snack bar that stays until closed, with one action.
    void actionMessage(const QString &text, const QString &actionText, const QString &actionName, std::function<void()> act);
    // A folder's answer to the code question arrived.
    void codeChecked();

private:
    friend class FilesDocActions;
    friend class FilesFolderSync;
    friend class FilesLoads;
    friend class FilesOffers;
    friend class FilesReceive;
    friend class FilesUploads;

    void _setBusy(bool on, const QString &stage = {});
    // Runs `work` with the screen busy, then loads it again; tells `done`, or the failure.
    QCoro::Task<void> _busyThenLoad(std::function<QCoro::Task<void>()> work, QString done);

    Project _project;
    Services _services;
    Intake _intake = defaultIntake();
    bool _busy = false;
    QString _syncStage;
    FilesViewMarks _marks{[this] { notifyChanged(); }};
    FilesLinks _links;
    FilesLoads _loads{*this};
    FilesFolderSync _folderSync{*this};
    FilesOffers _offers{*this};
    FilesDocActions _actions{*this};
    FilesUploads _uploads{*this};
    FilesReceive _receive{*this};
};
