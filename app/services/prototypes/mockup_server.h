#pragma once

#include "core/json.h"
#include "core/start_gate.h"
#include "services/prototypes/viewer_http.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// How a version's status reads: "черновик", "у заказчика", "утверждён", anything else "архив".
QString mockupStatusLabel(const QString &status);

// What the prototype viewer serves: one prototype of one project, for one user.
struct MockupSession {
    QString projectId;
    QString mockupId;
    QString role; // "client" for the project's customer, else "team"
    QString userId;
};

// The local viewer of "html" prototypes in the user's browser: a viewer page, the prototype's page
// with the bridge put in, its state, and the pins, manifest and presentation calls, each passed on
// to the platform with the user's token; changes reach the open viewers as server-sent events. One
// prototype at a time, the one opened last.
class MockupServer : public QObject {
    Q_OBJECT
public:
    static MockupServer &instance();

    // Makes the session current and reads its prototype; binds on the first opening, keeping the
    // port across openings. The viewer's address. Fails with the platform's error, the session
    // replaced all the same. An opening overtaken by a newer one or by `close()` while it reads changes
    // nothing, binds nothing and gives "" (no error).
    QCoro::Task<QString> open(MockupSession session);
    // "http://127.0.0.1:<port>/" with the viewer's key; "" while closed.
    QString url() const;
    int port() const;
    std::optional<MockupSession> session() const { return _session; }
    // Reads the prototype again and tells the viewers its pins changed.
    QCoro::Task<void> reload();
    void push(const Json &event);
    // Ends every event stream and the server; the next opening binds anew.
    QCoro::Task<void> close();
    // Given each pointer report of the presenter; it outlives openings and closings.
    void setPointerCallback(std::function<void(const Json &)> callback) { _pointer = std::move(callback); }

private:
    MockupServer() = default;
    struct Record {
        Json mockup;
        Json manifest;
        QList<Json> pins;
    };
    static QCoro::Task<Record> _read(MockupSession session);
    void _take(Record record);
    QCoro::Task<ViewerReply> _handle(ViewerRequest request);
    QCoro::Task<ViewerReply> _route(ViewerRequest request);
    Json _state() const;
    const MockupSession &_current() const;

    QPointer<ViewerHttp> _http;
    std::optional<MockupSession> _session;
    Json _mockup = Json::object();
    Json _manifest = Json::object();
    QList<Json> _pins;
    ViewerStreams _clients;
    std::function<void(const Json &)> _pointer;
    // An opening takes over from an older one; a close stops it. A read lands only while it holds.
    StartGate _opens;
};
