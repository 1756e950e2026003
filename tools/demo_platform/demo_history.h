#pragma once

#include "core/json.h"

#include <QString>

#include <functional>

class FakePlatform;
struct FakeRequest;
struct FakeReply;

// The demo repository's history as the platform tells it: branches, commits with their files and diffs,
// and the pushes that brought each branch to its tip, all read from the demo's bare repository with git.
// Also the platform's small replies every screen expects: notifications, telemetry, publishing the
// documentation and the UI kit's instructions.
class DemoHistory {
    // Each route answers for the project in its path.
    template<typename Answer> auto forProject(Answer answer);
public:
    // `bare` gives a project's bare repository's folder, made on first use; "" when it has none or it
    // could not be made.
    DemoHistory(FakePlatform &server, std::function<QString(const QString &projectId)> bare);

private:
    void installHistory();
    void installNotices();
    FakeReply branches() const;
    FakeReply commits(const FakeRequest &request) const;
    FakeReply commit(const FakeRequest &request) const;
    FakeReply diff(const FakeRequest &request) const;
    FakeReply pushes() const;
    FakeReply push(const FakeRequest &request) const;
    QList<Json> pushList() const;
    Json commitItem(const QString &sha) const;
    Json changes(const QString &base, const QString &head) const;
    QString git(const QStringList &arguments, bool *ok = nullptr) const;
    QString resolve(const QString &revision) const;

    FakePlatform &server_;
    std::function<QString(const QString &projectId)> bare_;
    QString project_; // whose history the request being answered asks for
    Json notifications_;
};
