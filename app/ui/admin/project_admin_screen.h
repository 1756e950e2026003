#pragma once

#include "core/json.h"
#include "models.h"

#include <QWidget>

#include <functional>

class AgentsCard;
class DangerZoneCard;
class ErrorNotice;
class FlowCard;
class GatesCard;
class Navigator;
class NotifyCard;
class ProjectAdminScreenState;
class ProjectCard;
class TeamCard;

// The project section "Управление": the error block and the cards of the project, its team, its
// flow and agents, skills, code review, gates, calendar colour and notifications, and for an
// administrator the danger zone, in one scrolling column. Made each time the section is shown; its
// state loads at once.
class ProjectAdminScreen : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(QString name)> onRenamed;
        std::function<void()> onDeleted;
        std::function<void(QString flow)> onFlow;
    };

    ProjectAdminScreen(Project project, Json membership, Callbacks callbacks, Navigator *navigator, QWidget *parent = nullptr);
    ~ProjectAdminScreen() override;

    ProjectAdminScreenState *state() const { return _state; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void _schedule();
    void _refresh();

    Callbacks _callbacks;
    ProjectAdminScreenState *_state;
    ErrorNotice *_error;
    ProjectCard *_projectCard;
    TeamCard *_teamCard;
    FlowCard *_flowCard = nullptr;
    AgentsCard *_agentsCard;
    GatesCard *_gatesCard;
    NotifyCard *_notifyCard;
    DangerZoneCard *_dangerZone = nullptr;
    bool _pending = false;
};
