#pragma once

#include "core/json.h"

#include <QDialog>
#include <QTimer>

#include <qcoro/qcorotask.h>

class BoundedTextView;
class JobConsoleState;
class QLabel;
class QStackedWidget;
class QWidget;

// The job console: a run's output streamed live into a dark monospace box. The box is the bounded text
// view holding the output's tail, set again at most once a frame, so a huge stream or a line of any
// length keeps the window responsive; "Скопировать" gives the whole output, kept on disk.
class JobConsole : public QDialog {
    Q_OBJECT
public:
    JobConsole(QString projectId, Json run, QWidget *parent = nullptr);
    ~JobConsole() override;

    JobConsoleState *state() const { return _state; }
    BoundedTextView *output() const { return _output; }

    void done(int result) override;

private:
    void _onChanged();
    void _flush();
    QCoro::Task<void> _copy();

    JobConsoleState *_state;
    QStackedWidget *_pages;
    BoundedTextView *_output;
    QLabel *_cut;
    QWidget *_spinner;
    QTimer _frame;
    quint64 _shown = 0;
};
