#include "ui/admin/project_admin_screen.h"

#include "core/detached.h"
#include "ui/admin/member_dialogs.h"
#include "ui/admin/project_admin_screen_state.h"
#include "ui/admin/project_card.h"
#include "ui/admin/team_card.h"
#include "ui/common/error_notice.h"
#include "ui/common/scroll_content.h"
#include "ui/local_run/run_panel_parts.h"

#include <QEvent>
#include <QScrollArea>
#include <QVBoxLayout>

ProjectAdminScreen::ProjectAdminScreen(Project project, Json membership, Callbacks callbacks, Navigator *navigator, QWidget *parent)
    : QWidget(parent), _callbacks(std::move(callbacks))
{
    setObjectName(QStringLiteral("projectAdminScreen"));
    _state = new ProjectAdminScreenState(std::move(project), std::move(membership), _callbacks.onRenamed, this);
    _state->setDialogs(projectAdminDialogs(navigator));
    QScrollArea *scroll = fillWithScroll(this);
    ScrollContent content(scroll);
    QVBoxLayout *column = content.column();
    _error = new ErrorNotice(content.widget());
    _error->setObjectName(QStringLiteral("admin.error"));
    _error->setCompact(true);
    column->addWidget(_error);
    _projectCard = new ProjectCard(_state, content.widget());
    column->addWidget(_projectCard);
    _teamCard = new TeamCard(_state, content.widget());
    column->addWidget(_teamCard);
    column->addStretch(1);
    content.show();
    connect(_state, &Notifier::changed, this, &ProjectAdminScreen::_schedule);
    _refresh();
    runDetached(_state->_load(), "project administration");
}

ProjectAdminScreen::~ProjectAdminScreen() { _state->dispose(); }

void ProjectAdminScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        _schedule();
}

void ProjectAdminScreen::_schedule()
{
    // Not at once: the change may come from a click on a button that the refresh removes.
    runparts::callSoon(this, _pending, [this] { _refresh(); });
}

void ProjectAdminScreen::_refresh()
{
    const QString error = _state->error();
    if (!error.isEmpty())
        _error->setError(ErrorSubject::fromText(error));
    _error->setVisible(!error.isEmpty());
    _projectCard->refresh();
    _teamCard->refresh();
}
