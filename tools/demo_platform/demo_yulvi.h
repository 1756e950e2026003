#pragma once

class FakePlatform;

// The voice assistant of the demo: no conference server runs beside it, so the assistant's rooms are
// refused as on a platform where Yulvi is off; her chat about a task or a meeting answers.
void installDemoYulvi(FakePlatform &server);
