#pragma once

#include "ui/wizard/change_request_dialog_state.h"
#include "core/json.h"

#include <QDialog>

#include <qcoro/qcorotask.h>

class Navigator;
class QButtonGroup;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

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
    // The request itself and the proposed edits of each document.
    void addRequest(QVBoxLayout *column, QWidget *content);
    // The technical audit while the request is still open: its state, each point, what blocks applying.
    QWidget *auditBlock(QWidget *content);
    void addAuditItem(QVBoxLayout *auditColumn, QWidget *audit, const Json &item);
    void addAuditOption(QVBoxLayout *auditColumn, QWidget *audit, QButtonGroup *group, const Json &item, const Json &option);
    // What an applied request changed.
    void addApplied(QVBoxLayout *column, QWidget *content);
    QHBoxLayout *buttonRow();
    QPushButton *primaryButton();
    void finish(Json result);

    ChangeRequestDialogState *_state;
    Json _result;
};

// Shown over the navigator as the dialog "change"; completes with its result.
QCoro::Task<Json> showChangeRequestDialog(Navigator *navigator, Json change, bool canDecide);
