#include "services/meetings/wav_tools.h"
#include "services/platform_client/recording_repair.h"

// A recording goes to the platform with its WAV header mended first.
namespace {

[[maybe_unused]] const bool repairRecordingHook = [] {
    RecordingRepair::hooks().repair.install([](const QString &path) { (void)repairMislabeledWav(path); });
    return true;
}();

} // namespace
