#pragma once

// The viewers' parts of the local runtime panel and the project screen: what the panel shows of
// the two viewers, the close of the prototype viewer with its project's tab, and the presenter's
// pointer relayed to the project's room. Installed by the prototypes' start-up step.
void installViewerHooks();
