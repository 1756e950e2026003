#pragma once

#include "core/json.h"

#include <QHash>
#include <QObject>

class DemoStore;
class FakePlatform;
struct FakeRequest;
struct FakeReply;

// The documents and materials of the demo projects, each project its own (one has no main documents at
// all), with the documents mirror's manifest and contents, so the files section, the document viewer and
// the editor show data. Every change (a new text, a status, a signature, the customer's visibility, an
// upload, a generated document) is kept in the demo's state file and announced as "doc.updated" on the
// project's socket.
class DemoDocuments : public QObject {
    Q_OBJECT
public:
    DemoDocuments(FakePlatform &server, DemoStore &store, QObject *parent = nullptr);

private:
    void install();
    QList<Json> &documentsOf(const FakeRequest &request);
    Json *documentOf(const FakeRequest &request);
    FakeReply changed(const FakeRequest &request, const Json &document);

    FakePlatform &server_;
    DemoStore &store_;
    Json template_;
    Json staged_; // the upload the platform is reviewing
    QHash<QString, QList<Json>> projects_;
};
