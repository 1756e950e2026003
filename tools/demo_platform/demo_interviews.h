#pragma once

class FakePlatform;

// The customer interview's side of every demo project: the recordings on the platform with one playable
// whole meeting, the digest, and the answers, dismissals and scenario choice accepted.
void installDemoInterviews(FakePlatform &server);
