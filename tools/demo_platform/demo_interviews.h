#pragma once

#include "core/json.h"

#include <QString>

#include <functional>

class FakePlatform;

// The customer interview's side of every demo project: each project's own open questions (an answered
// one leaves the list), the recordings on the platform with one playable whole meeting, the digest, and
// the dismissals and scenario choice accepted. `express` gives the express project's interview, which
// follows its build, and `expressAnswered` tells it of an answer to one of its questions.
void installDemoInterviews(FakePlatform &server, std::function<Json()> express, std::function<void(const QString &)> expressAnswered);
