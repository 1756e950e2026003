/*
 * Shares one WebSocket per project among its subscribers. Attaching finds or creates the socket in
 * a process-wide map, and each usable frame is then handed to the callbacks of those attached. A
 * lost connection starts a timer that connects anew, until the last detach takes the socket out of
 * the map and closes it for good. Nothing here locks, so all calls belong on the thread whose
 * event loop serves the sockets.
 */
#include "services/platform_client/project_sockets.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "core/url_encoding.h"
#include "services/platform_client/telemetry.h"

#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

namespace {

// The text form of "type": empty when absent or null.
QString typeOf(const Json &frame)
{
    // A type that is neither text nor null is given as its JSON text, so the number 7 becomes "7".
    const Json *type = json::field(frame, "type");
    if (!type || type->is_null())
        return {};
    if (type->is_string())
        return json::toQString(*type);
    return QString::fromUtf8(json::dump(*type));
}

} // namespace

ProjectSubscription::ProjectSubscription(std::shared_ptr<ProjectSocket> socket, std::shared_ptr<Callbacks> callbacks)
    : _socket(std::move(socket))
    , _callbacks(std::move(callbacks))
{
}

ProjectSubscription::~ProjectSubscription() { detach(); }

void ProjectSubscription::detach()
{
    if (!_socket)
        return;
    // Emptying _socket first makes a repeated call return at once, and the local pointer keeps the
    // socket alive while the registry drops its own.
    const std::shared_ptr<ProjectSocket> socket = std::move(_socket);
    _socket.reset();
    // A delivery under way walks a copy of the list, so erasing the entry below would not stop it;
    // this flag does.
    _callbacks->attached = false;
    auto &subscribers = socket->_subscribers;
    const auto it = std::find(subscribers.begin(), subscribers.end(), _callbacks);
    if (it == subscribers.end())
        return;
    subscribers.erase(it);
    if (subscribers.empty())
        ProjectSockets::_release(socket);
}

QHash<QString, std::shared_ptr<ProjectSocket>> &ProjectSockets::_byProject()
{
    static QHash<QString, std::shared_ptr<ProjectSocket>> byProject;
    return byProject;
}

std::unique_ptr<ProjectSubscription> ProjectSockets::attach(QString projectId, ProjectEventCallback onEvent,
                                                            ProjectFrameCallback onFrame)
{
    auto callbacks = std::make_shared<ProjectSubscription::Callbacks>();
    callbacks->onEvent = std::move(onEvent);
    callbacks->onFrame = std::move(onFrame);
    auto &byProject = _byProject();
    std::shared_ptr<ProjectSocket> socket = byProject.value(projectId);
    // Only a new socket is connected. Later subscribers share the running connection and get the
    // frames that arrive from then on.
    const bool fresh = !socket;
    if (fresh) {
        socket = std::make_shared<ProjectSocket>(projectId);
        byProject.insert(projectId, socket);
    }
    // The subscriber is listed before connect() runs, so no frame can find the new socket without
    // it.
    socket->_subscribers.push_back(callbacks);
    if (fresh)
        socket->connect();
    // The constructor is private, which rules out std::make_unique.
    return std::unique_ptr<ProjectSubscription>(new ProjectSubscription(socket, callbacks));
}

void ProjectSockets::send(const QString &projectId, const Json &message)
{
    // value() gives null for an unknown project and, unlike operator[], adds no entry to the map.
    const std::shared_ptr<ProjectSocket> socket = _byProject().value(projectId);
    if (socket)
        socket->sendRaw(QString::fromUtf8(json::dump(message)));
}

void ProjectSockets::_release(const std::shared_ptr<ProjectSocket> &socket)
{
    auto &byProject = _byProject();
    const auto it = byProject.find(socket->_projectId);
    // Comparing the pointers makes sure that a socket removes only its own entry, never another
    // one registered for the same project.
    if (it != byProject.end() && it.value() == socket)
        byProject.erase(it);
    socket->close();
}

ProjectSockets::Limits &ProjectSockets::limits()
{
    static Limits all;
    return all;
}

ProjectSocket::ProjectSocket(QString projectId)
    : _projectId(std::move(projectId))
{
}

ProjectSocket::~ProjectSocket()
{
    _closed = true;
    dropChannel();
}

QString ProjectSocket::address()
{
    const AppSettings *settings = AppSettings::instance();
    QString base = settings ? settings->serverUrl() : QString();
    const qsizetype http = base.indexOf(QLatin1String("http"));
    if (http >= 0)
        base.replace(http, 4, QStringLiteral("ws"));
    const QString token = settings ? settings->token() : QString();
    return base + QStringLiteral("/api/ws?token=") + url::encodeQueryComponent(token);
}

void ProjectSocket::connect()
{
    if (_closed)
        return;
    dropChannel();
    // The address is built anew for each attempt, so a changed server or token takes effect at the
    // next reconnect.
    const QUrl url(address(), QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("ws") && scheme != QLatin1String("wss")) || url.host().isEmpty()) {
        // An unusable address is retried like a lost connection, since the settings may be filled
        // in later.
        _reconnect();
        return;
    }
    QNetworkRequest request(url);
    for (const auto &[name, value] : Telemetry::headers())
        request.setRawHeader(name.toUtf8(), value.toUtf8());
    auto *channel = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, &_context);
    _channel = channel;
    _open = false;
    _waiting.clear();
    // The handlers carry the channel they were made for, so that a late signal from a replaced one
    // can be told from the current one.
    QObject::connect(channel, &QWebSocket::connected, &_context, [this, channel] { onConnected(channel); });
    QObject::connect(channel, &QWebSocket::disconnected, &_context, [this, channel] { onLost(channel); });
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    QObject::connect(channel, &QWebSocket::errorOccurred, &_context, [this, channel] { onLost(channel); });
#else
    QObject::connect(channel, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), &_context,
                     [this, channel] { onLost(channel); });
#endif
    QObject::connect(channel, &QWebSocket::textMessageReceived, &_context,
                     [this](const QString &text) { handleFrame(text); });
    Json join = Json::object();
    join["type"] = "join";
    join["room"] = json::str(QStringLiteral("project:") + _projectId);
    // Queued before open(), so the join goes out ahead of anything that sendRaw() adds while
    // connecting.
    _waiting << QString::fromUtf8(json::dump(join));
    channel->open(request);
}

void ProjectSocket::onConnected(QWebSocket *channel)
{
    if (channel != _channel)
        return;
    _open = true;
    const QStringList waiting = std::exchange(_waiting, {});
    for (const QString &text : waiting)
        channel->sendTextMessage(text);
}

void ProjectSocket::onLost(QWebSocket *channel)
{
    if (channel != _channel)
        return;
    // Whatever was waiting for this connection is lost with it.
    _open = false;
    _waiting.clear();
    // One loss may be reported both as an error and as a disconnect; the second report merely
    // restarts the timer, so a single attempt follows.
    _reconnect();
}

void ProjectSocket::sendRaw(const QString &text)
{
    if (!_channel)
        return;
    const auto state = _channel->state();
    // An open channel sends at once and one still connecting queues the text for onConnected().
    if (_open)
        _channel->sendTextMessage(text);
    else if (state != QAbstractSocket::UnconnectedState && state != QAbstractSocket::ClosingState)
        _waiting << text;
    // A channel that has ended loses the text.
}

void ProjectSocket::_reconnect()
{
    if (_closed)
        return;
    if (!_reconnectTimer) {
        _reconnectTimer = new QTimer(&_context);
        _reconnectTimer->setSingleShot(true);
        QObject::connect(_reconnectTimer, &QTimer::timeout, &_context, [this] { connect(); });
    }
    // The delay is read at each start, so a changed limit applies from the next wait.
    _reconnectTimer->start(ProjectSockets::limits().reconnect);
}

void ProjectSocket::close()
{
    // Closing is final: connect() and _reconnect() both return once this is set.
    _closed = true;
    if (_reconnectTimer)
        _reconnectTimer->stop();
    dropChannel();
}

void ProjectSocket::dropChannel()
{
    QWebSocket *channel = std::exchange(_channel, nullptr);
    _open = false;
    _waiting.clear();
    if (!channel)
        return;
    // This must come before abort(), which can emit signals at once. handleFrame() doesn't check
    // the channel, so disconnecting is what keeps frames of a dropped one out.
    QObject::disconnect(channel, nullptr, &_context, nullptr);
    channel->abort();
    // The channel may be the sender of the signal being handled, and this socket may go with it.
    channel->setParent(nullptr);
    channel->deleteLater();
}

void ProjectSocket::handleFrame(const QString &text)
{
    const std::optional<Json> parsed = json::parse(text.toUtf8());
    if (!parsed || !parsed->is_object())
        return;
    const Json &frame = *parsed;
    const QString type = typeOf(frame);
    const Json *payloadField = json::field(frame, "payload");
    Json payload = Json::object();
    if (payloadField && !payloadField->is_null()) {
        // A missing or null payload counts as an empty object, but any other non-object, such as
        // [1], drops the whole frame, for onFrame too.
        if (!payloadField->is_object())
            return;
        payload = *payloadField;
    }
    // Subscribers that join or leave during delivery change only the next frame; one that left is
    // not called again, since its owner may be gone.
    const auto subscribers = _subscribers;
    // From here on only locals are used: a callback may detach the last subscriber, which can
    // destroy this socket before the loop ends.
    for (const auto &subscriber : subscribers) {
        if (!subscriber->attached)
            continue;
        // One subscriber's failure must not keep the frame from the others.
        try {
            // The whole frame goes first; if this callback throws, the same subscriber's onEvent
            // is skipped for this frame.
            if (subscriber->onFrame)
                subscriber->onFrame(frame);
            // Checked again because onFrame may just have detached this subscriber.
            if (subscriber->attached && subscriber->onEvent)
                subscriber->onEvent(type, payload);
        } catch (...) {
            logSwallowed("project event delivery");
        }
    }
}
