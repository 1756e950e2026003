#pragma once

#include "core/hook.h"
#include "core/notifier.h"
#include "models.h"
#include "ui/common/keyed_rows.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QStackedLayout;

// The state of the tab "Чаты": which section is current and which have been current once.
class CommsScreenState : public Notifier {
    Q_OBJECT
public:
    explicit CommsScreenState(std::optional<ChatsSection> section, std::function<void(ChatsSection)> onSection, QObject *parent = nullptr);

    static QList<ChatsSection> sectionsFor();
    // The section of a title; "С ИИ" for anything that is no section.
    static ChatsSection pick(const QString &title);

    ChatsSection section() const { return _section; }
    const QList<ChatsSection> &visited() const { return _visited; }
    // Switches when the section differs from the current one.
    void openSection(ChatsSection section);
    // Makes the section current, then tells the host.
    void go(ChatsSection section);

private:
    ChatsSection _section;
    QList<ChatsSection> _visited; // in the order first shown
    std::function<void(ChatsSection)> _onSection;
};

// The content of a project's tab "Чаты": a row of pills, "С ИИ" (the coding screen) and
// "С командой" (the team chat), each with its unread count and the AI pill with a spinner while the
// project's agents work.
class CommsScreen : public QWidget {
    Q_OBJECT
public:
    // `buildTeam` makes the team chat once its section is first shown.
    CommsScreen(Project project, std::function<QWidget *(QWidget *parent)> buildAi, std::function<QWidget *(QWidget *parent)> buildTeam,
                std::optional<ChatsSection> section,
                std::function<void(ChatsSection)> onSection, QWidget *parent = nullptr);

    CommsScreenState *state() const { return _state; }
    // The AI section's content while it is current, else nullptr.
    QWidget *ai() const { return _ai; }
    QWidget *team() const { return _team; }
    // A pill's unread count and status text, as the pill shows them.
    int unreadOf(ChatsSection section) const;
    QString statusOf(ChatsSection section) const;

protected:
    void changeEvent(QEvent *event) override;

private:
    // The pills from the sections, each updated in place when its count, status or colours change.
    void showStrip();
    void showSection();
    QWidget *pill(ChatsSection section);
    void fillPill(QWidget *pill, ChatsSection section);

    Project _project;
    std::function<QWidget *(QWidget *)> _buildAi;
    std::function<QWidget *(QWidget *)> _buildTeam;
    CommsScreenState *_state;
    QWidget *_strip;
    QHBoxLayout *_pills;
    KeyedRows _pillRows;
    QStackedLayout *_stack;
    QWidget *_aiHolder;
    QWidget *_teamHolder;
    QPointer<QWidget> _ai;
    QPointer<QWidget> _team;
};
