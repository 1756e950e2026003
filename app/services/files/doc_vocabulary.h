#pragma once

#include "core/json.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// The document list's vocabulary: type and status labels, the service documents it never lists, the
// status menu each status allows, and the size text.

// The record's "id" as text, also when the platform sent a number.
QString docIdOf(const Json &document);

// The colour a status label takes (the fixed status colours).
enum class DocStatusRole { muted, warning, accent, success, error };

// The document types are the platform's vocabulary, kept as data (resources/documents/document_types.json).
// "Требования", "ТЗ заказчика", ...; a key that is not in the table unchanged.
QString docTypeLabel(const QString &type);
// "Черновик", "На проверке", ...; any other value as it comes.
QString docListStatusLabel(const QString &status);
DocStatusRole docStatusRole(const QString &status);

// A document of the platform's own structure (roadmap, domains, requirements, components, decisions)
// or named like an epic, domain, requirement, component, decision, task, contract or criterion file.
bool isServiceDoc(const Json &document);
// A type of the documents the project's work rests on (BRD, FRS, SRS, requirements, the customer's
// brief and the technical description).
bool isMainDocType(const QString &type);
// A document of such a type that is not archived.
bool isMainDoc(const Json &document);
// A type drawn with the text-document icon.
bool isTextDocType(const QString &type);
// The types a user can give an uploaded file, in the order the choice lists them.
const QStringList &uploadDocTypes();
// The types the platform's agent can write, with the choice's text, in the order the choice lists them.
const QList<QPair<QString, QString>> &generatedDocTypes();

// "1023 Б", "1 КБ", "1.0 МБ".
QString docSizeText(qint64 bytes);

struct DocMenuEntry {
    QString key; // "sign" or the new status
    QString text;
    bool operator==(const DocMenuEntry &) const = default;
};
// The status menu's entries for a status; empty for a signed document or an unknown status.
QList<DocMenuEntry> docMenuEntries(const QString &status);

// What the documents pane lists of the project's documents.
struct DocListing {
    QList<Json> rows;    // in server order
    QStringList folders; // distinct non-empty folders of the rows before the folder filter, sorted
    int archived = 0;    // archived documents among the listed ones
    bool hasMain = false;
};
DocListing listDocuments(const QList<Json> &docs, bool showArchive, const QString &folder);
