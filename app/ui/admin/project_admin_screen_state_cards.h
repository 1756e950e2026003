#pragma once

#include "core/json.h"
#include "services/shell/notice_kind.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ProjectAdminScreenState;

// The settings cards of the administration section: the flow, the express agents, the gates, the
// notifications and the developer skills. Each platform change is one call under the section's busy mark.
class ProjectAdminCards {
public:
    // One notification switch of this project as the settings hold it now.
    struct NotifySwitch {
        NoticeKind kind;
        QString line;
        bool on = true;
    };

    explicit ProjectAdminCards(ProjectAdminScreenState &owner);

    std::optional<bool> gatesOff() const { return _gatesOff; }
    const QString &flow() const { return _flow; }
    int expressAgents() const { return _expressAgents; }
    const std::optional<Json> &agentsLock() const { return _agentsLock; }

    // The card "Как ведём проект" is for accounts without the express flag.
    bool showsFlowCard() const;
    // The lock's agents while a version is being built, else the project's setting.
    int effectiveAgents() const;
    bool mayChangeAgents() const;
    bool mayChangeFlow() const;
    bool mayChangeGates() const;
    bool notificationsOff() const;
    QList<NotifySwitch> notifySwitches() const;

    QCoro::Task<void> _writeSetting(QCoro::Task<Json> write, std::function<void(const Json &)> apply);
    QCoro::Task<void> _setFlow(QString flow);
    QCoro::Task<void> _setAgents(int count);
    QCoro::Task<void> _setGatesOff(bool off);
    QCoro::Task<void> setNotify(NoticeKind kind, bool on);
    QCoro::Task<void> _openSkills();

private:
    friend class ProjectAdminScreenState;

    // The settings of the project record as a load read them.
    void take(const Json &card);

    ProjectAdminScreenState &_owner;
    std::optional<bool> _gatesOff;
    QString _flow;
    int _expressAgents = 1;
    std::optional<Json> _agentsLock;
};
