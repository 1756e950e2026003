#include "ui/common/markdown_view.h"

#include "ui/common/markdown_text.h"
#include "ui/common/mermaid_view.h"
#include "ui/common/plain_symbols.h"

#include <QBoxLayout>
#include <QRegularExpression>
#include <QScrollArea>

namespace {

const QRegularExpression &mermaidRe()
{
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
        const QString text = block.text.trimmed();
        if (!text.isEmpty())
            column->addWidget(new MarkdownText(text, this));
    }
    column->addStretch(1);
}

BuildReportMarkdown::BuildReportMarkdown(const QString &markdown, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _view = new MarkdownView(markdown, scroll);
    scroll->setWidget(_view);
    layout->addWidget(scroll);
    setMaximumHeight(reportMaxHeight);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int BuildReportMarkdown::heightForWidth(int width) const
{
    return std::min(reportMaxHeight, _view->heightForWidth(width));
}

QSize BuildReportMarkdown::sizeHint() const
{
    return {_view->sizeHint().width(), heightForWidth(width() > 0 ? width() : _view->sizeHint().width())};
}
