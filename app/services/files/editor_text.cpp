/*
 * Carries each change of the editor's raw text over to the loaded text by replacing only the
 * stretch that differs. The loaded text, its raw form and the raw positions of two-character
 * breaks must stay in step; the constructor builds them and apply updates all three. Each apply
 * compares with the raw text of the call before.
 */
#include "services/files/editor_text.h"

#include <algorithm>

EditorText::EditorText(QString loaded) : _text(std::move(loaded))
{
    _raw.reserve(_text.size());
    // "a\r\nb" becomes three raw characters, with the pair recorded at raw position 1.
    for (qsizetype i = 0; i < _text.size(); ++i) {
        const QChar c = _text.at(i);
        if (c == QLatin1Char('\r') && i + 1 < _text.size() && _text.at(i + 1) == QLatin1Char('\n')) {
            _pairs.push_back(_raw.size());
            _raw.append(QChar::ParagraphSeparator);
            ++i;
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            _raw.append(QChar::ParagraphSeparator);
        } else {
            _raw.append(c);
        }
    }
}

qsizetype EditorText::textAt(qsizetype rawPosition) const
{
    // Each pair before the position adds one character: in "a\r\nb" raw position 2 maps to 3,
    // while 1 stays at the "\r".
    return rawPosition + (std::lower_bound(_pairs.cbegin(), _pairs.cend(), rawPosition) - _pairs.cbegin());
}

const QString &EditorText::apply(const QString &raw)
{
    const qsizetype oldSize = _raw.size();
    const qsizetype newSize = raw.size();
    const qsizetype shorter = std::min(oldSize, newSize);
    qsizetype prefix = 0;
    while (prefix < shorter && _raw.at(prefix) == raw.at(prefix))
        ++prefix;
    qsizetype suffix = 0;
    // The bound keeps the suffix from overlapping the prefix: for "aa" becoming "a" the prefix is
    // 1 and the suffix 0.
    while (suffix < shorter - prefix && _raw.at(oldSize - 1 - suffix) == raw.at(newSize - 1 - suffix))
        ++suffix;
    if (prefix == oldSize && oldSize == newSize)
        return _text;
    const qsizetype oldEnd = oldSize - suffix;
    const qsizetype newEnd = newSize - suffix;
    QString typed = raw.mid(prefix, newEnd - prefix);
    typed.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    typed.replace(QChar::LineSeparator, QLatin1Char('\n'));
    // Both ends are mapped while _pairs still describes the old raw text.
    const qsizetype from = textAt(prefix);
    _text.replace(from, textAt(oldEnd) - from, typed);
    // The pairs inside the changed stretch are gone; those after it move with it.
    const auto first = std::lower_bound(_pairs.begin(), _pairs.end(), prefix);
    const auto last = std::lower_bound(first, _pairs.end(), oldEnd);
    const auto kept = _pairs.erase(first, last);
    for (auto it = kept; it != _pairs.end(); ++it)
        *it += newEnd - oldEnd;
    _raw = raw;
    return _text;
}
