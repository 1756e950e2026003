#pragma once

#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class MaterialsWizardState;

// The end of a run: the decisions applied once the user confirms them, the missing documents built
// from the materials, or an interview instead.
class MaterialsWizardResult {
public:
    explicit MaterialsWizardResult(MaterialsWizardState &owner);

    QStringList applyLines() const;
    void apply();
    QStringList availableMissing() const;
    QStringList buildTicked() const;
    void setBuildPicked(const QString &type, bool picked);
    void build();
    void toInterview();

private:
    QCoro::Task<void> _apply();
    QCoro::Task<void> _build();
    QCoro::Task<void> _toInterview();

    MaterialsWizardState &_owner;
    std::optional<QStringList> _buildTypes;
};
