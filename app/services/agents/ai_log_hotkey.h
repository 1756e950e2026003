#pragma once

class QKeyEvent;

// Ctrl+Shift+L anywhere in the program opens or closes the AI log panel, once a token is stored.
class AiLogHotkey {
public:
    // The first call installs the handler; later calls do nothing.
    static void listen();
    // True when the key was handled.
    static bool onKey(const QKeyEvent &event);
};
