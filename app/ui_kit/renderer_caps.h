#pragma once

#include "ui_kit/document.h"

#include <QString>

#include <optional>

// Bounds on what one screen lays out, so a hostile or runaway document never holds the window: past
// them the screen is drawn cut, under a warning box that says so. The document itself stays whole.
namespace mockupcaps {

constexpr int maxElements = 2000;  // elements drawn per screen
constexpr int maxText = 20000;     // characters drawn of one text property

// The node type of the warning box; no catalogue type has a control character in its name.
inline const QString warningType = QStringLiteral("\x01" "cap");

// The screen's tree within the bounds, a warning box first; none when it is within them already.
std::optional<MockupNode> capped(const MockupNode &root);

} // namespace mockupcaps
