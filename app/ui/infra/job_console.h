#pragma once

#include "core/json.h"

#include <QDialog>
#include <QTimer>

class JobConsoleState;
class QLabel;
class QPlainTextEdit;
class QStackedWidget;
class QWidget;

// The job console: a run's output streamed live into a dark monospace box. The text is laid out a batch
// per frame, and a very long line is split into display blocks, so a huge stream keeps the window
// responsive; "Скопировать" gives the text as received.
class JobConsole : public QDialog {
    Q_OBJECT
public:
    // Characters added in one frame, and the longest display block. A frame lays out only the lines in
    // view, so a large piece costs little more than a small one: in pieces of 64 kB every line of a
    // fast stream was laid out once on its way past, 22 s of the UI thread for 50 MB against 3 s.
    static constexpr qsizetype frameBatch = 1024 * 1024;
    static constexpr qsizetype blockLength = 4000;

    JobConsole(QString projectId, Json run, QWidget *parent = nullptr);
    ~JobConsole() override;

    JobConsoleState *state() const { return _state; }
    QPlainTextEdit *output() const { return _output; }

    void done(int result) override;

private:
    void _onChanged();
    void _flush();

    JobConsoleState *_state;
    QStackedWidget *_pages;
    QPlainTextEdit *_output;
    QWidget *_spinner;
    QTimer _frame;
    qsizetype _lineLength = 0;
};
