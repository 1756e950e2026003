#include "ui/coding_chats/team_chat_view.h"
#include "ui/common/navigator.h"
#include "ui/files/file_preview.h"

namespace {

// A file sent in the team chat opens in the files' one preview dialog.
[[maybe_unused]] const bool filesChatInstalled = [] {
    TeamChatView::hooks().showFilePreview.install([](QWidget *, QString title, QString file) {
        FilePreviewOptions options;
        options.file = std::move(file);
        return showFilePreview(appNavigator(), std::move(title), std::move(options));
    });
    return true;
}();

} // namespace
