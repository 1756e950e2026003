#include "ui/projects/project_screen_state.h"

#include "core/detached.h"
#include "services/platform_client/account.h"
#include "services/platform_client/project_sockets.h"
#include "services/platform_client/trelk_api.h"
#include "services/projects/project_paths.h"
#include "services/projects/project_work.h"
#include "services/projects/wizard_busy.h"
#include "services/shell/notices.h"

#include <QColor>
#include <QSet>
#include <QTimer>
#include <QWidget>

namespace {

QHash<QString, ProjectScreenState *> &liveScreens()
{
    static QHash<QString, ProjectScreenState *> screens;
    return screens;
}

QString joined(const QStringList &parts)
{
    QStringList kept;
    for (const QString &part : parts)
        if (!part.isEmpty())
            kept << part;
    return kept.join(QStringLiteral("; "));
}

} // namespace

bool ProjectScreenState::oneOf(const QString &value, std::initializer_list<const char *> options)
{
    for (const char *option : options)
        if (value == QString::fromUtf8(option))
            return true;
    return false;
}

ProjectScreenState::Hooks &ProjectScreenState::hooks()
{
    static Hooks installed;
    return installed;
}

ProjectScreenState *ProjectScreenState::live(const QString &projectId) { return liveScreens().value(projectId); }

void ProjectScreenState::showTab(const QString &projectId, ProjectTab tab, std::optional<ChatsSection> section)
{
    if (ProjectScreenState *screen = live(projectId))
        screen->selectTab(tab, section);
}

ProjectScreenState::ProjectScreenState(Project project, QString userId, QObject *parent)
    : Notifier(parent), _project(std::move(project)), _userId(std::move(userId))
{
    _flow = _project.flow;
    _name = _project.name;
    _stage = _project.stage;
    _stageName = _project.phaseLabel;
    _railTimer = new QTimer(this);
    _railTimer->setSingleShot(true);
    _railTimer->setInterval(railThrottle);
    connect(_railTimer, &QTimer::timeout, this, &ProjectScreenState::railChanged);
    for (Notifier *source : std::initializer_list<Notifier *>{&Notices::instance(), &WizardBusy::instance(),
                                                               &ProjectWork::instance()})
        connect(source, &Notifier::changed, this, &ProjectScreenState::pingRail);
}

ProjectScreenState::~ProjectScreenState() { dispose(); }

void ProjectScreenState::pingRail()
{
    if (!_railTimer->isActive())
        _railTimer->start();
}

void ProjectScreenState::start()
{
    if (_started)
        return;
    _started = true;
    const QString id = _project.id;
    liveScreens().insert(id, this);
    connect(&Account::instance(), &Notifier::changed, this, [this] {
        const int at = _lastShownTab ? int(tabs().indexOf(*_lastShownTab)) : -1;
        _selected = at < 0 ? 0 : at;
        notifyChanged();
    });
    WizardBusy::instance().watch(id, _name);
    hooks().autoSyncWatch(_project);
    runDetached([](QString projectId, QString slug) -> QCoro::Task<void> {
        const auto report = co_await ProjectPaths::ensure(projectId, slug);
        Q_UNUSED(report);
    }(id, _project.slug), "project data migration");
    runDetached(TrelkApi::appEvent(id, QStringLiteral("app.open")), "app event");
    runDetached(loadCard(), "project card");
    runDetached(loadQuestionCount(), "open question count");
    runDetached(loadChangesCount(), "changes count");
    QPointer<ProjectScreenState> self(this);
    _subscription = ProjectSockets::attach(
        id, [self](const QString &type, const Json &payload) {
            if (self)
                self->onEvent(type, payload);
        },
        [self](const Json &frame) {
            if (self)
                self->onFrame(frame);
        });
    hooks().installRelays();
    hooks().installConferenceRelay();
}

void ProjectScreenState::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    if (_docsTimer)
        _docsTimer->stop();
    disconnect(&Account::instance(), nullptr, this, nullptr);
    if (!_started)
        return;
    const QString id = _project.id;
    if (liveScreens().value(id) == this)
        liveScreens().remove(id);
    WizardBusy::instance().unwatch(id);
    hooks().autoSyncUnwatch(id);
    if (_subscription)
        _subscription->detach();
    _subscription.reset();
    hooks().closeViewerOf(id);
    hooks().codingCloseProject(id);
}

bool ProjectScreenState::client() const { return _project.isClient(); }
bool ProjectScreenState::express() const { return _flow == QLatin1String("express") && !client(); }

bool ProjectScreenState::infraAllowed() const
{
    if (client())
        return false;
    if (_project.func != QLatin1String("assistant"))
        return true;
    return _project.wgRole == QLatin1String("owner") || _project.wgRole == QLatin1String("admin");
}

bool ProjectScreenState::analyst() const
{
    return oneOf(_project.func, {"ba", "admin"}) || oneOf(_project.wgRole, {"owner", "admin"});
}

bool ProjectScreenState::tasksEditable() const
{
    if (client())
        return false;
    const QString permission = json::string(_my, "permission");
    return oneOf(permission, {"edit", "admin"}) || oneOf(_project.wgRole, {"owner", "admin"});
}

QList<ProjectTab> ProjectScreenState::tabs() const
{
    return projectTabs({client(), express(), Account::instance().platformAdmin(), infraAllowed()});
}

int ProjectScreenState::selected() const
{
    return _selected < tabs().size() ? _selected : 0;
}

ProjectTab ProjectScreenState::selectedTab() const { return tabs().value(selected()); }

void ProjectScreenState::select(int index)
{
    if (index < 0 || index >= tabs().size() || index == _selected)
        return;
    _selected = index;
    _lastShownTab = selectedTab();
    notifyChanged();
}

void ProjectScreenState::selectTab(ProjectTab tab, std::optional<ChatsSection> section)
{
    if (_disposed)
        return;
    const int at = int(tabs().indexOf(tab));
    if (at < 0)
        return;
    if (tab == ProjectTab::chats && section) {
        _chatsSection = *section;
        Q_EMIT chatsSectionRequested(*section);
    }
    _selected = at;
    _lastShownTab = tab;
    notifyChanged();
}

void ProjectScreenState::setFlow(const QString &flow)
{
    if (flow == _flow || _disposed)
        return;
    const ProjectTab shown = selectedTab();
    _flow = flow;
    const int at = int(tabs().indexOf(shown));
    _selected = at < 0 ? 0 : at;
    _lastShownTab = selectedTab();
    notifyChanged();
}

void ProjectScreenState::setDesignMode(bool on)
{
    if (on == _designMode)
        return;
    _designMode = on;
    notifyChanged();
}

void ProjectScreenState::setChatsSection(ChatsSection section)
{
    _chatsSection = section;
    notifyChanged();
}

void ProjectScreenState::rename(const QString &name)
{
    _name = name;
    notifyChanged();
}

QString ProjectScreenState::screenReport() const
{
    const ProjectTab tab = selectedTab();
    if (tab == ProjectTab::chats)
        return QStringLiteral("project/chats/")
               + (_chatsSection == ChatsSection::team ? QStringLiteral("team") : QStringLiteral("ai"));
    if (tab == ProjectTab::mockups && !client())
        return QStringLiteral("project/mockups/") + (_designMode ? QStringLiteral("design") : QStringLiteral("prototype"));
    return QStringLiteral("project/") + projectTabKey(tab);
}

QString ProjectScreenState::noticeLabel() const
{
    const ProjectTab tab = selectedTab();
    return tab == ProjectTab::chats ? projectTabTitle(tab) + QStringLiteral(" · ") + chatsSectionTitle(_chatsSection)
                                    : projectTabTitle(tab);
}

void ProjectScreenState::reportShown()
{
    _lastShownTab = selectedTab();
    const QString label = noticeLabel();
    if (label == _lastReported)
        return;
    _lastReported = label;
    const ProjectTab tab = selectedTab();
    const std::optional<ChatsSection> section = tab == ProjectTab::chats ? std::optional(_chatsSection) : std::nullopt;
    const QString id = _project.id;
    afterFrame([id, tab, section] { Notices::instance().setTab(id, tab, section); });
}

void ProjectScreenState::afterFrame(std::function<void()> step)
{
    QTimer::singleShot(0, this, [this, step = std::move(step)] {
        if (!_disposed)
            step();
    });
}

QCoro::Task<void> ProjectScreenState::loadCard()
{
    QPointer<ProjectScreenState> self(this);
    auto loading = bestEffort(TrelkApi::project(_project.id), "project card");
    const std::optional<Json> loaded = co_await std::move(loading);
    if (!loaded || !self || _disposed || !loaded->is_object())
        co_return;
    const Json &card = *loaded;
    _my = json::object(card, "my");
    if (const Json *name = json::field(card, "name"); name && name->is_string())
        _name = json::toQString(*name);
    if (const Json *stage = json::field(card, "stage"); stage && stage->is_number())
        _stage = int(stage->get<double>());
    const QString stageName = json::string(card, "stage_name");
    const QString phase = json::string(card, "phase_label");
    if (json::field(card, "stage_name") && json::field(card, "stage_name")->is_string())
        _stageName = stageName;
    else if (json::field(card, "phase_label") && json::field(card, "phase_label")->is_string())
        _stageName = phase;
    notifyChanged();
    const Json *flow = json::field(card, "flow");
    setFlow(flow && flow->is_string() ? json::toQString(*flow) : _flow);
}

QCoro::Task<void> ProjectScreenState::loadQuestionCount()
{
    if (client())
        co_return;
    QPointer<ProjectScreenState> self(this);
    try {
        const Json count = co_await TrelkApi::interviewQuestionCount(_project.id);
        if (!self || _disposed)
            co_return;
        const Json *open = json::field(count, "open");
        _openQuestions = open && open->is_number() ? int(open->get<double>()) : 0;
        notifyChanged();
        pingRail();
    } catch (...) {
        logSwallowed("open question count");
    }
}

QCoro::Task<void> ProjectScreenState::loadChangesCount()
{
    if (client())
        co_return;
    QPointer<ProjectScreenState> self(this);
    try {
        const QList<Json> changes = co_await TrelkApi::changes(_project.id);
        if (!self || _disposed)
            co_return;
        int waiting = 0;
        for (const Json &change : changes)
            if (oneOf(json::string(change, "state"), {"proposed", "failed"}))
                ++waiting;
        _changesWaiting = waiting;
        notifyChanged();
        pingRail();
    } catch (...) {
        logSwallowed("changes count");
    }
}

void ProjectScreenState::openInterview() { selectTab(ProjectTab::interview); }
void ProjectScreenState::openTasks() { selectTab(ProjectTab::tasks); }

void ProjectScreenState::openFiles()
{
    selectTab(ProjectTab::files);
    afterFrame([this] { Q_EMIT folderSyncRequested(); });
}

void ProjectScreenState::openCoding(bool start)
{
    selectTab(ProjectTab::chats, ChatsSection::ai);
    if (start && !express())
        afterFrame([this] { Q_EMIT codingAutoStartRequested(); });
}

void ProjectScreenState::openMockup(const QString &componentId)
{
    selectTab(ProjectTab::mockups);
    setDesignMode(false);
    if (!componentId.isEmpty())
        afterFrame([this, componentId] { Q_EMIT mockupComponentRequested(componentId); });
}

void ProjectScreenState::openMockupVersion(const QString &mockupId)
{
    selectTab(ProjectTab::mockups);
    setDesignMode(false);
    afterFrame([this, mockupId] { Q_EMIT mockupRequested(mockupId); });
}

void ProjectScreenState::openDesigns()
{
    selectTab(ProjectTab::mockups);
    setDesignMode(true);
}

void ProjectScreenState::openDesign(const QString &componentId)
{
    openDesigns();
    if (!componentId.isEmpty())
        afterFrame([this, componentId] { Q_EMIT designComponentRequested(componentId); });
}

void ProjectScreenState::makeDesign(const QString &componentId, const QString &mockupId)
{
    openDesigns();
    afterFrame([this, componentId, mockupId] { Q_EMIT designFromPrototypeRequested(componentId, mockupId); });
}

void ProjectScreenState::openDocuments()
{
    if (express()) {
        selectTab(ProjectTab::express);
        afterFrame([this] { Q_EMIT expressDesignStepRequested(); });
    } else if (tabs().contains(ProjectTab::wizard)) {
        selectTab(ProjectTab::wizard);
        afterFrame([this] { Q_EMIT wizardBlockRequested(QStringLiteral("documents")); });
    }
}

void ProjectScreenState::openPrep()
{
    if (!tabs().contains(ProjectTab::wizard))
        return;
    selectTab(ProjectTab::wizard);
    afterFrame([this] { Q_EMIT wizardBlockRequested(QStringLiteral("prep")); });
}

void ProjectScreenState::openLocal()
{
    selectTab(ProjectTab::infra);
    afterFrame([this] { Q_EMIT localRunRequested(); });
}

void ProjectScreenState::openInfra() { selectTab(ProjectTab::infra); }

QString ProjectScreenState::workText(ProjectTab tab) const
{
    const QString id = _project.id;
    const Hooks &h = hooks();
    if (tab == ProjectTab::wizard)
        return WizardBusy::instance().labelFor(id);
    if (tab == ProjectTab::express)
        return joined({h.expressStatus(id), WizardBusy::instance().labelFor(id)});
    if (tab == ProjectTab::chats) {
        QString review;
        if (const std::optional<QString> part = h.fullReview(id))
            review = QStringLiteral("полная сверка кода") + (part->isEmpty() ? QString() : QStringLiteral(", ") + *part);
        return joined({ProjectWork::codingStatus(id), review});
    }
    if (tab == ProjectTab::mockups) {
        QString prototype;
        if (ProjectWork::prototypeBuilding(id)) {
            const QString stage = ProjectWork::prototypeStage(id);
            prototype = QStringLiteral("собирается прототип") + (stage.isEmpty() ? QString() : QStringLiteral(": ") + stage);
        }
        return joined({prototype, ProjectWork::designBuilding(id) ? ProjectWork::designStage(id) : QString()});
    }
    if (tab == ProjectTab::promo)
        return ProjectWork::promoStatus(id);
    if (tab == ProjectTab::files)
        return h.autoSyncState(id) == QLatin1String("syncing") ? QStringLiteral("синхронизация папки с сервером") : QString();
    if (tab == ProjectTab::interview) {
        QStringList parts;
        for (const Json &item : WizardBusy::instance().busyFor(id))
            if (json::string(item, "kind") == QLatin1String("interview"))
                parts << json::string(item, "label");
        if (h.transcribing(id))
            parts << QStringLiteral("расшифровка записи");
        return joined(parts);
    }
    if (tab == ProjectTab::interviewYulvi)
        return h.voiceInterviewLive(id) ? QStringLiteral("идёт разговор с Юльви") : QString();
    return {};
}

std::optional<ProjectScreenState::Badge> ProjectScreenState::badge(ProjectTab tab) const
{
    const QString id = _project.id;
    const Hooks &h = hooks();
    if (tab == ProjectTab::files) {
        const QString state = h.autoSyncState(id);
        if (oneOf(state, {"offline", "failed"}))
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
    if (tab == ProjectTab::chats)
        unread += ProjectWork::codingUnread(id);
    if (unread > 0)
        return Badge{QString::number(unread), QColor(0xBE, 0x22, 0x2A), {}};
    return std::nullopt;
}
