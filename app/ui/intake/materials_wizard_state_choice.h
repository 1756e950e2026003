#pragma once

#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class MaterialsWizardState;

// Which materials go into the analysis: the preselection, else the pending ones, until the user picks.
class MaterialsWizardChoice {
public:
    explicit MaterialsWizardChoice(MaterialsWizardState &owner);

    QStringList chosen() const;
    void setPicked(const QString &id, bool picked);
    bool canAnalyze() const;
    void analyze();
    // After an apply: the pending materials again, not the preselection.
    void restart();

private:
    QCoro::Task<void> _analyze();

    MaterialsWizardState &_owner;
    std::optional<QStringList> _chosen;
    bool _chosenStarted = false;
};
