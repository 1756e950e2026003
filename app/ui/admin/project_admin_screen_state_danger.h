#pragma once

#include "core/json.h"

#include <qcoro/qcorotask.h>

#include <optional>

class ProjectAdminScreenState;

// The danger zone of the administration section: the documents reset and the project's deletion, both
// confirmed by the typed slug, which goes to the platform as typed.
class ProjectAdminDanger {
public:
    explicit ProjectAdminDanger(ProjectAdminScreenState &owner);

    QCoro::Task<void> _resetDocs();
    QCoro::Task<void> _destroy();

private:
    // A request with the section busy: its reply, or none once it failed (its text under the cards) or
    // the section went; the section is free again either way while it shows.
    QCoro::Task<std::optional<Json>> _busyRequest(QCoro::Task<Json> request);

    ProjectAdminScreenState &_owner;
};
