#pragma once

// The project screen's section "Управление" and the stage information dialog of its header;
// registered at start-up.
class AdminSection {
public:
    static void install();
};
