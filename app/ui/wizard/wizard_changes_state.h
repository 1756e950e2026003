#pragma once

#include "core/json.h"
#include "core/notifier.h"

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

class WizardScreenState;

// The wizard's change requests: the request field, filing and retrying a request, and one request's
// dialog with the analyst's choice carried out. A part of the wizard's state: it runs every action
// through the wizard's `_act`, which reloads the wizard after it.
class WizardChangesState : public Notifier {
    Q_OBJECT
public:
    // Shows a change; gives null (closed), "reject", "audit", "retry", "apply" or {"decide": {...}}.
    using ChangeDialog = std::function<QCoro::Task<Json>(Json change, bool canDecide)>;

    WizardChangesState(WizardScreenState &wizard, ChangeDialog dialog, QObject *parent = nullptr);

    const QString &_changeText() const { return _text; }
    void setChangeText(const QString &text);
    // The recognised text goes under what is typed, or in place of blanks.
    void dictated(const QString &text);
    bool mayFile() const;

    QCoro::Task<void> _submitChange();
    QCoro::Task<void> _retryChange(Json change);
    // From a row, or from the wizard's hint with only the id.
    QCoro::Task<void> _openChange(Json change);

Q_SIGNALS:
    // The field's text was set from here (filed, dictated): the view shows it.
    void textReplaced(const QString &text);

private:
    WizardScreenState &_wizard;
    ChangeDialog _dialog;
    QString _text;
};
