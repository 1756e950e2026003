#pragma once

#include "core/json.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

class FakePlatform;

// The documentation of an existing code base on the demo: the platform's task for the local agent, the
// stored documents, prototypes and layouts, and the offer to skip the coding stage afterwards.
class DemoCodeDocs : public QObject {
    Q_OBJECT
public:
    // `projects`: the demo's project records, whose names the task names.
    DemoCodeDocs(FakePlatform &server, const Json &projects, QObject *parent = nullptr);

private:
    void install();

    FakePlatform &server_;
    int next_ = 1;
    QSet<QString> documented_;
    QHash<QString, QString> names_;
};
