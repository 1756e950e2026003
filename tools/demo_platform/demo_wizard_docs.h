#pragma once

class FakePlatform;

// The wizard's documents, preparation and components on every demo project: the version history,
// the last preparation run and its question, and the composition's writes with what the
// infrastructure received.
void installDemoWizardDocs(FakePlatform &server);
