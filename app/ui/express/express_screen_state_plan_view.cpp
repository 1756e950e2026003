/*
 * Works out what the screen may show and allow for the plan of the current version. items() picks
 * the plan text, the local file first and the copy inside the version second, and
 * scopeDifference() compares that result with the accepted plan. Everything is read through the
 * owning tab at each call; the view itself keeps a single cached parse.
 */
#include "ui/express/express_plan_view.h"

#include "ui/express/express_screen_state.h"

#include "core/app_settings.h"
#include "services/express/express_build.h"
#include "services/express/express_plan.h"

bool ExpressPlanView::canReviewScope() const
{
    const Json version = _tab._version();
    AppSettings *settings = AppSettings::instance();
    if (!settings)
        return false;
    return json::string(version, "state") == QLatin1String("building") && json::string(version, "device_id") == settings->deviceId()
           && json::string(version, "owner_id") == settings->userId();
}

QList<PlanItem> ExpressPlanView::items() const
{
    const Json version = _tab._version();
    const int number = _tab._number();
    AppSettings *settings = AppSettings::instance();
    const QString device = json::string(version, "device_id");
    QString local;
    // A version bound to another device must not show this machine's file, so the local plan
    // counts when device_id is empty or ours.
    if (settings && !settings->syncDir(_tab.project().id).isEmpty() && (device.isEmpty() || device == settings->deviceId()))
        local = _tab.loads().localFiles().plan;
    const auto parsed = [this, number](const QString &text) {
        if (!_parse.items || _parse.number != number || _parse.text != text)
            _parse = Parse{text, number, std::make_shared<const QList<PlanItem>>(parsePlan(text, number))};
        return *_parse.items;
    };
    QList<PlanItem> items = parsed(local);
    if (items.isEmpty())
        items = parsed(json::string(json::object(version, "build"), "plan_md"));
    return items;
}

std::optional<ExpressScopeDifference> ExpressPlanView::scopeDifference() const
{
    const QList<PlanItem> current = items();
    const QList<PlanItem> accepted = parsePlan(_tab._build().plan().acceptedPlan(_tab._version()), _tab._number());
    if (current.isEmpty() || accepted.isEmpty())
        return std::nullopt;
    const auto numbers = [](const QList<PlanItem> &items) {
        QStringList out;
        // An item without a number goes by its place: the second one becomes 2.
        for (qsizetype at = 0; at < items.size(); ++at)
            out << (items[at].number.isEmpty() ? QString::number(at + 1) : items[at].number);
        return out;
    };
    QStringList left = numbers(current);
    ExpressScopeDifference difference;
    difference.accepted = int(accepted.size());
    for (const QString &number : numbers(accepted)) {
        const qsizetype at = left.indexOf(number);
        // A match is used up, so a number repeated in the accepted plan needs as many in the
        // current one. Accepted 1, 2, 3 against current 1, 3, 4 puts 2 into missing and leaves 4
        // in left.
        if (at >= 0)
            left.removeAt(at);
        else
            difference.missing << number;
    }
    // Items added since acceptance are a difference too, even with nothing missing.
    if (difference.missing.isEmpty() && left.isEmpty())
        return std::nullopt;
    return difference;
}

bool ExpressPlanView::awaited() const
{
    ExpressBuild &build = _tab._build();
    return build.version() == _tab._number() && build.plan().awaitingPlanApproval();
}
