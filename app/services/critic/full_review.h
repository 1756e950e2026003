#pragma once

#include "core/json.h"

#include <QString>

#include <optional>

// The full code review ("Сверка кода"). Only the reading of an agent's result is here so far; the
// review itself reaches the coding service through its hooks.
class FullReview {
public:
    // The JSON object in an agent's text: a code fence around it and text before or after are left
    // out (from the first "{" to the last "}"); none when no object can be read.
    static std::optional<Json> parseResult(const QString &text);
};
