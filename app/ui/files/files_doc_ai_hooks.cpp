#include "services/files/upload_review.h"
#include "services/wizard/doc_ai.h"
#include "ui/common/navigator.h"
#include "ui/files/document_editor.h"
#include "ui/files/document_viewer.h"
#include "ui/files/files_screen_state.h"
#include "ui/wizard/contradictions_dialog.h"
#include "ui/wizard/contradictions_dialog_state.h"
#include "ui/wizard/doc_upload_dialog.h"
#include "ui/wizard/wizard_screen_state.h"

namespace {

// The files screen's document generation goes through the wizard's local document generation, which
// leaves it to the platform unless the AI routing runs documents here; its uploads, through the wizard's review.
[[maybe_unused]] const bool filesGenerationInstalled = [] {
    FilesScreenState::hooks().generateDocument.install(
        [](QString projectId, QString type) { return DocAi::generate(std::move(projectId), std::move(type)); });
    // A staged upload that needs a look is shown in the wizard's review dialog.
    UploadReview::hooks().reviewDialog.install(
        [](QString, Json staged, QString fileName) { return showUploadReview(appNavigator(), std::move(staged), std::move(fileName)); });
    // The viewer's contradictions are the wizard's dialog, whose manual edit is this screen's editor.
    DocumentViewerDialog::hooks().showContradictions.install([](Navigator *navigator, QString projectId, Json document) {
        return showContradictions(navigator, std::move(projectId), std::move(document));
    });
    ContradictionsDialogState::hooks().editDocument.install([](Navigator *navigator, QString projectId, Json document) {
        return showDocumentEditor(navigator, std::move(projectId), std::move(document));
    });
    // The wizard's documents open in this screen's viewer.
    WizardScreenState::hooks().showDocumentViewer.install([](Navigator *navigator, QString projectId, QString documentId, Json gate, bool canApprove,
                                                             bool canEdit, std::function<void()> onChanged) {
        DocumentViewerOptions options;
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
