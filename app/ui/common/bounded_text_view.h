#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// A long text from outside (a check's output, a turn's report, a log) shown a piece at a time: the
// first piece at once, each further one when the user asks for it, so the UI thread never lays out
// the whole text whatever its size. Read-only and selectable; narrow enough for a 420 px panel.
class BoundedTextView : public QWidget {
    Q_OBJECT
public:
    // A piece is at most this many characters and this many lines.
    static constexpr qsizetype pieceChars = 64 * 1024;
    static constexpr int pieceLines = 2000;
    // A longer line is shown in parts of this many characters, each its own paragraph of the view
    // (one paragraph is laid out whole): a copy joins them again.
    static constexpr qsizetype partChars = 2000;

    explicit BoundedTextView(QWidget *parent = nullptr);
    // The editor is named `name + ".editor"` and the button `name + ".more"`.
    BoundedTextView(const QString &name, QWidget *parent);

    void setText(const QString &text);
    // The whole text, shown or not.
    const QString &text() const { return _text; }
    // What the view shows so far.
    QString shownText() const;
    // The selected part as the text has it (the parts of a long line joined).
    QString selectedText() const;
    qsizetype shownLength() const { return _shown; }
    bool hasMore() const { return _shown < _text.size(); }
    // Appends the next piece.
    void showMore();

    // The height follows the shown text up to `maxHeight` (a text in a scrolling list); 0, the default,
    // lets the layout size the view.
    void setFitHeight(int maxHeight);

    QPlainTextEdit *editor() const { return _editor; }
    QPushButton *moreButton() const { return _more; }
    QLabel *countLabel() const { return _count; }

    // Where the piece that starts at `from` ends: after its last whole line when one ends in the
    // second half of the piece, never inside a surrogate pair.
    static qsizetype pieceEnd(const QString &text, qsizetype from);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void syncFooter();
    void append(qsizetype from, qsizetype end);
    void fitHeight();

    QString _text;
    qsizetype _shown = 0;
    int _fitMax = 0;
    QPlainTextEdit *_editor;
    QWidget *_footer;
    QLabel *_count;
    QPushButton *_more;
};
