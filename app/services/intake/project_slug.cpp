/*
 * Builds slugs by walking lower-cased text one character at a time through shared character tests.
 * slugFromName converts a finished name and tidies its ends, slugInput filters text still being
 * typed, and slugEdit runs slugInput on the whole field and again on the part before the caret to
 * place the caret.
 */
#include "services/intake/project_slug.h"

#include <algorithm>

namespace {

constexpr int slugLimit = 30;

// The 33 letters of the Russian alphabet; ъ and ь write nothing. Null: not a Russian letter.
const char *slugLatin(QChar unit)
{
    static const char *const table[] = {"a", "b", "v", "g", "d", "e", "zh", "z", "i", "y", "k", "l", "m", "n", "o", "p",
                                        "r", "s", "t", "u", "f", "h", "c", "ch", "sh", "sch", "", "y", "", "e", "yu", "ya"};
    // The letters а to я are contiguous in Unicode, so the offset from а is the table index: ж is
    // offset 6, "zh". The letter ё lies outside that range and needs its own check.
    const char16_t code = unit.unicode();
    if (code >= u'а' && code <= u'я')
        return table[code - u'а'];
    if (code == u'ё')
        return "e";
    return nullptr;
}

bool slugPlain(QChar unit)
{
    const char16_t code = unit.unicode();
    return (code >= u'a' && code <= u'z') || (code >= u'0' && code <= u'9');
}

bool slugSeparator(QChar unit)
{
    return unit == u'-' || unit.isSpace() || unit == u'.' || unit == u'_' || unit == u'/';
}

} // namespace

QString slugFromName(const QString &name)
{
    const QString lower = name.toLower();
    QString out;
    out.reserve(lower.size());
    for (const QChar unit : lower) {
        // The test is for null, not for empty text: ъ and ь return "" and vanish here instead of
        // becoming a hyphen. "Счёт № 5" becomes "schet-5", its space, sign and space giving one
        // hyphen.
        if (const char *latin = slugLatin(unit))
            out += QLatin1String(latin);
        else if (slugPlain(unit))
            out += unit;
        else if (!out.endsWith(u'-'))
            out += u'-';
    }
    if (out.startsWith(u'-'))
        out.remove(0, 1);
    if (out.endsWith(u'-'))
        out.chop(1);
    if (out.size() > slugLimit) {
        out.truncate(slugLimit);
        // The cut may fall right after a hyphen, so the end is checked a second time.
        if (out.endsWith(u'-'))
            out.chop(1);
    }
    return out;
}

QString slugInput(const QString &text)
{
    const QString lower = text.toLower();
    QString out;
    out.reserve(lower.size());
    // Drops a leading or repeated hyphen as it arrives.
    const auto add = [&out](QChar unit) {
        if (unit == u'-' && (out.isEmpty() || out.endsWith(u'-')))
            return;
        out += unit;
    };
    for (const QChar unit : lower) {
        if (const char *latin = slugLatin(unit)) {
            for (const char *c = latin; *c; ++c)
                add(QLatin1Char(*c));
        } else if (slugPlain(unit))
            add(unit);
        else if (slugSeparator(unit))
            add(u'-');
    }
    out.truncate(slugLimit);
    return out;
}

SlugEdit slugEdit(const QString &text, int selectionStart, int selectionEnd)
{
    const QString filtered = slugInput(text);
    if (filtered == text)
        return {text, selectionStart, selectionEnd, true};
    const int end = std::clamp(selectionEnd, 0, int(text.size()));
    // Letters may grow or vanish, so the caret is measured on the filtered prefix: "жук" with the
    // caret after ж becomes "zhuk" with the caret at 2.
    const int caret = std::clamp(int(slugInput(text.left(end)).size()), 0, int(filtered.size()));
    return {filtered, caret, caret, false};
}
