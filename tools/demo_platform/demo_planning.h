#pragma once

#include "core/json.h"

#include <QObject>

class DemoStore;
class FakePlatform;
struct FakeRequest;
struct FakeReply;

// Each demo project's plan as the platform keeps it: its epics and tasks ("Задачи"), its estimate with
// rows to edit, approve, show to the customer and invoice ("Смета"), and its journal of a few hundred
// entries ("Журнал") read page by page and filtered. Edited estimates are kept in the demo's state file.
class DemoPlanning : public QObject {
    Q_OBJECT
public:
    // Journal entries of a demo project with a plan.
    static constexpr int journalEntries = 320;
    static constexpr int journalPage = 100;

    DemoPlanning(FakePlatform &server, DemoStore &store, QObject *parent = nullptr);

private:
    void install();
    Json &estimateOf(const QString &project);
    void keep();
    FakeReply saveEstimate(const FakeRequest &request);
    FakeReply estimateAction(const FakeRequest &request);
    FakeReply generate(const FakeRequest &request);

    FakePlatform &server_;
    DemoStore &store_;
    Json estimates_ = Json::object(); // by project id
};
