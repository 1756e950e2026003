/*
 * Cuts a text into plain pieces and web links and shows them in a rich-text label. splitLinks()
 * does the cutting, linkTextHtml() escapes the pieces and wraps the links in anchors, and LinkText
 * runs both again when its text is set.
 */
#include "ui/common/link_text.h"

#include <QDesktopServices>
#include <QRegularExpression>
#include <QUrl>

namespace {

// Groups 1 and 2 hold a Markdown link's text and address, group 3 a bare address. A bare address
// cannot end in punctuation, so the full stop closing a sentence stays plain text.
const QRegularExpression &linkRe()
{
    static const QRegularExpression re(QStringLiteral(
        "\\[([^\\]\\n]+)\\]\\((https?://[^)\\s]+)\\)|(https?://[^\\s<>\"]+[^\\s<>\".,;:!?)\u00BB])"));
    return re;
}

void tap(const QString &url)
{
    // An address the system cannot open does nothing visible.
    QDesktopServices::openUrl(QUrl(url));
}

} // namespace

// An empty text gives no pieces, a text without links gives one.
QList<LinkPiece> splitLinks(const QString &text)
{
    QList<LinkPiece> pieces;
    qsizetype last = 0;
    for (auto it = linkRe().globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        if (match.capturedStart() > last)
            pieces.append({text.mid(last, match.capturedStart() - last), {}});
        if (match.hasCaptured(3))
            pieces.append({match.captured(3), match.captured(3)});
        else
            pieces.append({match.captured(1), match.captured(2)});
        last = match.capturedEnd();
    }
    if (last < text.size())
        pieces.append({text.mid(last), {}});
    return pieces;
}

LinkText::LinkText(const QString &text, const QFont &style, const QColor &linkColor, QWidget *parent)
    : QLabel(parent), _text(text), _linkColor(linkColor)
{
    setFont(style);
    setWordWrap(true);
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::TextBrowserInteraction);
    // Opening links by itself would keep QLabel from emitting linkActivated, which tap() depends
    // on.
    setOpenExternalLinks(false);
    connect(this, &QLabel::linkActivated, this, [](const QString &url) { tap(url); });
    rebuild();
}

void LinkText::setLinkText(const QString &text)
{
    _text = text;
    rebuild();
}

void LinkText::rebuild() { QLabel::setText(linkTextHtml(_text, _linkColor)); }

// Escaping covers quotes too, so an address cannot end its href attribute early.
QString linkTextHtml(const QString &text, const QColor &linkColor)
{
    const QString color = linkColor.name();
    QString html = QStringLiteral("<span style=\"white-space:pre-wrap\">");
    for (const LinkPiece &piece : splitLinks(text)) {
        if (piece.url.isEmpty()) {
            html += piece.text.toHtmlEscaped();
            continue;
        }
        html += u"<a href=\"" + piece.url.toHtmlEscaped() + u"\" style=\"color:" + color +
                u";text-decoration:underline\">" + piece.text.toHtmlEscaped() + u"</a>";
    }
    html += u"</span>";
    return html;
}
