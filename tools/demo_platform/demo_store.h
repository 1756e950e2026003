#pragma once

#include "core/json.h"

#include <QString>

// The demo's state file: what the user changed on the demo (issued tokens, documents, versions, chats,
// the express build) in one JSON object of sections, written whole through a temporary file and a rename
// after every change, so a restart of the demo goes on from where it was. An empty path keeps it for the
// run only.
class DemoStore {
public:
    explicit DemoStore(QString path);

    // The section as last put, or null when none was.
    Json section(const char *name) const;
    void put(const char *name, Json value);

private:
    void save() const;

    QString path_;
    Json state_ = Json::object();
};
