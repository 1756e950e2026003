#pragma once

#include "core/app_error.h"

#include <QString>

#include <stdexcept>

// A connection to an OpenAI-compatible chat model: the user's own, or the platform's under its API.
struct RemoteConn {
    QString base;
    QString key; // sent as a bearer token when not empty
    QString model;
    bool platform = false;
    // The platform's model at an address the sign-in token may not go to: `key` was left empty.
    bool withheld = false;

    // The user's own model from the settings, the platform's model with the stored token.
    static RemoteConn settings();
    static RemoteConn platformModel();
    // The platform's model when it serves the work, else the user's own.
    static RemoteConn of(const QString &work);

    // Whether the sign-in token may go to this platform-model address: it is https, it has the origin
    // (scheme, host, port) of "server_url", or it is the address the user allowed.
    static bool tokenAllowed(const QString &base);

    bool ready() const;
    QString label() const;
    // The source name of the AI log entries.
    QString logName() const;
};

// The platform's model was asked for while all AI work is set to run on this computer.
class RemoteRouteError : public AppError {
public:
    using AppError::AppError;
};

// Throws RemoteRouteError for the platform's model while all AI work runs here, or while its address
// may not receive the sign-in token; else nothing.
void checkRemoteRoute(const RemoteConn &conn);
