#include "services/critic/full_review.h"

std::optional<Json> FullReview::parseResult(const QString &text)
{
    const qsizetype first = text.indexOf(QLatin1Char('{'));
    const qsizetype last = text.lastIndexOf(QLatin1Char('}'));
    if (first < 0 || last < first)
        return std::nullopt;
    std::optional<Json> parsed = json::parse(text.mid(first, last - first + 1).toUtf8());
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return parsed;
}
