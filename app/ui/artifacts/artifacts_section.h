#pragma once

// The project screen's section "Артефакты"; registered at start-up.
class ArtifactsSection {
public:
    static void install();
};
