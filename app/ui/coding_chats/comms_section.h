#pragma once

// The project screen's tab "Чаты": the communications tab with the coding screen in "С ИИ".
class CommsSection {
public:
    static void install();
    static void remove();
};
