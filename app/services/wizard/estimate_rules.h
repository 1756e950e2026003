#pragma once

#include "core/json.h"

#include <QString>

#include <optional>

// What the estimate's view, card and PDF read alike: numbers, the price of a row, the status labels.
namespace estimate {

// A number written with a point, an optional sign and exponent, blanks around it ignored; none for
// anything else, "nan", "inf" and a result too large to be finite among them.
std::optional<double> parseNumber(const QString &text);
// A JSON value by the same rule: a number as it is, a text parsed; none when missing or of another kind.
std::optional<double> readNumber(const Json *value);
inline std::optional<double> readNumber(const Json &object, const char *key) { return readNumber(json::field(object, key)); }
// What a user types into a number field: also a Russian decimal comma ("1,5"); empty text is 0.
std::optional<double> parseInput(const QString &text);

// Why a typed value of a row's "hours", "rate" or "price", or of the default rate ("rate"), is more
// than a person means; empty when it is within bounds. A sum stays exact in a double within them.
QString inputBoundError(const QString &field, double value);
inline constexpr double maxHours = 100'000;
inline constexpr double maxRate = 10'000'000;
inline constexpr double maxPrice = 1'000'000'000'000;

// The price of one row: hours × its own rate (the document's when it has none above 0), or its fixed
// price when it has no hours above 0.
double rowPrice(const Json &row, double rate);
// The document's default hourly rate.
double documentRate(const Json &doc);
inline constexpr double defaultRate = 3000;

// The Russian label of a document status, or the status itself.
QString statusLabel(const QString &status);

// A number as JSON: whole values as integers, so what goes back to the platform reads as it came.
Json numberJson(double value);

} // namespace estimate
