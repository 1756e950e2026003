#include "ui/projects/project_screen_state.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "services/platform_client/account.h"
#include "services/platform_client/project_sockets.h"
#include "services/platform_client/server_notices.h"
#include "services/platform_client/trelk_api.h"
#include "services/projects/project_paths.h"
#include "services/projects/project_work.h"
#include "services/projects/wizard_busy.h"
#include "services/shell/notices.h"
#include <QColor>
#include <QMetaMethod>
#include <QSet>
#include <QTimer>
#include <QWidget>

namespace {

QHash<QString, ProjectScreenState *> &liveScreens()
{
    static QHash<QString, ProjectScreenState *> screens;
    return screens;
}

QString text(const Json &payload, const char *key)
{
    const Json *value = json::field(payload, key);
    if (!value || value->is_null())
        return {};
    return value->is_string() ? json::toQString(*value) : QString::fromStdString(value->dump());
}

bool in(const QString &type, std::initializer_list<const char *> types)
{
    for (const char *candidate : types)
        if (type == QString::fromUtf8(candidate))
            return true;
    return false;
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
    return in(_project.func, {"ba", "admin"}) || in(_project.wgRole, {"owner", "admin"});
}

bool ProjectScreenState::tasksEditable() const
{
    if (client())
        return false;
    const QString permission = json::string(_my, "permission");
    return in(permission, {"edit", "admin"}) || in(_project.wgRole, {"owner", "admin"});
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
            if (in(json::string(change, "state"), {"proposed", "failed"}))
                ++waiting;
        _changesWaiting = waiting;
        notifyChanged();
        pingRail();
    } catch (...) {
        logSwallowed("changes count");
    }
}

void ProjectScreenState::raiseRevision() { ++_wizardRevision; }

void ProjectScreenState::onFrame(const Json &frame)
{
    const QString type = json::string(frame, "type");
    if (type == QLatin1String("signal") || type.startsWith(QLatin1String("conf.peer"))) {
        hooks().conferenceSignal(type, frame);
    } else if (type == QLatin1String("notification")) {
        runDetached(ServerNotices::instance().refresh(), "server notices");
    }
}

void ProjectScreenState::onEvent(const QString &type, const Json &payload)
{
    if (_disposed)
        return;
    const QString id = _project.id;
    notifyEvent(type, payload);
    if (type == QLatin1String("project.updated")) {
        if (const Json *flow = json::field(payload, "flow"); flow && flow->is_string())
            setFlow(json::toQString(*flow));
    }
    if (in(type, {"express.updated", "interview.updated", "doc.updated", "doc.created", "components.changed",
                  "mockup.updated", "mockup.shared", "design.updated", "project.updated", "code_review.updated"}))
        Q_EMIT reloadRequested(ProjectTab::express);
    if (in(type, {"artifacts.updated", "express.updated", "release.updated"})) {
        Q_EMIT reloadRequested(ProjectTab::artifacts);
        Q_EMIT reloadRequested(ProjectTab::promo);
    }
    if (in(type, {"doc.created", "doc.updated", "doc.audited", "prep.changed", "interview.updated", "estimate.updated",
                  "review.concluded", "change.updated", "components.changed", "materials.updated"}))
        runDetached(WizardBusy::instance().refresh(id), "busy poll");
    if (type == QLatin1String("materials.updated"))
        Q_EMIT materialsReloadRequested();
    if (in(type, {"design.updated", "mockup.pin"})) {
        Q_EMIT designsEvent(type);
        if (type == QLatin1String("design.updated"))
            return;
    }
    if (type.startsWith(QLatin1String("mockup"))) {
        Q_EMIT mockupsEvent(type, payload);
        if (in(type, {"mockup.updated", "mockup.shared"})) {
            raiseRevision();
            Q_EMIT reloadRequested(ProjectTab::wizard);
            notifyChanged();
        }
        return;
    }
    if (type == QLatin1String("chat.message")) {
        Q_EMIT chatReloadRequested();
        return;
    }
    if (type == QLatin1String("conf.changed")) {
        Q_EMIT conferenceReloadRequested();
        return;
    }
    if (in(type, {"doc.created", "doc.updated"}))
        Q_EMIT reloadRequested(ProjectTab::files);
    if (in(type, {"docs.changed", "doc.created", "doc.updated"}))
        refreshDocsSoon();
    if (in(type, {"interview.updated", "question.asked", "prep.changed"}))
        runDetached(loadQuestionCount(), "open question count");
    if (type == QLatin1String("change.updated"))
        runDetached(loadChangesCount(), "changes count");
    if (type == QLatin1String("critic.updated")) {
        raiseRevision();
        Q_EMIT criticReloadRequested();
        notifyChanged();
    }
    if (in(type, {"docs.changed", "repo.pushed"}))
        hooks().autoSyncPoke(id);
    if (in(type, {"epic.reviewed", "repo.pushed", "prep.changed", "review.completed", "interview.updated",
                  "code_review.updated"})
        || (type == QLatin1String("project.updated") && json::field(payload, "code_review_mode")))
        hooks().codingRefreshFlow(id);
    if (type == QLatin1String("project.stage"))
        runDetached(loadCard(), "project card");
    if (type == QLatin1String("prep.progress")) {
        Q_EMIT prepProgress(payload);
        return;
    }
    if (in(type, {"doc.created", "doc.updated", "doc.audited", "prep.changed", "repo.pushed", "review.completed",
                  "change.updated", "interview.updated", "release.updated", "project.updated", "project.stage",
                  "estimate.updated", "review.concluded", "epic.reviewed", "components.changed"})) {
        raiseRevision();
        Q_EMIT reloadRequested(ProjectTab::wizard);
        Q_EMIT reloadRequested(ProjectTab::tasks);
        notifyChanged();
    }
}

void ProjectScreenState::notifyEvent(const QString &type, const Json &payload)
{
    struct Post {
        NoticeKind kind;
        QString title;
        QString text;
        bool error = false;
    };
    std::optional<Post> post;
    if (type == QLatin1String("chat.message")) {
        const AppSettings *settings = AppSettings::instance();
        if (text(payload, "author_id") != (settings ? settings->userId() : QString())) {
            const QString author = text(payload, "author");
            QString body = text(payload, "body").trimmed();
            if (body.isEmpty()) {
                body = text(payload, "file_name");
                if (body.isEmpty())
                    body = QStringLiteral("вложение");
            }
            post = Post{NoticeKind::chat, author.isEmpty() ? QStringLiteral("Сообщение") : author, body};
        }
    } else if (type == QLatin1String("epic.reviewed")) {
        const QString epic = text(payload, "epic");
        post = Post{NoticeKind::tasks,
                    (epic.isEmpty() ? QStringLiteral("Эпик") : epic) + QStringLiteral(": ")
                        + (text(payload, "verdict") == QLatin1String("accepted") ? QStringLiteral("принят")
                                                                                 : QStringLiteral("на доработку")),
                    {}};
    } else if (type == QLatin1String("review.completed")) {
        const QString verdict = text(payload, "verdict");
        if (verdict == QLatin1String("concerns"))
            post = Post{NoticeKind::tasks, QStringLiteral("Ревью пуша: расхождение со спецификацией"), {}, true};
        else if (verdict == QLatin1String("warnings"))
            post = Post{NoticeKind::tasks, QStringLiteral("Ревью пуша: есть замечания"), {}};
    } else if (type == QLatin1String("release.updated")) {
        post = Post{NoticeKind::tasks, QStringLiteral("Версия продукта обновлена"), {}};
    } else if (type == QLatin1String("errors.changed")) {
        Q_EMIT infraErrorsReloadRequested();
        post = Post{NoticeKind::infraErrors, QStringLiteral("Новые ошибки приложения"),
                    QStringLiteral("новых: ") + text(payload, "new"), true};
    } else if (type == QLatin1String("job.changed")) {
        const QString status = text(payload, "status");
        QString name = text(payload, "name");
        if (name.isEmpty())
            name = QStringLiteral("задача");
        if (status == QLatin1String("failed"))
            post = Post{NoticeKind::infraErrors, QStringLiteral("Задача «") + name + QStringLiteral("» упала"),
                        text(payload, "env"), true};
        else if (status != QLatin1String("running"))
            post = Post{NoticeKind::infraEvents,
                        QStringLiteral("Задача «") + name + QStringLiteral("»: ")
                            + (status == QLatin1String("succeeded") ? QStringLiteral("выполнена") : QStringLiteral("остановлена")),
                        {}};
    } else if (type == QLatin1String("deploy.changed")) {
        post = Post{NoticeKind::infraEvents, QStringLiteral("Инфраструктура обновлена"), {}};
    } else if (type == QLatin1String("change.updated")) {
        const QString state = text(payload, "state");
        if (state == QLatin1String("proposed"))
            post = Post{NoticeKind::wizard, QStringLiteral("Правка заказчика разобрана"),
                        QStringLiteral("нужно ваше решение: «ИИ-мастер» → «Правки заказчика»")};
        else if (state == QLatin1String("failed"))
            post = Post{NoticeKind::wizard, QStringLiteral("Правку не удалось разобрать"),
                        QStringLiteral("откройте её в «ИИ-мастере» и разберите ещё раз"), true};
    } else if (type == QLatin1String("question.asked")) {
        if (analyst())
            post = Post{NoticeKind::questions, QStringLiteral("Вопрос заказчику от разработки"), text(payload, "text")};
    }
    if (!post)
        return;
    NoticeOptions options;
    options.text = post->text;
    options.error = post->error;
    Notices::instance().post(_project.id, _name, post->kind, post->title, options);
}

void ProjectScreenState::refreshDocsSoon()
{
    if (!_docsTimer) {
        _docsTimer = new QTimer(this);
        _docsTimer->setSingleShot(true);
        _docsTimer->setInterval(docsRefreshDelay);
        connect(_docsTimer, &QTimer::timeout, this, [this] { runDetached(refreshDocs(), "documents refresh"); });
    }
    _docsTimer->start();
}

QCoro::Task<void> ProjectScreenState::refreshDocs()
{
    if (isSignalConnected(QMetaMethod::fromSignal(&ProjectScreenState::docsRefreshRequested))) {
        Q_EMIT docsRefreshRequested();
        co_return;
    }
    const QString folder = AppSettings::instance() ? AppSettings::instance()->syncDir(_project.id) : QString();
    if (folder.isEmpty() || !hooks().docsSync.installed())
        co_return;
    auto syncing = bestEffort(hooks().docsSync(_project.id, folder), "documents sync");
    co_await std::move(syncing);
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
        if (in(state, {"offline", "failed"}))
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
