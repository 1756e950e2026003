#pragma once

#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QKeyEvent;
class QPushButton;

// The setup wizard on Claude Code.
QCoro::Task<void> showClaudeInstall(QWidget *context, bool preview = false);

// An amber strip above work that needs Claude Code on this computer: shown only while it is needed
// and known to be missing, with a button into the wizard.
class ClaudeMissingBanner : public QWidget {
    Q_OBJECT
public:
    // `tasks`: AI task keys of the screen's work; `force`: show whenever Claude Code is missing.
    ClaudeMissingBanner(QStringList tasks, bool force, QWidget *parent = nullptr);

    static bool missing(const QStringList &tasks, bool force);
    void setForce(bool force);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void watchSettings();

    QStringList _tasks;
    bool _force;
    QPushButton *_install;
};

// Ctrl+Shift+G (or Meta+Shift+G) from anywhere: the wizard on Claude Code, in preview when it is installed.
class ClaudeInstallHotkey {
public:
    // Registers the key handler once; later calls do nothing.
    static void listen();
    // True when the key opened the wizard; the key then goes no further.
    static bool onKey(const QKeyEvent &event);
};
