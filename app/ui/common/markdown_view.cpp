/*
 * Turns markdown text into a column of widgets, with diagrams and ordinary stretches in text
 * order. The text is first stripped of anchors by prepare, then cut by split, and each block
 * becomes a MermaidView or a MarkdownText. BuildReportMarkdown puts such a view inside a scroll
 * area and sets its own height again whenever its width or the view's layout changes.
 */
#include "ui/common/markdown_view.h"

#include "ui/common/markdown_text.h"
#include "ui/common/mermaid_view.h"
#include "ui/common/plain_symbols.h"
#include "ui/common/scroll_content.h"

#include <QBoxLayout>
#include <QEvent>
#include <QRegularExpression>
#include <QScrollArea>

namespace {

const QRegularExpression &mermaidRe()
{
    // The lazy capture ends at the first later line that starts with a fence, so two diagrams
    // never merge into one. It keeps the line break before that fence.
    static const QRegularExpression re(QStringLiteral("^[ \\t]*```+[ \\t]*mermaid[ \\t]*\\r?\\n(.*?)^[ \\t]*```"),
                                       QRegularExpression::MultilineOption |
                                           QRegularExpression::DotMatchesEverythingOption);
    return re;
}

const QRegularExpression &anchorRe()
{
    static const QRegularExpression re(QStringLiteral("<a id=\"[\\w.-]+\"></a>[ \\t]*\\r?\\n?"));
    return re;
}

constexpr int reportMaxHeight = 360;

} // namespace

QList<MarkdownBlock> MarkdownView::split(const QString &text)
{
    // "a\n```mermaid\nX\n```\nb" gives "a\n", the diagram "X\n" and "\nb". Empty text gives an
    // empty list.
    QList<MarkdownBlock> blocks;
    qsizetype last = 0;
    for (auto it = mermaidRe().globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        if (match.capturedStart() > last)
            blocks.append({false, text.mid(last, match.capturedStart() - last)});
        blocks.append({true, match.captured(1)});
        last = match.capturedEnd();
    }
    if (last < text.size())
        blocks.append({false, text.mid(last)});
    return blocks;
}

QString MarkdownView::prepare(const QString &data)
{
    QString text = data;
    text.remove(anchorRe());
    return plainSymbols(text);
}

MarkdownView::MarkdownView(const QString &data, QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const QList<MarkdownBlock> blocks = split(prepare(data));
    if (blocks.size() == 1 && !blocks.front().mermaid) {
        column->addWidget(new MarkdownText(blocks.front().text, this));
        return;
    }
    for (const MarkdownBlock &block : blocks) {
        if (block.mermaid) {
            column->addWidget(new MermaidView(block.text, this));
            continue;
        }
        // Trimming drops the line break left behind a closing fence, and a blank stretch between
        // two diagrams gets no widget.
        const QString text = block.text.trimmed();
        if (!text.isEmpty())
            column->addWidget(new MarkdownText(text, this));
    }
    column->addStretch(1);
}

BuildReportMarkdown::BuildReportMarkdown(const QString &markdown, QWidget *parent) : QWidget(parent)
{
    _scroll = fillWithScroll(this);
    _view = new MarkdownView(markdown, _scroll);
    _scroll->setWidget(_view);
    // The scroll area keeps the report's growth to itself; the box follows it up to its limit.
    _view->installEventFilter(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    fit();
}

void BuildReportMarkdown::fit()
{
    // The viewport may have no width before the first layout; the box's own width stands in.
    const int width = _scroll->viewport()->width() > 0 ? _scroll->viewport()->width() : this->width();
    // A height of 900 becomes 360 and 120 stays 120. QWidget answers -1 when it has no height for
    // width, which becomes 0.
    setFixedHeight(std::min(reportMaxHeight, std::max(_view->heightForWidth(width), 0)));
}

bool BuildReportMarkdown::eventFilter(QObject *watched, QEvent *event)
{
    // Qt sends LayoutRequest to the view when a child's size hint changes. The event is only
    // observed and still reaches the view.
    if (watched == _view && event->type() == QEvent::LayoutRequest)
        fit();
    return QWidget::eventFilter(watched, event);
}

void BuildReportMarkdown::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fit();
}
