/*
 * Covers the life of a project's mockups: listing, creating from blocks, editing, approving,
 * sharing by link and collecting pins, along with reference files, the UI kit and the development
 * components. Nested path helpers mirror the ownership, with a pin's path built on its mockup's
 * path and that on the project's. Typed results are made only for the mockup list and the count of
 * accepted pins; other replies are passed on as Json, text or nothing. Nothing is cached here, so
 * after a change the caller must use the reply or read again.
 */
#include "services/platform_client/mockups_api.h"

#include "core/json.h"
#include "models.h"

#include <QStringList>

#include <cmath>

namespace {

QString mockupPath(const QString &projectId, const QString &mockupId)
{
    return EndpointForms::_project(projectId) + QStringLiteral("/mockups/") + EndpointForms::_seg(mockupId);
}

QString pinPath(const QString &projectId, const QString &mockupId, const QString &pinId)
{
    return mockupPath(projectId, mockupId) + QStringLiteral("/pins/") + EndpointForms::_seg(pinId);
}

QString componentPath(const QString &projectId, const QString &componentId)
{
    return EndpointForms::_project(projectId) + QStringLiteral("/dev-components/") + EndpointForms::_seg(componentId);
}

} // namespace

QCoro::Task<QList<Mockup>> MockupsApi::mockups(QString projectId)
{
    auto pending = _getItemsOnce(_project(projectId) + QStringLiteral("/mockups"));
    const QList<Json> items = co_await std::move(pending);
    QList<Mockup> out;
    // The platform's order is kept and an empty list gives an empty result. If one item can't be
    // converted and fromJson throws, the whole call fails and no partial list is returned.
    for (const Json &item : items)
        out.append(Mockup::fromJson(item));
    co_return out;
}

QCoro::Task<Json> MockupsApi::mockup(QString projectId, QString mockupId)
{
    return _getObjectOnce(mockupPath(projectId, mockupId));
}

QCoro::Task<QString> MockupsApi::mockupHtml(QString projectId, QString mockupId)
{
    // Fetched as plain text and not as JSON; the export below differs only in its endpoint.
    return _fetchText(mockupPath(projectId, mockupId) + QStringLiteral("/html"));
}

QCoro::Task<QString> MockupsApi::exportMockupHtml(QString projectId, QString mockupId)
{
    return _fetchText(mockupPath(projectId, mockupId) + QStringLiteral("/export.html"));
}

QCoro::Task<Json> MockupsApi::mockupTask(QString projectId, QString componentId, MockupTaskOptions options)
{
    QStringList parts;
    // A base mockup always brings "pins=accepted" with it, so the two can't be requested
    // separately.
    if (!options.basedOn.isEmpty())
        parts.append(QStringLiteral("based_on=") + _q(options.basedOn) + QStringLiteral("&pins=accepted"));
    if (!componentId.isEmpty())
        parts.append(QStringLiteral("component=") + _q(componentId));
    // A change count has meaning only with a base, so it is dropped when basedOn is empty or the
    // count is zero or less.
    if (!options.basedOn.isEmpty() && options.changes > 0)
        parts.append(QStringLiteral("changes=") + QString::number(options.changes));
    QString path = _project(projectId) + QStringLiteral("/mockups/task");
    // The question mark is added only when there is something to follow it. With a base, a
    // component and 3 changes the query reads "based_on=", "&pins=accepted", "&component=" and
    // "&changes=3" in that order; with only a change count the path stays bare.
    if (!parts.isEmpty())
        path += QLatin1Char('?') + parts.join(QLatin1Char('&'));
    return _getObjectOnce(path);
}

QCoro::Task<Json> MockupsApi::createBlocksMockup(QString projectId, QString componentId, Json document, QString title,
                                                 BlocksMockupOptions options)
{
    // The keys are sent even when their texts are empty, so a mockup without a base or a note
    // still has "based_on" and "note" in its body.
    return _postMap(_project(projectId) + QStringLiteral("/mockups/blocks"),
                    Json{{"document", document},
                         {"title", json::str(title)},
                         {"based_on", json::str(options.basedOn)},
                         {"note", json::str(options.note)},
                         {"component_id", json::str(componentId)}});
}

QCoro::Task<Json> MockupsApi::reviseMockup(QString projectId, QString mockupId, QString note, Json ops)
{
    // Sends a list of operations with a note, whereas editMockup below sends the document itself.
    return _postMap(mockupPath(projectId, mockupId) + QStringLiteral("/revise"),
                    Json{{"ops", ops}, {"note", json::str(note)}});
}

QCoro::Task<Json> MockupsApi::editMockup(QString projectId, QString mockupId, Json document)
{
    return _patchMap(mockupPath(projectId, mockupId) + QStringLiteral("/document"), Json{{"document", document}});
}

QCoro::Task<void> MockupsApi::updateManifest(QString projectId, QString mockupId, Json manifest)
{
    // Patches the mockup's own path, not its "/document", and wraps the manifest under one key so
    // that no other field is mentioned.
    return _patch(mockupPath(projectId, mockupId), Json{{"manifest", manifest}});
}

QCoro::Task<Json> MockupsApi::approveMockup(QString projectId, QString mockupId)
{
    return _postMap(mockupPath(projectId, mockupId) + QStringLiteral("/approve"));
}

QCoro::Task<Json> MockupsApi::reopenMockup(QString projectId, QString mockupId)
{
    return _postMap(mockupPath(projectId, mockupId) + QStringLiteral("/reopen"));
}

QCoro::Task<Json> MockupsApi::shareMockup(QString projectId, QString mockupId)
{
    return _post(mockupPath(projectId, mockupId) + QStringLiteral("/share"), Json::object());
}

QCoro::Task<void> MockupsApi::deleteMockup(QString projectId, QString mockupId)
{
    // The reply is awaited for its errors and then dropped; the method ends only once the request
    // has finished.
    auto pending = _delete(mockupPath(projectId, mockupId));
    (void)co_await std::move(pending);
}

QCoro::Task<Json> MockupsApi::present(QString projectId, QString mockupId, QString mode, QString screen)
{
    return _post(mockupPath(projectId, mockupId) + QStringLiteral("/present"),
                 Json{{"screen", json::str(screen)}, {"mode", json::str(mode)}});
}

QCoro::Task<QList<Json>> MockupsApi::mockupHistory(QString projectId, QString mockupId)
{
    return _getItems(mockupPath(projectId, mockupId) + QStringLiteral("/history"));
}

QCoro::Task<QList<Json>> MockupsApi::mockupLinks(QString projectId, QString mockupId)
{
    return _getItems(mockupPath(projectId, mockupId) + QStringLiteral("/links"));
}

// The permission for notes is part of the link's creation. No method here changes it later, so a
// different setting takes a new link, with revokeMockupLink to withdraw the old one.
QCoro::Task<Json> MockupsApi::createMockupLink(QString projectId, QString mockupId, bool allowNotes)
{
    return _postMap(mockupPath(projectId, mockupId) + QStringLiteral("/links"), Json{{"allow_notes", allowNotes}});
}

QCoro::Task<void> MockupsApi::revokeMockupLink(QString projectId, QString mockupId, QString linkId)
{
    auto pending = _delete(mockupPath(projectId, mockupId) + QStringLiteral("/links/") + _seg(linkId));
    (void)co_await std::move(pending);
}

QCoro::Task<Json> MockupsApi::addPin(QString projectId, QString mockupId, QString kind, QString screen, QString target,
                                     QString text, double x, double y)
{
    // Both the target and the x and y numbers are sent for any kind of pin, with no range check or
    // rounding on this side.
    return _postMap(mockupPath(projectId, mockupId) + QStringLiteral("/pins"),
                    Json{{"kind", json::str(kind)},
                         {"screen", json::str(screen)},
                         {"target", json::str(target)},
                         {"x", x},
                         {"y", y},
                         {"text", json::str(text)}});
}

QCoro::Task<void> MockupsApi::editPin(QString projectId, QString mockupId, QString pinId, QString text)
{
    return _patch(pinPath(projectId, mockupId, pinId), Json{{"text", json::str(text)}});
}

QCoro::Task<void> MockupsApi::deletePin(QString projectId, QString mockupId, QString pinId)
{
    auto pending = _delete(pinPath(projectId, mockupId, pinId));
    (void)co_await std::move(pending);
}

QCoro::Task<Json> MockupsApi::moderatePin(QString projectId, QString mockupId, QString pinId, QString status)
{
    // The new status is a value in the body, so one endpoint serves every status.
    return _post(pinPath(projectId, mockupId, pinId) + QStringLiteral("/moderate"),
                 Json{{"status", json::str(status)}});
}

QCoro::Task<int> MockupsApi::acceptNewPins(QString projectId, QString mockupId)
{
    auto pending = _post(mockupPath(projectId, mockupId) + QStringLiteral("/pins/accept-new"),
                                      Json::object());
    const Json reply = co_await std::move(pending);
    const Json *accepted = json::field(reply, "accepted");
    // A missing count or one that isn't a number, such as the text "3", is reported as 0 and not
    // as an error, so 0 doesn't prove that there was nothing to accept.
    if (!accepted || !accepted->is_number())
        co_return 0;
    // Reading as double accepts whole and fractional numbers alike, and truncation drops the
    // fraction: 3.7 becomes 3. The range is checked before the cast because converting a double
    // that doesn't fit into int is undefined behaviour. The comparison is strict, so 2147483646
    // passes and 2147483647 gives 0.
    const double count = std::trunc(accepted->get<double>());
    // A count beyond int is no count the platform means.
    co_return std::isfinite(count) && std::abs(count) < 2147483647.0 ? int(count) : 0;
}

QCoro::Task<Json> MockupsApi::addRef(QString projectId, QString file, QString note, QString title)
{
    // Title and note travel as form fields beside the file, and both are sent even when empty.
    return _multipartMap(_project(projectId) + QStringLiteral("/mockup-refs"),
                         {{QStringLiteral("title"), title}, {QStringLiteral("note"), note}}, {_filePart(file)});
}

QCoro::Task<void> MockupsApi::downloadRef(QString projectId, QString refId, QString file)
{
    return _downloadFile(_project(projectId) + QStringLiteral("/mockup-refs/") + _seg(refId) + QStringLiteral("/file"),
                         file);
}

// The UI kit's paths have no project in them, so the result doesn't depend on which project is
// open.
QCoro::Task<Json> MockupsApi::uiKit() { return _getObjectOnce(QStringLiteral("/api/ui-kit")); }

QCoro::Task<QString> MockupsApi::uiKitSkill() { return _fetchText(QStringLiteral("/api/ui-kit/skill")); }

QCoro::Task<QList<Json>> MockupsApi::componentMockups(QString projectId)
{
    return _getItems(_project(projectId) + QStringLiteral("/dev-components/mockups"));
}

QCoro::Task<Json> MockupsApi::proposeComponents(QString projectId)
{
    return _post(_project(projectId) + QStringLiteral("/dev-components/propose"), Json::object());
}

QCoro::Task<Json> MockupsApi::saveComponent(QString projectId, Json fields, QString componentId)
{
    // An empty id means a new component and posts to the collection; otherwise the existing one is
    // patched. The fields are passed on unchanged in both cases, so a caller that loses the id
    // creates a second component instead of updating the first.
    if (componentId.isEmpty())
        return _postMap(_project(projectId) + QStringLiteral("/dev-components"), fields);
    return _patchMap(componentPath(projectId, componentId), fields);
}

QCoro::Task<Json> MockupsApi::keepComponent(QString projectId, QString componentId)
{
    return _post(componentPath(projectId, componentId) + QStringLiteral("/keep"), Json::object());
}

QCoro::Task<Json> MockupsApi::deleteComponent(QString projectId, QString componentId)
{
    // Unlike deleteMockup, this hands the platform's reply back to the caller.
    return _delete(componentPath(projectId, componentId));
}

QCoro::Task<Json> MockupsApi::approveAllComponents(QString projectId)
{
    // Acts on the whole project in one request, so no component ids are passed.
    return _postMap(_project(projectId) + QStringLiteral("/dev-components/approve-all"));
}
