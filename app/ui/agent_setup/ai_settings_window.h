#pragma once

#include "ui/agent_setup/ai_settings_state.h"
#include "core/hook.h"
#include "services/agent_setup/ai_links.h"

#include <QSize>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class AgentRunsPanel;
class AiConnectionsTab;
class AiRolesTab;
class AiTuningTab;
class QScrollArea;
class QStackedWidget;
class TabStrip;

// The window "Работа с ИИ": a panel with its title, a close button and four tabs (who does what,
// connections, tuning, running agents); on a narrow panel the tabs take a second row rather than
// scroll, so every tab shows whole. In the host it dims the application behind it and a tap there
// closes it; as a dialog it is the dialog's content. Escape closes it either way.
class AiSettingsWindow : public QWidget {
    Q_OBJECT
public:
    // The motion of the window: its panel's colours after a change of theme and the change of tab.
    static constexpr std::chrono::milliseconds panelAnimation{200};
    static constexpr std::chrono::milliseconds tabAnimation{300};

    AiSettingsWindow(std::optional<QString> section, std::function<void()> onClose, bool barrier, QWidget *parent = nullptr);
    ~AiSettingsWindow() override;

    // The panel's size on a screen of this size.
    static QSize panelSize(QSize screen);

    void setOnClose(std::function<void()> onClose) { _onClose = std::move(onClose); }
    AiSettingsState &state() const { return *_state; }
    QWidget *panel() const { return _panel; }
    TabStrip *tabBar() const { return _tabBar; }
    int currentTab() const;
    QScrollArea *scrollOf(AiSettingsState::Tab tab) const;
    AiRolesTab *roles() const { return _roles; }
    AiConnectionsTab *connections() const { return _connections; }
    AiTuningTab *tuning() const { return _tuning; }

    void takeFocus();
    // Highlights the card, shows the connections tab and scrolls the card into view.
    void goTo(AiLink link);
    void goToTuning();
    // Scrolls the connections tab so that the card's top is at 5 % of the view.
    void reveal(AiLink link);
    void close();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void showTab(int index);
    void slideTo(int index);
    void placePanel();
    void scheduleRefresh();
    void refresh();

    AiSettingsState *_state;
    std::function<void()> _onClose;
    bool _barrier;
    QWidget *_panel;
    TabStrip *_tabBar;
    QStackedWidget *_pages;
    QList<QScrollArea *> _scrolls;
    AiRolesTab *_roles;
    AiConnectionsTab *_connections;
    AiTuningTab *_tuning;
    AgentRunsPanel *_running;
    bool _refreshQueued = false;
};
