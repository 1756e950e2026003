#pragma once

#include "core/json.h"

class DemoStore;
class FakePlatform;

// Project intake on the demo: two workgroups (one as a guest) with their teams, the projects to copy,
// creation, which adds the new project to `projects` so the list shows it and keeps it in the state file,
// and the materials review's actions.
void installDemoIntake(FakePlatform &server, Json &projects, DemoStore &store);
