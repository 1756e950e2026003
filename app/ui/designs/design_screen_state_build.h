#pragma once

#include "models.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

class DesignScreenState;
struct DesignBuild;

// The designs tab's build card: the "blocks" prototypes to build from and the one chosen, the number
// of variants, the builds of the component and stopping them. Part of `DesignScreenState`.
class DesignScreenBuilds {
public:
    explicit DesignScreenBuilds(DesignScreenState &state) : _state(state) {}

    const QList<Mockup> &mockups() const { return _mockups; }
    const QString &mockupId() const { return _mockupId; }
    int variantCount() const { return _variantCount; }
    void setMockupId(const QString &id);
    void setVariantCount(int count);
    static QString mockupLabel(const Mockup &mockup);

    bool buildingComponent(const QString &componentId) const;
    QList<const DesignBuild *> builds() const;
    QList<const DesignBuild *> runningBuilds() const;
    QCoro::Task<void> _build();
    QCoro::Task<void> stopBuilds();
    // An agent of a running build is at work: only that is what "Остановить" ends.
    bool canStop() const;

private:
    // The component's load offers the prototypes; a variant's action reports its build's error.
    friend class DesignScreenState;
    friend class DesignScreenVariants;

    QString _buildError(const QString &letter) const;

    DesignScreenState &_state;
    QList<Mockup> _mockups;
    QString _mockupId;
    int _variantCount = 3;
};
