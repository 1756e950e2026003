#pragma once

#include "core/json.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// A prototype the agent built for one interface component of the code.
struct CodePrototype {
    QString component; // "" for the interface as a whole
    QString path;      // the component's folder in the code
    Json doc = Json::object();

    int screens() const;
    QStringList screenTitles() const;
};

// What the documentation agent left in "trelk-out".
struct CodeDocsResult {
    QList<std::pair<QString, QString>> documents; // document key -> Markdown, trimmed and never blank, in key order
    QList<QMap<QString, QString>> questions;      // {"question", "why"}
    QList<Json> components;                       // normalised
    Json tokens = Json::object();                 // with a "color" object, or empty
    QList<CodePrototype> prototypes;              // filled by the run

    bool isEmpty() const { return documents.isEmpty() && questions.isEmpty() && components.isEmpty(); }
    bool hasDocument(const QString &key) const;

    // The document keys, in the order they are read.
    static const QStringList &documentKeys();
};

// The output folder of the work folder: "trelk-out".
QString codeDocsOutDir(const QString &work);
// Reads "trelk-out" of the work folder. Throws FileError when one of its files is not UTF-8; a file that
// leads out of the work folder through a link counts as missing.
CodeDocsResult readCodeDocs(const QString &work);
// A list of components, or an object whose "components" is one; blank names dropped.
QList<Json> parseCodeComponents(const std::optional<Json> &value);
// A prototype file with a non-empty "screens" list; nothing otherwise (a link is no prototype file).
std::optional<CodePrototype> readCodePrototype(const QString &file, const QString &name, const QString &path);
// A JSON file the agent wrote, perhaps inside a Markdown code fence; nothing when missing, a link, blank or
// not JSON.
std::optional<Json> codeDocsJsonFile(const QString &file);
