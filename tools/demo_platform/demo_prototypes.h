#pragma once

class FakePlatform;

// The UI-kit catalogue of the demo.
void installDemoPrototypes(FakePlatform &server);
