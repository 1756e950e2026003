/*
 * Passes the agent's permission requests and questions to the person and carries the replies back
 * to the session. A request is granted at once by a standing rule or an allow-all mode; otherwise
 * it joins a queue, with the one on show held in _permission and the rest in _permissionQueue.
 * Questions bypass that queue and wait in _pendingQuestions. Replies are sent only while a session
 * exists, but the waiting state is cleared either way. After a change, the state is published and
 * listeners are told.
 */
#include "services/coding_chats/coding_service.h"

#include "core/app_settings.h"
#include "services/shell/notices.h"

namespace {

const QString askInPlainText = QStringLiteral("Задай вопрос обычным текстом в чате — человек ответит сообщением.");
const QString refusedByUser = QStringLiteral("Человек запретил этот вызов");
const QString answersInChat = QStringLiteral("Человек ответит в чате — задай вопрос обычным текстом.");
const QString sessionEnded = QStringLiteral("Сеанс агента завершился до ответа");

} // namespace

void CodingService::_onPermission(const AgentPermissionRequest &request)
{
    const QString link = Notices::codingChatLink(_isLane ? _lane : QString(), _sessionChat ? _sessionChat->id : QString());
    if (request.toolName == QStringLiteral("AskUserQuestion")) {
        QList<AgentQuestion> questions = parseQuestions(request.input);
        // Input without a readable question cannot be shown, so the call is refused with advice to
        // ask in plain chat text, which leaves the agent a way on.
        if (questions.isEmpty()) {
            if (_session)
                _session->respondPermission(request, false, PermissionAnswer{askInPlainText, std::nullopt});
            return;
        }
        // Copied out before the list is moved into _pendingQuestions, because the notice below
        // still needs it.
        const QString first = questions.first().question;
        _pendingQuestions = PendingQuestions{std::move(questions), request};
        _publishPermission();
        if (!_screenOpen)
            ++_unread;
        Notices::instance().post(_project.id, _project.name, NoticeKind::coding, QStringLiteral("Агент спрашивает"),
                                 NoticeOptions{first, link});
        notifyListeners();
        return;
    }
    const bool byRules = std::any_of(_allowedRules.cbegin(), _allowedRules.cend(),
                                     [&request](const PermissionRule &rule) { return rule.covers(request); });
    // Questions were dealt with above, so no rule or allow-all mode can approve one without an
    // answer.
    if (_allowsAll() || byRules) {
        if (_session)
            _session->respondPermission(request, true);
        return;
    }
    // Every request enters at the end of the queue and is taken from the front only when none is
    // on show, which keeps the order of arrival.
    _permissionQueue.append(request);
    if (!_permission)
        _showNextPermission();
    _publishPermission();
    Notices::instance().post(_project.id, _project.name, NoticeKind::coding, QStringLiteral("Агент просит разрешения"),
                             NoticeOptions{request.description.isEmpty() ? request.toolName : request.description, link});
    notifyListeners();
}

void CodingService::_showNextPermission()
{
    if (_permissionQueue.isEmpty())
        _permission.reset();
    else
        _permission = _permissionQueue.takeFirst();
}

void CodingService::_onPermissionCancelled(const std::optional<QString> &requestId)
{
    // No id cancels every permission request. With A on show and B and C queued, cancelling B
    // leaves A in place, while cancelling A brings up B.
    if (!requestId) {
        _permission.reset();
        _permissionQueue.clear();
    } else {
        _permissionQueue.removeIf([&](const AgentPermissionRequest &queued) { return queued.requestId == *requestId; });
        if (_permission && _permission->requestId == *requestId)
            _showNextPermission();
    }
    _publishPermission();
    notifyListeners();
}

void CodingService::_refuseWaiting()
{
    // The agent is answered before the state is cleared, as the replies need the stored requests.
    if (_session) {
        if (_permission)
            _session->respondPermission(*_permission, false, PermissionAnswer{sessionEnded, std::nullopt});
        for (const AgentPermissionRequest &queued : std::as_const(_permissionQueue))
            _session->respondPermission(queued, false, PermissionAnswer{sessionEnded, std::nullopt});
        if (_pendingQuestions)
            _session->respondPermission(_pendingQuestions->request, false, PermissionAnswer{sessionEnded, std::nullopt});
    }
    _permission.reset();
    _permissionQueue.clear();
    _pendingQuestions.reset();
}

void CodingService::answerPermission(bool allow, bool always)
{
    if (!_permission)
        return;
    // "Always" counts only together with consent, so a refusal never creates a rule. Rules already
    // present are not added twice.
    if (allow && always)
        for (const PermissionRule &rule : std::as_const(_permission->suggestions))
            if (!_allowedRules.contains(rule))
                _allowedRules.append(rule);
    if (_session) {
        if (allow)
            _session->respondPermission(*_permission, true);
        else
            _session->respondPermission(*_permission, false, PermissionAnswer{refusedByUser, std::nullopt});
    }
    // Runs after the reply, since it replaces the request that the reply refers to.
    _showNextPermission();
    _publishPermission();
    notifyListeners();
}

bool CodingService::_allowsAll() const
{
    if (allowAll() || autoAllowsAll())
        return true;
    // The automatic mode of the service found for the project also counts here, so a lane can be
    // covered by it without having the mode itself.
    const CodingService *main = find(_project.id);
    return main && main->autoAllowsAll();
}

bool CodingService::allowAll()
{
    const AppSettings *settings = AppSettings::instance();
    // Without settings the answer is no, and requests go to the person.
    return settings && settings->codingAllowAll();
}

QCoro::Task<void> CodingService::setAllowAll(bool on)
{
    const QPointer<CodingService> self(this);
    AppSettings *settings = AppSettings::instance();
    if (!settings)
        co_return;
    auto storing = settings->setCodingAllowAll(on);
    co_await std::move(storing);
    // The setting is stored even if the service is gone by now; only the waiting requests are then
    // left alone.
    if (!self)
        co_return;
    // Switching on approves what is already waiting, on show and queued alike. Pending questions
    // stay, as they need real answers, and switching off takes nothing back.
    if (on) {
        if (_session) {
            if (_permission)
                _session->respondPermission(*_permission, true);
            for (const AgentPermissionRequest &queued : std::as_const(_permissionQueue))
                _session->respondPermission(queued, true);
        }
        _permission.reset();
        _permissionQueue.clear();
        _publishPermission();
    }
    notifyListeners();
}

void CodingService::answerQuestions(const QList<QStringList> &answers)
{
    if (!_pendingQuestions)
        return;
    const QMap<QString, QString> byQuestion = answersForTool(_pendingQuestions->questions, answers);
    if (_session) {
        // The reply carries the tool's own input with an "answers" object added, keyed by question
        // text. Input that is not an object is replaced by an empty one.
        Json input = _pendingQuestions->request.input.is_object() ? _pendingQuestions->request.input : Json::object();
        Json given = Json::object();
        for (auto it = byQuestion.cbegin(); it != byQuestion.cend(); ++it)
            given[it.key().toStdString()] = it.value().toStdString();
        input["answers"] = given;
        _session->respondPermission(_pendingQuestions->request, true, PermissionAnswer{QString(), input});
    }
    // The chat keeps a readable record of the answers; questions left without one are omitted, and
    // with none at all no message is added.
    if (_sessionChat && !byQuestion.isEmpty()) {
        QStringList blocks;
        // In the order the agent asked them, not the map's.
        for (const AgentQuestion &question : std::as_const(_pendingQuestions->questions))
            if (byQuestion.contains(question.question))
                blocks << QStringLiteral("❓ ") + question.question + QStringLiteral("\n→ **") + byQuestion.value(question.question)
                              + QStringLiteral("**");
        _sessionChat->messages.append(CodingMsg(QStringLiteral("status"), blocks.join(QStringLiteral("\n\n")), {}, {}, now()));
    }
    _pendingQuestions.reset();
    _publishPermission();
    notifyListeners();
}

void CodingService::declineQuestions()
{
    if (!_pendingQuestions)
        return;
    // The refusal text tells the agent that the reply will come in the chat, so it can ask again
    // there.
    if (_session)
        _session->respondPermission(_pendingQuestions->request, false, PermissionAnswer{answersInChat, std::nullopt});
    _pendingQuestions.reset();
    _publishPermission();
    notifyListeners();
}

QSet<QString> CodingService::answered(const QString &questionId)
{
    QSet<QString> next = _answeredIds;
    // Adding an id twice changes nothing in the set, though listeners are still notified.
    next.insert(questionId);
    _answeredIds = std::move(next);
    notifyListeners();
    return _answeredIds;
}
