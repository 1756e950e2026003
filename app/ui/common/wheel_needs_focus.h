#pragma once

// Once per run: a drop-down or a number field takes the mouse wheel only when it has the focus. Over an
// unfocused one the wheel scrolls what holds it, so scrolling a long dialog never changes a choice the
// pointer happens to pass over.
void installWheelNeedsFocus();
