#pragma once

#include "core/json.h"

#include <QSet>
#include <QString>

#include <memory>

class DemoGit;
class DemoHistory;
class FakePlatform;
struct FakeRequest;
struct FakeReply;

// The local stand-in of the platform for the run command: one demo account and its projects on
// top of the fake platform's server. Issued tokens are kept in a state file, so a program that
// stored one stays signed in across runs.
class DemoPlatform {
public:
    DemoPlatform(FakePlatform &server, QString stateFile);
    ~DemoPlatform();

    const Json &account() const { return account_; }
    const Json &projects() const { return projects_; }

private:
    void install();
    void loadState();
    void saveState() const;
    bool authorised(const FakeRequest &request, const QSet<QString> &tokens) const;
    static QString newToken(const char *prefix);

    FakeReply login(const FakeRequest &request);
    FakeReply issueToken(const FakeRequest &request);
    FakeReply me(const FakeRequest &request);
    FakeReply updateMe(const FakeRequest &request);
    FakeReply projects(const FakeRequest &request);
    void installLocalRuns();
    void installPromotion(Json moved);
    void pointAtDemoGit(Json &repository);

    FakePlatform &server_;
    QString stateFile_;
    Json account_;
    Json projects_;
    QSet<QString> accessTokens_;
    QSet<QString> programTokens_;
    Json devEnvironment_;
    Json flow_;
    Json releases_;
    std::unique_ptr<DemoGit> git_;
    std::unique_ptr<DemoHistory> history_;
};
