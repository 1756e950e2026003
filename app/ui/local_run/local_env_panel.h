/*
 * A widget that owns its state object as a child and holds pointers into the content it last
 * built, which each rebuild replaces.
 */
#pragma once

#include "core/json.h"
#include "models.h"

#include <QPointer>
#include <QWidget>

class LocalEnvPanelState;
class Navigator;
class QScrollArea;
class QVBoxLayout;

// The local environment of the infrastructure screen: the development environment's cards, built anew
// from the state on every change.
class LocalEnvPanel : public QWidget {
    Q_OBJECT
public:
    explicit LocalEnvPanel(Project project, Navigator *navigator = nullptr, QWidget *parent = nullptr);
    ~LocalEnvPanel() override;

    LocalEnvPanelState *state() const { return _state; }
    QScrollArea *scrollArea() const { return _scroll; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void _rebuild();
    QWidget *_environmentCard();
    QWidget *_dependenciesCard();
    QWidget *_buildsCard();
    QWidget *_componentsCard();
    QWidget *_jobsCard();
    QWidget *_servicesCard();
    QWidget *_filesCard();
    void _noDockerfile(const Json &component);

    LocalEnvPanelState *_state;
    // Weak, because the navigator is not owned here and may be destroyed first.
    QPointer<Navigator> _navigator;
    QScrollArea *_scroll;
    QWidget *_content = nullptr;
    // True while `_rebuild` runs, so that palette events it causes do not ask for another.
    bool _rebuilding = false;
};
