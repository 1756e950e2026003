#pragma once

#include <QString>

// What the environment (local_env.cpp) and its builds (local_env_builds.cpp) both use for its paths.
QString joined(const QString &base, const QString &relative);
bool isSegment(const QString &name);
QString segmentOrFail(const QString &name);
