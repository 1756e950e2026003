#include "ui/express/express_changes_dialog.h"
#include "ui/meetings/dictation_button.h"

// The change dialog's dictation is the speech subsystem's button.
namespace {

[[maybe_unused]] const bool dictationWired = [] {
    ExpressChangesDialog::hooks().dictation.install([](std::function<void(QString)> onText, QString label, QWidget *parent) -> QWidget * {
        return new DictationButton(std::move(onText), std::move(label), {}, {}, parent);
    });
    return true;
}();

} // namespace
