/*
 * Swaps a fixed set of backslash names for single Unicode characters in text that may hold
 * Markdown code. The text is cut at its code spans and fences; these are copied unchanged, and
 * each piece between them goes through the replacements on its own. The table feeds both the
 * patterns and the lookup, so a name added there is recognised everywhere.
 */
#include "ui/common/plain_symbols.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace {

// Built once, on first use. Names are case-sensitive ("rightarrow" and "Rightarrow" differ) and go
// into the patterns unescaped, so they must be plain letters; a symbol must fit one UTF-16 unit.
const QHash<QString, QString> &table()
{
    static const QHash<QString, QString> symbols = [] {
        const std::pair<const char *, char16_t> entries[] = {
            {"rightarrow", u'\u2192'},     {"to", u'\u2192'},          {"longrightarrow", u'\u27F6'},
            {"leftarrow", u'\u2190'},      {"gets", u'\u2190'},        {"longleftarrow", u'\u27F5'},
            {"leftrightarrow", u'\u2194'}, {"Rightarrow", u'\u21D2'},  {"implies", u'\u21D2'},
            {"Longrightarrow", u'\u27F9'}, {"Leftarrow", u'\u21D0'},   {"Leftrightarrow", u'\u21D4'},
            {"iff", u'\u21D4'},            {"uparrow", u'\u2191'},     {"downarrow", u'\u2193'},
            {"mapsto", u'\u21A6'},         {"rightleftarrows", u'\u21C4'}, {"times", u'\u00D7'},
            {"cdot", u'\u00B7'},           {"pm", u'\u00B1'},          {"leq", u'\u2264'},
            {"le", u'\u2264'},             {"geq", u'\u2265'},         {"ge", u'\u2265'},
            {"neq", u'\u2260'},            {"ne", u'\u2260'},          {"approx", u'\u2248'},
            {"infty", u'\u221E'},          {"ldots", u'\u2026'},       {"dots", u'\u2026'},
            {"checkmark", u'\u2713'},      {"degree", u'\u00B0'},      {"circ", u'\u00B0'},
        };
        QHash<QString, QString> map;
        for (const auto &[name, symbol] : entries)
            map.insert(QLatin1String(name), QString(QChar(symbol)));
        return map;
    }();
    return symbols;
}

// Longest first, so that "leftarrow" is not taken for "le".
QString names()
{
    QStringList list = table().keys();
    std::sort(list.begin(), list.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    return list.join(u'|');
}

const QRegularExpression &bareRe()
{
    // The lookahead refuses a name that runs on into more letters: "\to" is replaced, "\top" is
    // left alone.
    static const QRegularExpression re(u"\\\\(" + names() + u")(?![A-Za-z])");
    return re;
}

const QRegularExpression &formulaRe()
{
    // Matches only a formula that is one symbol and nothing else. The names appear twice, so the
    // name is in group 1 for the dollar form and in group 2 for the bracket form.
    static const QRegularExpression re(u"\\$\\s*\\\\(" + names() + u")\\s*\\$|\\\\\\(\\s*\\\\(" + names() +
                                       u")\\s*\\\\\\)");
    return re;
}

const QRegularExpression &codeRe()
{
    // The fence comes first: otherwise the first two of three backticks would match as an empty
    // inline span.
    static const QRegularExpression re(QStringLiteral("```[\\s\\S]*?```|`[^`\\n]*`"));
    return re;
}

void replaceNames(QString &text, const QRegularExpression &re)
{
    QString out;
    qsizetype last = 0;
    for (auto it = re.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        out += QStringView(text).mid(last, match.capturedStart() - last);
        const QString name = match.hasCaptured(1) ? match.captured(1) : match.captured(2);
        out += table().value(name);
        last = match.capturedEnd();
    }
    // A match is never empty, so 0 here means there was none and the text stays untouched.
    if (last == 0)
        return;
    out += QStringView(text).mid(last);
    text = out;
}

QString plain(QString text)
{
    // Whole formulas go first, so "$\to$" loses its dollars too; the bare pass alone would leave
    // them around the arrow. The degree form needs its own step because of the "^".
    replaceNames(text, formulaRe());
    text.replace(QStringLiteral("$^\\circ$"), QStringLiteral("\u00B0"));
    replaceNames(text, bareRe());
    return text;
}

} // namespace

QString plainSymbols(const QString &text)
{
    // Every form replaced here contains a backslash, so other text skips the patterns.
    if (!text.contains(u'\\'))
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    for (auto it = codeRe().globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        out += plain(text.mid(last, match.capturedStart() - last));
        out += match.capturedView();
        last = match.capturedEnd();
    }
    out += plain(text.mid(last));
    return out;
}
