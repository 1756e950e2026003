#pragma once

#include "core/json.h"
#include "ui/infra/infra_screen_state_record.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

class InfraScreenState;

// The components card: the components record, the editor's draft of one component, and the list that
// is saved whole.
class InfraComponents {
public:
    // A variable row of the component editor; a secret's value is never filled in from the platform.
    struct EnvRow {
        QString name;
        QString value;
        bool secret = false;
        QString digest;
    };
    // The component editor's fields, as texts the way the user types them.
    struct ComponentDraft {
        QString name;
        QString kind = QStringLiteral("web");
        QString sourceType = QStringLiteral("build");
        QString path = QStringLiteral(".");
        QString image;
        QString port = QStringLiteral("8080");
        QString command;
        QString cpu = QStringLiteral("1000");
        QString ram = QStringLiteral("512");
        QList<EnvRow> env;
    };

    explicit InfraComponents(InfraScreenState &state) : _state(state) {}

    const Json &record() const { return _record.value(); }
    // Another value for every reply kept: what a card key compares.
    quint64 generation() const { return _record.generation(); }
    QList<Json> componentList() const;
    // The host of the component's domain in the chosen environment, or "".
    QString componentDomain(const Json &component) const;
    QString primaryComponent() const;
    static ComponentDraft draftOf(const Json &component);
    static Json recordOf(const ComponentDraft &draft);
    QCoro::Task<void> editComponent(int index);
    QCoro::Task<void> removeComponent(int index);
    QCoro::Task<void> saveComponents(QList<Json> list);

private:
    friend class InfraScreenState;

    InfraScreenState &_state;
    InfraRecord _record{Json::object()};
};
