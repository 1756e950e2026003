#pragma once

#include "core/json.h"
#include "models.h"

#include <QWidget>

#include <functional>

class ErrorNotice;
class Navigator;
class ProjectAdminScreenState;
class ProjectCard;
class TeamCard;

// The project section "Управление": the error block, the card "Проект" and the card "Команда
// проекта", in one scrolling column. Made each time the section is shown; its state loads at once.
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
    bool _pending = false;
};
