/*
 * Sends a click on a toast, a history entry or a call from the runner to one of the installed
 * hooks. The three ways in try the link first, as an agent and then as a coding chat, and fall
 * back to other targets only when both helpers return false. Opening a history entry also marks it
 * read.
 */
#include "services/shell/notices.h"

#include "core/url_encoding.h"

#include "method_channel.h"

#include <QUrl>

// Where the user is (what counts as seen) and where opening a notice leads.

// --- Opening -------------------------------------------------------------------------------------

namespace {

// Compares the whole title literally, so the text posted for this notice must stay identical for
// it to lead to the express tab.
NoticeKind destination(NoticeKind kind, const QString &title)
{
    return kind == NoticeKind::coding && title == QStringLiteral("Экспресс: агенту нужен ответ") ? NoticeKind::express : kind;
}

} // namespace

bool Notices::openAgent(const QString &link) const
{
    if (!link.startsWith(QLatin1String("agent:")))
        return false;
    // 6 is the length of "agent:", so "agent:x" passes on "x".
    _hooks.onOpenAgent(link.mid(6));
    return true;
}

bool Notices::openCodingChat(const QString &projectId, const QString &link) const
{
    // Without the hook this returns false, leaving the caller to try its next target.
    if (!_hooks.onOpenCodingChat.installed() || !link.startsWith(QLatin1String("coding-chat:")))
        return false;
    // 12 is the length of "coding-chat:". The split comes before decoding, so an encoded slash
    // inside a part does not add a third piece.
    const QStringList parts = link.mid(12).split(QLatin1Char('/'));
    if (parts.size() != 2)
        return false;
    _hooks.onOpenCodingChat(projectId, QUrl::fromPercentEncoding(parts[0].toUtf8()), QUrl::fromPercentEncoding(parts[1].toUtf8()));
    return true;
}

void Notices::open(const Notice &notice)
{
    _toasts.dismiss(notice.id);
    if (openAgent(notice.link) || openCodingChat(notice.project, notice.link))
        return;
    if (notice.link.isEmpty())
        _hooks.onOpen(notice.project, destination(notice.kind, notice.title));
    else
        _hooks.onOpenStandupLink(notice.link);
}

void Notices::openEntry(const NoticeEntry &entry)
{
    // Looks the entry up by key, since the argument may be a copy. An entry already read causes no
    // save or badge update.
    for (NoticeEntry &stored : _history) {
        if (stored.key == entry.key && !stored.read) {
            stored.read = true;
            changed_();
            break;
        }
    }
    if (openAgent(entry.link) || openCodingChat(entry.project, entry.link))
        return;
    if (!entry.link.isEmpty())
        _hooks.onOpenStandupLink(entry.link);
    else if (!entry.project.isEmpty())
        _hooks.onOpen(entry.project, destination(entry.kind, entry.title));
}

void Notices::handleOpenCall(const QVariant &argument) const
{
    // An argument that is not a map gives an empty one, and then nothing is opened.
    const QVariantMap map = argument.toMap();
    const auto kind = noticeKindFromName(map.value(QStringLiteral("kind")).toString());
    const QString project = map.value(QStringLiteral("project")).toString();
    const QString link = map.value(QStringLiteral("link")).toString();
    if (openAgent(link) || openCodingChat(project, link))
        return;
    // An agents call without an agent link still opens the agents' target, with an empty key.
    if (kind == NoticeKind::agents) {
        _hooks.onOpenAgent(QString());
        return;
    }
    // A project with an unknown or absent kind opens as wizard.
    if (!project.isEmpty())
        _hooks.onOpen(project, kind.value_or(NoticeKind::wizard));
}
