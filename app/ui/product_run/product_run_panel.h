#pragma once

#include "ui/product_run/product_run_panel_state.h"

#include <QPointer>
#include <QHash>
#include <QSet>
#include <QWidget>

class DemoShareControls;
class QVBoxLayout;

// One row per component of a local product run that can be started: its state in plain words, its
// address once it runs, the demo share controls, what the run does for it now, the tail of its output,
// and the help it needs: who holds its port and the ways out, or where to run an application.
class ProductRunPanel : public QWidget {
    Q_OBJECT
public:
    ProductRunPanel(ExpressRun *run, ProductRunPanelState::MoveToFreePort move = {}, QWidget *parent = nullptr);

    ProductRunPanelState *state() const { return _state; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void _schedule();
    void _rebuild();
    QWidget *_runRow(const ExpressComponent &component);
    QWidget *_portCard(const ExpressComponent &component, const PortHolder &holder, QWidget *parent);
    QWidget *_devicePicker(const ExpressComponent &component, QWidget *parent);
    QWidget *_output(const QString &name, const QStringList &lines, QWidget *parent);

    ProductRunPanelState *_state;
    QVBoxLayout *_column;
    QSet<QString> _outputOpen;
    // Kept across rebuilds: a new one would ask the platform about demos again on every output line.
    struct Share {
        QPointer<DemoShareControls> controls;
        QString key;
        int port = 0;
        bool used = false;
    };
    QHash<QString, Share> _shares;
    bool _scheduled = false;
};
