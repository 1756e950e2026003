/*
 * Turns design operations into platform requests: it builds an address from the project and record
 * ids, puts the options into a query, a JSON body or multipart fields, and hands all of it to the
 * request helpers inherited from EndpointForms. The path functions at the top hold the address
 * beginnings that several methods share. A method that returns the helper's task directly adds no
 * step after the request; one with co_await waits for the reply and then drops it or passes it on.
 * The methods keep no state between calls, so the caller carries the ids from one to the next.
 */
#include "services/platform_client/designs_api.h"

#include "core/app_error.h"
#include "core/json.h"

#include <QDir>
#include <QStringList>

#include <memory>

namespace {

QString designPath(const QString &projectId, const QString &designId)
{
    return EndpointForms::_project(projectId) + QStringLiteral("/designs/") + EndpointForms::_seg(designId);
}

QString refPath(const QString &projectId, const QString &refId)
{
    return EndpointForms::_project(projectId) + QStringLiteral("/design-refs/") + EndpointForms::_seg(refId);
}

// The tail goes between `/design-brief` and whatever _comp adds, so it must be empty or begin with
// a slash. An empty one addresses the brief itself, while `/approve` gives `/design-brief/approve`
// followed by the component part.
QString briefPath(const QString &projectId, const QString &tail, const QString &componentId)
{
    return EndpointForms::_project(projectId) + QStringLiteral("/design-brief") + tail +
           EndpointForms::_comp(componentId);
}

} // namespace

QCoro::Task<Json> DesignsApi::designBrief(QString projectId, QString componentId)
{
    return _getMap(briefPath(projectId, {}, componentId));
}

QCoro::Task<Json> DesignsApi::saveDesignBrief(QString projectId, QString componentId, DesignBriefFields brief)
{
    // These two keys go out in both cases. An empty same_as is still sent, so a brief with its own
    // text carries five keys and a reused one carries two.
    Json body{{"same_as", json::str(brief.sameAs)}, {"client_review", brief.clientReview}};
    if (brief.sameAs.isEmpty()) {
        body["description"] = json::str(brief.description);
        body["brief_md"] = json::str(brief.briefMd);
        body["tokens"] = brief.tokens;
    }
    return _putMap(briefPath(projectId, {}, componentId), body);
}

QCoro::Task<void> DesignsApi::approveDesignBrief(QString projectId, QString componentId)
{
    // The reply is dropped, but the request is still awaited: an exception from it reaches the
    // caller, and the returned task finishes only after the request has.
    auto pending = _post(briefPath(projectId, QStringLiteral("/approve"), componentId), Json::object());
    (void)co_await std::move(pending);
}

QCoro::Task<Json> DesignsApi::designBriefLink(QString projectId, QString componentId)
{
    return _postMap(briefPath(projectId, QStringLiteral("/links"), componentId));
}

QCoro::Task<QList<Json>> DesignsApi::designBriefs(QString projectId)
{
    return _getItems(_project(projectId) + QStringLiteral("/design-briefs"));
}

QCoro::Task<Json> DesignsApi::addDesignRef(QString projectId, QString componentId, QString file, QString kind,
                                           QString note)
{
    return _multipartMap(_project(projectId) + QStringLiteral("/design-refs"),
                         {{QStringLiteral("component_id"), componentId},
                          {QStringLiteral("kind"), kind},
                          {QStringLiteral("note"), note}},
                         {_filePart(file)});
}

QCoro::Task<void> DesignsApi::downloadDesignRef(QString projectId, QString refId, QString file)
{
    return _downloadFile(refPath(projectId, refId) + QStringLiteral("/file"), file);
}

QCoro::Task<void> DesignsApi::deleteDesignRef(QString projectId, QString refId)
{
    auto pending = _delete(refPath(projectId, refId));
    (void)co_await std::move(pending);
}

QCoro::Task<Json> DesignsApi::designKit(QString projectId)
{
    return _getMap(_project(projectId) + QStringLiteral("/design-kit"));
}

// The query is written out here, so an empty component id still sends `component=` with no value.
QCoro::Task<Json> DesignsApi::rebuildDesignSystem(QString projectId, QString componentId)
{
    return _post(_project(projectId) + QStringLiteral("/design-system?component=") + _q(componentId), Json::object());
}

QCoro::Task<QList<Json>> DesignsApi::designs(QString projectId, QString componentId)
{
    return _getItems(_project(projectId) + QStringLiteral("/designs") + _comp(componentId));
}

QCoro::Task<Json> DesignsApi::design(QString projectId, QString designId)
{
    return _getMap(designPath(projectId, designId));
}

// Collects the query piece by piece. With component `c1`, no mockup and the default variants, the
// query is `component=c1&variants=A,B,C`.
QCoro::Task<Json> DesignsApi::designTask(QString projectId, QString mockupId, DesignTaskOptions options)
{
    QStringList parts;
    if (!options.component.isEmpty())
        parts.append(QStringLiteral("component=") + _q(options.component));
    if (!mockupId.isEmpty())
        parts.append(QStringLiteral("mockup=") + _q(mockupId));
    // A revision and a fresh set of variants exclude each other: once basedOn is set,
    // options.variants is ignored, its default included.
    if (options.basedOn.isEmpty()) {
        // Each letter is encoded on its own so the commas between them stay commas.
        QStringList letters = options.variants.split(QLatin1Char(','));
        for (QString &letter : letters)
            letter = _q(letter);
        parts.append(QStringLiteral("variants=") + letters.join(QLatin1Char(',')));
    } else {
        parts.append(QStringLiteral("based_on=") + _q(options.basedOn));
    }
    // One of the two branches above has added a part, so the question mark is always followed by a
    // query.
    return _getMap(_project(projectId) + QStringLiteral("/designs/task?") + parts.join(QLatin1Char('&')));
}

// Sends the archive from memory as a multipart form. The text fields go along even when empty;
// only the brief version can be missing from the form.
QCoro::Task<Json> DesignsApi::uploadDesign(QString projectId, std::optional<int> briefVersion, QString batch,
                                           QString componentId, QString mockupId, QString note, QString variant,
                                           QByteArray zip, QString basedOn)
{
    QList<QPair<QString, QString>> fields{
        {QStringLiteral("component_id"), componentId}, {QStringLiteral("mockup_id"), mockupId},
        {QStringLiteral("variant"), variant},          {QStringLiteral("batch"), batch},
        {QStringLiteral("based_on"), basedOn},         {QStringLiteral("note"), note},
    };
    // The test is for presence, not for the number, so version 0 would be sent as "0".
    if (briefVersion)
        fields.append({QStringLiteral("based_on_brief_version"), QString::number(*briefVersion)});
    // The bytes and their size are given directly, with an empty string in second place, unlike
    // addDesignRef, which builds its part from a file path. The name `layout.zip` is fixed,
    // whatever the archive was called before.
    FilePart part{QStringLiteral("file"), QString(), QStringLiteral("layout.zip"), zip.size(), {}, zip};
    const QList<FilePart> files{part};
    auto pending = _multipartMap(_project(projectId) + QStringLiteral("/designs"), fields, files);
    Json reply = co_await std::move(pending);
    co_return reply;
}

// Choices travel in the query and the body is an empty object. Version 3 with the mockup gives
// `/choose?reviewed_brief_version=3&include_mockup=true`; default options give a bare `/choose`.
QCoro::Task<void> DesignsApi::chooseDesign(QString projectId, QString designId, ChooseDesignOptions options)
{
    QStringList query;
    if (options.reviewedBriefVersion)
        query.append(QStringLiteral("reviewed_brief_version=") + QString::number(*options.reviewedBriefVersion));
    // A false flag is left out instead of being sent as `include_mockup=false`.
    if (options.includeMockup)
        query.append(QStringLiteral("include_mockup=true"));
    QString path = designPath(projectId, designId) + QStringLiteral("/choose");
    if (!query.isEmpty())
        path += QLatin1Char('?') + query.join(QLatin1Char('&'));
    auto pending = _post(path, Json::object());
    (void)co_await std::move(pending);
}

QCoro::Task<void> DesignsApi::deleteDesign(QString projectId, QString designId)
{
    auto pending = _delete(designPath(projectId, designId));
    (void)co_await std::move(pending);
}

QCoro::Task<QByteArray> DesignsApi::designBundle(QString projectId, QString designId)
{
    return _fetchBytes(designPath(projectId, designId) + QStringLiteral("/bundle.zip"));
}

// Like designBundle, returns the content as bytes in memory; downloadDesignRef is the one that
// writes to a file.
QCoro::Task<QByteArray> DesignsApi::designOffline(QString projectId, QString designId)
{
    return _fetchBytes(designPath(projectId, designId) + QStringLiteral("/offline.html"));
}

QCoro::Task<Json> DesignsApi::addDesignPin(QString projectId, QString designId, QString screen, QString target,
                                           QString text)
{
    return _postMap(designPath(projectId, designId) + QStringLiteral("/pins"),
                    Json{{"text", json::str(text)}, {"screen", json::str(screen)}, {"target", json::str(target)}});
}

QCoro::Task<QList<Json>> DesignsApi::designLinks(QString projectId, QString designId)
{
    return _getItems(designPath(projectId, designId) + QStringLiteral("/links"));
}

QCoro::Task<Json> DesignsApi::createDesignLink(QString projectId, QString designId, bool allowNotes)
{
    return _postMap(designPath(projectId, designId) + QStringLiteral("/links"), Json{{"allow_notes", allowNotes}});
}

// The address is built from the project and the link id alone, so the caller needs the id of the
// link and not that of its design.
QCoro::Task<void> DesignsApi::revokeDesignLink(QString projectId, QString linkId)
{
    auto pending = _delete(_project(projectId) + QStringLiteral("/design-links/") + _seg(linkId));
    (void)co_await std::move(pending);
}
