#pragma once

#include "services/agent_setup/agent_recipe.h"

#include <qcoro/qcorotask.h>

#include <optional>

class AgentSetup;

// The agent's own install: the installers this computer has (winget, npm), the install in a console
// window or by the command the user types, and the wait until the program shows up.
class AgentInstall {
public:
    explicit AgentInstall(AgentSetup &setup);

    // Looks for winget and npm on the PATH.
    QCoro::Task<void> detectInstallers();
    // The first of the recipe's installers this computer has.
    std::optional<WindowsInstaller> windowsInstaller() const;
    QCoro::Task<void> start();
    // Opens a terminal for the manual command; false when none opened.
    QCoro::Task<bool> openManual();
    // Stops the wait for the program; the console window stays.
    void cancel();
    // The wizard's "another way": offers the manual install command from now on.
    void setShowManual(bool show);

    bool hasWinget() const { return _hasWinget; }
    bool hasNpm() const { return _hasNpm; }
    bool showManual() const { return _showManual; }

private:
    QCoro::Task<void> _waitForBinary();

    AgentSetup &_setup;
    bool _hasWinget = true;
    bool _hasNpm = false;
    bool _showManual = false;
};
