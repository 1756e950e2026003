#pragma once

#include <QFrame>

#include <functional>

class RepoPanelState;

// The card for reaching the repository with git from elsewhere: the clone address, the login and the
// key with their copy buttons, and a new key; folded until its head is clicked.
class RepoConnectCard : public QFrame {
public:
    // `panel` is the panel the card goes into (its screen draws the icons); `onToggle` folds or unfolds.
    RepoConnectCard(RepoPanelState *state, bool open, std::function<void()> onToggle, const QWidget *panel, QWidget *parent);
};
