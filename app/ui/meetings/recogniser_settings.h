#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class RecogniserSettingsState;

// The settings screen's recogniser status: ready, the installation under way with its log, or the
// offer to install (after a failure with its text and log). Updated in place on every change.
class RecogniserSettings : public QWidget {
    Q_OBJECT
public:
    explicit RecogniserSettings(QWidget *parent = nullptr);

    RecogniserSettingsState &state() const { return *_state; }

private:
    void _refresh();

    RecogniserSettingsState *_state;
    QLabel *_readyIcon;
    QLabel *_text;
    QProgressBar *_bar;
    QLabel *_log;
    QPushButton *_install;
};
