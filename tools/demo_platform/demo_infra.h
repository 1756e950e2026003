#pragma once

#include "core/json.h"

#include <QHash>
#include <QObject>

class FakePlatform;
struct FakeRequest;

// The projects' deployment on the demo cluster: the manifest, the provisioning steps, the components and
// the domains, and the jobs with their runs, whose console streams its log; each project its own, kept
// while the demo runs.
class DemoInfra : public QObject {
    Q_OBJECT
public:
    explicit DemoInfra(FakePlatform &server, QObject *parent = nullptr);

private:
    void install();
    void installJobs();
    Json &projectOf(const FakeRequest &request);

    FakePlatform &server_;
    QHash<QString, Json> projects_;
    int nextRun_ = 1;
};
