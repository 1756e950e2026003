#pragma once

#include <QtGlobal>

// Asks a running process to interrupt what it does (the terminal's Ctrl+C); false where this system
// cannot deliver that to a process without a console of its own, and the caller ends it instead.
bool interruptProcess(qint64 pid);
