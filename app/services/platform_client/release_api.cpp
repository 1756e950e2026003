#include "services/platform_client/release_api.h"

#include "services/platform_client/endpoint_forms.h"

namespace {

QString releasesPath(const QString &project) { return EndpointForms::_project(project) + QStringLiteral("/releases"); }

} // namespace

QCoro::Task<Json> ReleaseApi::releases(QString project)
{
    const QString path = releasesPath(project);
    Json reply = co_await EndpointForms::_getMap(path);
    co_return reply;
}

QCoro::Task<Json> ReleaseApi::createRelease(QString project)
{
    const QString path = releasesPath(project);
    Json reply = co_await EndpointForms::_post(path, Json::object());
    co_return EndpointForms::_asMap(reply);
}

QCoro::Task<Json> ReleaseApi::shipRelease(QString project, QString release)
{
    const QString path = releasesPath(project) + QLatin1Char('/') + EndpointForms::_seg(release) + QStringLiteral("/ship");
    Json reply = co_await EndpointForms::_post(path, Json::object());
    co_return EndpointForms::_asMap(reply);
}
