/*
 * Holds the process-wide hook table and the notifier, both created on first use.
 */
#include "services/projects/project_work.h"

ProjectWork::Hooks &ProjectWork::hooks()
{
    static Hooks installed;
    return installed;
}

ProjectWork &ProjectWork::instance()
{
    static ProjectWork *work = new ProjectWork;
    return *work;
}
