#pragma once

#include "ui/common/formula_pictures.h"
#include "core/markdown_html.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <memory>

class QTextDocument;
class QThread;
class QWidget;

// The pipeline that turns markdown into laid-out pieces for MarkdownText: the HTML is converted once,
// cut at top-level blocks, and each piece is made and laid out on a pool thread.
namespace markdown_blocks {

struct Style {
    QFont font;
    QString css;
    QString tableAttributes;
    QString codeOpen;
    QColor text;
    QColor danger;
};

Style styleFor(const QWidget *widget);

struct Built {
    std::shared_ptr<QTextDocument> doc;
    int width = 0;
    qreal height = 0;
    QList<QPair<int, int>> formulas;
};

// Runs on a pool thread: the document is made, filled and laid out there, then handed to `target`.
// The width is read when the job starts, so that a piece queued before a resize is laid out once, at the new width.
Built buildPiece(QString html, Style style, std::shared_ptr<std::atomic_int> targetWidth, bool first,
                 QHash<int, FormulaPicture> pictures, QThread *target);

// The length of the opening blocks of a long text: cut at a blank line after `chars`, outside code fences;
// 0 when the text is not much longer than that.
qsizetype leadingBlocks(const QString &text, qsizetype chars);

MarkdownHtml convertMarkdown(QString markdown, QString tableAttributes, QString codeOpen, qreal em);

// Puts a drawn formula in place of its reserved space.
void setPicture(QTextDocument *doc, int position, int index, const FormulaPicture &picture);

} // namespace markdown_blocks
