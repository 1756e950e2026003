#pragma once

#include <QLabel>
#include <QList>
#include <QString>

#include <utility>

// A label of at most so many lines, the last one cut with an ellipsis; the whole text is its tool tip
// while it is cut.
class LinesLabel : public QLabel {
    Q_OBJECT
public:
    LinesLabel(int maxLines, QWidget *parent = nullptr);
    void setFullText(const QString &text);
    const QString &fullText() const { return _full; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void elide();
    int _maxLines;
    QString _full;
    // A list asks every row's height again on each relayout: the last widths asked, with their heights.
    mutable QList<std::pair<int, int>> _heights;
};
