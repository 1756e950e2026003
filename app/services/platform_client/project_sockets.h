#pragma once

#include "core/json.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QTimer;
class QWebSocket;
class ProjectSocket;

using ProjectEventCallback = std::function<void(const QString &type, const Json &payload)>;
using ProjectFrameCallback = std::function<void(const Json &frame)>;

// One subscriber of a project's room. Destroying it detaches it.
class ProjectSubscription {
public:
    ~ProjectSubscription();
    ProjectSubscription(const ProjectSubscription &) = delete;
    ProjectSubscription &operator=(const ProjectSubscription &) = delete;

    // Leaves the room; the socket closes with its last subscriber. A second call does nothing.
    void detach();

private:
    friend class ProjectSocket;
    friend class ProjectSockets;
    struct Callbacks {
        ProjectEventCallback onEvent;
        ProjectFrameCallback onFrame;
        bool attached = true;
    };
    ProjectSubscription(std::shared_ptr<ProjectSocket> socket, std::shared_ptr<Callbacks> callbacks);

    std::shared_ptr<ProjectSocket> _socket;
    std::shared_ptr<Callbacks> _callbacks;
};

// The registry of project WebSockets: at most one per project, shared by all its subscribers.
class ProjectSockets {
public:
    static constexpr std::chrono::milliseconds reconnectDelay{5000};

    static std::unique_ptr<ProjectSubscription> attach(QString projectId, ProjectEventCallback onEvent,
                                                       ProjectFrameCallback onFrame = {});
    // Sends the message through the project's socket when there is one; otherwise nothing.
    static void send(const QString &projectId, const Json &message);

    // Its waits; tests shorten them and put them back with `limits() = {}`.
    struct Limits {
        std::chrono::milliseconds reconnect = reconnectDelay;
    };
    static Limits &limits();

private:
    friend class ProjectSubscription;
    static void _release(const std::shared_ptr<ProjectSocket> &socket);
    static QHash<QString, std::shared_ptr<ProjectSocket>> &_byProject();
};

// The connection of one project's room; reconnects after every loss until its last subscriber leaves.
class ProjectSocket {
public:
    explicit ProjectSocket(QString projectId);
    ~ProjectSocket();
    ProjectSocket(const ProjectSocket &) = delete;
    ProjectSocket &operator=(const ProjectSocket &) = delete;

    void connect();
    void sendRaw(const QString &text);
    void close();

    // The address for the current settings; the token is in it, so it must never be logged.
    static QString address();

private:
    friend class ProjectSubscription;
    friend class ProjectSockets;
    void _reconnect();
    void dropChannel();
    void onConnected(QWebSocket *channel);
    void onLost(QWebSocket *channel);
    void handleFrame(const QString &text);

    QString _projectId;
    std::vector<std::shared_ptr<ProjectSubscription::Callbacks>> _subscribers;
    QWebSocket *_channel = nullptr;
    QTimer *_reconnectTimer = nullptr;
    bool _closed = false;
    // Messages given to a channel that is still opening; the join message is first.
    QStringList _waiting;
    bool _open = false;
    QObject _context;
};
