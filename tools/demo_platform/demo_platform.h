#pragma once

#include "core/json.h"

#include <QSet>
#include <QString>

#include <map>
#include <memory>

class DemoGit;
class DemoHistory;
class DemoStore;
class FakePlatform;
struct FakeRequest;
struct FakeReply;

// The local stand-in of the platform for the run command: one demo account and its projects on
// top of the fake platform's server. Issued tokens and what the user changed are kept in a state
// file, so a program that stored a token stays signed in and the demo goes on where it was.
class DemoPlatform {
public:
    DemoPlatform(FakePlatform &server, QString stateFile);
    ~DemoPlatform();

    const Json &account() const { return account_; }
    const Json &projects() const { return projects_; }
    // What the user changed on the demo, kept in the state file across restarts.
    DemoStore &store() { return *store_; }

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
    void keepPromotion();

    FakePlatform &server_;
    QString stateFile_;
    std::unique_ptr<DemoStore> store_;
    Json data_;
    Json account_;
    Json projects_;
    QSet<QString> accessTokens_;
    QSet<QString> programTokens_;
    Json devEnvironment_;
    Json flow_;
    Json releases_;
    std::map<QString, std::shared_ptr<DemoGit>> git_; // by project id
    std::unique_ptr<DemoHistory> history_;
};
