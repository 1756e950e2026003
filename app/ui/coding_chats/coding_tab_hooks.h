#pragma once

// Ties the coding chats to the project tabs: closing a project's tab stops its agents and drops its
// chat services, its events reload the coding flow, and a notice's chat link loads that chat before
// its tab is shown; a returned merge request's comments go to the project's coding agent.
class CodingTabHooks {
public:
    static void install();
    static void remove();
};
