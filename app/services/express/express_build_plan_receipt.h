#pragma once

#include "core/json.h"

#include <QString>

// What the plan's preparation and its approval (express_build_plan_approval.cpp) both read of the
// build's launch receipt.
extern const QString planChangedText;
QString planReceiptText(const Json &receipt, const char *key);
// The receipt still waits for the agent's acknowledgement of a launch.
bool planAckPending(const Json &receipt);
