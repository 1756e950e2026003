#include "services/agent_sessions/agent_event.h"

QString PermissionRule::rule() const
{
    if (!ruleContent || ruleContent->isEmpty())
        return toolName;
    return toolName + QLatin1Char('(') + *ruleContent + QLatin1Char(')');
}
