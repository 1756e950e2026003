#pragma once

#include "core/json.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

class DesignScreenState;

// The designs tab's brief card: the selected component's brief, its mark and colours, the wizard,
// the link for the customer and the approval. Part of `DesignScreenState`.
class DesignScreenBrief {
public:
    explicit DesignScreenBrief(DesignScreenState &state) : _state(state) {}

    const Json &brief() const { return _brief; }
    bool hasBrief() const;
    bool briefReady() const;
    QString briefMark() const;
    bool canSendBrief() const;
    QStringList swatches() const; // at most 8 colour texts

    QCoro::Task<void> _editBrief();
    QCoro::Task<void> _sendBrief();
    QCoro::Task<void> approveBrief();

private:
    // The component's load puts the brief in.
    friend class DesignScreenState;

    DesignScreenState &_state;
    Json _brief = Json::object();
};
