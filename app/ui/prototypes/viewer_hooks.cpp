/*
 * Answers the local runtime panel and the project screen from the prototype and design viewers'
 * servers. The hooks ask the server singletons at the time of the call, so nothing is cached here.
 * Pointer reports go the other way: installRelays gives relayPointer to MockupServer, and a report
 * is sent on to the room of the project in session.
 */
#include "ui/prototypes/viewer_hooks.h"

#include "core/detached.h"
#include "services/designs/design_server.h"
#include "services/platform_client/project_sockets.h"
#include "services/prototypes/mockup_server.h"
#include "ui/local_run/local_runtime_panel_state.h"
#include "ui/projects/project_screen_state.h"

namespace {

// The presenter's pointer goes to the room of the project whose prototype is on show.
void relayPointer(const Json &report)
{
    const std::optional<MockupSession> session = MockupServer::instance().session();
    if (!session)
        return;
    // A field the report lacks is sent as null, so the payload has the same three keys each time.
    const Json payload{{"x", report.value("x", Json())}, {"y", report.value("y", Json())}, {"screen", report.value("screen", Json())}};
    ProjectSockets::send(session->projectId,
                         Json{{"type", "mockup"}, {"room", json::str(QStringLiteral("project:") + session->projectId)}, {"payload", payload}});
}

} // namespace

void installViewerHooks()
{
    LocalRuntimePanelState::Hooks &panel = LocalRuntimePanelState::hooks();
    panel.mockupViewer.install([] {
        const MockupServer &server = MockupServer::instance();
        const std::optional<MockupSession> session = server.session();
        // A port other than 0 counts as a running server; without a session the project id is
        // empty.
        return LocalRuntimePanelState::Viewer{server.port() != 0, session ? session->projectId : QString(), QString(), server.url()};
    });
    panel.designViewer.install([] {
        const DesignServer &server = DesignServer::instance();
        return LocalRuntimePanelState::Viewer{server.port() != 0, server.projectId(), server.title(), server.url()};
    });
    ProjectScreenState::hooks().closeViewerOf.install([](const QString &projectId) {
        const std::optional<MockupSession> session = MockupServer::instance().session();
        // A session of another project stays open. The close runs detached, as this hook returns
        // without waiting for it.
        if (session && session->projectId == projectId)
            runDetached(MockupServer::instance().close(), "closing the prototype viewer");
    });
    ProjectScreenState::hooks().installRelays.install([] { MockupServer::instance().setPointerCallback(relayPointer); });
}

