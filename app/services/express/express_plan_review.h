#pragma once

#include "services/express/express_plan_repair.h"

#include <optional>

// The platform's answer to a plan check: whether the plan passed, why, and a repair offered for a plan
// that did not.
class ExpressPlanReview {
public:
    // None when "valid" is not a boolean.
    static std::optional<ExpressPlanReview> parse(const Json &value);

    bool valid() const { return _valid; }
    const QString &message() const { return _message; }
    const std::optional<ExpressPlanRepair> &repair() const { return _repair; }

private:
    ExpressPlanReview(bool valid, QString message, std::optional<ExpressPlanRepair> repair)
        : _valid(valid), _message(std::move(message)), _repair(std::move(repair)) {}
    bool _valid;
    QString _message;
    std::optional<ExpressPlanRepair> _repair;
};
