#pragma once

#include "core/json.h"

class FakePlatform;

// Project intake on the demo: two workgroups (one as a guest) with a team each, the projects to copy,
// and creation, which adds the new project to `projects` so the list shows it.
void installDemoIntake(FakePlatform &server, Json &projects);
