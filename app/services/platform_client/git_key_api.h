#pragma once

#include "services/platform_client/endpoint_forms.h"

#include <QString>

#include <qcoro/qcorotask.h>

// The signed-in user's personal key for git against the platform repository.
struct GitKeyApi : EndpointForms {
    static QCoro::Task<QString> issueGitToken();
    // A new key; the platform stops accepting the previous one on all the user's computers.
    static QCoro::Task<QString> rotateGitKey();
};
