/*
 * Connects the wizard to this section's document editor and viewer while static objects are
 * initialised. Both lambdas pass on what the dialog function returns, so the wizard waits on the
 * dialog itself, and owned arguments are moved through.
 */
#include "ui/common/navigator.h"
#include "ui/files/document_editor.h"
#include "ui/files/document_viewer.h"
#include "ui/wizard/contradictions_dialog_state.h"
#include "ui/wizard/wizard_screen_state.h"

namespace {

[[maybe_unused]] const bool wizardViewsInstalled = [] {
    // The wizard's contradictions dialog edits by hand in this screen's editor.
    ContradictionsDialogState::hooks().editDocument.install([](Navigator *navigator, QString projectId, Json document) {
        return showDocumentEditor(navigator, std::move(projectId), std::move(document));
    });
    // The wizard's documents open in this screen's viewer.
    WizardScreenState::hooks().showDocumentViewer.install([](Navigator *navigator, QString projectId, QString documentId, Json gate, bool canApprove,
                                                             bool canEdit, std::function<void()> onChanged) {
        DocumentViewerOptions options;
        // Just a JSON object is taken as a gate; null or another kind of value leaves options.gate
        // at its default.
        if (gate.is_object())
            options.gate = gate;
        options.canApprove = canApprove;
        options.canEdit = canEdit;
        options.onChanged = std::move(onChanged);
        return showDocumentViewer(navigator, std::move(projectId), std::move(documentId), std::move(options));
    });
    return true;
}();

} // namespace
