#pragma once

#include "core/json.h"

#include <QHash>
#include <QObject>

class DemoStore;
class FakePlatform;
struct FakeRequest;
struct FakeReply;

// The versions of the demo projects, each project its own, with their files, customer links and document
// snapshots. Every change (new versions, tags, builds, uploads, links, the development stand) is kept in
// the demo's state file and announced as "artifacts.updated" on the project's socket.
class DemoArtifacts : public QObject {
    Q_OBJECT
public:
    DemoArtifacts(FakePlatform &server, DemoStore &store, QObject *parent = nullptr);

private:
    void install();
    Json &projectOf(const FakeRequest &request);
    Json *versionOf(const FakeRequest &request);
    Json *artifactOf(const FakeRequest &request);
    Json *linkOf(const FakeRequest &request);
    FakeReply changed(const FakeRequest &request, Json reply);
    FakeReply createVersion(const FakeRequest &request);
    FakeReply upload(const FakeRequest &request);
    FakeReply createLink(const FakeRequest &request);
    FakeReply patchLink(const FakeRequest &request);
    FakeReply versionDocs(const FakeRequest &request);

    FakePlatform &server_;
    DemoStore &store_;
    Json template_;
    QHash<QString, Json> projects_;
    int next_ = 100;
};
