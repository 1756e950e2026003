#pragma once

#include <QString>
#include <QWidget>

class ClaudeLogin;
class ClaudeLoginCard;

// The floating sign-in card of one agent at the bottom left of the window, above every screen, while
// its sign-in is expired and no in-screen card of that agent shows the same. Codex's card stands
// higher while Claude Code's is shown too, so the two stack.
class ClaudeLoginOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int margin = 12;
    static constexpr int cardWidth = 420;
    static constexpr int stackedBottom = 200;

    ClaudeLoginOverlay(const QString &agent, QWidget *frame);

    ClaudeLoginCard *card() const { return _card; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void place();

    ClaudeLogin &_login;
    ClaudeLoginCard *_card = nullptr;
};
