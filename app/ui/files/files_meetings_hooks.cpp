#include "ui/files/system_opener.h"
#include "ui/meetings/local_recordings_state.h"

namespace {

// A local meeting recording opens in the system's player through the files' one opener.
[[maybe_unused]] const bool filesMeetingsInstalled = [] {
    ConfRecordingsState::hooks().open.install([](QString path) { return SystemOpener::open(path); });
    return true;
}();

} // namespace
