#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <set>
#include <utility>

// What the user ticked on the review page to be stored on the platform.
struct CodeDocsChoice {
    QList<std::pair<QString, QString>> docs;  // document key -> Markdown, in the review's order
    QList<QMap<QString, QString>> questions;  // {"question", "why"}
    bool components = false;                  // store the result's components
    std::set<int> protos;                     // indices into the result's prototypes
    bool design = false;                      // also build and upload a layout per chosen prototype

    int count() const
    {
        return int(docs.size() + questions.size()) + (components ? 1 : 0) + int(protos.size()) + (design && !protos.empty() ? 1 : 0);
    }
};
