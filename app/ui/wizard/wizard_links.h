#pragma once

#include "core/json.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

// What the wizard tab has installed from outside: where it leads the user, the questions it asks, the
// dialogs of its documents, preparation and components blocks, and the embedded estimate's reload.
// A way or a dialog not installed does nothing; a question not installed answers as cancelled.
class WizardLinks {
public:
    // Where the wizard leads the user; each may be empty (openLocal is when the user may not open the
    // infrastructure tab).
    struct Navigation {
        std::function<void()> openInterview;
        std::function<void()> openTasks;
        std::function<void()> openFiles;
        std::function<void(bool start)> openCoding;
        std::function<void()> openLocal;
        std::function<void(QString componentId)> openMockup;
        // The project card (stage, flow) is to be loaded again.
        std::function<void()> onStageChanged;
    };
    // The questions the wizard asks; the view installs the real dialogs, tests their doubles.
    struct Dialogs {
        std::function<QCoro::Task<bool>(QString title, QString text, QString confirmLabel)> confirm;
        // The stage information dialog; completes when it closes.
        std::function<QCoro::Task<void>()> stageInfo;
    };
    // The dialogs of the documents, preparation and components blocks; the view installs them.
    struct DocDialogs {
        // The document viewer of an existing document (its entry).
        std::function<QCoro::Task<void>(Json document)> viewer;
        // True when something changed.
        std::function<QCoro::Task<bool>(Json document)> contradictions;
        // The version list of the document; true when the newest version's contradictions are to be settled.
        std::function<QCoro::Task<bool>(Json document, QList<Json> versions)> history;
        // The critic dialog; empty while there is none. True when something changed.
        std::function<QCoro::Task<bool>(QString documentId, bool canEdit, QString focus)> critic;
        std::function<QCoro::Task<std::optional<QString>>()> pickFile;
        std::function<QCoro::Task<std::optional<Json>>(std::optional<Json> component)> component;
        std::function<QCoro::Task<std::optional<QString>>(QString title, QString text, QString confirmLabel, bool required)> note;
    };

    void setNavigation(Navigation navigation) { _navigation = std::move(navigation); }
    const Navigation &navigation() const { return _navigation; }
    void setDialogs(Dialogs dialogs) { _dialogs = std::move(dialogs); }
    const Dialogs &dialogs() const { return _dialogs; }
    void setDocDialogs(DocDialogs dialogs) { _docDialogs = std::move(dialogs); }
    const DocDialogs &docDialogs() const { return _docDialogs; }
    // The embedded estimate's reload, while it is shown.
    void setEstimateReload(std::function<void()> reload) { _estimateReload = std::move(reload); }
    const std::function<void()> &estimateReload() const { return _estimateReload; }

    QCoro::Task<bool> _confirm(QString title, QString text, QString confirmLabel);
    QCoro::Task<std::optional<QString>> _askNote(QString title, QString text, QString confirmLabel, bool required = false);

private:
    Navigation _navigation;
    Dialogs _dialogs;
    DocDialogs _docDialogs;
    std::function<void()> _estimateReload;
};
