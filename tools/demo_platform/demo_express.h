#pragma once

#include "core/json.h"
#include "demo_express_look.h"

#include <QObject>
#include <QTimer>

#include <chrono>

class FakePlatform;
struct FakeRequest;
struct FakeReply;

// The express state of the demo's express projects, walked through its steps: the interview with a
// written brief, a plan waiting for approval, the build under way, the finished version and the interview
// of its iteration. The demo
// moves to the next step on its own every `period` (and from the last back to the first), and announces
// each move and each saved brief as "express.updated" on the project sockets.
class DemoExpress : public QObject {
    Q_OBJECT
public:
    enum class Stage { brief, plan, building, finished, iteration };
    Q_ENUM(Stage)

    explicit DemoExpress(FakePlatform &server, std::chrono::milliseconds period = std::chrono::seconds(45), QObject *parent = nullptr);

    Stage stage() const { return stage_; }
    void setStage(Stage stage);
    void advance();
    // The state map that GET express answers now.
    Json state() const;

private:
    void install();
    FakeReply saveBrief(const FakeRequest &request);
    void announce();

    FakePlatform &server_;
    Stage stage_ = Stage::building;
    int briefVersion_ = 4;
    std::string brief_;
    std::string briefTime_;
    QTimer timer_;
    DemoExpressLook look_;
};
