/*
 * Decides what becomes of each call the agent wants allowed: questions go to the user, calls
 * covered by a setting or a rule are granted at once, and the rest wait. The request on show is in
 * _permission, those behind it in _queue, and questions are held apart in _pendingQuestions.
 * Answers go out through the live session if there is one, and the waiting state moves on either
 * way. The handlers of requests and answers publish before they notify, so the express journal and
 * the listeners follow the same state.
 */
#include "services/coding_chats/coding_permissions.h"

#include "core/app_settings.h"
#include "services/agent_sessions/terminal_agent_session.h"
#include "services/coding_chats/coding_service.h"
#include "services/shell/notices.h"

namespace {

const QString askInPlainText = QStringLiteral("Задай вопрос обычным текстом в чате — человек ответит сообщением.");
const QString refusedByUser = QStringLiteral("Человек запретил этот вызов");
const QString answersInChat = QStringLiteral("Человек ответит в чате — задай вопрос обычным текстом.");
const QString sessionEnded = QStringLiteral("Сеанс агента завершился до ответа");

} // namespace

void CodingPermissions::onRequest(const AgentPermissionRequest &request)
{
    const QString link = Notices::codingChatLink(_service._isLane ? _service._lane : QString(), _service._live.sessionChat() ? _service._live.sessionChat()->id : QString());
    // Comes before the rules and the allow-all check: a blanket permission holds no answer, so
    // questions reach the user even then.
    if (request.toolName == QStringLiteral("AskUserQuestion")) {
        QList<AgentQuestion> questions = parseQuestions(request.input);
        // Input that yields no questions is refused with a hint to ask in the chat, so the agent
        // gets a reply to act on.
        if (questions.isEmpty()) {
            if (_service._live.session())
                _service._live.session()->respondPermission(request, false, PermissionAnswer{askInPlainText, std::nullopt});
            return;
        }
        // Copied out before the next line moves the list away.
        const QString first = questions.first().question;
        _pendingQuestions = PendingQuestions{std::move(questions), request};
        publish();
        _service._marks.noteArrival();
        Notices::instance().post(_service._project.id, _service._project.name, NoticeKind::coding, QStringLiteral("Агент спрашивает"),
                                 NoticeOptions{first, link});
        _service.notifyListeners();
        return;
    }
    const bool byRules = std::any_of(_allowedRules.cbegin(), _allowedRules.cend(),
                                     [&request](const PermissionRule &rule) { return rule.covers(request); });
    // A granted request never enters the queue, so it brings neither a notice nor a journal row.
    if (allowsAll() || byRules) {
        if (_service._live.session())
            _service._live.session()->respondPermission(request, true);
        return;
    }
    // Goes through the queue even when nothing is shown, and showNext then takes it out at once.
    // This keeps the rule that _queue holds something only while _permission is set: with A on
    // show, B waits behind it.
    _queue.append(request);
    if (!_permission)
        showNext();
    publish();
    Notices::instance().post(_service._project.id, _service._project.name, NoticeKind::coding, QStringLiteral("Агент просит разрешения"),
                             NoticeOptions{request.description.isEmpty() ? request.toolName : request.description, link});
    _service.notifyListeners();
}

// Overwrites the request on show, so that one must be answered or withdrawn before the call.
void CodingPermissions::showNext()
{
    if (_queue.isEmpty())
        _permission.reset();
    else
        _permission = _queue.takeFirst();
}

// Nothing is sent to the session for a withdrawn request. Without an id all permission requests
// go.
void CodingPermissions::onCancelled(const std::optional<QString> &requestId)
{
    if (!requestId) {
        _permission.reset();
        _queue.clear();
    } else {
        // The queue is filtered before showNext, which could otherwise bring up a request that was
        // just withdrawn.
        _queue.removeIf([&](const AgentPermissionRequest &queued) { return queued.requestId == *requestId; });
        if (_permission && _permission->requestId == *requestId)
            showNext();
    }
    publish();
    _service.notifyListeners();
}

// Has to run while the session is still there: without one the requests are forgotten and no
// refusal goes out. It neither publishes nor notifies, which is left to the caller.
void CodingPermissions::refuseWaiting()
{
    if (_service._live.session()) {
        if (_permission)
            _service._live.session()->respondPermission(*_permission, false, PermissionAnswer{sessionEnded, std::nullopt});
        for (const AgentPermissionRequest &queued : std::as_const(_queue))
            _service._live.session()->respondPermission(queued, false, PermissionAnswer{sessionEnded, std::nullopt});
        if (_pendingQuestions)
            _service._live.session()->respondPermission(_pendingQuestions->request, false, PermissionAnswer{sessionEnded, std::nullopt});
    }
    _permission.reset();
    _queue.clear();
    _pendingQuestions.reset();
}

void CodingPermissions::answerPermission(bool allow, bool always)
{
    if (!_permission)
        return;
    // `always` has no effect on a refusal. The request's own suggestions become rules of this
    // service, each kept once. Rules are matched in onRequest, so requests already queued are
    // still shown.
    if (allow && always)
        for (const PermissionRule &rule : std::as_const(_permission->suggestions))
            if (!_allowedRules.contains(rule))
                _allowedRules.append(rule);
    if (_service._live.session()) {
        if (allow)
            _service._live.session()->respondPermission(*_permission, true);
        else
            _service._live.session()->respondPermission(*_permission, false, PermissionAnswer{refusedByUser, std::nullopt});
    }
    // Only after the reply, which still reads the request on show.
    showNext();
    publish();
    _service.notifyListeners();
}

bool CodingPermissions::allowsAll() const
{
    if (allowAll() || _service._auto.autoAllowsAll())
        return true;
    // A lane has an automatic mode of its own, so the main service is asked as well: its running
    // development also allows the calls of the project's lanes. The main service may not exist,
    // and then nothing more is allowed.
    const CodingService *main = CodingRegistry::find(_service._project.id);
    return main && main->autoDev().autoAllowsAll();
}

bool CodingPermissions::allowAll()
{
    const AppSettings *settings = AppSettings::instance();
    return settings && settings->codingAllowAll();
}

// Stores the setting first and touches the waiting requests only after that succeeded. Without
// settings it does nothing.
QCoro::Task<void> CodingPermissions::setAllowAll(bool on)
{
    const QPointer<CodingService> self(&_service);
    AppSettings *settings = AppSettings::instance();
    if (!settings)
        co_return;
    auto storing = settings->setCodingAllowAll(on);
    co_await std::move(storing);
    if (!self)
        co_return;
    // Requests are matched against the setting only on arrival, so those already waiting are
    // granted here. Pending questions stay, as they need an answer. Switching off takes back
    // nothing that was granted.
    if (on) {
        if (_service._live.session()) {
            if (_permission)
                _service._live.session()->respondPermission(*_permission, true);
            for (const AgentPermissionRequest &queued : std::as_const(_queue))
                _service._live.session()->respondPermission(queued, true);
        }
        _permission.reset();
        _queue.clear();
        publish();
    }
    _service.notifyListeners();
}

void CodingPermissions::answerQuestions(const QList<QStringList> &answers)
{
    if (!_pendingQuestions)
        return;
    const QMap<QString, QString> byQuestion = answersForTool(_pendingQuestions->questions, answers);
    if (_service._live.session()) {
        // The tool gets its own input back with `answers` added, keyed by the question's text:
        // "Which port?" answered with "8080" gives {"Which port?": "8080"}. Input that is no
        // object is replaced by an empty one first.
        Json input = _pendingQuestions->request.input.is_object() ? _pendingQuestions->request.input : Json::object();
        Json given = Json::object();
        for (auto it = byQuestion.cbegin(); it != byQuestion.cend(); ++it)
            given[it.key().toStdString()] = it.value().toStdString();
        input["answers"] = given;
        _service._live.session()->respondPermission(_pendingQuestions->request, true, PermissionAnswer{QString(), input});
    }
    // Leaves the answers in the chat as a status message. Questions without an answer are left
    // out, and without any answer there is no message, though the tool is still replied to.
    if (_service._live.sessionChat() && !byQuestion.isEmpty()) {
        QStringList blocks;
        // In the order the agent asked them, not the map's.
        for (const AgentQuestion &question : std::as_const(_pendingQuestions->questions))
            if (byQuestion.contains(question.question))
                blocks << QStringLiteral("❓ ") + question.question + QStringLiteral("\n→ **") + byQuestion.value(question.question)
                              + QStringLiteral("**");
        _service._live.sessionChat()->messages.append(CodingMsg(QStringLiteral("status"), blocks.join(QStringLiteral("\n\n")), {}, {}, CodingService::now()));
    }
    _pendingQuestions.reset();
    publish();
    _service.notifyListeners();
}

// Refuses the tool call with a text that the user will answer in the chat, so the agent is not
// left waiting for the options.
void CodingPermissions::declineQuestions()
{
    if (!_pendingQuestions)
        return;
    if (_service._live.session())
        _service._live.session()->respondPermission(_pendingQuestions->request, false, PermissionAnswer{answersInChat, std::nullopt});
    _pendingQuestions.reset();
    publish();
    _service.notifyListeners();
}

void CodingPermissions::publish()
{
    const QString source = QStringLiteral("permission/") + _service.laneName();
    // Comes before the check for an express chat, so a row is resolved even when the session's
    // chat is no longer an express one. The same source is used to report and to resolve, which
    // ties the row to this lane.
    if (!_pendingQuestions && !_permission) {
        CodingService::hooks().resolveExpressAction(_service._project.id, source);
        return;
    }
    if (!CodingEngines::isExpressChat(_service._live.sessionChat()))
        return;
    ExpressActionReport report;
    report.project = _service._project;
    report.source = source;
    // When both wait, the questions are reported first; answering them publishes again and then
    // brings up the permission request.
    if (_pendingQuestions) {
        report.title = QStringLiteral("Агент ожидает ответа");
        report.command = QStringLiteral("Ответить");
        report.detail = _pendingQuestions->questions.isEmpty() ? QString() : _pendingQuestions->questions.first().question;
    } else {
        report.title = QStringLiteral("Агент запрашивает разрешение");
        report.command = QStringLiteral("Рассмотреть запрос");
        report.detail = _permission->toolName;
    }
    report.version = CodingService::hooks().expressVersion(_service._project.id);
    CodingService::hooks().reportExpressAction(report);
}

void CodingPermissions::clear()
{
    _permission.reset();
    _pendingQuestions.reset();
    _queue.clear();
    // Called after the resets, so it finds nothing waiting and resolves the row.
    publish();
}
