#pragma once

#include "core/json.h"

#include <QHash>
#include <QObject>

class FakePlatform;
struct FakeRequest;
struct FakeReply;

// The administration of the demo projects: invitations (kept while the demo runs), attaching a
// workgroup member (anyone else gets an invitation link), member changes, the project's name and
// stage, the stage gates with one requirement still missing, and the account's copy of the developer skills.
class DemoAdmin : public QObject {
    Q_OBJECT
public:
    // A stage set here is the project's own in `projects`, so its card and wizard follow it.
    DemoAdmin(FakePlatform &server, Json &projects, QObject *parent = nullptr);

private:
    void install();
    FakeReply invite(const FakeRequest &request);
    FakeReply attach(const FakeRequest &request);
    FakeReply gates(const FakeRequest &request);

    FakePlatform &server_;
    Json &projects_;
    Json workgroup_;
    QHash<QString, Json> invites_;
    int next_ = 1;
    Json skillFiles_ = Json::object();
    int skillsRevision_ = 0;
};
