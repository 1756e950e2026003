#pragma once

#include "models.h"

#include <QPointer>
#include <QWidget>

class DemoShareControlsState;
class DemoTunnels;

// The row under a running component that shows it to the customer through a demo tunnel: start, the
// tunnel's state, the public address to open or copy, stop, or the switch to this row's source.
// `version` is this row's source: "" for the current development, else the version name.
class DemoShareControls : public QWidget {
    Q_OBJECT
public:
    DemoShareControls(Project project, QString component, int port, QString version, QWidget *parent = nullptr);

    DemoShareControlsState *state() const { return _state; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void _rebuild();
    void _clear();

    QString _component;
    int _port;
    QString _version;
    QPointer<DemoTunnels> _demo;
    DemoShareControlsState *_state;
    bool _builtDark = false;
};
