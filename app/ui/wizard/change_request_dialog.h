#pragma once

#include "core/json.h"
#include "ui/wizard/change_request_dialog_state.h"

#include <QDialog>

#include <qcoro/qcorotask.h>

class Navigator;

// The wizard's dialog of one change request: the request, the proposed edits, the technical audit with
// a choice per point, what was applied, and the analyst's buttons.
class ChangeRequestDialog : public QDialog {
    Q_OBJECT
public:
    ChangeRequestDialog(ChangeRequestDialogState *state, QWidget *parent = nullptr);

    ChangeRequestDialogState *state() const { return _state; }
    // Null when closed without a choice.
    const Json &result() const { return _result; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void build();
    void finish(Json result);

    ChangeRequestDialogState *_state;
    Json _result;
};

// Shown over the navigator as the dialog "change"; completes with its result.
QCoro::Task<Json> showChangeRequestDialog(Navigator *navigator, Json change, bool canDecide);
