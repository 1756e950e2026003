#pragma once

#include "core/json.h"

#include <QByteArray>

#include <stdexcept>

// Text that is not JSON, or nests deeper than json::maxDepth; the message is the decoder's.
class JsonDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace json {

// As `parse`, failing with JsonDecodeError in place of nullopt, for callers that show the decoder's words.
Json decode(const QByteArray &bytes);

} // namespace json
