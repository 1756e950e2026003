#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class AgentSetup;
class AgentSetupGuide;
class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

// The wizard's card: the title, the switch between the three agents, the step list of the chosen
// agent and the closing button. Preview covers only the agent it was opened for.
class AgentSetupScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxCardWidth = 760;
    static constexpr int margin = 32;

    // `onClose` empty: closing closes the dialog the screen is in. `inHost`: draws its own barrier.
    AgentSetupScreen(const QString &agent, bool preview, bool inHost, std::function<void()> onClose, QWidget *parent = nullptr);
    ~AgentSetupScreen() override;

    // The agent shown now ("claude", "codex" or "kimi").
    const QString &agent() const { return _agent; }
    // The service shown now: the screen's own preview object or the agent's shared one.
    AgentSetup &setup();
    AgentSetupGuide *guide() const { return _guide; }
    QFrame *card() const { return _card; }
    QString layerKey() const { return _layer; }

    void switchTo(const QString &id);
    void closeScreen();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void track();
    void placeCard();
    void refreshFrame();
    void paintIcons();
    void newGuide();

    const QString _requested;
    const bool _preview;
    const bool _inHost;
    std::function<void()> _onClose;
    QString _agent;
    std::unique_ptr<AgentSetup> _own;
    QString _layer;
    QPointer<AgentSetup> _listened;

    QFrame *_card;
    QScrollArea *_scroll;
    QWidget *_content;
    QVBoxLayout *_column;
    QToolButton *_closeIcon;
    QList<QPushButton *> _segments;
    AgentSetupGuide *_guide = nullptr;
    QPushButton *_done;
    QPushButton *_closeText;
};
