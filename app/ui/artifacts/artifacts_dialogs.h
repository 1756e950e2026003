#pragma once

#include "ui/artifacts/artifacts_screen_state.h"

class Navigator;

// The real dialogs of the artifacts screen over `navigator`, with the system clipboard and browser.
ArtifactsScreenState::Dialogs artifactsDialogs(ArtifactsScreenState *state, Navigator *navigator);
