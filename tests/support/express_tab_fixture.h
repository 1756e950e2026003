#pragma once

#include "services/express/action_journal.h"
#include "core/json.h"
#include "fake_platform.h"

// What the tests of project "p1"'s express tab set up alike.
namespace expresstab {

// The tab's calls beside its state: no design briefs, and the action journal's rows and attempts accepted.
inline void replySideCalls(FakePlatform &platform)
{
    platform.replyJson("GET", QStringLiteral("/api/projects/p1/design-briefs"), 200, Json{{"items", Json::array()}});
    platform.replyJson("POST", QStringLiteral("/api/projects/p1/express/actions"), 200, Json::object());
    platform.replyJson("POST", QStringLiteral("/api/projects/p1/express/action-attempts"), 200, Json::object());
}

// Every row the action journal keeps on this computer resolved: a test starts with none pending.
inline void resolveJournal()
{
    for (const Json &row : ActionJournal::instance().local())
        ActionJournal::instance().resolve(json::string(row, "project"), json::string(row, "source"));
}

} // namespace expresstab
