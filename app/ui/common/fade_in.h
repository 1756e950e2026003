#pragma once

#include <chrono>

class QWidget;

// The transition of a page that an overlay host puts over the application: the page fades in over
// `duration`; the effect goes once it is done, so the page is drawn directly afterwards.
void fadeIn(QWidget *page, std::chrono::milliseconds duration);

// The route transition of the overlay hosts (the agent setup wizard and the AI settings window).
inline constexpr std::chrono::milliseconds overlayRouteFade{150};
