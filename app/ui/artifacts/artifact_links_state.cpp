/*
 * Runs the link operations of one file and holds what the dialog shows: the links, the expiry for
 * the next link, the last error and the busy flag. Requests that change links pass through _run,
 * which marks the state busy, performs the request, rereads the links and notifies. Picking or
 * clearing the expiry for a new link only changes local state. Since the owner may destroy this
 * object during an await, coroutines check a QPointer before touching members again.
 */
#include "ui/artifacts/artifact_links_state.h"

#include "core/dates.h"
#include "services/platform_client/trelk_api.h"
#include "ui/repo_sync/repo_failure_text.h"

#include <QPointer>
#include <QTime>

#include <memory>

namespace {

// Entries that are not objects are skipped, so the readers of the list can look up fields without
// checking the type.
QList<Json> linkObjects(const Json &artifact)
{
    QList<Json> links;
    for (const Json &link : json::array(artifact, "links"))
        if (link.is_object())
            links << link;
    return links;
}

QCoro::Task<void> patchLink(QString project, QString link, ArtifactLinkPatch patch)
{
    auto patching = TrelkApi::patchArtifactLink(project, link, patch);
    co_await std::move(patching);
}

// The operation given to _run returns no value, so the new address travels back through the shared
// string, which also stays alive if the state does not.
QCoro::Task<void> createLink(QString project, QString artifact, std::optional<QDateTime> until, std::shared_ptr<QString> url)
{
    auto creating = TrelkApi::createArtifactLink(project, artifact, until);
    const Json reply = co_await std::move(creating);
    *url = json::asText(json::field(reply, "url"));
}

// A missing or unreadable date gives nothing, and pickDate() then opens at its default day. The
// result is in local time because the picker works with local days.
std::optional<QDateTime> linkExpiry(const Json &link)
{
    const QString text = json::asText(json::field(link, "expires_at"));
    const QDateTime time = dates::parseIso(text);
    if (!time.isValid())
        return std::nullopt;
    return time.toLocalTime();
}

} // namespace

// _links is built from the member _artifact, since the parameter has been moved from by then. This
// relies on _artifact being declared before _links.
ArtifactLinksState::ArtifactLinksState(QString projectId, Json artifact, std::function<QCoro::Task<void>()> onChanged,
                                       Platform platform, QObject *parent)
    : Notifier(parent), _projectId(std::move(projectId)), _artifact(std::move(artifact)), _onChanged(std::move(onChanged)),
      _platform(std::move(platform)), _links(linkObjects(_artifact))
{
}

// A failure of the operation or of the refresh after it ends up in _error and is not passed on, so
// a caller that awaits this cannot tell success from failure by an exception.
QCoro::Task<void> ArtifactLinksState::_run(std::function<QCoro::Task<void>()> operation)
{
    QPointer<ArtifactLinksState> guard = this;
    _busy = true;
    _error.clear();
    notifyChanged();
    try {
        auto running = operation();
        co_await std::move(running);
        if (!guard)
            co_return;
        auto refreshing = _refresh();
        co_await std::move(refreshing);
    } catch (const std::exception &failure) {
        if (guard)
            _error = repoFailureText(failure);
    }
    if (!guard)
        co_return;
    // Reached after success and failure alike; otherwise the gated buttons would stay without
    // actions.
    _busy = false;
    notifyChanged();
}

// Calls the owner's callback first, then reads the project's artifacts and looks for this file by
// id across the versions. If the file is no longer in the reply, the previous links stay.
QCoro::Task<void> ArtifactLinksState::_refresh()
{
    QPointer<ArtifactLinksState> guard = this;
    if (_onChanged) {
        auto changing = _onChanged();
        co_await std::move(changing);
        if (!guard)
            co_return;
    }
    auto reading = TrelkApi::artifacts(_projectId);
    const Json reply = co_await std::move(reading);
    if (!guard)
        co_return;
    const QString id = json::string(_artifact, "id");
    for (const Json &version : json::array(reply, "versions"))
        for (const Json &artifact : json::array(version, "artifacts"))
            if (json::string(artifact, "id") == id) {
                _links = linkObjects(artifact);
                notifyChanged();
                co_return;
            }
}

QCoro::Task<void> ArtifactLinksState::create()
{
    // The values are copied to locals so that the operation captures no pointer to this object.
    QPointer<ArtifactLinksState> guard = this;
    auto url = std::make_shared<QString>();
    const QString project = _projectId;
    const QString artifact = json::string(_artifact, "id");
    const std::optional<QDateTime> until = _until;
    auto running = _run([project, artifact, until, url] { return createLink(project, artifact, until, url); });
    co_await std::move(running);
    // The address stays empty when the request failed, so nothing is copied. If only the later
    // refresh failed, it is already filled and still gets copied.
    if (guard && !url->isEmpty())
        copy(*url);
}

QCoro::Task<void> ArtifactLinksState::revoke(Json link)
{
    const QString project = _projectId;
    const QString id = json::asText(json::field(link, "id"));
    return _run([project, id] { return patchLink(project, id, ArtifactLinkPatch{.revoked = true}); });
}

QCoro::Task<void> ArtifactLinksState::restore(Json link)
{
    const QString project = _projectId;
    const QString id = json::asText(json::field(link, "id"));
    return _run([project, id] { return patchLink(project, id, ArtifactLinkPatch{.revoked = false}); });
}

// The day is picked before _run, so the state is not busy while the picker is open, and cancelling
// sends no request.
QCoro::Task<void> ArtifactLinksState::extend(Json link)
{
    QPointer<ArtifactLinksState> guard = this;
    auto picking = pickDate(linkExpiry(link));
    const std::optional<QDateTime> day = co_await std::move(picking);
    if (!guard || !day)
        co_return;
    const QString project = _projectId;
    const QString id = json::asText(json::field(link, "id"));
    const QDateTime until = *day;
    auto running = _run([project, id, until] { return patchLink(project, id, ArtifactLinkPatch{.expiresAt = until}); });
    co_await std::move(running);
}

QCoro::Task<void> ArtifactLinksState::removeExpiry(Json link)
{
    const QString project = _projectId;
    const QString id = json::asText(json::field(link, "id"));
    return _run([project, id] { return patchLink(project, id, ArtifactLinkPatch{.clearExpiry = true}); });
}

QCoro::Task<void> ArtifactLinksState::chooseUntil()
{
    QPointer<ArtifactLinksState> guard = this;
    auto picking = pickDate(_until);
    const std::optional<QDateTime> day = co_await std::move(picking);
    if (!guard || !day)
        co_return;
    _until = day;
    notifyChanged();
}

void ArtifactLinksState::clearUntil()
{
    _until.reset();
    notifyChanged();
}

void ArtifactLinksState::copy(const QString &url)
{
    if (_platform.copy)
        _platform.copy(url);
}

QCoro::Task<std::optional<QDateTime>> ArtifactLinksState::pickDate(std::optional<QDateTime> initial)
{
    if (!_platform.pickDay)
        co_return std::nullopt;
    const QDateTime now = QDateTime::currentDateTime();
    // With no earlier date, on 10 March the picker opens at 17 March.
    const QDate opened = initial ? initial->date() : now.addSecs(initialSeconds).date();
    auto picking = _platform.pickDay(now.date(), now.addSecs(longestSeconds).date(), opened);
    const std::optional<QDate> day = co_await std::move(picking);
    if (!day)
        co_return std::nullopt;
    // The end of the day is used so that a link dated 17 March still works during that day.
    co_return QDateTime(*day, QTime(23, 59));
}
