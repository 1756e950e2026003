#pragma once

#include "core/json.h"

#include <QString>

// What the document screens read off a platform document record.

// A markdown document kept by the platform (or an uploaded markdown file), not an estimate.
bool isTextDocument(const Json &document);
// A text document in a status that may still be edited: draft, under review or rejected.
bool canEditText(const Json &document);
bool isEditableStatus(const QString &status);
// "черновик", "на проверке", ...; an unknown status as it comes.
QString docStatusLabel(const QString &status);
// The record's "version" as text; "1" when absent.
QString docVersionText(const Json &document);
