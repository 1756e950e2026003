#pragma once

#include "services/meetings/audio_playback.h"

// Playback through Qt Multimedia, in the library app_audio (multimedia_audio_backend.cpp, the only
// file that includes Qt Multimedia): this entry makes a backend, owned by the caller; the library's
// other entry makes the capture of audio_recorder.h.
using AudioBackendEntry = AudioPlayback::Backend *(*)();
inline constexpr char audioBackendEntryName[] = "trelk_audio_backend";
// Whether the media backend under Qt Multimedia can play a WAV here: nothing when it can, else why not
// (UTF-8, for the user). Asked off the UI thread before the first player is made, since Qt's GStreamer
// backend crashes while building its pipeline when GStreamer's own plugins are missing.
using AudioPlayableEntry = const char *(*)();
inline constexpr char audioPlayableEntryName[] = "trelk_audio_playable";
