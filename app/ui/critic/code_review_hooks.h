#pragma once

// The code reviews serve the coding chats, the express screen, the project screen, the automatic sync
// and the exit guard through their hooks; the critic's start-up step calls this once.
void installCodeReviewHooks();
