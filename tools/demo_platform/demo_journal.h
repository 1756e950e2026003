#pragma once

class FakePlatform;

// The express side of the demo that the turn journal reads: a version's turns (a few pages of them,
// with the clarifications of the build), the plan pinned for a revision and the interview turn of a
// clarification; and the action journal's deliveries, which the demo accepts.
void installDemoJournal(FakePlatform &server);
