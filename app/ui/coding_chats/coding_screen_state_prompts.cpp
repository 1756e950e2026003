// The texts of the coding screen's prompts, notices and agent error block.
#include "ui/coding_chats/coding_screen_state_prompts.h"

#include "core/json.h"
#include "services/agents/ai_routing.h"
#include "ui/coding_chats/coding_screen_state.h"

#include <algorithm>

// Empty when no permission is pending. The asking chat is named only if it is not the one on
// screen, so the user can tell where the request comes from.
QString CodingScreenPrompts::permissionText() const
{
    const CodingService &service = _state.svc();
    if (!service.permissions().permission())
        return {};
    const QString sessionId = service.chatSession().sessionChat() ? service.chatSession().sessionChat()->id : QString();
    const QString who = service.store().current() && service.store().current()->id == sessionId
                            ? QStringLiteral("Агент")
                            : QStringLiteral("Агент в чате «") + (service.chatSession().sessionChat() ? service.chatSession().sessionChat()->title : QString())
                                  + QStringLiteral("»");
    // A tool "Bash" with the description "ls", asked in the shown chat, gives "Агент просит: Bash
    // — ls"; without a description the dash is left out too.
    QString text = who + QStringLiteral(" просит: ") + service.permissions().permission()->toolName;
    if (!service.permissions().permission()->description.isEmpty())
        text += QStringLiteral(" — ") + service.permissions().permission()->description;
    return text;
}

QString CodingScreenPrompts::questionText() const
{
    const CodingService &service = _state.svc();
    // The empty list is ruled out here because first() below needs at least one element.
    if (!service.permissions().pendingQuestions() || service.permissions().pendingQuestions()->questions.isEmpty())
        return {};
    const QList<AgentQuestion> &questions = service.permissions().pendingQuestions()->questions;
    QString text = QStringLiteral("Агент спрашивает: ") + questions.first().question;
    // Only the first question is quoted; with three pending the text ends in " (и ещё 2)".
    if (questions.size() >= 2)
        text += QStringLiteral(" (и ещё %1)").arg(questions.size() - 1);
    return text;
}

QString CodingScreenPrompts::questionsNoticeText() const
{
    const QList<Json> &open = _state.svc().codingFlow().openQuestions();
    // Questions flagged "critical" choose the wording. Five open with none critical give the plain
    // count; five with two critical give "вопросов 5, из них держат работу — 2".
    const auto critical = std::count_if(open.cbegin(), open.cend(), [](const Json &q) { return json::boolean(q, "critical"); });
    if (critical == 0)
        return QStringLiteral("У агента есть вопросы: %1").arg(open.size());
    return QStringLiteral("Агент ждёт ответа: вопросов %1, из них держат работу — %2").arg(open.size()).arg(critical);
}

QString CodingScreenPrompts::questionsButtonText() const
{
    const qsizetype count = _state.svc().codingFlow().openQuestions().size();
    // The number appears only above zero, so the button never reads "(0)".
    return count > 0 ? QStringLiteral("Посмотреть вопросы (%1)").arg(count) : QStringLiteral("Посмотреть вопросы");
}

// Needs three things at once: a loaded flow, no current epic, and a non-empty "stalled" array. The
// flow pointer is tested first because it is dereferenced below.
bool CodingScreenPrompts::stalledAll() const
{
    const CodingService &service = _state.svc();
    if (!service.codingFlow().flow() || service.codingFlow().currentEpic())
        return false;
    return !json::array(*service.codingFlow().flow(), "stalled").empty();
}

bool CodingScreenPrompts::questionsNoticeShown() const
{
    // Open questions alone are not enough: the notice gives way while stalledAll holds.
    return !_state.svc().codingFlow().openQuestions().isEmpty() && !stalledAll();
}

QString CodingScreenPrompts::loginAgent() const
{
    const QString status = _state.svc().status();
    // An empty status names no agent, so the text is searched only when there is some.
    return status.isEmpty() ? QString() : AiRouting::loginAgentIn(status);
}

bool CodingScreenPrompts::offersClaudeInstall() const
{
    // Goes by the opening words of the status, so this literal must stay the same as the text the
    // service sets.
    return _state.svc().status().startsWith(QStringLiteral("Программа агента не найдена"));
}

// Gives the agent's key, or an empty string when the status points to neither. A missing codex is
// answered first.
QString CodingScreenPrompts::setupAgent() const
{
    const QString status = _state.svc().status();
    if (status.isEmpty())
        return {};
    const QString missing = AiRouting::missingAgentIn(status);
    if (missing == QStringLiteral("codex"))
        return missing;
    // Kimi is offered in two cases: its program is missing, or the status begins with this exact
    // error text. The second match breaks if that wording changes elsewhere.
    if (missing == QStringLiteral("kimi")
        || status.startsWith(QStringLiteral(
            "Kimi: ошибка без повтора — проверьте вход в Kimi (kimi login), квоту подписки и настройки Kimi")))
        return QStringLiteral("kimi");
    return {};
}
