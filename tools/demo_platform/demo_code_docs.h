#pragma once

#include <QObject>
#include <QSet>
#include <QString>

class FakePlatform;

// The documentation of an existing code base on the demo: the platform's task for the local agent, the
// stored documents, prototypes and layouts, and the offer to skip the coding stage afterwards.
class DemoCodeDocs : public QObject {
    Q_OBJECT
public:
    explicit DemoCodeDocs(FakePlatform &server, QObject *parent = nullptr);

private:
    void install();

    FakePlatform &server_;
    int next_ = 1;
    QSet<QString> documented_;
};
