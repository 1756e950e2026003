#pragma once

#include <QWidget>

#include <functional>

class RepoPanelState;

// The panel's merge requests: the open ones, a new one from the user's branch, and the closed and
// merged ones folded under their count; a request opens in its dialog.
class RepoMergeSection : public QWidget {
public:
    // `panel` is the panel the section goes into (its screen draws the icons); `onToggleFinished`
    // folds or unfolds the closed and merged requests.
    RepoMergeSection(RepoPanelState *state, bool finishedOpen, std::function<void()> onToggleFinished, const QWidget *panel,
                     QWidget *parent);
};
