#include "ui/common/navigator.h"
#include "ui/files/document_viewer.h"
#include "ui/files/system_opener.h"
#include "ui/wizard/estimate_view_state.h"

namespace {

// The estimate's saved PDF opens in its program, and a basis document in the read-only viewer.
[[maybe_unused]] const bool estimateFilesInstalled = [] {
    EstimateViewState::hooks().openFile.install([](const QString &path) { SystemOpener::open(path); });
    EstimateViewState::hooks().showDocument.install([](QString projectId, QString documentId) {
        // No approval and no editing: the basis is only read here.
        return showDocumentViewer(appNavigator(), std::move(projectId), std::move(documentId), DocumentViewerOptions{});
    });
    return true;
}();

} // namespace
