#pragma once

#include "core/json.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

class WizardScreenState;

// The components block's part of the wizard: the kinds of a component, proposing, editing, approving
// and removing the composition, what the approval put into the infrastructure, and the way to a
// component's prototype.
class WizardComponents {
public:
    explicit WizardComponents(WizardScreenState &state) : _state(state) {}

    // The kind keys and their labels, in the order the component dialog lists them.
    static QList<std::pair<QString, QString>> componentKinds();
    static QString kindLabel(const QString &kind);

    QCoro::Task<void> _proposeComponents(QList<Json> items);
    QCoro::Task<void> _approveComponent(Json component);
    QCoro::Task<void> _editComponent(std::optional<Json> component);
    QCoro::Task<void> _deleteComponent(Json component);
    QCoro::Task<void> _approveAllComponents();
    void _openMockup(const QString &componentId);

private:
    void _infraSnack(const Json &reply);

    WizardScreenState &_state;
};
