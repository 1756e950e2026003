#pragma once

#include "ui/shell/tool_paths_state.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// The settings block where the user finds, checks, picks and saves the paths of Python and Docker.
class ToolPathsSettings : public QWidget {
    Q_OBJECT
public:
    // On the loaded settings.
    explicit ToolPathsSettings(QWidget *parent = nullptr);
    explicit ToolPathsSettings(ToolPathsState *state, QWidget *parent = nullptr);

    ToolPathsState *state() const { return _state; }

private:
    struct Row {
        QLineEdit *field = nullptr;
        QPushButton *choose = nullptr;
        QLabel *status = nullptr;
    };

    Row addRow(class QVBoxLayout *layout, ToolPathsState::Tool tool, const QString &label, const QString &hint);
    void refresh();

    ToolPathsState *_state;
    Row _python;
    Row _docker;
    QPushButton *_find = nullptr;
    QProgressBar *_ring = nullptr;
};
