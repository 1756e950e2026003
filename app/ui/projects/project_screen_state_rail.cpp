/*
 * Works out what the rail shows beside each tab: a line of running work and one badge. Texts are
 * assembled on demand from the work services and the screen's hooks, while the two server counts
 * are fetched by coroutines and kept in members for badge() to read. News from the notices, the
 * wizard and the project work goes through ping(), which folds bursts into one changed(). A loaded
 * count also notifies the owner directly, without waiting for the throttle.
 */
#include "ui/projects/project_screen_state_rail.h"

#include "core/detached.h"
#include "services/platform_client/trelk_api.h"
#include "services/projects/project_work.h"
#include "services/projects/wizard_busy.h"
#include "services/shell/notices.h"
#include "ui/projects/project_screen_state.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <initializer_list>

namespace {

// Drops empty parts so an idle source leaves no stray separator: {"", "a", "b"} gives "a; b", and
// all-empty input gives an empty string, which reads as idle.
QString joinedWork(const QStringList &parts)
{
    QStringList kept;
    for (const QString &part : parts)
        if (!part.isEmpty())
            kept << part;
    return kept.join(QStringLiteral("; "));
}

} // namespace

ProjectScreenRail::ProjectScreenRail(ProjectScreenState &owner) : _owner(owner), _timer(new QTimer(this))
{
    _timer->setSingleShot(true);
    _timer->setInterval(railThrottle);
    connect(_timer, &QTimer::timeout, this, &Notifier::changed);
    // These sources are shared by all projects, so news about another project pings this rail as
    // well; the texts are then filtered by project id when read.
    for (Notifier *source : std::initializer_list<Notifier *>{&Notices::instance(), &WizardBusy::instance(),
                                                               &ProjectWork::instance()})
        connect(source, &Notifier::changed, this, &ProjectScreenRail::ping);
}

void ProjectScreenRail::ping()
{
    // A running timer is not restarted, so steady news cannot postpone the repaint: pings at 0,
    // 100 and 240 ms give one changed() at about 250 ms.
    if (!_timer->isActive())
        _timer->start();
}

QCoro::Task<void> ProjectScreenRail::loadQuestionCount()
{
    // For a client the count is not requested and stays 0, so the interview tab gets no question
    // badge.
    if (_owner.client())
        co_return;
    // The screen may be destroyed while the request is awaited. The guarded pointer is tested
    // first after resuming, before _owner or a member of this object is touched.
    QPointer<ProjectScreenState> self(&_owner);
    try {
        const Json count = co_await TrelkApi::interviewQuestionCount(_owner._project.id);
        if (!self || _owner._disposed)
            co_return;
        const Json *open = json::field(count, "open");
        // A missing or non-numeric "open" counts as 0, which removes the badge.
        _openQuestions = open && open->is_number() ? int(open->get<double>()) : 0;
        _owner.notifyChanged();
        ping();
    } catch (...) {
        // A failed request leaves the previous count and its badge in place.
        logSwallowed("open question count");
    }
}

QCoro::Task<void> ProjectScreenRail::loadChangesCount()
{
    if (_owner.client())
        co_return;
    QPointer<ProjectScreenState> self(&_owner);
    try {
        const QList<Json> changes = co_await TrelkApi::changes(_owner._project.id);
        if (!self || _owner._disposed)
            co_return;
        // Counted in a local so the member changes once, after the whole list is read: states
        // proposed, failed and another one give 2.
        int waiting = 0;
        for (const Json &change : changes)
            if (ProjectScreenState::oneOf(json::string(change, "state"), {"proposed", "failed"}))
                ++waiting;
        _changesWaiting = waiting;
        _owner.notifyChanged();
        ping();
    } catch (...) {
        logSwallowed("changes count");
    }
}

QString ProjectScreenRail::workText(ProjectTab tab) const
{
    const QString id = _owner._project.id;
    const ProjectScreenState::Hooks &h = ProjectScreenState::hooks();
    if (tab == ProjectTab::wizard)
        return WizardBusy::instance().labelFor(id);
    if (tab == ProjectTab::express)
        return joinedWork({h.expressStatus(id), WizardBusy::instance().labelFor(id)});
    if (tab == ProjectTab::chats) {
        QString review;
        // The optional tells whether a review is running; an empty string inside it still means
        // running, just without a progress part after the comma.
        if (const std::optional<QString> part = h.fullReview(id))
            review = QStringLiteral("полная сверка кода") + (part->isEmpty() ? QString() : QStringLiteral(", ") + *part);
        return joinedWork({ProjectWork::codingStatus(id), review});
    }
    if (tab == ProjectTab::mockups) {
        QString prototype;
        if (ProjectWork::prototypeBuilding(id)) {
            const QString stage = ProjectWork::prototypeStage(id);
            prototype = QStringLiteral("собирается прототип") + (stage.isEmpty() ? QString() : QStringLiteral(": ") + stage);
        }
        return joinedWork({prototype, ProjectWork::designBuilding(id) ? ProjectWork::designStage(id) : QString()});
    }
    if (tab == ProjectTab::promo)
        return ProjectWork::promoStatus(id);
    if (tab == ProjectTab::files)
        return h.autoSyncState(id) == QLatin1String("syncing") ? QStringLiteral("синхронизация папки с сервером") : QString();
    if (tab == ProjectTab::interview) {
        QStringList parts;
        // The project may have several busy items of different kinds; those of kind "interview"
        // belong to this tab.
        for (const Json &item : WizardBusy::instance().busyFor(id))
            if (json::string(item, "kind") == QLatin1String("interview"))
                parts << json::string(item, "label");
        if (h.transcribing(id))
            parts << QStringLiteral("расшифровка записи");
        return joinedWork(parts);
    }
    if (tab == ProjectTab::interviewYulvi)
        return h.voiceInterviewLive(id) ? QStringLiteral("идёт разговор с Юльви") : QString();
    return {};
}

// The first matching case wins, so a tab's own mark hides its unread count: a wizard with 2
// waiting changes and 5 unread notices shows "2". Sync states other than offline and failed fall
// through to the unread count.
std::optional<ProjectScreenRail::Badge> ProjectScreenRail::badge(ProjectTab tab) const
{
    const QString id = _owner._project.id;
    const ProjectScreenState::Hooks &h = ProjectScreenState::hooks();
    if (tab == ProjectTab::files) {
        const QString state = h.autoSyncState(id);
        if (ProjectScreenState::oneOf(state, {"offline", "failed"}))
            return Badge{QStringLiteral("!"),
                         state == QLatin1String("offline") ? QColor(0xD7, 0x96, 0x28) : QColor(0xBE, 0x22, 0x2A),
                         h.autoSyncError(id)};
    }
    if (tab == ProjectTab::wizard && _changesWaiting > 0)
        return Badge{QString::number(_changesWaiting), QColor(0xBE, 0x22, 0x2A),
                     QStringLiteral("Правки заказчика ждут решения: ") + QString::number(_changesWaiting)};
    if (tab == ProjectTab::interview && _openQuestions > 0)
        return Badge{QString::number(_openQuestions), QColor(0xD7, 0x96, 0x28),
                     QStringLiteral("Вопросов ждут заказчика: ") + QString::number(_openQuestions)};
    int unread = Notices::instance().unreadOnTab(id, tab);
    // Coding messages are counted apart from the notices, so the chats tab adds both: 3 notices
    // and 2 coding messages show "5".
    if (tab == ProjectTab::chats)
        unread += ProjectWork::codingUnread(id);
    if (unread > 0)
        return Badge{QString::number(unread), QColor(0xBE, 0x22, 0x2A), {}};
    return std::nullopt;
}
