#pragma once

#include "ui/local_run/process_console_state.h"

#include <QDialog>

#include <qcoro/qcorotask.h>

class Navigator;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// A modal dialog that starts one child process and streams its output; closing it ends the process.
class ProcessConsole : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize outputSize{780, 460};

    ProcessConsole(QString title, ProcessStarter starter, QString hint, QWidget *parent = nullptr);
    ~ProcessConsole() override;

    // Opens the console and waits until it closes: true only when it was closed by its button after the
    // process ended with exit code 0.
    using QDialog::show;
    static QCoro::Task<bool> show(Navigator *context, QString title, ProcessStarter starter, QString hint = {});
    // An output of more than 200,000 characters cut to about its last 100,000, behind a marker line.
    static QString tail(const QString &text);

    ProcessConsoleState *state() const { return _state; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void _refresh();
    void _showOutput();

    QString _hint;
    ProcessConsoleState *_state;
    QLabel *_status = nullptr;
    QWidget *_busy = nullptr;
    QPlainTextEdit *_output = nullptr;
    QLabel *_hintLabel = nullptr;
    QPushButton *_stop = nullptr;
    QPushButton *_close = nullptr;
    qsizetype _shown = 0;
    qsizetype _shownStable = 0; // the start of the last line shown
    int _shownRewrites = 0;
    int _shownCuts = 0;
    bool _scrollScheduled = false;
};
