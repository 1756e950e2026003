/*
 * Reads when the version's change list was last made and formats such a time for display, giving
 * an empty result when there is none.
 */
#include "core/dates.h"
#include "ui/express/express_screen_state.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/worker.h"
#include "services/coding_chats/coding_service.h"
#include "services/critic/critic_summary.h"
#include "services/express/express_build.h"
#include "services/express/express_build_exception.h"
#include "services/express/express_paths.h"
#include "services/platform_client/trelk_api.h"

// The time of the version's last change list.

std::optional<QDateTime> ExpressScreenState::_lastChangesAt() const
{
    if (!_state)
        return std::nullopt;
    const Json lists = json::array(json::object(*_state, "changes"), "lists");
    // The last element counts as the latest; the dates are not compared, so this relies on the
    // order of the list.
    if (lists.empty() || !lists.back().is_object())
        return std::nullopt;
    const QDateTime at = dates::parseIso(json::string(lists.back(), "created_at"));
    if (!at.isValid())
        return std::nullopt;
    return at;
}

QString ExpressScreenState::_hhmm(const std::optional<QDateTime> &time)
{
    if (!time)
        return {};
    // Converted first, so the user sees the time in the zone of this computer.
    return time->toLocalTime().toString(dates::clock);
}
