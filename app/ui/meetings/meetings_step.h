#pragma once

// Installs what waits for the speech subsystem: the interview tab's transcription label, the exit
// guard's line while the queue is busy and the settings screen's speech blocks. The program's start-up
// step calls it; tests call it themselves.
void installMeetingsHooks();
