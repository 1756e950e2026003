#include "ui/common/markdown_blocks.h"

#include "core/trelk_tokens.h"

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QThread>
#include <QUrl>
#include <QWidget>

namespace {

// Loads only local images (files, resources, data: URLs); nothing is fetched from the network.
class PieceDocument : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl &name) override
    {
        if (type != QTextDocument::ImageResource)
            return {};
        QImage image;
        const QString scheme = name.scheme();
        if (scheme == formulaScheme) {
            // The space is reserved; the picture comes when MathJax has drawn it.
            image = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
        } else if (scheme == u"data") {
            const QString text = name.toString(QUrl::FullyEncoded);
            const qsizetype comma = text.indexOf(u',');
            if (comma > 0) {
                const QByteArray payload = QByteArray::fromPercentEncoding(text.mid(comma + 1).toLatin1());
                image.loadFromData(text.left(comma).endsWith(u";base64") ? QByteArray::fromBase64(payload) : payload);
            }
        } else if (scheme == u"qrc") {
            image.load(u':' + name.path());
        } else if (scheme.isEmpty() || scheme == u"file") {
            image.load(name.isLocalFile() ? name.toLocalFile() : name.path());
        }
        if (image.isNull())
            return {};
        addResource(type, name, image);
        return image;
    }
};

QUrl formulaUrl(int index) { return QUrl(formulaScheme + u':' + QString::number(index)); }

} // namespace

namespace markdown_blocks {

Style styleFor(const QWidget *widget)
{
    const TrelkTokens tokens = TrelkTokens::of(widget->palette());
    Style style;
    style.font = widget->font();
    // Shaping is skipped where a script does not need it; it is a large part of laying out long texts.
    style.font.setStyleStrategy(QFont::PreferNoShaping);
    style.text = tokens.mainText();
    style.danger = TrelkTokens::danger();
    const QString mono = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    const QString fill = tokens.fill().name();
    const QString border = tokens.border().name();
    style.css = QStringLiteral(
                    "a { color: %1; }"
                    // A family on inline code makes every span resolve a font of its own, which doubles
                    // the time to read and lay out a long text; QTextDocument's own code face is fixed-pitch.
                    "code { background-color: %3; }"
                    "pre { font-family: '%2'; margin: 0px; }"
                    "th { background-color: %3; font-weight: 600; }"
                    "blockquote { color: %4; margin-left: 14px; }"
                    "h1 { font-size: x-large; } h2 { font-size: large; } h3 { font-size: medium; }")
                    .arg(tokens.accent().name(), mono, fill, tokens.muted().name());
    style.codeOpen = QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"10\" bgcolor=\"%1\" "
                                    "style=\"margin-top: 4px; margin-bottom: 12px;\"><tr><td>")
                         .arg(fill);
    // No border-collapse: it doubles the cost of laying out tables.
    style.tableAttributes = QStringLiteral("border=\"1\" cellspacing=\"0\" cellpadding=\"6\" "
                                           "style=\"border-style: solid; border-color: %1; margin-top: 4px; "
                                           "margin-bottom: 10px;\"")
                                .arg(border);
    return style;
}

void setPicture(QTextDocument *doc, int position, int index, const FormulaPicture &picture)
{
    QTextCursor cursor(doc);
    cursor.setPosition(position);
    cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
    QTextImageFormat format = cursor.charFormat().toImageFormat();
    if (!format.isValid())
        return;
    doc->addResource(QTextDocument::ImageResource, formulaUrl(index), picture.image);
    format.setWidth(picture.size.width());
    format.setHeight(picture.size.height());
    format.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    cursor.setCharFormat(format);
}

Built buildPiece(QString html, Style style, std::shared_ptr<std::atomic_int> targetWidth, bool first,
                 QHash<int, FormulaPicture> pictures, QThread *target)
{
    const int width = targetWidth->load();
    auto *doc = new PieceDocument;
    doc->setUndoRedoEnabled(false);
    doc->setDocumentMargin(0);
    // A font of this piece's own: a font shared between threads keeps the font engine of one thread only,
    // so threads laying out at once keep throwing each other's engines away and loading them again.
    QFont font;
    font.fromString(style.font.toString());
    font.setStyleStrategy(style.font.styleStrategy());
    doc->setDefaultFont(font);
    doc->setDefaultStyleSheet(style.css);
    doc->setHtml(html);

    Built built;
    if (!first) {
        // The pieces stand one below the other: the gap above is the previous piece's bottom margin.
        QTextCursor start(doc);
        QTextBlockFormat format = start.blockFormat();
        if (!start.currentTable() && format.topMargin() > 0) {
            format.setTopMargin(0);
            start.setBlockFormat(format);
        }
    }
    if (html.contains(u"src=\"formula:")) {
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                const QTextCharFormat format = fragment.charFormat();
                if (!format.isImageFormat())
                    continue;
                const QString name = format.toImageFormat().name();
                if (!name.startsWith(formulaScheme + u':'))
                    continue;
                const int index = name.mid(formulaScheme.size() + 1).toInt();
                built.formulas.append({index, fragment.position()});
            }
        }
        for (const auto &[index, position] : built.formulas)
            if (const auto it = pictures.constFind(index); it != pictures.constEnd())
                setPicture(doc, position, index, *it);
    }
    doc->setTextWidth(width);
    built.width = width;
    built.height = doc->documentLayout()->documentSize().height();
    doc->moveToThread(target);
    // Deleted on the UI thread, where it lives from now on.
    built.doc = std::shared_ptr<QTextDocument>(doc, [](QTextDocument *d) { d->deleteLater(); });
    return built;
}

qsizetype leadingBlocks(const QString &text, qsizetype chars)
{
    if (text.size() < 4 * chars)
        return 0;
    bool fenced = false;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            return 0;
        const QStringView line = QStringView(text).mid(start, end - start).trimmed();
        if (line.startsWith(u"```") || line.startsWith(u"~~~"))
            fenced = !fenced;
        else if (line.isEmpty() && !fenced && start >= chars)
            return start;
        start = end + 1;
    }
    return 0;
}

MarkdownHtml convertMarkdown(QString markdown, QString tableAttributes, QString codeOpen, qreal em)
{
    MarkdownHtmlOptions options;
    options.tableAttributes = tableAttributes;
    options.codeOpen = codeOpen;
    options.reserve = [em](const MarkdownFormula &formula) {
        const qreal width = std::clamp(qreal(formula.tex.size()) * 0.42 * em, em, 30 * em);
        return QSizeF(width, formula.display ? 2.4 * em : 1.2 * em);
    };
    return markdownToHtml(markdown, options);
}

} // namespace markdown_blocks
