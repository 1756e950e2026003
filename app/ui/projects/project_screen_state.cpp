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
#include "ui/projects/project_sections.h"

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

QStringList ProjectScreenState::tabTitles(bool client, bool express, bool platformAdmin, bool infraAllowed)
{
    QStringList titles;
    titles << (express ? QStringLiteral("Экспресс") : QStringLiteral("ИИ-мастер"));
    if (!client)
        titles << QStringLiteral("Интервью");
    if (!client && platformAdmin)
        titles << QStringLiteral("Интерактивное интервью");
    if (!express)
        titles << QStringLiteral("Задачи") << QStringLiteral("Смета");
    titles << QStringLiteral("Чаты") << QStringLiteral("Прототип и дизайн") << QStringLiteral("Файлы");
    if (infraAllowed)
        titles << QStringLiteral("Инфраструктура") << QStringLiteral("Артефакты") << QStringLiteral("Промо");
    titles << QStringLiteral("Журнал") << QStringLiteral("Управление");
    return titles;
}

QString ProjectScreenState::telemetryKey(const QString &title)
{
    static const QHash<QString, QString> keys{
        {QStringLiteral("Экспресс"), QStringLiteral("express")},
        {QStringLiteral("ИИ-мастер"), QStringLiteral("wizard")},
        {QStringLiteral("Интервью"), QStringLiteral("interview")},
        {QStringLiteral("Интерактивное интервью"), QStringLiteral("interview-yulvi")},
        {QStringLiteral("Задачи"), QStringLiteral("tasks")},
        {QStringLiteral("Смета"), QStringLiteral("estimate")},
        {QStringLiteral("Чаты"), QStringLiteral("chats")},
        {QStringLiteral("Прототип и дизайн"), QStringLiteral("mockups")},
        {QStringLiteral("Файлы"), QStringLiteral("files")},
        {QStringLiteral("Инфраструктура"), QStringLiteral("infra")},
        {QStringLiteral("Артефакты"), QStringLiteral("artifacts")},
        {QStringLiteral("Промо"), QStringLiteral("promo")},
        {QStringLiteral("Журнал"), QStringLiteral("journal")},
        {QStringLiteral("Управление"), QStringLiteral("admin")},
    };
    return keys.value(title);
}

ProjectScreenState *ProjectScreenState::live(const QString &projectId) { return liveScreens().value(projectId); }

void ProjectScreenState::showTab(const QString &projectId, const QString &title, const QString &section)
{
    if (ProjectScreenState *screen = live(projectId))
        screen->selectTab(title, section);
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
        const QString shown = _lastShownTitle;
        const int at = int(titles().indexOf(shown));
        _selected = at < 0 ? 0 : at;
        notifyChanged();
    });
    WizardBusy::instance().watch(id, _name);
    if (hooks().autoSyncWatch)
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
    if (hooks().installRelays)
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
    if (hooks().autoSyncUnwatch)
        hooks().autoSyncUnwatch(id);
    if (_subscription)
        _subscription->detach();
    _subscription.reset();
    if (hooks().closeViewerOf)
        hooks().closeViewerOf(id);
    if (hooks().codingCloseProject)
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

QString ProjectScreenState::chatsShown() const
{
    return in(_chatsSection, {"С ИИ", "С командой"}) ? _chatsSection : QStringLiteral("С ИИ");
}

QStringList ProjectScreenState::titles() const
{
    return tabTitles(client(), express(), Account::instance().platformAdmin(), infraAllowed());
}

int ProjectScreenState::selected() const
{
    return _selected < titles().size() ? _selected : 0;
}

QString ProjectScreenState::selectedTitle() const { return titles().value(selected()); }

void ProjectScreenState::select(int index)
{
    if (index < 0 || index >= titles().size() || index == _selected)
        return;
    _selected = index;
    _lastShownTitle = selectedTitle();
    notifyChanged();
}

void ProjectScreenState::selectTab(const QString &title, const QString &section)
{
    if (_disposed)
        return;
    const int at = int(titles().indexOf(title));
    if (at < 0)
        return;
    if (title == QStringLiteral("Чаты") && !section.isEmpty()) {
        _chatsSection = section;
        request(QStringLiteral("chats"), QStringLiteral("openSection"), json::str(section));
    }
    _selected = at;
    _lastShownTitle = title;
    notifyChanged();
}

void ProjectScreenState::setFlow(const QString &flow)
{
    if (flow == _flow || _disposed)
        return;
    const QString shown = selectedTitle();
    _flow = flow;
    const int at = int(titles().indexOf(shown));
    _selected = at < 0 ? 0 : at;
    _lastShownTitle = selectedTitle();
    notifyChanged();
}

void ProjectScreenState::setDesignMode(bool on)
{
    if (on == _designMode)
        return;
    _designMode = on;
    notifyChanged();
}

void ProjectScreenState::setChatsSection(const QString &section)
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
    const QString title = selectedTitle();
    if (title == QStringLiteral("Чаты"))
        return QStringLiteral("project/chats/")
               + (chatsShown() == QStringLiteral("С командой") ? QStringLiteral("team") : QStringLiteral("ai"));
    if (title == QStringLiteral("Прототип и дизайн") && !client())
        return QStringLiteral("project/mockups/") + (_designMode ? QStringLiteral("design") : QStringLiteral("prototype"));
    return QStringLiteral("project/") + telemetryKey(title);
}

QString ProjectScreenState::noticeLabel() const
{
    const QString title = selectedTitle();
    return title == QStringLiteral("Чаты") ? title + QStringLiteral(" · ") + chatsShown() : title;
}

void ProjectScreenState::reportShown()
{
    _lastShownTitle = selectedTitle();
    const QString label = noticeLabel();
    if (label == _lastReported)
        return;
    _lastReported = label;
    const QString title = selectedTitle();
    const QString section = title == QStringLiteral("Чаты") ? chatsShown() : QString();
    const QString id = _project.id;
    afterFrame([id, title, section] { Notices::instance().setTab(id, title, section); });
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
    Json card;
    try {
        card = co_await TrelkApi::project(_project.id);
    } catch (...) {
        co_return;
    }
    if (!self || _disposed || !card.is_object())
        co_return;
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
    }
}

void ProjectScreenState::setLive(const QString &handle, QWidget *section) { _sections.insert(handle, section); }

QWidget *ProjectScreenState::liveSection(const QString &handle) const { return _sections.value(handle).data(); }

void ProjectScreenState::request(const QString &handle, const QString &name, const Json &argument)
{
    if (auto *section = dynamic_cast<ProjectSection *>(liveSection(handle)))
        section->sectionRequest(name, argument);
}

void ProjectScreenState::raiseRevision() { ++_wizardRevision; }

void ProjectScreenState::onFrame(const Json &frame)
{
    const QString type = json::string(frame, "type");
    if (type == QLatin1String("signal") || type.startsWith(QLatin1String("conf.peer"))) {
        if (hooks().conferenceSignal)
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
        request(QStringLiteral("express"), QStringLiteral("scheduleLoad"));
    if (in(type, {"artifacts.updated", "express.updated", "release.updated"})) {
        request(QStringLiteral("artifacts"), QStringLiteral("scheduleLoad"));
        request(QStringLiteral("promo"), QStringLiteral("scheduleLoad"));
    }
    if (in(type, {"doc.created", "doc.updated", "doc.audited", "prep.changed", "interview.updated", "estimate.updated",
                  "review.concluded", "change.updated", "components.changed", "materials.updated"}))
        runDetached(WizardBusy::instance().refresh(id), "busy poll");
    if (type == QLatin1String("materials.updated"))
        request(QStringLiteral("files"), QStringLiteral("loadMaterials"));
    if (in(type, {"design.updated", "mockup.pin"})) {
        request(QStringLiteral("designs"), QStringLiteral("onProjectEvent"), Json{{"type", type.toStdString()}});
        if (type == QLatin1String("design.updated"))
            return;
    }
    if (type.startsWith(QLatin1String("mockup"))) {
        request(QStringLiteral("mockups"), QStringLiteral("onProjectEvent"),
                Json{{"type", type.toStdString()}, {"payload", payload}});
        if (in(type, {"mockup.updated", "mockup.shared"})) {
            raiseRevision();
            request(QStringLiteral("wizard"), QStringLiteral("scheduleLoad"));
            notifyChanged();
        }
        return;
    }
    if (type == QLatin1String("chat.message")) {
        request(QStringLiteral("chats"), QStringLiteral("chat.load"));
        return;
    }
    if (type == QLatin1String("conf.changed")) {
        request(QStringLiteral("chats"), QStringLiteral("conference.load"));
        return;
    }
    if (in(type, {"doc.created", "doc.updated"}))
        request(QStringLiteral("files"), QStringLiteral("load"));
    if (in(type, {"docs.changed", "doc.created", "doc.updated"}))
        refreshDocsSoon();
    if (in(type, {"interview.updated", "question.asked", "prep.changed"}))
        runDetached(loadQuestionCount(), "open question count");
    if (type == QLatin1String("change.updated"))
        runDetached(loadChangesCount(), "changes count");
    if (type == QLatin1String("critic.updated")) {
        raiseRevision();
        request(QStringLiteral("wizard"), QStringLiteral("reloadCritic"));
        notifyChanged();
    }
    if (in(type, {"docs.changed", "repo.pushed"}) && hooks().autoSyncPoke)
        hooks().autoSyncPoke(id);
    if ((in(type, {"epic.reviewed", "repo.pushed", "prep.changed", "review.completed", "interview.updated",
                   "code_review.updated"})
         || (type == QLatin1String("project.updated") && json::field(payload, "code_review_mode")))
        && hooks().codingRefreshFlow)
        hooks().codingRefreshFlow(id);
    if (type == QLatin1String("project.stage"))
        runDetached(loadCard(), "project card");
    if (type == QLatin1String("prep.progress")) {
        request(QStringLiteral("wizard"), QStringLiteral("onPrepProgress"), payload);
        return;
    }
    if (in(type, {"doc.created", "doc.updated", "doc.audited", "prep.changed", "repo.pushed", "review.completed",
                  "change.updated", "interview.updated", "release.updated", "project.updated", "project.stage",
                  "estimate.updated", "review.concluded", "epic.reviewed", "components.changed"})) {
        raiseRevision();
        request(QStringLiteral("wizard"), QStringLiteral("scheduleLoad"));
        request(QStringLiteral("tasks"), QStringLiteral("load"));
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
        request(QStringLiteral("infra"), QStringLiteral("reloadErrors"));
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

int ProjectScreenState::docsRefreshRemainingMs() const
{
    return _docsTimer && _docsTimer->isActive() ? _docsTimer->remainingTime() : -1;
}

QCoro::Task<void> ProjectScreenState::refreshDocs()
{
    if (liveSection(QStringLiteral("files"))) {
        request(QStringLiteral("files"), QStringLiteral("refreshDocs"));
        co_return;
    }
    const QString folder = AppSettings::instance() ? AppSettings::instance()->syncDir(_project.id) : QString();
    if (folder.isEmpty() || !hooks().docsSync)
        co_return;
    try {
        co_await hooks().docsSync(_project.id, folder);
    } catch (...) {
    }
}

void ProjectScreenState::openInterview() { selectTab(QStringLiteral("Интервью")); }
void ProjectScreenState::openTasks() { selectTab(QStringLiteral("Задачи")); }

void ProjectScreenState::openFiles()
{
    selectTab(QStringLiteral("Файлы"));
    afterFrame([this] { request(QStringLiteral("files"), QStringLiteral("startSync")); });
}

void ProjectScreenState::openCoding(bool start)
{
    selectTab(QStringLiteral("Чаты"), QStringLiteral("С ИИ"));
    if (start && !express())
        afterFrame([this] { request(QStringLiteral("chats"), QStringLiteral("coding.startAuto")); });
}

void ProjectScreenState::openMockup(const QString &componentId)
{
    selectTab(QStringLiteral("Прототип и дизайн"));
    setDesignMode(false);
    if (!componentId.isEmpty())
        afterFrame([this, componentId] {
            request(QStringLiteral("mockups"), QStringLiteral("selectComponent"), json::str(componentId));
        });
}

void ProjectScreenState::openMockupVersion(const QString &mockupId)
{
    selectTab(QStringLiteral("Прототип и дизайн"));
    setDesignMode(false);
    afterFrame([this, mockupId] { request(QStringLiteral("mockups"), QStringLiteral("showMockup"), json::str(mockupId)); });
}

void ProjectScreenState::openDesigns()
{
    selectTab(QStringLiteral("Прототип и дизайн"));
    setDesignMode(true);
}

void ProjectScreenState::openDesign(const QString &componentId)
{
    openDesigns();
    if (!componentId.isEmpty())
        afterFrame([this, componentId] {
            request(QStringLiteral("designs"), QStringLiteral("selectComponent"), json::str(componentId));
        });
}

void ProjectScreenState::makeDesign(const QString &componentId, const QString &mockupId)
{
    openDesigns();
    afterFrame([this, componentId, mockupId] {
        request(QStringLiteral("designs"), QStringLiteral("makeFromPrototype"),
                Json{{"component", componentId.toStdString()}, {"mockup", mockupId.toStdString()}});
    });
}

void ProjectScreenState::openDocuments()
{
    if (express()) {
        selectTab(QStringLiteral("Экспресс"));
        afterFrame([this] { request(QStringLiteral("express"), QStringLiteral("showDesignStep")); });
    } else if (titles().contains(QStringLiteral("ИИ-мастер"))) {
        selectTab(QStringLiteral("ИИ-мастер"));
        afterFrame([this] { request(QStringLiteral("wizard"), QStringLiteral("openBlock"), json::str(QStringLiteral("documents"))); });
    }
}

void ProjectScreenState::openPrep()
{
    if (!titles().contains(QStringLiteral("ИИ-мастер")))
        return;
    selectTab(QStringLiteral("ИИ-мастер"));
    afterFrame([this] { request(QStringLiteral("wizard"), QStringLiteral("openBlock"), json::str(QStringLiteral("prep"))); });
}

void ProjectScreenState::openLocal()
{
    selectTab(QStringLiteral("Инфраструктура"));
    afterFrame([this] { request(QStringLiteral("infra"), QStringLiteral("showLocal")); });
}

void ProjectScreenState::openInfra() { selectTab(QStringLiteral("Инфраструктура")); }

QString ProjectScreenState::workText(const QString &title) const
{
    const QString id = _project.id;
    const Hooks &h = hooks();
    if (title == QStringLiteral("ИИ-мастер"))
        return WizardBusy::instance().labelFor(id);
    if (title == QStringLiteral("Экспресс"))
        return joined({h.expressStatus ? h.expressStatus(id) : QString(), WizardBusy::instance().labelFor(id)});
    if (title == QStringLiteral("Чаты")) {
        QString review;
        if (const std::optional<QString> part = h.fullReview ? h.fullReview(id) : std::nullopt)
            review = QStringLiteral("полная сверка кода") + (part->isEmpty() ? QString() : QStringLiteral(", ") + *part);
        return joined({ProjectWork::codingStatus(id), review});
    }
    if (title == QStringLiteral("Прототип и дизайн")) {
        QString prototype;
        if (ProjectWork::prototypeBuilding(id)) {
            const QString stage = ProjectWork::prototypeStage(id);
            prototype = QStringLiteral("собирается прототип") + (stage.isEmpty() ? QString() : QStringLiteral(": ") + stage);
        }
        return joined({prototype, ProjectWork::designBuilding(id) ? ProjectWork::designStage(id) : QString()});
    }
    if (title == QStringLiteral("Промо"))
        return ProjectWork::promoStatus(id);
    if (title == QStringLiteral("Файлы"))
        return h.autoSyncState && h.autoSyncState(id) == QLatin1String("syncing") ? QStringLiteral("синхронизация папки с сервером")
                                                                                  : QString();
    if (title == QStringLiteral("Интервью")) {
        QStringList parts;
        for (const Json &item : WizardBusy::instance().busyFor(id))
            if (json::string(item, "kind") == QLatin1String("interview"))
                parts << json::string(item, "label");
        if (h.transcribing && h.transcribing(id))
            parts << QStringLiteral("расшифровка записи");
        return joined(parts);
    }
    if (title == QStringLiteral("Интерактивное интервью"))
        return h.voiceInterviewLive && h.voiceInterviewLive(id) ? QStringLiteral("идёт разговор с Юльви") : QString();
    return {};
}

std::optional<ProjectScreenState::Badge> ProjectScreenState::badge(const QString &title) const
{
    const QString id = _project.id;
    const Hooks &h = hooks();
    if (title == QStringLiteral("Файлы") && h.autoSyncState) {
        const QString state = h.autoSyncState(id);
        if (in(state, {"offline", "failed"}))
            return Badge{QStringLiteral("!"),
                         state == QLatin1String("offline") ? QColor(0xD7, 0x96, 0x28) : QColor(0xBE, 0x22, 0x2A),
                         h.autoSyncError ? h.autoSyncError(id) : QString()};
    }
    if (title == QStringLiteral("ИИ-мастер") && _changesWaiting > 0)
        return Badge{QString::number(_changesWaiting), QColor(0xBE, 0x22, 0x2A),
                     QStringLiteral("Правки заказчика ждут решения: ") + QString::number(_changesWaiting)};
    if (title == QStringLiteral("Интервью") && _openQuestions > 0)
        return Badge{QString::number(_openQuestions), QColor(0xD7, 0x96, 0x28),
                     QStringLiteral("Вопросов ждут заказчика: ") + QString::number(_openQuestions)};
    int unread = Notices::instance().unreadOnTab(id, title);
    if (title == QStringLiteral("Чаты"))
        unread += ProjectWork::codingUnread(id);
    if (unread > 0)
        return Badge{QString::number(unread), QColor(0xBE, 0x22, 0x2A), {}};
    return std::nullopt;
}
