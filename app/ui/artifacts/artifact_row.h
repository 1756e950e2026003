#pragma once

#include "core/json.h"

#include <QWidget>

class ArtifactsScreenState;

// One file of a version: kind icon, title and counters, and its accept, download, link and delete buttons.
class ArtifactRow : public QWidget {
    Q_OBJECT
public:
    ArtifactRow(ArtifactsScreenState *state, Json artifact, QWidget *parent = nullptr);
};
