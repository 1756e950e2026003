#pragma once

class FakePlatform;

// The demo's team standups: two teams, one board with meetings, drafts and tasks, a calendar of the
// weeks around today, one analysed meeting, the user's colours; changes answer and change nothing.
void installDemoStandups(FakePlatform &server);
