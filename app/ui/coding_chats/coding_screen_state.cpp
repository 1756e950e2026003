#include "ui/coding_chats/coding_screen_state.h"

#include "core/app_error.h"
#include "core/dates.h"
#include "core/detached.h"
#include "core/json.h"
#include "services/agents/ai_routing.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

QString recordText(const Json &record, const char *key)
{
    const Json *value = json::field(record, key);
    if (!value)
        return {};
    if (value->is_string())
        return json::toQString(*value);
    if (value->is_number_integer())
        return QString::number(value->get<qint64>());
    return {};
}

const QRegularExpression &buildPrefix()
{
    static const QRegularExpression pattern(QStringLiteral("^Сборка v(\\d+)"));
    return pattern;
}

} // namespace

QString CodingChatTile::title() const
{
    if (!chat)
        return {};
    if (!nested)
        return chat->title;
    // The lane's name alone: the build is the tile above it.
    QString title = chat->title;
    const QRegularExpressionMatch match = buildPrefix().match(title);
    if (match.hasMatch()) {
        title = title.mid(match.capturedLength());
        if (title.startsWith(QStringLiteral(" · ")))
            title = title.mid(3);
    }
    return title;
}

QString CodingChatTile::subtitle() const
{
    if (!nested || !service)
        return role;
    if (!service->usageLimits().limitNote().isEmpty())
        return QStringLiteral("помощник · лимит ") + service->usageLimits().limitAgent();
    if (service->permissions().permission() || service->permissions().pendingQuestions())
        return QStringLiteral("помощник · спрашивает");
    return QStringLiteral("помощник");
}

CodingScreenState::Hooks &CodingScreenState::hooks()
{
    static Hooks installed;
    return installed;
}

CodingScreenState::CodingScreenState(CodingScreenHost host, QObject *parent)
    : Notifier(parent)
    , _host(std::move(host))
{
    _main = &CodingRegistry::of(_host.project);
}

CodingScreenState::~CodingScreenState()
{
    if (_main)
        _main->marks().setScreenOpen(false);
    disconnect(_activity);
}

void CodingScreenState::start()
{
    if (_started)
        return;
    _started = true;
    _activity = connect(&CodingService::activity(), &Notifier::changed, this, &CodingScreenState::_onChange);
    main().marks().setScreenOpen(true);
    svc().marks().markRead();
    runDetached(svc().load(), "coding chats");
    runDetached(_loadLanes(), "coding lanes");
    runDetached(svc().codingFlow().loadFlow(), "coding flow");
}

void CodingScreenState::startAuto()
{
    if (!autoMode())
        Q_EMIT autoStartRequested();
}

QCoro::Task<void> CodingScreenState::_loadLanes()
{
    const QPointer<CodingScreenState> self(this);
    auto loading = CodingRegistry::loadLanes(_host.project);
    co_await std::move(loading);
    if (self)
        notifyChanged();
}

CodingService &CodingScreenState::main() const
{
    // The registry keeps the service until the project's tab closes, and the tab owns this screen.
    return _main ? *_main : CodingRegistry::of(_host.project);
}

CodingService &CodingScreenState::svc() const
{
    CodingService &mainService = main();
    if (mainService.marks().viewLane().isEmpty())
        return mainService;
    return CodingRegistry::forLane(_host.project, mainService.marks().viewLane());
}

void CodingScreenState::_onChange()
{
    if (!_started)
        return;
    _watchTaken();
    svc().marks().markRead();
    // The follow-the-end step.
    const ChatPtr current = svc().store().current();
    const int count = current ? int(current->messages.size()) : 0;
    const QString chatId = current ? current->id : QString();
    const int old = _seenCount;
    _seenCount = count;
    const bool sameChat = chatId == _seenChat;
    _seenChat = chatId;
    if (_atBottom)
        Q_EMIT followEnd();
    else if (count > old && (sameChat || old > 0))
        _unseen += count - old;
    notifyChanged();
}

std::optional<QString> CodingScreenState::buildVersion(const QString &title)
{
    const QRegularExpressionMatch match = buildPrefix().match(title);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

QList<CodingChatTile> CodingScreenState::tiles() const
{
    struct Group {
        QString version;
        QList<CodingChatTile> tiles;
        bool placed = false;
    };
    QList<Group> groups;
    const auto groupOf = [&groups](const QString &version) -> Group * {
        for (Group &group : groups)
            if (group.version == version)
                return &group;
        return nullptr;
    };
    for (CodingService *lane : CodingRegistry::lanesOf(_host.project.id))
        for (const ChatPtr &chat : lane->store().chats()) {
            const std::optional<QString> version = buildVersion(chat->title);
            if (!version)
                continue;
            Group *group = groupOf(*version);
            if (!group) {
                groups.append(Group{*version, {}, false});
                group = &groups.last();
            }
            group->tiles.append(CodingChatTile{lane, chat, true, {}});
        }

    QList<CodingChatTile> out;
    CodingService &mainService = main();
    for (const ChatPtr &chat : mainService.store().chats()) {
        const std::optional<QString> version = buildVersion(chat->title);
        Group *group = version && chat->kind == QStringLiteral("express") ? groupOf(*version) : nullptr;
        out.append(CodingChatTile{&mainService, chat, false, group ? QStringLiteral("главный агент") : QString()});
        if (group && !group->placed) {
            out += group->tiles;
            group->placed = true;
        }
    }
    for (const Group &group : std::as_const(groups))
        if (!group.placed)
            out += group.tiles;
    return out;
}

bool CodingScreenState::tileSelected(const CodingChatTile &tile) const
{
    return tile.service == &svc() && tile.chat && tile.service->store().current() && tile.service->store().current()->id == tile.chat->id;
}

QCoro::Task<void> CodingScreenState::newChat()
{
    const QPointer<CodingScreenState> self(this);
    const QPointer<CodingService> service = &main();
    auto making = service->newChat();
    const ChatPtr chat = co_await std::move(making);
    if (!self || !service || !chat)
        co_return;
    // Back to the main service, with the new chat selected.
    auto opening = service->openChat(QString(), chat->id);
    co_await std::move(opening);
    if (self)
        notifyChanged();
}

QCoro::Task<void> CodingScreenState::openTile(QString lane, QString chatId)
{
    const QPointer<CodingScreenState> self(this);
    auto opening = main().openChat(lane, chatId);
    co_await std::move(opening);
    if (self)
        notifyChanged();
}

QCoro::Task<void> CodingScreenState::deleteChat(QString lane, QString chatId)
{
    const QPointer<CodingScreenState> self(this);
    CodingService &service = lane.isEmpty() ? main() : CodingRegistry::forLane(_host.project, lane);
    auto deleting = service.deleteChat(chatId);
    co_await std::move(deleting);
    if (self)
        notifyChanged();
}

void CodingScreenState::setAtBottom(bool atBottom)
{
    if (atBottom == _atBottom)
        return;
    _atBottom = atBottom;
    if (atBottom)
        _unseen = 0;
    notifyChanged();
}

void CodingScreenState::scrolled(double offset, double largest)
{
    svc().marks().setScrollOffset(offset);
    setAtBottom(offset >= largest - followSlack);
}

void CodingScreenState::toBottom()
{
    _atBottom = true;
    _unseen = 0;
    Q_EMIT scrollToEnd();
    notifyChanged();
}

void CodingScreenState::_watchTaken()
{
    if (!_pendingChat || _pendingCount < 0)
        return;
    const QList<CodingMsg> &messages = _pendingChat->messages;
    for (qsizetype i = _pendingCount; i < messages.size(); ++i)
        if (messages[i].role == QStringLiteral("user") && messages[i].text == _pendingText) {
            const QString taken = _pendingText;
            _pendingChat.reset();
            _pendingCount = -1;
            _pendingText.clear();
            Q_EMIT inputTaken(taken);
            return;
        }
}

QCoro::Task<bool> CodingScreenState::send(QString text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || _sending)
        co_return false;
    const QPointer<CodingScreenState> self(this);
    const QPointer<CodingService> service = &svc();
    _sending = true;
    _inputNote.clear();
    _pendingText = trimmed;
    _pendingChat = service->store().current();
    _pendingCount = _pendingChat ? _pendingChat->messages.size() : 0;
    notifyChanged();
    bool took = false;
    QString failure;
    try {
        auto sending = service->chatSession().send(trimmed);
        took = co_await std::move(sending);
    } catch (const std::exception &) {
        failure = failureText();
    }
    if (!self)
        co_return took;
    _sending = false;
    const bool stillPending = _pendingCount >= 0;
    _pendingChat.reset();
    _pendingCount = -1;
    _pendingText.clear();
    if (took) {
        if (stillPending)
            Q_EMIT inputTaken(trimmed);
    } else if (service) {
        // The text stays in the field; say why when the service's own status does not.
        if (!failure.isEmpty())
            _inputNote = QStringLiteral("Сообщение не отправлено: ") + failure;
        else if (service->status().isEmpty())
            _inputNote = service->chatSession().busy() ? QStringLiteral("Сообщение не отправлено: агент ещё отвечает в этом чате — дождитесь конца хода или остановите его.")
                                         : QStringLiteral("Сообщение не отправлено.");
        else
            _inputNote = QStringLiteral("Сообщение не отправлено — причина выше.");
    }
    notifyChanged();
    co_return took;
}

QCoro::Task<void> CodingScreenState::setAllowAll(bool on)
{
    const QPointer<CodingScreenState> self(this);
    auto setting = svc().permissions().setAllowAll(on);
    co_await std::move(setting);
    if (self)
        notifyChanged();
}

QCoro::Task<void> CodingScreenState::interrupt()
{
    const QPointer<CodingService> service = &svc();
    if (service->autoDev().autoMode())
        service->autoDev().stopAuto();
    auto interrupting = service->chatSession().interrupt();
    co_await std::move(interrupting);
}

bool CodingScreenState::autoMode() const { return svc().autoDev().autoMode(); }
QString CodingScreenState::autoLine() const { return svc().autoDev().autoLine(); }
QString CodingScreenState::prepStatus() const { return svc().reviews().prepStatus(); }

bool CodingScreenState::paused() const { return svc().developmentPaused(); }

QCoro::Task<void> CodingScreenState::togglePause()
{
    if (_pauseChanging || !hooks().setPaused.installed())
        co_return;
    const QPointer<CodingScreenState> self(this);
    _pauseChanging = true;
    auto changing = bestEffort(hooks().setPaused(_host.project.id, !paused()), "development pause");
    co_await std::move(changing);
    if (!self)
        co_return;
    _pauseChanging = false;
    notifyChanged();
}

bool CodingScreenState::turnInShownChat() const
{
    const CodingService &service = svc();
    return service.store().current() && service.chatSession().busyIn(service.store().current());
}

QString CodingScreenState::sendTooltip() const
{
    const CodingService &service = svc();
    if (service.chatSession().busy() && !turnInShownChat())
        return QStringLiteral("Агент работает в чате «") + (service.chatSession().sessionChat() ? service.chatSession().sessionChat()->title : QString())
               + QStringLiteral("»");
    return QStringLiteral("Отправить");
}

QString CodingScreenState::interruptTooltip() const
{
    return autoMode() ? QStringLiteral("Остановить ход и непрерывную разработку") : QStringLiteral("Остановить ход");
}

bool CodingScreenState::workingRow() const
{
    const CodingService &service = svc();
    return turnInShownChat() && !service.permissions().pendingQuestions() && !service.permissions().permission();
}

QString CodingScreenState::permissionText() const
{
    const CodingService &service = svc();
    if (!service.permissions().permission())
        return {};
    const QString sessionId = service.chatSession().sessionChat() ? service.chatSession().sessionChat()->id : QString();
    const QString who = service.store().current() && service.store().current()->id == sessionId
                            ? QStringLiteral("Агент")
                            : QStringLiteral("Агент в чате «") + (service.chatSession().sessionChat() ? service.chatSession().sessionChat()->title : QString())
                                  + QStringLiteral("»");
    QString text = who + QStringLiteral(" просит: ") + service.permissions().permission()->toolName;
    if (!service.permissions().permission()->description.isEmpty())
        text += QStringLiteral(" — ") + service.permissions().permission()->description;
    return text;
}

QString CodingScreenState::questionText() const
{
    const CodingService &service = svc();
    if (!service.permissions().pendingQuestions() || service.permissions().pendingQuestions()->questions.isEmpty())
        return {};
    const QList<AgentQuestion> &questions = service.permissions().pendingQuestions()->questions;
    QString text = QStringLiteral("Агент спрашивает: ") + questions.first().question;
    if (questions.size() >= 2)
        text += QStringLiteral(" (и ещё %1)").arg(questions.size() - 1);
    return text;
}

QString CodingScreenState::questionsNoticeText() const
{
    const QList<Json> &open = svc().codingFlow().openQuestions();
    const auto critical = std::count_if(open.cbegin(), open.cend(), [](const Json &q) { return json::boolean(q, "critical"); });
    if (critical == 0)
        return QStringLiteral("У агента есть вопросы: %1").arg(open.size());
    return QStringLiteral("Агент ждёт ответа: вопросов %1, из них держат работу — %2").arg(open.size()).arg(critical);
}

QString CodingScreenState::questionsButtonText() const
{
    const qsizetype count = svc().codingFlow().openQuestions().size();
    return count > 0 ? QStringLiteral("Посмотреть вопросы (%1)").arg(count) : QStringLiteral("Посмотреть вопросы");
}

bool CodingScreenState::stalledAll() const
{
    const CodingService &service = svc();
    if (!service.codingFlow().flow() || service.codingFlow().currentEpic())
        return false;
    return !json::array(*service.codingFlow().flow(), "stalled").empty();
}

bool CodingScreenState::questionsNoticeShown() const
{
    return !svc().codingFlow().openQuestions().isEmpty() && !stalledAll();
}

QHash<QString, QStringList> CodingScreenState::holds() const
{
    QHash<QString, QStringList> out;
    const CodingService &service = svc();
    if (!service.codingFlow().flow())
        return out;
    for (const Json &record : json::array(*service.codingFlow().flow(), "stalled")) {
        if (!record.is_object())
            continue;
        QStringList epics;
        for (const Json &epic : json::array(record, "epics"))
            epics << (epic.is_string() ? json::toQString(epic) : QString::fromUtf8(json::dump(epic)));
        out.insert(recordText(record, "id"), epics);
    }
    return out;
}

QString CodingScreenState::loginAgent() const
{
    const QString status = svc().status();
    return status.isEmpty() ? QString() : AiRouting::loginAgentIn(status);
}

bool CodingScreenState::offersClaudeInstall() const
{
    return svc().status().startsWith(QStringLiteral("Программа агента не найдена"));
}

QString CodingScreenState::setupAgent() const
{
    const QString status = svc().status();
    if (status.isEmpty())
        return {};
    const QString missing = AiRouting::missingAgentIn(status);
    if (missing == QStringLiteral("codex"))
        return missing;
    if (missing == QStringLiteral("kimi")
        || status.startsWith(QStringLiteral(
            "Kimi: ошибка без повтора — проверьте вход в Kimi (kimi login), квоту подписки и настройки Kimi")))
        return QStringLiteral("kimi");
    return {};
}

CodingFlowView CodingScreenState::flowView() const
{
    const CodingService &service = svc();
    CodingFlowView view;
    view.commandsFree = !service.chatSession().busy() && prepStatus().isEmpty();
    const std::optional<Json> &flow = service.codingFlow().flow();
    if (!flow) {
        view.kind = service.codingFlow().flowError().isEmpty() ? CodingFlowView::Case::loading : CodingFlowView::Case::failed;
        view.error = service.codingFlow().flowError();
        return view;
    }
    view.epics = service.codingFlow().epics();
    bool devChat = false;
    for (const ChatPtr &chat : service.store().chats())
        devChat = devChat || chat->kind == QStringLiteral("dev");
    view.started = json::integer(*flow, "accepted") >= 1 || json::number(*flow, "accepted") >= 1 || devChat;
    const Json *mode = json::field(*flow, "code_review_mode");
    if (mode && !mode->is_null())
        view.mode = json::textForm(*mode);
    if (view.epics.isEmpty()) {
        view.kind = CodingFlowView::Case::noEpics;
        return view;
    }
    if (const std::optional<Json> epic = service.codingFlow().currentEpic()) {
        view.kind = CodingFlowView::Case::epic;
        view.epic = *epic;
        const QString id = recordText(*epic, "id");
        for (qsizetype i = 0; i < view.epics.size(); ++i)
            if (recordText(view.epics[i], "id") == id) {
                view.position = int(i) + 1;
                break;
            }
        const EpicProgress progress = service.codingFlow().progressOf(*epic);
        view.done = int(json::integer(*epic, "tasks_done"));
        view.total = int(json::integer(*epic, "tasks_total"));
        if (!progress.raw.isEmpty()) {
            view.done = std::max(view.done, progress.done());
            view.total = progress.total();
        }
        const Json review = json::object(*epic, "review");
        if (json::field(*epic, "review") && json::field(*epic, "review")->is_object())
            view.review = review;
        view.phase = service.codingFlow().phaseOf(*epic);
        return view;
    }
    for (const Json &record : json::array(*flow, "stalled"))
        if (record.is_object())
            view.stalled << record;
    view.kind = view.stalled.isEmpty() ? CodingFlowView::Case::allAccepted : CodingFlowView::Case::stalled;
    return view;
}

QString CodingScreenState::timeLabel(const QDateTime &at, const QDateTime &now)
{
    const QDateTime local = at.toLocalTime();
    if (local.date() == now.toLocalTime().date())
        return local.toString(dates::clock);
    return local.toString(dates::dayMonthClock);
}
