#pragma once

#include <QPlainTextEdit>

// The task field of the coding screen: Enter submits, Shift+Enter breaks the line; it shows one
// line at first and grows with its text up to six, then scrolls.
class CodingInputField : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int minLines = 1;
    static constexpr int maxLines = 6;

    explicit CodingInputField(QWidget *parent = nullptr);

    // The lines the field shows now (1 to 6).
    int shownLines() const { return _lines; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void submitted();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fit();
    int heightFor(int lines) const;

    int _lines = 1;
};
