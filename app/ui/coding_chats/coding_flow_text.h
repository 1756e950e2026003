#pragma once

#include "core/json_text.h"

// The text of a record's field as the flow bar's files show it.
namespace codingflow {
inline QString textOf(const Json &record, const char *key) { return json::text(record, key); }
} // namespace codingflow
