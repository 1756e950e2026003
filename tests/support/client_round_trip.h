#pragma once

#include "services/platform_client/trelk_api.h"
#include "core/detached.h"
#include "core/json.h"

#include "fake_platform.h"
#include "round_trip.h"

#include <QString>

namespace testenv {

// Where clientRoundTrip's event goes: a test that counts events leaves it out.
inline const QString clientRoundTripPath = QStringLiteral("/api/projects/round-trip/app-events");

// An event of the test's own through the program's own client, arrived: what the program handed that
// client before it has arrived by then as well, which a round trip on a connection of its own cannot
// say. The check that nothing more came of work whose requests have all been handed over waits for this.
inline bool clientRoundTrip(FakePlatform &platform, int timeoutMs = 10000)
{
    platform.replyJson("POST", clientRoundTripPath, 200, Json::object());
    const int before = platform.requestCount("POST", clientRoundTripPath);
    runDetached(TrelkApi::appEvent(QStringLiteral("round-trip"), QStringLiteral("test.round-trip")), "test round trip");
    return platform.waitForRequests("POST", clientRoundTripPath, before + 1, timeoutMs) && roundTrip(platform, timeoutMs);
}

} // namespace testenv
