#pragma once

#include "core/files.h"
#include "core/json.h"

#include <QByteArray>
#include <QString>

// The build's own files in the project folder that the tab shows: "PLAN.md" and the agent's
// "status.json". They are read on a worker, again only when their size or time changed, and a file
// that is refused (a link, a pipe, a folder, past its cap) reads as none and leaves the reason's text.
struct ExpressLocalFile {
    QString path;
    files::Stamp stamp;
    QString error;
    bool operator==(const ExpressLocalFile &) const = default;
};

struct ExpressLocalFiles {
    QString folder;
    ExpressLocalFile planFile;
    ExpressLocalFile statusFile;
    QString plan;                // "" when missing, refused or not UTF-8
    Json status = Json::object(); // empty when missing, refused or no JSON object

    // The refusals' texts, one a line; "" when both were read or are missing.
    QString error() const;
};

// On a worker: the files of `folder` as `seen` had them, each re-read only when it changed.
ExpressLocalFiles readExpressLocalFiles(QString folder, ExpressLocalFiles seen);
