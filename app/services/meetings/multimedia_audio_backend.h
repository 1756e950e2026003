#pragma once

#include "services/meetings/audio_playback.h"

#include <memory>

// Playback through Qt Multimedia: the only file of the module that includes it.
std::unique_ptr<AudioPlayback::Backend> makeMultimediaAudioBackend();
