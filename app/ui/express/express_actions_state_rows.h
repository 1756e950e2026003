#pragma once

#include "core/json.h"

#include <QList>
#include <QString>

class ExpressActionsPanelState;

// The panel's rows as shown: the steps the screen's state asks for, merged with the loaded and the
// journal's rows, and each row's button.
class ExpressActionsRows {
public:
    explicit ExpressActionsRows(const ExpressActionsPanelState &panel) : _panel(panel) {}

    static QString _key(const Json &row);
    bool _belongsToOther(const Json &row) const;
    bool _applies(const Json &row) const;
    bool _canSaveResult(const Json &row) const;
    QList<Json> _stepRows() const;
    QList<Json> _visibleRows() const;
    // The button of a row: its label and whether it can be pressed.
    QString _label(const Json &row) const;
    bool _enabled(const Json &row) const;
    // Why the row's button cannot work in this program yet; empty when it can.
    QString _unavailable(const Json &row) const;

private:
    const ExpressActionsPanelState &_panel;
};
