#pragma once

#include "core/app_error.h"

#include <QString>
#include <QStringList>

// A name from the platform or from docker's own output that docker could read as an option or as more
// than a name.
class DockerNameError : public AppError {
public:
    explicit DockerNameError(const QString &name);
};

// Whether docker takes the name as a name: a Latin letter or a digit first, then letters, digits, "_", "."
// and "-" (compose services, containers, ids and database names all fit).
bool isDockerName(const QString &name);
// The name itself; throws DockerNameError when it is not one.
const QString &dockerName(const QString &name);
// "--" and then the names, to close a docker command after all of its options; throws DockerNameError
// for the first that is not a name.
QStringList namesAfterOptions(const QStringList &names);
