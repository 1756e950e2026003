#pragma once

#include <QString>

// The tunnel client's configuration, written here from the parts the platform's reply gives: the
// server, its token and one proxy onto the chosen port of 127.0.0.1. Whatever else the reply holds
// (plugins, other local addresses, visitors, admin servers, log files) is left out.
class FrpConfig {
public:
    // The configuration text; throws AppError when the reply lacks the server, the token or a usable proxy.
    static QString build(const QString &platformToml, int localPort);
};
