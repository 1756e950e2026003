/*
 * Cuts text by UTF-16 units without splitting a surrogate pair; boundary() steps back before the
 * pair, so left() may return one unit less.
 */
#include "core/text_cut.h"

namespace textcut {

qsizetype boundary(const QString &text, qsizetype at)
{
    if (at <= 0)
        return 0;
    if (at >= text.size())
        return text.size();
    return text.at(at - 1).isHighSurrogate() && text.at(at).isLowSurrogate() ? at - 1 : at;
}

QString left(const QString &text, qsizetype count)
{
    return text.left(boundary(text, count));
}

QString right(const QString &text, qsizetype count)
{
    return from(text, text.size() - count);
}

QString from(const QString &text, qsizetype from)
{
    if (from <= 0)
        return text;
    if (from >= text.size())
        return {};
    // A start inside a pair moves past it, not back, so right() stays within `count`.
    const qsizetype start = boundary(text, from) == from ? from : from + 1;
    return text.mid(start);
}

} // namespace textcut
