#pragma once

#include <QFont>
#include <QStyledItemDelegate>

#include <qcoro/qcorotask.h>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

// Paints the rows: user bubbles on the right, agent bubbles and status boxes with their markdown,
// tool calls as one grey line that opens to its detail. A row's layout (its QTextDocument) is made
// for the row's content and width and kept for the rows last drawn, with the one of the previous
// width beside it; short rows are laid out at once, long ones on a pool thread while the last layout
// (or an estimate) stands in; a message of many table cells is drawn as a picture made with its
// layout. A message longer than `cutChars` shows its beginning and a link that opens it whole.
class CodingMessageDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int maxBubble = 720;
    static constexpr int keptLayouts = 240;
    static constexpr qsizetype cutChars = 12000;
    // A message with more table cells than this is cut as well: drawing a cell costs tens of microseconds.
    static constexpr qsizetype cutCells = 500;
    // Up to this many characters a row is laid out on the UI thread, in well under a frame.
    static constexpr qsizetype syncChars = 1500;
    static constexpr int parallelJobs = 2;
    // A message whose tables hold more cells than this is drawn once into a picture off the UI thread
    // (each cell costs 10 to 20 µs to draw, and a screen can show several such messages) ...
    static constexpr int pictureCells = 64;
    // ... when it is at most this tall; the kept pictures together hold at most `pictureBytes`.
    static constexpr int pictureHeight = 4096;
    static constexpr qsizetype pictureBytes = 96 * 1024 * 1024;

    enum class Spot { none, copy, toggle, copyDetails, questions, whole };

    explicit CodingMessageDelegate(QObject *parent = nullptr);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // All rows forgotten (a new chat, width or look); the row count given.
    void reset(int rows);
    void resizeRows(int rows);
    // The row's content changed: its height is known again only when it is laid out.
    void invalidate(int row);
    void setWidth(int width);
    int width() const { return _width; }
    // Lays the row out now when it is short, or starts its layout off the thread; true when its
    // height changed at once.
    bool makeExact(const QModelIndex &index) const;
    bool exact(int row) const;
    // The first row from the end that is neither laid out nor being laid out, -1 when none.
    int nextEstimated() const;
    // Layouts running off the thread.
    int jobs() const { return _jobs; }
    Spot spotAt(const QModelIndex &index, const QRect &rowRect, const QPoint &point) const;
    void setSpinAngle(int angle) { _angle = angle; }

    // Selected text inside one message: its text, or a tool call's detail; positions in that document.
    struct Selection {
        int row = -1;
        bool detail = false;
        int anchor = 0;
        int cursor = 0;
        bool isEmpty() const { return row < 0 || anchor == cursor; }
    };
    void setSelection(const Selection &selection) { _selection = selection; }
    const Selection &selection() const { return _selection; }
    // Which text of the row lies under the point: its detail (true), its text (false) or none.
    std::optional<bool> textAt(const QModelIndex &index, const QRect &rowRect, const QPoint &point) const;
    // The position nearest to the point in that text of the row.
    int positionAt(const QModelIndex &index, const QRect &rowRect, const QPoint &point, bool detail) const;
    QString selectedText() const;

    // The part of a message a row shows: all of it, or its beginning cut at a line end after at most
    // `cutChars` characters and `cutCells` table cells (inside whole characters, a cut code block closed).
    static QString shownPart(const QString &text, bool *cut = nullptr);

Q_SIGNALS:
    // A layout made off the thread arrived (or was dropped as out of date) for the row.
    void laidOut(int row);

private:
    struct Layout;
    struct Input;
    struct Entry {
        size_t key = 0;
        int height = 0;
        bool exact = false;
        bool building = false;
        // The last layout made, drawn until one for the present content and width replaces it.
        std::shared_ptr<const Layout> layout;
        // The layout at the width before, for a view that goes back to it.
        std::shared_ptr<const Layout> other;
    };

    Entry &entryFor(const QModelIndex &index) const;
    Input inputOf(const QModelIndex &index, size_t key) const;
    static std::shared_ptr<const Layout> layOut(const Input &input);
    static void layOutTool(Layout *layout, const Input &in, const QFont &font, int full);
    static void layOutStatus(Layout *layout, const Input &in, const QFont &font, int full);
    static void layOutMessage(Layout *layout, const Input &in, const QFont &font, int full);
    static bool cheap(const Input &input);
    QCoro::Task<> layOutLater(int row, Input input) const;
    void accept(int row, std::shared_ptr<const Layout> layout) const;
    int estimate(const QModelIndex &index) const;
    static size_t keyOf(const QModelIndex &index);
    void keep(int row) const;

    mutable std::vector<Entry> _entries;
    mutable std::deque<int> _kept;
    mutable int _jobs = 0;
    Selection _selection;
    int _generation = 0;
    int _width = 600;
    int _angle = 0;
};
