#pragma once

#include <QFrame>
#include <QString>

class QPlainTextEdit;

// One file's unified diff: added lines on green, removed on red, hunk headers in blue, git's own
// header lines left out; selectable, without wrapping, scrolling sideways as one block.
class DiffView : public QFrame {
    Q_OBJECT
public:
    DiffView(const QString &patch, bool truncated, bool binary, QWidget *parent = nullptr);

    // The lines shown: the patch without git's header lines.
    static QStringList shownLines(const QString &patch);
    QPlainTextEdit *text() const { return _text; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void paintLines();

    QPlainTextEdit *_text = nullptr;
    bool _dark = false;
};
