#pragma once

class FakePlatform;

// The UI-kit catalogue and the prototype build task of the demo.
void installDemoPrototypes(FakePlatform &server);
