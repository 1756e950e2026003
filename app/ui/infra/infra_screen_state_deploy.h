#pragma once

#include "core/json.h"
#include "ui/infra/infra_screen_state_record.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

class InfraScreenState;

// The infrastructure and manifest cards: the deployment record with its steps and manifest, the
// provisioning and the manifest's editor.
class InfraDeploy {
public:
    // A step of the infrastructure card: its tone picks the icon and colour.
    enum class StepTone { done, pending, error, none };
    struct Step {
        QString key;
        QString label;
        StepTone tone = StepTone::none;
        QString detail;
    };

    explicit InfraDeploy(InfraScreenState &state) : _state(state) {}

    const Json &record() const { return _record.value(); }
    // Another value for every reply kept: what a card key compares.
    quint64 generation() const { return _record.generation(); }
    bool exists() const;
    QList<Step> steps() const;
    static Step stepOf(const QString &key, const QString &label, const Json &step);
    bool hasManifest() const;
    QString manifestText() const;
    QCoro::Task<void> createInfra();
    QCoro::Task<void> editManifest();

private:
    friend class InfraScreenState;

    InfraScreenState &_state;
    InfraRecord _record{Json::object()};
};
