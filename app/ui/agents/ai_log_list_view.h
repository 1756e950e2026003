#pragma once

#include <QAbstractScrollArea>
#include <QFont>
#include <QHash>

#include <vector>

class AiLogState;
class QPlainTextEdit;
struct AiLogEntry;

// The visible AI log entries, drawn as they come into view: only the entries on screen are laid out
// and painted, their heights come from a cache, and an appended burst costs only its own entries.
// Bodies are monospaced and wrapped by columns, so an entry's height is known without laying text out.
class AiLogListView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int followSlack = 48; // pixels from the end that still count as "at the end"

    explicit AiLogListView(AiLogState &state, QWidget *parent = nullptr);

    // Takes the state's last change into the row heights (once per change of the state); keeps what
    // the user sees in place when entries leave the start.
    void refresh();
    // Every row's height again: a new width or font.
    void relayout();
    bool atEnd() const;
    void scrollToEnd();
    int contentHeight() const { return _tops.empty() ? 0 : _tops.back(); }
    // The row at a point of the viewport, -1 when none; and a row's rectangle in viewport coordinates.
    int rowAt(int y) const;
    QRect rowRect(int row) const;
    QRect copyRect(int row) const;
    QRect expandRect(int row) const;
    // A double click on an entry opens its meta and body as selectable text over it, until it loses
    // focus or the entry leaves; the only text widget of the list, and it holds one entry.
    void selectText(int row);
    QPlainTextEdit *selection() const { return _selection; }

Q_SIGNALS:
    void copyClicked(qint64 seq);
    void expandClicked(qint64 seq);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Fonts {
        QFont stamp, kind, title, context, meta, body, link;
        qreal metaChar = 7, bodyChar = 7;
    };
    int textWidth() const;
    int heightOf(const AiLogEntry &entry);
    int computeHeight(const AiLogEntry &entry) const;
    void recomputeTops();
    void updateRange();
    void paintEntry(QPainter &painter, const AiLogEntry &entry, const QRect &rect) const;
    void makeFonts();
    void closeSelection();
    void placeSelection();

    AiLogState &_state;
    Fonts _fonts;
    std::vector<int> _heights;
    std::vector<int> _tops; // size rows + 1: each row's top in content coordinates, then the total
    QHash<qint64, int> _heightCache; // by seq * 2 + expanded, for the current width
    int _cachedWidth = -1;
    bool _scrolled = false; // the list has had a scroll position
    QPlainTextEdit *_selection = nullptr;
    qint64 _selectionSeq = 0;
};
