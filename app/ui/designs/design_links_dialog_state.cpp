/*
 * Reads one design's public links through TrelkApi, creates and revokes them, and keeps the active
 * ones for a view to show. Creating and revoking both end in _load(), so the list comes from a new
 * reply and not from local edits. A coroutine here may outlive the object, so it holds a QPointer
 * to it and checks that after a request before it touches members. Failures become text in _error
 * and are announced with notifyChanged().
 */
#include "ui/designs/design_links_dialog_state.h"

#include "core/app_error.h"
#include "services/platform_client/trelk_api.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QUrl>

DesignLinksDialogState::Services DesignLinksDialogState::Services::global()
{
    Services services;
    services.copy = [](const QString &url) {
        if (QClipboard *clipboard = QGuiApplication::clipboard())
            clipboard->setText(url);
    };
    return services;
}

DesignLinksDialogState::DesignLinksDialogState(QString projectId, Json design, Services services, QObject *parent)
    : Notifier(parent), _projectId(std::move(projectId)), _designId(json::asText(json::field(design, "id"))), _services(std::move(services))
{
}

void DesignLinksDialogState::setAllowNotes(bool on)
{
    _allowNotes = on;
    notifyChanged();
}

// The note count does not depend on the mode: "allow_notes" false with "notes" 2 gives "только
// просмотр · заметок: 2". A missing or non-boolean "allow_notes" reads as view only.
QString DesignLinksDialogState::modeLine(const Json &link)
{
    const Json *notes = json::field(link, "allow_notes");
    QString line = notes && notes->is_boolean() && notes->get<bool>() ? QStringLiteral("с заметками") : QStringLiteral("только просмотр");
    if (const qint64 count = json::integer(link, "notes"); count > 0)
        line += QStringLiteral(" · заметок: ") + QString::number(count);
    return line;
}

// The host test turns away text such as "https:", which has a fitting scheme but names no site.
bool DesignLinksDialogState::openable(const QString &url)
{
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && !parsed.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QCoro::Task<void> DesignLinksDialogState::_load()
{
    const QPointer<DesignLinksDialogState> self(this);
    try {
        auto reading = TrelkApi::designLinks(_projectId, _designId);
        const QList<Json> all = co_await std::move(reading);
        if (!self)
            co_return;
        // The old list is dropped only once the reply is here, so a failed read leaves the earlier
        // links on show.
        _links.clear();
        for (const Json &link : all) {
            const Json *active = json::field(link, "active");
            if (active && active->is_boolean() && active->get<bool>())
                _links << link;
        }
    } catch (...) {
        if (!self)
            co_return;
        _error = failureText();
    }
    _loading = false;
    notifyChanged();
}

void DesignLinksDialogState::_copy(const QString &url)
{
    // A reply without its address leaves the clipboard alone and says nothing of a copy.
    if (_services.copy && !url.trimmed().isEmpty())
        _services.copy(url);
}

QCoro::Task<void> DesignLinksDialogState::create()
{
    const QPointer<DesignLinksDialogState> self(this);
    try {
        auto creating = TrelkApi::createDesignLink(_projectId, _designId, _allowNotes);
        const Json reply = co_await std::move(creating);
        if (!self)
            co_return;
        // Copied before the list is read again, so a failing read cannot cost the user the new
        // address.
        _copy(json::asText(json::field(reply, "url")));
        auto reading = _load();
        co_await std::move(reading);
    } catch (...) {
        if (!self)
            co_return;
        _error = failureText();
        notifyChanged();
    }
}

QCoro::Task<void> DesignLinksDialogState::revoke(QString linkId)
{
    const QPointer<DesignLinksDialogState> self(this);
    const QString id = linkId;
    try {
        auto revoking = TrelkApi::revokeDesignLink(_projectId, id);
        co_await std::move(revoking);
        if (!self)
            co_return;
    } catch (...) {
        if (!self)
            co_return;
        // A link the user meant to close stays open: say so rather than leave it unnoticed.
        _error = failureText();
        notifyChanged();
        co_return;
    }
    // _load() catches its own errors, so this wait needs no try block.
    auto reading = _load();
    co_await std::move(reading);
}
