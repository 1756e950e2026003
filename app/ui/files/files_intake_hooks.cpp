#include "ui/common/navigator.h"
#include "ui/files/files_screen_state.h"
#include "ui/intake/docs_fold_dialog.h"
#include "ui/intake/import_wizard.h"
#include "ui/intake/materials_wizard.h"

namespace {

// The files screen imports and reviews materials through the intake's wizards, and its sync asks the
// intake's dialog how the docs folder's twin is folded in.
[[maybe_unused]] const bool filesIntakeInstalled = [] {
    FilesScreenState::hooks().importWizard.install(
        [](QString projectId, QStringList paths) { return showImportWizard(appNavigator(), std::move(projectId), std::move(paths)); });
    FilesScreenState::hooks().materialsWizard.install([](QString projectId, bool importing, QSet<QString> preselect) {
        return showMaterialsWizard(appNavigator(), std::move(projectId), importing, std::move(preselect));
    });
    FilesScreenState::hooks().docsFoldDialog.install(
        [](QList<DocsDuplicate> duplicates) { return showDocsFoldDialog(appNavigator(), std::move(duplicates)); });
    return true;
}();

} // namespace
