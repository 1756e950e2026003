#pragma once

#include <QString>

class CodeDocsRun;

// One code documentation run per project, kept for the whole run of the program, so a closed wizard
// finds its run again.
class CodeDocsRuns {
public:
    static CodeDocsRun &of(const QString &projectId);
};
