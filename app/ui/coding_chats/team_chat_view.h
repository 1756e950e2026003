#pragma once

#include "core/hook.h"
#include "models.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class ErrorNotice;
class ProjectScreenState;
class QHBoxLayout;
class QLabel;
class QListView;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class TeamChatBubbleDelegate;
class TeamChatMessageModel;
class TeamChatState;

// The project's team chat: the channels, direct conversations and groups on the left, the messages of
// the one on show on the right with the input under them. Given the project screen, it reloads the
// messages on every "chat.message" event of the project's socket.
class TeamChatView : public QWidget {
    Q_OBJECT
public:
    static constexpr int contactsWidth = 210;

    // Calls into a subsystem built later, which installs them from its own start-up code.
    struct Hooks {
        // Shows the file's preview dialog with the title; completes when it closes.
        Hook<QCoro::Task<void>(QWidget *context, QString title, QString file)> showFilePreview;
    };
    static Hooks &hooks();

    explicit TeamChatView(Project project, ProjectScreenState *screen = nullptr, QWidget *parent = nullptr);

    TeamChatState *state() const { return _state; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void _buildContacts(QHBoxLayout *row);
    void _buildMessages(QWidget *conversation, QVBoxLayout *column);
    std::function<void()> _buildInput(QWidget *conversation, QVBoxLayout *column);
    void _bindControls(ProjectScreenState *screen, const std::function<void()> &send);
    void _rebuildContacts();
    void _refresh();
    void _refreshHints();
    void _showMessages();
    void _createGroup();
    void _openAttachment(int row);
    void _fitInput();

    TeamChatState *_state;
    QVBoxLayout *_contacts = nullptr;
    QWidget *_contactsBox = nullptr;
    QLabel *_title = nullptr;
    QVBoxLayout *_column = nullptr;
    ErrorNotice *_error = nullptr;
    QStackedWidget *_body = nullptr;
    QListView *_list = nullptr;
    TeamChatMessageModel *_model = nullptr;
    TeamChatBubbleDelegate *_delegate = nullptr;
    QHBoxLayout *_hintsRow = nullptr;
    QScrollArea *_hints = nullptr;
    QPlainTextEdit *_input = nullptr;
    QPushButton *_send = nullptr;
    QString _contactsKey;
    QString _hintsKey;
};
