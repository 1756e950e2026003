#pragma once

#include "core/json.h"

#include <QString>

#include <functional>
#include <set>
#include <string>

class FakePlatform;
struct FakeRequest;
struct FakeReply;

// The interview, the technical audit and the look of the demo's express project: the interview's
// topics, matrix and basis, the component set with a drop suggestion, prototypes and design
// candidates, and for an iteration its change list with an audit to decide. The routes of the
// interview, components, prototypes and designs change this data and announce the change.
class DemoExpressLook {
public:
    DemoExpressLook(FakePlatform &server, std::function<void()> announce);

    // Adds the fields to an express state; `iteration` for a second version in its interview, with the
    // questions of it still open.
    void addTo(Json &state, bool iteration, int openQuestions) const;
    bool decided() const { return !decidedAt_.empty(); }
    // A prototype version approved or a design chosen on the prototypes and designs tabs.
    void approved(const QString &mockup);
    void chosen(const QString &design);

private:
    void install();
    FakeReply saveComponent(const FakeRequest &request, bool create);

    FakePlatform &server_;
    std::function<void()> announce_;
    Json components_;
    std::set<std::string> approved_;
    std::string chosen_;
    Json decisions_ = Json::object();
    std::string decidedAt_;
    bool auditRunning_ = false;
    int nextComponent_ = 1;
};
