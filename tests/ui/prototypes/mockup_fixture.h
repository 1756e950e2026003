#pragma once

#include "core/json.h"

#include "fake_platform.h"

#include <QString>

namespace mockuptest {

// A project's prototype versions and components on the platform, each version also by its own id.
inline void serveMockups(FakePlatform &platform, const QString &projectId, const Json &versions, const Json &components = Json::array())
{
    const QString base = QStringLiteral("/api/projects/") + projectId;
    platform.replyJson("GET", base + "/mockups", 200, Json{{"items", versions}});
    platform.replyJson("GET", base + "/dev-components/mockups", 200, Json{{"items", components}});
    for (const Json &mockup : versions)
        platform.replyJson("GET", base + "/mockups/" + json::textForm(mockup["id"]), 200, mockup);
}

} // namespace mockuptest
