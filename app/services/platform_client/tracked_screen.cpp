/*
 * Opens a telemetry layer on construction and closes the same layer on destruction.
 */
#include "services/platform_client/tracked_screen.h"

#include "services/platform_client/telemetry.h"

TrackedScreen::TrackedScreen(QString trackKey)
    : _tracked(std::move(trackKey))
{
    Telemetry::open(_tracked);
}

TrackedScreen::~TrackedScreen() { Telemetry::close(_tracked); }
