#pragma once

#include "services/agent_setup/agent_recipe.h"

#include <QString>

// What a sign-in command's raw terminal output offers: the sign-in page, the one-time code, and
// whether it asks for a code from the page back.
struct LoginPrompt {
    QString code;
    QString url;
    bool wantsCode = false;
};

LoginPrompt parseLoginPrompt(const QString &output);
// A failed sign-in as a Russian explanation with what to do next.
QString explainLoginError(const AgentRecipe &recipe, const LoginMethod &method, int exitCode, const QString &output);
// The agent needs a real terminal for its sign-in.
bool ttyProblem(const QString &output);
