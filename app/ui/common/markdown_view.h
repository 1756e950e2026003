#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QScrollArea;

// One piece of a markdown text: a mermaid diagram source (without its fences) or a stretch of markdown.
struct MarkdownBlock {
    bool mermaid = false;
    QString text;
    bool operator==(const MarkdownBlock &) const = default;
};

// A markdown text: mermaid blocks drawn as diagrams, everything else rendered as rich text.
// It does not scroll; the screen that holds it does.
class MarkdownView : public QWidget {
    Q_OBJECT
public:
    explicit MarkdownView(const QString &data, QWidget *parent = nullptr);

    // Diagram blocks cut out of the text, in text order; an opening fence without a closing one stays markdown.
    static QList<MarkdownBlock> split(const QString &text);
    // Generated HTML anchors removed with their line break, then plainSymbols.
    static QString prepare(const QString &data);
};

// A build report in a box of at most 360 pixels with its own scrolling.
class BuildReportMarkdown : public QWidget {
    Q_OBJECT
public:
    explicit BuildReportMarkdown(const QString &markdown, QWidget *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fit();

    QScrollArea *_scroll = nullptr;
    MarkdownView *_view = nullptr;
};
