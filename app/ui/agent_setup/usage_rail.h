#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QPointer>
#include <QTimeZone>
#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;
class BusyButton;
class TrelkTokens;
// Declared here without the agent setup's header, whose records clash with the screens' in one unit.
enum class LocalAgent;
struct UsageLimit;

// The agents whose usage is shown (setting "show_agent_usage@" + id, unset counts as shown), in the
// order codex, claude, kimi.
QList<LocalAgent> shownUsageAgents();
// "Codex", "Claude", "Kimi".
QString usageRailName(LocalAgent agent);
// "Сессия", "Неделя", "Месяц · общий", "Месяц · код", "<n> мин", else the window as it is; the label follows.
QString usageWindowTitle(const UsageLimit &limit);
// An ISO 8601 time as "dd.MM HH:mm" in `zone`; any other text as it is.
QString usageTimeText(const QString &text, const QTimeZone &zone = QTimeZone::systemTimeZone());
// 90 % and above the error colour, 80 to 89 orange, below green.
QColor usageColour(int used);

// A thin rounded bar: the used share in its threshold colour over a faint track of the text colour.
class UsageBar : public QWidget {
    Q_OBJECT
public:
    UsageBar(int used, int thickness, QWidget *parent = nullptr);
    int used() const { return _used; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int _used;
};

class UsagePopover;

// The strip at the bottom of the project screen's side menu: per shown agent its short name and a
// bar for each of its first three usage windows. A tap opens the popover with the details; with no
// agent shown the rail takes no space.
class AgentUsageRail : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int nameWidth = 37;
    static constexpr int barHeight = 3;
    static constexpr int barGap = 3;
    static constexpr int rowHeight = 16;

    explicit AgentUsageRail(QWidget *parent = nullptr);
    ~AgentUsageRail() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    const QList<LocalAgent> &agents() const { return _agents; }
    UsagePopover *popover() const { return _popover; }
    void togglePopover();
    void closePopover();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();

    QList<LocalAgent> _agents;
    QPointer<UsagePopover> _popover;
};

// The details beside the rail, over a transparent layer across the window that closes it on a tap
// outside the panel.
class UsagePopover : public QWidget {
    Q_OBJECT
public:
    static constexpr int pointerWidth = 10;
    static constexpr int pointerHeight = 16;
    static constexpr int pointerLift = 18;
    static constexpr int radius = 12;

    UsagePopover(AgentUsageRail *rail, QWidget *window);

    QWidget *panel() const { return _panel; }
    BusyButton *refreshButton() const { return _refresh; }
    QWidget *body() const { return _body; }

Q_SIGNALS:
    void closeRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    void place();

    QPointer<AgentUsageRail> _rail;
    QWidget *_panel = nullptr;
    QWidget *_head = nullptr;
    BusyButton *_refresh = nullptr;
    QScrollArea *_scroll = nullptr;
    QWidget *_body = nullptr;
};
