/*
 * Replaces the stored status only while the build is not running, and checks a status against the
 * build's version.
 */
#include "services/express/express_build_status.h"

#include "services/express/express_build.h"
#include "services/express/express_paths.h"

void ExpressBuildStatus::setIdle(Json status)
{
    if (_build.running())
        return;
    _status = std::move(status);
}

bool ExpressBuildStatus::foreign(const Json &status) const { return ExpressPaths::foreignStatus(status, _build.version()); }
