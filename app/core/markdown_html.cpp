/*
 * Renders Markdown to HTML chunks in three steps: math delimiters are rewritten, md4c produces one
 * HTML text, and `Converter` walks that text once, tag by tag. Text between tags is copied
 * unchanged, while some tags are replaced or dropped to suit QTextDocument. Output gathers in
 * `_out`, which is the chunk being built; `_depth` tells when no block is open, so that it can be
 * cut there. Formulas leave the text and are replaced by numbered images.
 */
#include "core/markdown_html.h"

#include <md4c-html.h>

#include <QRegularExpression>

#include <utility>
#include <vector>

namespace {

// Group 1 is fenced or inline code, group 2 the inside of \( \), group 3 the inside of \[ \]. The
// dot does not match a line break, so an inline formula must stay on one line, while a display
// formula may span several.
const QRegularExpression &codeOrMathRe()
{
    // Code first, so that delimiters inside code are left alone.
    static const QRegularExpression re(QStringLiteral(
        "(```[\\s\\S]*?```|`[^`\\n]*`)|\\\\\\((.+?)\\\\\\)|\\\\\\[([\\s\\S]+?)\\\\\\]"));
    return re;
}

QString unescapeHtml(QStringView text)
{
    QString out = text.toString();
    out.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    out.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    out.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    // The ampersand comes last: "&amp;lt;" must end as "&lt;", and replacing it first would turn
    // it into "<".
    out.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return out;
}

// Lists and quotes nested deeper than this lose their nesting: QTextDocument's layout time grows
// steeply with depth, and no reader follows more levels than this anyway.
constexpr int maxNesting = 16;

bool isContainer(QStringView name) { return name == u"ul" || name == u"ol" || name == u"blockquote"; }

bool isSplitBlock(QStringView name)
{
    static const QStringView names[] = {u"p",  u"h1", u"h2", u"h3",  u"h4",         u"h5",    u"h6",
                                        u"ul", u"ol", u"pre", u"table", u"blockquote", u"div"};
    for (QStringView candidate : names)
        if (name.compare(candidate, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

class Converter {
public:
    // Both arguments are kept by reference and must outlive the converter. `run` moves the result
    // out, so an object serves one conversion.
    Converter(const QString &html, const MarkdownHtmlOptions &options) : _html(html), _options(options) {}

    MarkdownHtml run()
    {
        _out.reserve(_html.size() + _html.size() / 8);
        qsizetype i = 0;
        const qsizetype n = _html.size();
        while (i < n) {
            const qsizetype open = _html.indexOf(u'<', i);
            // With no further tag, or with a "<" that is never closed, the rest is copied as it
            // stands and the walk ends.
            if (open < 0) {
                _out += QStringView(_html).mid(i);
                break;
            }
            _out += QStringView(_html).mid(i, open - i);
            const qsizetype close = _html.indexOf(u'>', open);
            if (close < 0) {
                _out += QStringView(_html).mid(open);
                break;
            }
            i = tag(QStringView(_html).mid(open, close - open + 1), close + 1);
        }
        flush();
        return std::move(_result);
    }

private:
    // Handles one tag; returns where reading goes on.
    qsizetype tag(QStringView text, qsizetype after)
    {
        const bool closing = text.size() > 1 && text[1] == u'/';
        qsizetype nameStart = closing ? 2 : 1;
        qsizetype nameEnd = nameStart;
        while (nameEnd < text.size() && (text[nameEnd].isLetterOrNumber() || text[nameEnd] == u'-'))
            ++nameEnd;
        const QStringView name = text.mid(nameStart, nameEnd - nameStart);

        if (!closing && name == u"x-equation")
            return equation(text, after);
        if (isContainer(name)) {
            if (!closing) {
                const bool keep = _keptContainers < maxNesting;
                // Dropped containers are pushed too, so that each closing tag pops the entry of
                // its own opening tag. With 16 kept levels open, the 17th is pushed as not kept
                // and neither of its tags is written.
                _containers.push_back({keep, false});
                if (keep) {
                    ++_keptContainers;
                    _out += text;
                }
            } else if (!_containers.empty()) {
                if (_containers.back().kept) {
                    --_keptContainers;
                    _out += text;
                }
                _containers.pop_back();
            }
        } else if (name == u"li" && !_containers.empty() && !_containers.back().kept) {
            // A flattened list keeps its items on lines of their own.
            if (!closing && std::exchange(_containers.back().hadItem, true))
                _out += u"<br>";
        } else if (!closing && name == u"table") {
            // The whole opening tag is replaced, including attributes it had. The tables around
            // code blocks are written straight to `_out`, so they neither come through here nor
            // count in `_depth`.
            _out += u"<table " + _options.tableAttributes + u'>';
        } else if (name == u"pre") {
            if (closing) {
                // md4c ends the code with a line break, which would show as an empty last line.
                if (_out.endsWith(u"\n</code>")) {
                    // Eight characters: the line break and the seven of "</code>".
                    _out.chop(8);
                    _out += u"</code>";
                }
                _out += text + _options.codeClose;
            }
            else
                _out += _options.codeOpen + text;
        } else if (!closing && name == u"input" && text.contains(u"checkbox")) {
            // QTextDocument has no form controls; a task's box becomes a character.
            _out += text.contains(u"checked") ? QStringView(u"\u2611 ") : QStringView(u"\u2610 ");
        } else {
            _out += text;
        }

        if (isSplitBlock(name)) {
            _depth += closing ? -1 : 1;
            // A stray closing tag, possible in raw HTML, must not leave the depth negative: later
            // blocks would then close below zero and no cut would be made after them.
            if (_depth < 0)
                _depth = 0;
            if (closing && _depth == 0)
                maybeCut();
        }
        return after;
    }

    qsizetype equation(QStringView open, qsizetype after)
    {
        // Everything up to the closing tag is consumed here, so the main loop never sees the TeX.
        // Without a closing tag the opening one is copied like any other.
        const qsizetype end = _html.indexOf(u"</x-equation>", after);
        if (end < 0) {
            _out += open;
            return after;
        }
        MarkdownFormula formula{unescapeHtml(QStringView(_html).mid(after, end - after)).trimmed(),
                                open.contains(u"display")};
        const QSizeF size = _options.reserve ? _options.reserve(formula) : QSizeF(16, 16);
        // The number is the list size before the append, so the first formula gets "formula:0" and
        // finds itself at index 0.
        const QString img = u"<img src=\"" + formulaScheme + u':' + QString::number(_result.formulas.size()) +
                            u"\" width=\"" + QString::number(qRound(size.width())) + u"\" height=\"" +
                            QString::number(qRound(size.height())) + u"\">";
        _result.formulas.append(formula);
        const qsizetype afterEnd = end + qsizetype(sizeof("</x-equation>") - 1);
        // A display formula alone in its paragraph is centred.
        if (formula.display && _out.endsWith(u"<p>") && QStringView(_html).mid(afterEnd).startsWith(u"</p>")) {
            // Takes back the "<p>" already written, to put the centred one in its place; the
            // "</p>" still ahead closes it.
            _out.chop(3);
            _out += u"<p align=\"center\">";
        }
        _out += img;
        return afterEnd;
    }

    // Called only when an outermost block has just closed, so a block longer than the limit stays
    // whole. With the defaults, the first cut comes once 6144 characters are pending, later ones
    // at 49152.
    void maybeCut()
    {
        const qsizetype limit = _result.chunks.isEmpty() ? _options.firstChunk : _options.chunk;
        if (_out.size() >= limit)
            flush();
    }

    void flush()
    {
        // Blank output makes no chunk, so blank input gives an empty list.
        if (!_out.trimmed().isEmpty())
            _result.chunks.append(_out);
        _out.clear();
    }

    const QString &_html;
    const MarkdownHtmlOptions &_options;
    MarkdownHtml _result;
    QString _out;
    int _depth = 0;
    struct Container {
        bool kept = true;
        bool hadItem = false;
    };
    std::vector<Container> _containers;
    int _keptContainers = 0;
};

// Gathers the pieces md4c hands over as raw bytes. Decoding waits until all are there, so a piece
// may end in the middle of a character.
void appendUtf8(const MD_CHAR *text, MD_SIZE size, void *userdata)
{
    static_cast<QByteArray *>(userdata)->append(text, qsizetype(size));
}

} // namespace

QString normalizeMathDelimiters(const QString &markdown)
{
    if (!markdown.contains(u"\\(") && !markdown.contains(u"\\["))
        return markdown;
    QString out;
    out.reserve(markdown.size());
    qsizetype last = 0;
    // Code is copied as matched, while formulas are trimmed and get new delimiters: "a \( x \) b"
    // becomes "a $x$ b". `last` marks the end of the text already copied.
    for (auto it = codeOrMathRe().globalMatch(markdown); it.hasNext();) {
        const auto match = it.next();
        out += QStringView(markdown).mid(last, match.capturedStart() - last);
        if (match.hasCaptured(1))
            out += match.capturedView(1);
        else if (match.hasCaptured(2))
            out += u'$' + match.captured(2).trimmed() + u'$';
        else
            out += u"$$" + match.captured(3).trimmed() + u"$$";
        last = match.capturedEnd();
    }
    out += QStringView(markdown).mid(last);
    return out;
}

MarkdownHtml markdownToHtml(const QString &markdown, const MarkdownHtmlOptions &options)
{
    const QByteArray source = normalizeMathDelimiters(markdown).toUtf8();
    QByteArray html;
    html.reserve(source.size() + source.size() / 2);
    // The math flag makes md4c write formulas as x-equation tags, which `Converter::equation`
    // picks up.
    md_html(source.constData(), MD_SIZE(source.size()), appendUtf8, &html,
            MD_DIALECT_GITHUB | MD_FLAG_LATEXMATHSPANS, 0);
    const QString text = QString::fromUtf8(html);
    return Converter(text, options).run();
}
