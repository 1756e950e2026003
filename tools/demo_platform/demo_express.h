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
// user sees it; the last item fixes the version. Each move and each saved brief is kept in the demo's
// state file and announced as "express.updated" on the clinic's socket.
class DemoExpress : public QObject {
    Q_OBJECT
public:
    enum class Stage { brief, plan, building, finished, iteration };
    Q_ENUM(Stage)

    static constexpr std::chrono::seconds buildStep{60};
    static constexpr int planItems = 8;

    DemoExpress(FakePlatform &server, DemoStore &store, QObject *parent = nullptr, std::chrono::milliseconds step = buildStep);

    Stage stage() const { return stage_; }
    // Plan items the build has done.
    int done() const { return done_; }
    void setStage(Stage stage);
    // The build's next step: one more plan item, the last one fixing the version.
    void buildOn();
    // The state map that GET express answers now.
    Json state() const;

private:
    void install();
    FakeReply saveBrief(const FakeRequest &request);
    void moved();
    void announce();

    FakePlatform &server_;
    DemoStore &store_;
    Stage stage_ = Stage::building;
    int done_ = 3;
    int briefVersion_ = 4;
    std::string brief_;
    std::string briefTime_;
    QTimer timer_;
    DemoExpressLook look_;
};
