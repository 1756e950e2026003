#pragma once

#include <QStringList>

// The command line that opens the system's microphone privacy page: Windows hands blocked desktop
// programs silence, and its settings page is where the user lets them listen. Empty where the system
// has no such page.
QStringList microphonePrivacyCommand();
