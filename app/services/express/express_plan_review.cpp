/*
 * Turns the JSON reply to a plan check into a value; without a boolean "valid" there is no review,
 * while a missing message just becomes empty text.
 */
#include "services/express/express_plan_review.h"

#include "core/json.h"

std::optional<ExpressPlanReview> ExpressPlanReview::parse(const Json &value)
{
    const Json *valid = json::field(value, "valid");
    if (!valid || !valid->is_boolean())
        return std::nullopt;
    const Json *message = json::field(value, "message");
    const Json *repair = json::field(value, "repair");
    // A plan that passed needs no repair, whatever the reply carries.
    std::optional<ExpressPlanRepair> offered;
    // An offer that ExpressPlanRepair::parse() rejects leaves the review without a repair.
    if (!valid->get<bool>() && repair)
        offered = ExpressPlanRepair::parse(*repair);
    return ExpressPlanReview(valid->get<bool>(), message ? json::textForm(*message) : QString(), std::move(offered));
}
