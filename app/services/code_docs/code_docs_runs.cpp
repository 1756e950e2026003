#include "services/code_docs/code_docs_runs.h"

#include "services/code_docs/code_docs_run.h"

#include <QHash>

CodeDocsRun &CodeDocsRuns::of(const QString &projectId)
{
    // Never freed: a run goes on until the program ends.
    static auto *runs = new QHash<QString, CodeDocsRun *>();
    CodeDocsRun *&run = (*runs)[projectId];
    if (!run)
        run = new CodeDocsRun(projectId);
    return *run;
}
