#pragma once

#include "core/json.h"
#include "services/code_docs/code_docs_choice.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class CodeDocsRun;

// The reviewed result stored on the platform: the documents, the prototypes (approved), and on request
// one layout per prototype. What a failed attempt already created is kept for its retry.
class CodeDocsRunSaving {
public:
    explicit CodeDocsRunSaving(CodeDocsRun &run);

    // Stores the choice on the platform while the run waits in review: the documents, then the prototypes
    // (approved), then on request one layout per prototype built by the agent (`engine`) from the same code
    // copy. A failure returns to review; a retry skips what the failed attempt already created.
    QCoro::Task<void> save(CodeDocsChoice choice, QString engine);
    const std::optional<Json> &saved() const { return _saved; }

private:
    friend class CodeDocsRun;

    // Nothing saved and nothing kept for a retry.
    void reset();
    void forgetStored();
    QCoro::Task<Json> store(CodeDocsChoice choice, QList<int> chosen, QString engine);
    QCoro::Task<Json> layout(Json entry, QString engine);
    QString layoutTask(const Json &designTask, const QString &name, const QString &out, const QString &path) const;

    CodeDocsRun &_run;
    std::optional<Json> _saved;
    // What a failed save already created on the platform, so that its retry does not create it twice.
    std::optional<Json> _storedDocs;
    Json _storedRequest; // what _storedDocs answers
    QMap<int, Json> _createdProtos;
    QSet<int> _approvedProtos;
};
