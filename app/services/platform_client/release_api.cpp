/*
 * Turns each release call into a path under the project's "/releases" and hands it to a shared
 * request helper: listing goes through `_getMap`, creating and shipping through `_postMap` with an
 * empty object as body.
 */
#include "services/platform_client/release_api.h"

#include "services/platform_client/endpoint_forms.h"

namespace {

QString releasesPath(const QString &project) { return EndpointForms::_project(project) + QStringLiteral("/releases"); }

} // namespace

QCoro::Task<Json> ReleaseApi::releases(QString project)
{
    return _getMap(releasesPath(project));
}

QCoro::Task<Json> ReleaseApi::createRelease(QString project)
{
    return _postMap(releasesPath(project), Json::object(), Silence::None);
}

QCoro::Task<Json> ReleaseApi::shipRelease(QString project, QString release)
{
    return _postMap(releasesPath(project) + QLatin1Char('/') + EndpointForms::_seg(release) + QStringLiteral("/ship"),
                    Json::object(), Silence::None);
}
