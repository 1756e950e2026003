#pragma once

#include "services/code_docs/code_docs_run.h"
#include "core/json.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class FilesScreenState;
class Navigator;

// The offers of the files section to a project without main documents: the import of existing
// documents or repositories, and the code documentation of a folder that holds code, with the
// wizard's way back and the snack bars of the project's code-documentation run. Each folder is asked
// for code once between syncs, on a worker thread; one import, one offer and one wizard at a time.
class FilesOffers {
public:
    explicit FilesOffers(FilesScreenState &state);

    // The dialogs of subsystems built before this one; the state's services hold them, a test its own.
    struct Dialogs {
        // The code-documentation wizard over a folder: "interview", "prototype", "infra" or nothing.
        std::function<QCoro::Task<std::optional<QString>>(Navigator *, QString projectId, QString folder)> codeDocsWizard;
        // The import of an outside repository; nothing when closed without a result.
        std::function<QCoro::Task<std::optional<Json>>(Navigator *, QString projectId)> repoImport;
    };
    static Dialogs defaultDialogs();

    // The offer above the documents: none, the import card or the code-documentation card.
    enum class Offer { none, import, codeDocs };
    // Asks the folder for code on a worker thread the first time; shows the import card meanwhile.
    Offer offer();
    bool noMainDocs() const;
    bool canImportRepo() const;
    // Whether the folder holds code as far as known now; the first question of a folder starts the
    // check, and its answer changes the state.
    bool hasCode(const QString &folder);
    // A sync may have brought code into the folder: it is asked again.
    void forgetCode(const QString &folder) { _hasCodeCache.remove(folder); }

    bool importing() const { return _importing; }
    bool codeRunActive() const { return _codeRunActive; }
    CodeDocsStage codeStage() const { return _codeStage; }

    // The import wizard, with the files or folders dropped on the documents pane in drop order.
    QCoro::Task<void> importPaths(QStringList paths = {});
    QCoro::Task<void> importRepo();
    // After a newly chosen folder: the offer to write the documents from its code.
    QCoro::Task<void> offerCodeDocs(QString folder);
    // The code-documentation wizard over the folder (the sync folder when none is given).
    QCoro::Task<void> codeDocs(QString folder = {});

private:
    QCoro::Task<bool> _checkCode(QString folder);
    void _onCodeRun();

    FilesScreenState &_state;
    QHash<QString, bool> _hasCodeCache;
    QSet<QString> _codeChecks;
    bool _importing = false;
    bool _codeDocsOpen = false;
    // The offer dialog is open: a sync and a repository import that both chose a folder ask once.
    bool _offering = false;
    bool _codeRunActive = false;
    CodeDocsStage _codeStage = CodeDocsStage::idle;
};
