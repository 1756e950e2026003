#pragma once

#include "services/agent_setup/agent_attention.h"
#include "core/notifier.h"
#include "services/agent_setup/agent_detection.h"
#include "services/agent_setup/agent_git_install.h"
#include "services/agent_setup/agent_install.h"
#include "services/agent_setup/agent_recipe.h"
#include "services/agent_setup/agent_sign_in.h"
#include "services/agent_setup/agent_setup_wait.h"
#include "services/agent_setup/setup_process.h"

#include <QString>

#include <optional>

// Finds one agent program, installs it and signs it in; one shared object per agent. Nothing is thrown
// to the screens: what went wrong is `error`, what goes on is `status` while `busy`. The work is in
// parts that keep their own state, each handed out whole: finding the program (`detection()`), its
// install (`install()`), Git for Windows (`git()`) and the sign-in (`signIn()`); the wait they share
// stays inside, and who waits for the user is one `attention()` for all agents.
class AgentSetup : public Notifier {
    Q_OBJECT
public:
    // The shared object of the agent ("claude", "codex", "kimi"; anything else is Claude Code's).
    static AgentSetup &of(const QString &agent);
    // A preview object is not shared: nothing is started, found or installed; the wizard disposes it.
    explicit AgentSetup(const AgentRecipe &recipe, bool preview = false, QObject *parent = nullptr);
    ~AgentSetup() override;

    // Who waits for the user, shared by all agents (agent_attention.h).
    static AgentAttention &attention();

    const AgentRecipe &recipe() const { return *_recipe; }
    bool preview() const { return _preview; }
    bool engaged() const { return _engaged; }
    SetupStep step() const { return _step; }
    bool busy() const { return _busy; }
    const QString &status() const { return _status; }
    const QString &error() const { return _error; }
    const QString &notice() const { return _notice; }
    // What the user must do now, or "".
    QString waitingFor() const;

    void dispose();

    // Finding the program (agent_detection.h).
    AgentDetection &detection() { return _detection; }
    const AgentDetection &detection() const { return _detection; }
    // The agent's own install (agent_install.h).
    AgentInstall &install() { return _install; }
    const AgentInstall &install() const { return _install; }
    // Git for Windows beside the agent (agent_git_install.h).
    AgentGitInstall &git() { return _git; }
    const AgentGitInstall &git() const { return _git; }
    // Signing in (agent_sign_in.h).
    AgentSignIn &signIn() { return _signIn; }
    const AgentSignIn &signIn() const { return _signIn; }

private:
    friend class AgentSetupWait;
    friend class AgentDetection;
    friend class AgentGitInstall;
    friend class AgentInstall;
    friend class AgentSignIn;

    void _notify();
    void _report();

    const AgentRecipe *_recipe;
    bool _preview = false;
    bool _disposed = false;
    bool _engaged = false;
    SetupStep _step = SetupStep::check;
    bool _busy = false;
    QString _status;
    QString _error;
    QString _notice;
    std::optional<SetupStep> _reportedStep;

    // The wait for an install or a sign-in (agent_setup_wait.h).
    AgentSetupWait _wait{*this};
    AgentDetection _detection{*this};
    AgentGitInstall _git{*this};
    AgentInstall _install{*this};
    AgentSignIn _signIn{*this};
};
