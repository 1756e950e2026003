#pragma once

#include "core/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

class WizardScreenState;

// The stages of the wizard's snapshot and the one shown: its key, its entry and its blocks, and the
// choice of another, which fetches that stage's extras.
class WizardStages {
public:
    explicit WizardStages(WizardScreenState &state) : _state(state) {}

    const QString &selected() const { return _selected; }
    // The first stage whose key is the selected one, else an empty object.
    Json selectedStage() const;
    static QStringList blocksOf(const Json &stage);
    // The snapshot's stages that are objects, in its order.
    QList<Json> _phases() const;
    QString _phaseWith(const QString &block) const;

    // Shows the stage with that block, when there is one.
    void openBlock(const QString &block);
    // Shows that stage and fetches its extras.
    void _select(const QString &key);
    // Set by the wizard's loads and its memory, nothing fetched.
    void _setSelected(QString key) { _selected = std::move(key); }

private:
    WizardScreenState &_state;
    QString _selected;
};
