#pragma once

#include "core/json.h"

class FakePlatform;

// The project wizard of each demo project, at the project's own stage of eight: the stages before it done,
// the current one with its gate, and the hint; a project created meanwhile starts at the first. Creating
// the repository early succeeds.
void installDemoWizard(FakePlatform &server, const Json &projects);
