#pragma once

#include <qcoro/qcorotask.h>

class ProjectAdminScreenState;

// The danger zone of the administration section: the documents reset and the project's deletion, both
// confirmed by the typed slug, which goes to the platform as typed.
class ProjectAdminDanger {
public:
    explicit ProjectAdminDanger(ProjectAdminScreenState &owner);

    QCoro::Task<void> _resetDocs();
    QCoro::Task<void> _destroy();

private:
    ProjectAdminScreenState &_owner;
};
