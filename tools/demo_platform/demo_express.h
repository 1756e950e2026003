#pragma once

#include "core/json.h"
#include "demo_express_look.h"

#include <QObject>
#include <QTimer>

#include <chrono>

class DemoStore;
class FakePlatform;
struct FakeRequest;
struct FakeReply;

// The express state of the demo's express project, the clinic, walked through its steps: the interview
// with a written brief, a plan waiting for approval, the build under way, the finished version and the
// interview of its iteration. It moves on only when the user acts (a saved brief gives the plan, a new
// version starts the iteration) or, while the build is under way, one plan item every `step`, so the
// user sees it; the last item fixes the version. A build started from a folder on the user's computer
// gets its task from `prepare`, its launch from `start` and moves on by the agent's status reports
// instead. Each move and each saved brief is kept in the demo's state file and announced as
// "express.updated" on the clinic's socket.
class DemoExpress : public QObject {
    Q_OBJECT
public:
    enum class Stage { brief, plan, building, ready, finished, iteration };
    Q_ENUM(Stage)

    static constexpr std::chrono::seconds buildStep{60};
    static constexpr int planItems = 8;
    // The build attempt of version 1 that the platform hands out.
    static constexpr const char *attemptId = "att-7f3c";

    DemoExpress(FakePlatform &server, DemoStore &store, QObject *parent = nullptr, std::chrono::milliseconds step = buildStep);

    Stage stage() const { return stage_; }
    // Plan items the build has done.
    int done() const { return done_; }
    void setStage(Stage stage);
    // The build's next step: one more plan item, the last one fixing the version. The version is "ready"
    // when the user's agent reports it done, and fixed when the user has tried it.
    void buildOn();
    // The state map that GET express answers now.
    Json state() const;

    // The interview of the clinic: the iteration's questions not answered yet.
    Json interview() const;
    void answered(const QString &question);

    // The build task that `prepare` hands out now: BUILD.md with the plan's items, hashed.
    Json buildTask() const;
    // The computer that builds the version; empty while the demo's own agents build it.
    const std::string &device() const { return device_; }
    DemoExpressLook &look() { return look_; }

private:
    void install();
    void installBuild();
    FakeReply saveBrief(const FakeRequest &request);
    FakeReply prepare(const FakeRequest &request);
    FakeReply start(const FakeRequest &request);
    FakeReply status(const FakeRequest &request);
    // The timer moves the build on only while no computer of the user's builds it.
    void followTimer();
    void moved();
    void announce();

    FakePlatform &server_;
    DemoStore &store_;
    Stage stage_ = Stage::building;
    int done_ = 3;
    int briefVersion_ = 4;
    std::string brief_;
    std::string briefTime_;
    std::string device_;
    std::string planSha_;
    std::string report_;
    std::string commit_;
    int seq_ = 0;
    Json answered_ = Json::array(); // the iteration's questions answered
    QTimer timer_;
    DemoExpressLook look_;
};
