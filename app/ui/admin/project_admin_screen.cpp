/*
 * Assembles the project administration page and keeps its cards in step with one shared
 * ProjectAdminScreenState. The constructor gives the state its dialogs and services, builds the
 * cards on it, paints them once and then starts the load. From there, a change in the state leads
 * through _schedule() to _refresh(), which updates the error block and the cards that have a
 * refresh(). The skills, code review and colour cards are filled once and left alone afterwards.
 */
#include "ui/admin/project_admin_screen.h"

#include "core/detached.h"
#include "ui/admin/admin_danger_dialogs.h"
#include "ui/admin/agents_card.h"
#include "ui/admin/danger_zone_card.h"
#include "ui/admin/developer_skills_dialog.h"
#include "ui/admin/flow_card.h"
#include "ui/admin/gates_card.h"
#include "ui/admin/member_dialogs.h"
#include "ui/admin/notify_card.h"
#include "ui/admin/project_admin_screen_state.h"
#include "ui/admin/project_card.h"
#include "ui/admin/team_card.h"
#include "ui/code_docs/code_docs_wizard.h"
#include "ui/critic/independent_review_panel.h"
#include "ui/common/error_notice.h"
#include "ui/common/scroll_content.h"
#include "ui/common/snack_bar.h"
#include "ui/local_run/run_panel_parts.h"
#include "ui/standups/my_color.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

ProjectAdminScreen::ProjectAdminScreen(Project project, Json membership, Callbacks callbacks, Navigator *navigator, QWidget *parent)
    : QWidget(parent), _callbacks(std::move(callbacks))
{
    setObjectName(QStringLiteral("projectAdminScreen"));
    // A child of the screen, like the widgets that point to it. It gets its own copy of the rename
    // callback, which _save() can call even after the screen has gone.
    _state = new ProjectAdminScreenState(std::move(project), std::move(membership), _callbacks.onRenamed, this);
    ProjectAdminScreenState::Dialogs dialogs = projectAdminDialogs(navigator);
    addSettingsDialogs(dialogs, navigator);
    const QPointer<Navigator> over = navigator;
    const QPointer<QWidget> anchor = this;
    dialogs.codeDocs = [over](QString project, QString folder) -> QCoro::Task<void> {
        // The captured navigator is read before the wait and not after it; captures live in the
        // lambda object, not in the coroutine, and would have to outlast the wait otherwise.
        auto wizard = showCodeDocsWizard(over, std::move(project), std::move(folder));
        co_await std::move(wizard);
    };
    dialogs.skills = [anchor](QString folder) { return showDeveloperSkills(anchor, std::move(folder)); };
    dialogs.message = [anchor](QString text) {
        if (anchor)
            showSnackBar(anchor, text, 4000);
    };
    // The dialogs and services are in place before the first card is built, because cards may use
    // the state at once: NotifyCard reads cards() in its constructor.
    _state->setDialogs(std::move(dialogs));
    ProjectAdminScreenState::Services services = ProjectAdminScreenState::Services::global();
    // The shared services come from global(); these two callbacks belong to this screen alone and
    // are added to its copy.
    services.onDeleted = _callbacks.onDeleted;
    services.onFlow = _callbacks.onFlow;
    _state->setServices(std::move(services));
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
    _flowCard = new FlowCard(_state, content.widget());
    column->addWidget(_flowCard);
    _agentsCard = new AgentsCard(_state, content.widget());
    column->addWidget(_agentsCard);

    auto *skills = new AdminCard(QStringLiteral("skillsCard"), QStringLiteral("Навыки разработчика"), content.widget());
    skills->setSubtitle(QStringLiteral("Личные навыки действуют в этой папке. Общие можно передать команде через Git."));
    auto *skillsRow = new QHBoxLayout;
    auto *openSkills = new QPushButton(QStringLiteral("Навыки проекта"), skills);
    openSkills->setObjectName(QStringLiteral("admin.skills"));
    openSkills->setAutoDefault(false);
    connect(openSkills, &QPushButton::clicked, this, [this] { runDetached(_state->cards()._openSkills(), "developer skills"); });
    skillsRow->addWidget(openSkills);
    skillsRow->addStretch(1);
    skills->content()->addLayout(skillsRow);
    column->addWidget(skills);

    auto *review = new AdminCard(QStringLiteral("reviewCard"), QStringLiteral("Независимая проверка кода"), content.widget());
    review->setSubtitle(QStringLiteral("Отдельный Codex читает код эпика или выпуска. По умолчанию выключено."));
    // The project id and the administrator flag are passed once, at construction; _refresh() does
    // not update this control.
    review->content()->addWidget(new CodeReviewPolicyControl(_state->project().id, _state->_isAdmin(), review));
    column->addWidget(review);

    _gatesCard = new GatesCard(_state, content.widget());
    column->addWidget(_gatesCard);
    auto *colour = new AdminCard(QStringLiteral("colorCard"), QStringLiteral("Цвет в календаре"), content.widget());
    const Project &shown = _state->project();
    // The key joins "p:" and the project id, so id "42" gives "p:42". The name in the title is the
    // one known now, and a later rename does not reach it.
    colour->content()->addWidget(
        new standups::MyColorTile(QStringLiteral("p:") + shown.id, QStringLiteral("Цвет проекта «") + shown.name + QStringLiteral("»"), colour));
    column->addWidget(colour);
    _notifyCard = new NotifyCard(_state, content.widget());
    column->addWidget(_notifyCard);
    // Decided once from the membership given to the constructor. For other users _dangerZone stays
    // null, which is why _refresh() tests it.
    if (_state->_isAdmin()) {
        _dangerZone = new DangerZoneCard(_state, content.widget());
        column->addWidget(_dangerZone);
    }
    column->addStretch(1);
    content.show();
    // Connected before the load starts. The direct _refresh() gives the cards their first content
    // from what the state already knows, without waiting for the platform.
    connect(_state, &Notifier::changed, this, &ProjectAdminScreen::_schedule);
    _refresh();
    runDetached(_state->_load(), "project administration");
}

// The state is a child and is deleted later, in the QObject destructor. Until then a QPointer to
// it is not null, so dispose() marks it as finished here.
ProjectAdminScreen::~ProjectAdminScreen() { _state->dispose(); }

void ProjectAdminScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Some colours are set in code, such as the warning tint in NotifyCard::refresh(), and must be
    // applied again when the palette changes.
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
    // An empty error just hides the block; the previous text stays in it unseen until the next
    // error replaces it.
    if (!error.isEmpty())
        _error->setError(ErrorSubject::fromText(error));
    _error->setVisible(!error.isEmpty());
    _projectCard->refresh();
    _teamCard->refresh();
    // Visibility is worked out on each refresh, because _load() passes the project record to
    // cards() after the first paint. The agents card appears for the "express" flow alone.
    _flowCard->setVisible(_state->cards().showsFlowCard());
    _flowCard->refresh();
    _agentsCard->setVisible(_state->cards().flow() == QLatin1String("express"));
    _agentsCard->refresh();
    _gatesCard->refresh();
    _notifyCard->refresh();
    if (_dangerZone)
        _dangerZone->refresh();
}
