#pragma once

#include "ui/product_run/product_run_panel.h"
#include "services/local_run/version_launch_session.h"
#include "ui/product_run/product_run_panel_state.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class ExpressRun;
class QVBoxLayout;

// Starts and stops a whole built version on this computer and shows how far it got, with the product run
// panel of the session's run under its own buttons and messages.
class VersionLaunchPanel : public QWidget {
    Q_OBJECT
public:
    // The host's view under the product run panel, e.g. the next step of the express screen.
    using HintBuilder = std::function<QWidget *(ExpressRun *run, QWidget *parent)>;
    using Confirm = std::function<QCoro::Task<bool>(QString title, QString text, QString yes)>;

    VersionLaunchPanel(VersionLaunchSession *session, VersionLaunchTarget target, QString startLabel,
                       ProductRunPanelState::MoveToFreePort move = {}, HintBuilder hint = {}, QWidget *parent = nullptr);

    // The host shows another session or target; connects again when the session or the project-folder
    // flag changed.
    void setInputs(VersionLaunchSession *session, VersionLaunchTarget target);
    // The question before restarting Docker Desktop; the program's confirm dialog by default.
    void setConfirm(Confirm confirm) { _confirm = std::move(confirm); }
    ProductRunPanel *productPanel() const { return _product; }

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void _connect();
    QCoro::Task<void> _confirmDockerRestart();
    void _schedule();
    void _rebuild();

    QPointer<VersionLaunchSession> _session;
    VersionLaunchTarget _target;
    QString _startLabel;
    ProductRunPanelState::MoveToFreePort _move;
    HintBuilder _hint;
    Confirm _confirm;
    QMetaObject::Connection _listening;
    QVBoxLayout *_top;
    QVBoxLayout *_bottom;
    QPointer<ProductRunPanel> _product;
    QPointer<ExpressRun> _productRun;
    bool _connected = false;
    bool _scheduled = false;
};
