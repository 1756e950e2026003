#pragma once

class FakePlatform;

// The project wizard of every demo project: eight stages, the current one with its gate, and the hint;
// creating the repository early succeeds.
void installDemoWizard(FakePlatform &server);
