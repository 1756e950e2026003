#pragma once

#include <QList>
#include <QString>

// Which platform server the program talks to.
struct Backend {
    QString id;    // "prod" or "bench"
    QString label; // shown to the user
    QString url;   // without a trailing "/"
};

namespace backends {
// The platform's production site: the default of "server_url".
QString platformSite();
// The fixed test-bench address: the default of "bench_url".
QString benchAddress();
} // namespace backends

// The two choices of the login and settings screens: bench first, then prod.
const QList<Backend> &backendChoices();
// Every address other than the platform's site (exact, after trimming "/") is a test bench.
Backend backendFor(const QString &serverUrl);
