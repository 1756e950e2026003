#include "services/local_run/local_env.h"
#include "ui/shell/tool_paths_state.h"

// The settings' tool paths ask the local run's Docker probe.
namespace {

[[maybe_unused]] const bool toolPathsDockerProbe = [] {
    ToolPathsState::hooks().dockerProbe.install([](std::chrono::milliseconds limit) -> QCoro::Task<ToolPathsState::DockerAnswer> {
        auto probing = LocalEnv::dockerProbe(limit);
        const DockerProbe probe = co_await std::move(probing);
        co_return ToolPathsState::DockerAnswer{probe.detail, probe.state};
    });
    return true;
}();

} // namespace
