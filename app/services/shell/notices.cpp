/*
 * Takes in notices raised by the program and keeps two records of them: the history with read
 * marks, and unread counters by project and kind. A posted notice passes the settings, is checked
 * against what the user is looking at, enters the history, and only when not in view raises a
 * counter and shows a toast. Changes end in changed_(), which tells listeners, saves and updates
 * the badge. The channel has to be set before instance() is first called, as the instance keeps
 * the pointer it was built with.
 */
#include "services/shell/notices.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "core/url_encoding.h"
#include "services/platform_client/server_notices.h"

#include "method_channel.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

Messenger *&programChannel()
{
    static Messenger *channel = nullptr;
    return channel;
}

// Without settings nothing is allowed, and the general switch outranks the setting for a project
// and kind.
bool settingsAllow(const QString &projectId, NoticeKind kind)
{
    const AppSettings *settings = AppSettings::instance();
    return settings && !settings->notificationsOff() && settings->notifyEnabled(projectId, noticeKindName(kind));
}

// The platform notifications go into the program's notices, and its mark-read action with them.
[[maybe_unused]] const bool serverNoticesWired = [] {
    // Installed during static initialization. The handlers reach Notices::instance() only when
    // they are called, so installing them does not create the instance before useChannel() has
    // run.
    ServerNotices::hooks().onNotices.install([](const QList<Json> &items, const ServerNotices::ProjectLookup &lookup) {
        Notices::instance().mergeServer(items, [lookup](const QString &idOrSlug) -> std::optional<std::pair<QString, QString>> {
            const std::optional<NoticeProject> project = lookup ? lookup(idOrSlug) : std::nullopt;
            if (!project)
                return std::nullopt;
            return std::pair{project->id, project->name};
        });
    });
    ServerNotices::hooks().onMarkReadAction.install(
        [](ServerNotices::MarkReadAction action) { Notices::instance().setMarkRead(std::move(action)); });
    return true;
}();

} // namespace

void Notices::useChannel(Messenger *messenger)
{
    programChannel() = messenger;
}

Messenger *Notices::programMessenger()
{
    return programChannel();
}

Notices &Notices::instance()
{
    // This instance is never deleted, so its destructor does not run at exit; the aboutToQuit
    // connection does the last flush instead.
    static Notices *notices = new Notices(programChannel());
    return *notices;
}

Notices::Notices(Messenger *channel, QObject *parent)
    : Notifier(parent)
    , _channel(channel)
{
    // What is still due reaches the settings before the program ends.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { _store.flush(); });
    _store.restore();
    if (_channel) {
        MethodChannel(badgeChannel, *_channel)
            .setMethodCallHandler([this](const QString &method, const QVariant &argument) {
                if (method != QLatin1String("open"))
                    return ChannelReply::notImplemented();
                handleOpenCall(argument);
                return ChannelReply::success();
            });
    }
}

// The handler captures this, so it is taken off the channel before the object goes away.
Notices::~Notices()
{
    _store.flush();
    if (_channel)
        MethodChannel(badgeChannel, *_channel).setMethodCallHandler({});
}

QDateTime Notices::now() const
{
    return _limits.clock ? _limits.clock() : QDateTime::currentDateTime();
}

// --- Posting -------------------------------------------------------------------------------------

void Notices::post(const QString &projectId, const QString &projectName, NoticeKind kind, const QString &title,
                   const NoticeOptions &options)
{
    // A kind that is switched off leaves no trace: no history entry, counter or toast.
    if (!settingsAllow(projectId, kind))
        return;
    // A notice of what is in view is still recorded, but as already read, and it raises neither
    // counter nor toast.
    const bool isViewing = _place.viewing(projectId, kind);
    const QDateTime at = now();
    NoticeEntry entry;
    // The sequence number keeps two notices of the same clock tick apart.
    entry.key = QStringLiteral("l:%1:%2").arg(at.toMSecsSinceEpoch() * 1000).arg(++_sequence);
    entry.project = projectId;
    entry.name = projectName;
    entry.kind = kind;
    entry.title = title;
    entry.text = options.text;
    entry.error = options.error;
    entry.at = at;
    entry.read = isViewing;
    entry.link = options.link;
    record(entry);
    if (!isViewing) {
        ++_counters[projectId][kind];
        _toasts.showLive(Notice{0, projectId, projectName, kind, title, options.text, options.error, options.link});
    }
    changed_();
}

// Agent notices belong to no project and are counted under the empty id. Their kind has no tab, so
// they never count as being in view. The "agent:" prefix is what openAgent() looks for and strips.
void Notices::postAgent(const QString &agentKey, const QString &title, const QString &text)
{
    post(QString(), QStringLiteral("Trelk Helper"), NoticeKind::agents, title,
         NoticeOptions{text, QStringLiteral("agent:") + agentKey, false});
}

// Both parts are encoded so that the one plain slash is the separator openCodingChat() splits on:
// lane "a/b" and chat "7" give "coding-chat:a%2Fb/7".
QString Notices::codingChatLink(const QString &lane, const QString &chatId)
{
    return QStringLiteral("coding-chat:") + url::encodeUriComponent(lane) + QLatin1Char('/') + url::encodeUriComponent(chatId);
}

// --- Queries -------------------------------------------------------------------------------------

int Notices::unread(const QString &projectId, std::optional<NoticeKind> kind) const
{
    const auto counters = _counters.constFind(projectId);
    if (counters == _counters.constEnd())
        return 0;
    if (kind)
        return counters->value(*kind, 0);
    int sum = 0;
    for (int count : *counters)
        sum += count;
    return sum;
}

// Several kinds can share a tab: two infraErrors and three infraEvents make 5 on the infra tab.
// Kinds without a tab match none.
int Notices::unreadOnTab(const QString &projectId, ProjectTab tab) const
{
    int sum = 0;
    for (NoticeKind kind : allNoticeKinds())
        if (noticeKindTab(kind) == tab)
            sum += unread(projectId, kind);
    return sum;
}

int Notices::unreadOnSection(const QString &projectId, ChatsSection section) const
{
    int sum = 0;
    for (NoticeKind kind : allNoticeKinds())
        if (noticeKindTab(kind) == ProjectTab::chats && noticeKindSection(kind) == section)
            sum += unread(projectId, kind);
    return sum;
}

// Sums the counters, which post() raises and mergeServer() does not, so the result can differ from
// unreadHistory(), the number on the badge.
int Notices::total() const
{
    int sum = 0;
    for (auto it = _counters.cbegin(); it != _counters.cend(); ++it)
        sum += unread(it.key());
    return sum;
}

int Notices::unreadHistory() const
{
    return int(std::count_if(_history.cbegin(), _history.cend(), [](const NoticeEntry &e) { return !e.read; }));
}

// --- History, toasts, badge ----------------------------------------------------------------------

void Notices::changed_()
{
    notifyChanged();
    _store.save();
    setBadge(unreadHistory());
}

void Notices::setBadge(int count) const
{
    if (_channel)
        MethodChannel(badgeChannel, *_channel).invokeMethod(QStringLiteral("set"), count);
}

// The local marks change at once; the platform call runs detached and is not waited for.
void Notices::readAll()
{
    for (NoticeEntry &entry : _history)
        entry.read = true;
    _counters.clear();
    changed_();
    if (_markRead)
        runDetached(_markRead(), "platform notifications mark-read");
}

void Notices::resetAll()
{
    _counters.clear();
    _history.clear();
    // The keys must go with the history, or record() would refuse their entries as duplicates.
    _keys.clear();
    _toasts.clearLive();
    changed_();
}

void Notices::clearForSwitchOff()
{
    _counters.clear();
    _toasts.clearLive();
    changed_();
}

void Notices::clearKind(const QString &projectId, NoticeKind kind)
{
    const auto counters = _counters.find(projectId);
    // Listeners, settings and badge are touched only if a counter was really removed; read marks
    // in the history stay as they are.
    if (counters != _counters.end() && counters->remove(kind) > 0)
        changed_();
}
