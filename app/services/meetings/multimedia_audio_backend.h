#pragma once

#include "services/meetings/audio_playback.h"

// Playback through Qt Multimedia, in the library app_audio (multimedia_audio_backend.cpp, the only
// file that includes Qt Multimedia): this entry makes a backend, owned by the caller; the library's
// other entry makes the capture of audio_recorder.h.
using AudioBackendEntry = AudioPlayback::Backend *(*)();
inline constexpr char audioBackendEntryName[] = "trelk_audio_backend";
