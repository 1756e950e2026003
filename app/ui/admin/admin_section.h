#pragma once

// The project screen's section "Управление", the stage information dialog of its header, the
// developer skills dialog of the settings and the skills' automatic restore; registered at start-up.
class AdminSection {
public:
    static void install();
};
