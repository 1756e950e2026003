#pragma once

#include <QString>

// Who draws the images of a design. Only the choice of the engine lives here so far.
class ImageGen {
public:
    // "trelk" when the platform's model lays out the design (and the setting is not "remote"); else the
    // stored "image_engine" unless it is "same"; for "same" the prototype engine when it is "codex",
    // "kimi" or "remote", else "" (the design agent draws the images itself).
    static QString engine();
};
