#pragma once

#include "core/app_error.h"
#include "core/json.h"

#include <QByteArray>
#include <QString>

#include <optional>

// A refusal of the pilot protocol's files, with its Russian text.
class PilotEvidenceError : public AppError {
public:
    using AppError::AppError;
};

// A picked protocol that is too big or not a filled JSON document.
class PilotEvidenceFormatError : public PilotEvidenceError {
public:
    using PilotEvidenceError::PilotEvidenceError;
};

// The pilot protocol that some versions need before acceptance: the build names the instructions
// "docs/express/pilot.md" and the protocol "docs/express/evidence/pilot.json" when it is blocked on it.
// Works on the local project folder only; every operation is synchronous (files are at most 8 MiB).
class PilotEvidence {
public:
    static constexpr qint64 sizeLimit = 8 * 1024 * 1024;
    static inline const QString instructionsPath = QStringLiteral("docs/express/pilot.md");
    static inline const QString protocolPath = QStringLiteral("docs/express/evidence/pilot.json");

    // The build is blocked and its texts name both files.
    static bool requested(const std::optional<Json> &build);
    static QString instructions(const QString &folder);
    // The protocol's bytes, or nothing when there is none.
    static std::optional<QByteArray> existing(const QString &folder);
    // Stores the picked file as the protocol unless it equals the current one; `shown` is what the
    // user saw when the action opened, and a protocol changed since then is refused.
    static void save(const QString &folder, const QString &picked, const std::optional<QByteArray> &shown);

    // The path of a project-relative file under the folder's real location, refusing links on the way.
    static QString _file(const QString &folder, const QString &relative);
    static QByteArray _read(const QString &file);
};
