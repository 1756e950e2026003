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
    // Characters laid out in one frame, and the longest display block.
    static constexpr qsizetype frameBatch = 64 * 1024;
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
