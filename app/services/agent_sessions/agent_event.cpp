#include "services/agent_sessions/agent_event.h"

QString PermissionRule::rule() const
{
    if (!ruleContent || ruleContent->isEmpty())
        return toolName;
    return toolName + QLatin1Char('(') + *ruleContent + QLatin1Char(')');
}

namespace {

// A command the shell runs as one plain command: no operator, substitution, redirection or expansion of
// either shell (sh or cmd), and no control character or line separator that the shell could read as the
// end of a command.
bool plainShellCommand(const QString &command)
{
    static const QString operators = QStringLiteral(";&|`$()<>^%!");
    return std::none_of(command.cbegin(), command.cend(), [](QChar c) {
        const QChar::Category category = c.category();
        return operators.contains(c) || category == QChar::Other_Control || category == QChar::Separator_Line
               || category == QChar::Separator_Paragraph || category == QChar::Other_Format;
    });
}

} // namespace

bool PermissionRule::coversCommand(const QString &command) const
{
    if (toolName != QLatin1String("Bash"))
        return false;
    if (!ruleContent)
        return true;
    if (!plainShellCommand(command))
        return false;
    const QString content = ruleContent->trimmed();
    if (!content.endsWith(QLatin1String(":*")))
        return command == content;
    const QString prefix = content.chopped(2).trimmed();
    return !prefix.isEmpty() && (command == prefix || command.startsWith(prefix + QLatin1Char(' ')));
}

bool PermissionRule::covers(const AgentPermissionRequest &request) const
{
    if (request.toolName == QLatin1String("Bash")) {
        const Json *command = json::field(request.input, "command");
        return command && command->is_string() && coversCommand(json::toQString(*command));
    }
    return toolName == request.toolName && !ruleContent;
}
