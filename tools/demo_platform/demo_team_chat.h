#pragma once

#include "core/json.h"

#include <QHash>
#include <QObject>

class DemoStore;
class FakePlatform;
struct FakeRequest;
struct FakeReply;

// The team chat of the demo projects: the three fixed channels, a direct conversation and a group with
// a few messages, the agent's commands and one attached file. Sent messages and new channels are kept
// in the demo's state file; every send is announced as "chat.message" on the project's socket, a
// command sent to the agent's channel gets an answer of the agent, a message elsewhere one of a colleague.
class DemoTeamChat : public QObject {
    Q_OBJECT
public:
    DemoTeamChat(FakePlatform &server, DemoStore &store, Json account, QObject *parent = nullptr);

private:
    void install();
    Json &chatOf(const FakeRequest &request);
    FakeReply send(const FakeRequest &request);
    FakeReply createChannel(const FakeRequest &request);
    FakeReply file(const FakeRequest &request);
    void post(const QString &project, Json &chat, const QString &channel, Json message);
    void keep();

    FakePlatform &server_;
    DemoStore &store_;
    Json account_;
    Json template_;
    QHash<QString, Json> chats_;
    int next_ = 100;
};
