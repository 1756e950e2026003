#pragma once

#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>

struct MarkdownFormula {
    QString tex;
    bool display = false;
    bool operator==(const MarkdownFormula &) const = default;
};

// Markdown rendered by md4c into HTML that QTextDocument reads, cut at top-level blocks so that the
// pieces can be laid out in parallel and the first screen shows before the rest is done.
struct MarkdownHtml {
    QStringList chunks;
    // Formula i stands in the HTML as <img src="formula:i"> with the space the caller reserved for it.
    QList<MarkdownFormula> formulas;
};

struct MarkdownHtmlOptions {
    qsizetype firstChunk = 6 * 1024;
    qsizetype chunk = 48 * 1024;
    // Space kept for a formula until it is drawn.
    std::function<QSizeF(const MarkdownFormula &)> reserve;
    // Inline styles of tables (QTextDocument ignores most table CSS).
    QString tableAttributes = QStringLiteral("border=\"1\" cellspacing=\"0\" cellpadding=\"6\"");
    // Code blocks stand in a one-cell table: QTextDocument gives blocks no padding.
    QString codeOpen = QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"8\"><tr><td>");
    QString codeClose = QStringLiteral("</td></tr></table>");
};

MarkdownHtml markdownToHtml(const QString &markdown, const MarkdownHtmlOptions &options = {});

// \( \) and \[ \] outside code become md4c's $ and $$ math spans.
QString normalizeMathDelimiters(const QString &markdown);

inline constexpr QStringView formulaScheme = u"formula";
