#pragma once

#include "models.h"

#include <QWidget>

class ArtifactsScreenState;
class Navigator;
class QScrollArea;

// The project's section "Артефакты": header, banners, the development stand's strip and one card per version.
class ArtifactsScreen : public QWidget {
    Q_OBJECT
public:
    // The dialogs open over `navigator`.
    ArtifactsScreen(Project project, Navigator *navigator, QWidget *parent = nullptr);

    ArtifactsScreenState *state() const { return _state; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void _schedule();
    void _rebuild();

    ArtifactsScreenState *_state;
    QScrollArea *_scroll;
    bool _pending = false;
};
