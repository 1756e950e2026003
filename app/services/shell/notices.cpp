#include "services/shell/notices.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "core/json_text.h"
#include "core/url_encoding.h"
#include "services/platform_client/server_notices.h"
#include "services/shell/start_up.h"

#include "method_channel.h"

#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace {

const QString kBadgeChannel = QStringLiteral("trelk/badge");

Messenger *&programChannel()
{
    static Messenger *channel = nullptr;
    return channel;
}

QString isoLocal(const QDateTime &at)
{
    return at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// ISO-8601 with any number of fraction digits; a zone, when given, is turned into local time.
std::optional<QDateTime> parseDateTime(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    static const QRegularExpression longFraction(QStringLiteral("(\\.\\d{3})\\d+"));
    QString trimmed = text.trimmed();
    trimmed.replace(longFraction, QStringLiteral("\\1"));
    QDateTime parsed = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(trimmed, Qt::ISODate);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed.toLocalTime();
}

bool settingsAllow(const QString &projectId, NoticeKind kind)
{
    const AppSettings *settings = AppSettings::instance();
    return settings && !settings->notificationsOff() && settings->notifyEnabled(projectId, noticeKindName(kind));
}

// The platform notifications go into the program's notices, and its mark-read action with them.
[[maybe_unused]] const bool serverNoticesWired = StartUp::add(20, QStringLiteral("server-notices"), [] {
    ServerNotices::hooks().onNotices.install([](const QList<Json> &items, const ServerNotices::ProjectLookup &lookup) {
        Notices::instance().mergeServer(items, [lookup](const QString &idOrSlug) -> std::optional<std::pair<QString, QString>> {
            const std::optional<NoticeProject> project = lookup ? lookup(idOrSlug) : std::nullopt;
            if (!project)
                return std::nullopt;
            return std::pair{project->id, project->name};
        });
    });
    ServerNotices::hooks().onMarkReadAction.install(
        [](ServerNotices::MarkReadAction action) { Notices::instance().setOnMarkRead(std::move(action)); });
});

} // namespace

Json NoticeEntry::toJson() const
{
    Json map = Json::object();
    map["key"] = json::str(key);
    map["project"] = json::str(project);
    map["name"] = json::str(name);
    map["kind"] = json::str(noticeKindName(kind));
    map["title"] = json::str(title);
    if (!text.isEmpty())
        map["text"] = json::str(text);
    if (error)
        map["error"] = true;
    map["at"] = json::str(isoLocal(at));
    if (read)
        map["read"] = true;
    if (!link.isEmpty())
        map["link"] = json::str(link);
    return map;
}

std::optional<NoticeEntry> NoticeEntry::fromJson(const Json &map)
{
    const auto kind = noticeKindFromName(json::text(map, "kind"));
    const auto at = parseDateTime(json::text(map, "at"));
    if (!kind || !at)
        return std::nullopt;
    NoticeEntry entry;
    entry.key = json::text(map, "key");
    entry.project = json::text(map, "project");
    entry.name = json::text(map, "name");
    entry.kind = *kind;
    entry.title = json::text(map, "title");
    entry.text = json::text(map, "text");
    entry.error = json::boolField(map, "error");
    entry.at = *at;
    entry.read = json::boolField(map, "read");
    entry.link = json::text(map, "link");
    return entry;
}

void Notices::useChannel(Messenger *messenger)
{
    programChannel() = messenger;
}

Notices &Notices::instance()
{
    static Notices *notices = new Notices(programChannel());
    return *notices;
}

Notices::Notices(Messenger *channel, QObject *parent)
    : Notifier(parent)
    , _channel(channel)
{
    restore();
    if (_channel) {
        MethodChannel(kBadgeChannel, *_channel)
            .setMethodCallHandler([this](const QString &method, const QVariant &argument) {
                if (method != QLatin1String("open"))
                    return ChannelReply::notImplemented();
                handleOpenCall(argument);
                return ChannelReply::success();
            });
    }
}

Notices::~Notices()
{
    if (_channel)
        MethodChannel(kBadgeChannel, *_channel).setMethodCallHandler({});
}

QDateTime Notices::now() const
{
    return _clock ? _clock() : QDateTime::currentDateTime();
}

// --- Posting -------------------------------------------------------------------------------------

void Notices::post(const QString &projectId, const QString &projectName, NoticeKind kind, const QString &title,
                   const NoticeOptions &options)
{
    if (!settingsAllow(projectId, kind))
        return;
    const bool isViewing = viewing(projectId, kind);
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
        showLive(Notice{0, projectId, projectName, kind, title, options.text, options.error, options.link});
    }
    changed_();
}

void Notices::postAgent(const QString &agentKey, const QString &title, const QString &text)
{
    post(QString(), QStringLiteral("Trelk Helper"), NoticeKind::agents, title,
         NoticeOptions{text, QStringLiteral("agent:") + agentKey, false});
}

void Notices::mergeServer(const QList<Json> &items, const ProjectLookup &projectOf)
{
    static const QStringList taken{QStringLiteral("document"), QStringLiteral("sign"), QStringLiteral("signed"),
                                   QStringLiteral("rework"), QStringLiteral("standup.live"),
                                   QStringLiteral("team_task.assigned")};
    static const QRegularExpression projectLink(QStringLiteral("^/p/([^/]+)"));
    bool added = false;
    for (const Json &item : items) {
        const QString type = json::text(item, "type");
        if (!taken.contains(type))
            continue;
        const QString key = QStringLiteral("s:") + json::text(item, "id");
        if (std::any_of(_history.cbegin(), _history.cend(), [&](const NoticeEntry &e) { return e.key == key; }))
            continue;
        const bool standup = type == QLatin1String("standup.live") || type == QLatin1String("team_task.assigned");
        const NoticeKind kind = standup ? NoticeKind::standup : NoticeKind::docs;
        const QString link = json::text(item, "link");
        std::optional<std::pair<QString, QString>> project;
        if (!standup && projectOf)
            project = projectOf(projectLink.match(link).captured(1));
        const QDateTime current = now();
        const QDateTime at = parseDateTime(json::text(item, "created_at")).value_or(current);

        NoticeEntry entry;
        entry.key = key;
        entry.project = project ? project->first : QString();
        entry.name = project ? project->second : QString();
        entry.kind = kind;
        entry.link = standup ? link : QString();
        const QString title = json::text(item, "title");
        const qsizetype cut = title.indexOf(QLatin1String(" / "));
        entry.title = cut < 0 ? title : title.left(cut);
        entry.text = json::text(item, "body");
        entry.at = at;
        const Json *readAt = json::field(item, "read_at");
        entry.read = (readAt && !readAt->is_null()) ||
                     (project && _focused && project->first == _activeProject && seen(project->first, kind));
        if (!record(entry))
            continue;
        added = true;
        const bool fresh = at.secsTo(current) < serverToastAgeSecs;
        const AppSettings *settings = AppSettings::instance();
        if (!entry.read && fresh && settings && !settings->notificationsOff() &&
            (!project || settings->notifyEnabled(project->first, noticeKindName(kind)))) {
            showLive(Notice{0, entry.project, entry.name, kind, entry.title, entry.text, false, entry.link});
        }
    }
    if (added)
        changed_();
}

QString Notices::codingChatLink(const QString &lane, const QString &chatId)
{
    return QStringLiteral("coding-chat:") + url::encodeUriComponent(lane) + QLatin1Char('/') + url::encodeUriComponent(chatId);
}

// --- Where the user is ---------------------------------------------------------------------------

bool Notices::seen(const QString &projectId, NoticeKind kind) const
{
    const auto tab = _tabs.constFind(projectId);
    if (tab == _tabs.constEnd() || noticeKindTab(kind) != *tab)
        return false;
    const std::optional<ChatsSection> section = noticeKindSection(kind);
    return !section || _sections.value(projectId) == section;
}

bool Notices::viewing(const QString &projectId, NoticeKind kind) const
{
    return _focused && projectId == _activeProject && seen(projectId, kind);
}

void Notices::setFocused(bool focused)
{
    if (focused == _focused)
        return;
    _focused = focused;
    if (!focused)
        return;
    for (const Notice &notice : std::as_const(_live))
        arm(notice);
    readCurrent();
}

void Notices::setActiveProject(const QString &projectId)
{
    if (projectId == _activeProject)
        return;
    _activeProject = projectId;
    readCurrent();
}

void Notices::setTab(const QString &projectId, ProjectTab tab, std::optional<ChatsSection> section)
{
    if (_tabs.contains(projectId) && _tabs.value(projectId) == tab && _sections.value(projectId) == section)
        return;
    _tabs.insert(projectId, tab);
    _sections.insert(projectId, section);
    if (projectId == _activeProject)
        readCurrent();
}

void Notices::readCurrent()
{
    if (_focused && !_activeProject.isEmpty() && _tabs.contains(_activeProject))
        readSeen(_activeProject);
}

void Notices::readSeen(const QString &projectId)
{
    bool touched = false;
    for (NoticeEntry &entry : _history) {
        if (!entry.read && entry.project == projectId && seen(projectId, entry.kind)) {
            entry.read = true;
            touched = true;
        }
    }
    const auto counters = _counters.find(projectId);
    if (counters != _counters.end()) {
        for (NoticeKind kind : allNoticeKinds())
            if (seen(projectId, kind) && counters->remove(kind) > 0)
                touched = true;
    }
    if (touched)
        changed_();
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

bool Notices::record(const NoticeEntry &entry)
{
    if (std::any_of(_history.cbegin(), _history.cend(), [&](const NoticeEntry &e) { return e.key == entry.key; }))
        return false;
    if (_history.size() >= historyLimit && !(entry.at > _history.last().at))
        return false;
    _history.prepend(entry);
    std::stable_sort(_history.begin(), _history.end(), [](const NoticeEntry &a, const NoticeEntry &b) { return a.at > b.at; });
    while (_history.size() > historyLimit)
        _history.removeLast();
    return true;
}

void Notices::changed_()
{
    notifyChanged();
    save();
    setBadge(unreadHistory());
}

void Notices::save() const
{
    AppSettings *settings = AppSettings::instance();
    if (!settings)
        return;
    Json counters = Json::object();
    for (auto project = _counters.cbegin(); project != _counters.cend(); ++project) {
        if (project->isEmpty())
            continue;
        Json kinds = Json::object();
        for (auto kind = project->cbegin(); kind != project->cend(); ++kind)
            kinds[noticeKindName(kind.key()).toStdString()] = kind.value();
        counters[project.key().toStdString()] = kinds;
    }
    Json history = Json::array();
    for (const NoticeEntry &entry : _history)
        history.push_back(entry.toJson());
    runDetached(settings->setNoticeCounters(QString::fromUtf8(json::dump(counters))), "notice counters write");
    runDetached(settings->setNoticeHistory(QString::fromUtf8(json::dump(history))), "notice history write");
}

void Notices::setBadge(int count) const
{
    if (_channel)
        MethodChannel(kBadgeChannel, *_channel).invokeMethod(QStringLiteral("set"), count);
}

void Notices::showLive(Notice notice)
{
    notice.id = ++_nextId;
    _live.append(notice);
    while (_live.size() > liveLimit) {
        const Notice oldest = _live.takeFirst();
        if (QTimer *timer = _timers.take(oldest.id))
            timer->deleteLater();
    }
    if (_focused)
        arm(notice);
    else
        systemNotice(notice);
}

void Notices::arm(const Notice &notice)
{
    if (_timers.contains(notice.id))
        return;
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    const int id = notice.id;
    connect(timer, &QTimer::timeout, this, [this, id] { dismiss(id); });
    _timers.insert(id, timer);
    timer->start(_toastMs);
}

void Notices::systemNotice(const Notice &notice) const
{
    if (!_channel)
        return;
    QVariantMap map;
    map.insert(QStringLiteral("title"), QString(notice.name + QStringLiteral(" · ") + noticeKindLabel(notice.kind)));
    map.insert(QStringLiteral("body"),
               notice.text.isEmpty() ? notice.title : QString(notice.title + QLatin1Char('\n') + notice.text));
    map.insert(QStringLiteral("project"), notice.project);
    map.insert(QStringLiteral("kind"), noticeKindName(notice.kind));
    if (notice.link.startsWith(QLatin1String("coding-chat:")))
        map.insert(QStringLiteral("link"), notice.link);
    MethodChannel(kBadgeChannel, *_channel).invokeMethod(QStringLiteral("notify"), map);
}

void Notices::dismiss(int id)
{
    if (QTimer *timer = _timers.take(id))
        timer->deleteLater();
    _live.removeIf([id](const Notice &notice) { return notice.id == id; });
    notifyChanged();
}

void Notices::clearLive()
{
    for (QTimer *timer : std::as_const(_timers))
        timer->deleteLater();
    _timers.clear();
    _live.clear();
}

void Notices::readAll()
{
    for (NoticeEntry &entry : _history)
        entry.read = true;
    _counters.clear();
    changed_();
    if (_onMarkRead)
        runDetached(_onMarkRead(), "platform notifications mark-read");
}

void Notices::resetAll()
{
    _counters.clear();
    _history.clear();
    clearLive();
    changed_();
}

void Notices::clearForSwitchOff()
{
    _counters.clear();
    clearLive();
    changed_();
}

void Notices::clearKind(const QString &projectId, NoticeKind kind)
{
    const auto counters = _counters.find(projectId);
    if (counters != _counters.end() && counters->remove(kind) > 0)
        changed_();
}

// --- Opening -------------------------------------------------------------------------------------

namespace {

NoticeKind destination(NoticeKind kind, const QString &title)
{
    return kind == NoticeKind::coding && title == QStringLiteral("Экспресс: агенту нужен ответ") ? NoticeKind::express : kind;
}

} // namespace

bool Notices::openAgent(const QString &link) const
{
    if (!link.startsWith(QLatin1String("agent:")))
        return false;
    if (_onOpenAgent)
        _onOpenAgent(link.mid(6));
    return true;
}

bool Notices::openCodingChat(const QString &projectId, const QString &link) const
{
    if (!_onOpenCodingChat || !link.startsWith(QLatin1String("coding-chat:")))
        return false;
    const QStringList parts = link.mid(12).split(QLatin1Char('/'));
    if (parts.size() != 2)
        return false;
    _onOpenCodingChat(projectId, QUrl::fromPercentEncoding(parts[0].toUtf8()), QUrl::fromPercentEncoding(parts[1].toUtf8()));
    return true;
}

void Notices::open(const Notice &notice)
{
    dismiss(notice.id);
    if (openAgent(notice.link) || openCodingChat(notice.project, notice.link))
        return;
    if (notice.link.isEmpty()) {
        if (_onOpen)
            _onOpen(notice.project, destination(notice.kind, notice.title));
    } else if (_onOpenStandupLink) {
        _onOpenStandupLink(notice.link);
    }
}

void Notices::openEntry(const NoticeEntry &entry)
{
    for (NoticeEntry &stored : _history) {
        if (stored.key == entry.key && !stored.read) {
            stored.read = true;
            changed_();
            break;
        }
    }
    if (openAgent(entry.link) || openCodingChat(entry.project, entry.link))
        return;
    if (!entry.link.isEmpty()) {
        if (_onOpenStandupLink)
            _onOpenStandupLink(entry.link);
    } else if (!entry.project.isEmpty() && _onOpen) {
        _onOpen(entry.project, destination(entry.kind, entry.title));
    }
}

void Notices::handleOpenCall(const QVariant &argument) const
{
    const QVariantMap map = argument.toMap();
    const auto kind = noticeKindFromName(map.value(QStringLiteral("kind")).toString());
    const QString project = map.value(QStringLiteral("project")).toString();
    const QString link = map.value(QStringLiteral("link")).toString();
    if (openAgent(link) || openCodingChat(project, link))
        return;
    if (kind == NoticeKind::agents) {
        if (_onOpenAgent)
            _onOpenAgent(QString());
        return;
    }
    if (!project.isEmpty() && _onOpen)
        _onOpen(project, kind.value_or(NoticeKind::wizard));
}

// --- Restoring -----------------------------------------------------------------------------------

void Notices::restore()
{
    const AppSettings *settings = AppSettings::instance();
    if (settings) {
        // Unreadable counters never keep the history from being read: one bad value would otherwise
        // wipe the history at the next save.
        const auto counters = json::parse(settings->noticeCounters().toUtf8());
        if (counters && counters->is_object()) {
            for (auto project = counters->begin(); project != counters->end(); ++project) {
                if (!project.value().is_object() && !project.value().is_null())
                    break;
                QMap<NoticeKind, int> kinds;
                if (project.value().is_object()) {
                    for (auto kind = project.value().begin(); kind != project.value().end(); ++kind) {
                        const auto known = noticeKindFromName(QString::fromStdString(kind.key()));
                        if (known && kind.value().is_number() && kind.value().get<double>() >= 1)
                            kinds.insert(*known, int(kind.value().get<double>()));
                    }
                }
                if (!kinds.isEmpty())
                    _counters.insert(QString::fromStdString(project.key()), kinds);
            }
        }
        const auto history = json::parse(settings->noticeHistory().toUtf8());
        if (history && history->is_array()) {
            for (const Json &element : *history) {
                if (!element.is_object())
                    continue;
                if (auto entry = NoticeEntry::fromJson(element))
                    _history.append(*entry);
            }
        }
    }
    setBadge(unreadHistory());
}

// --- Helpers of the notices screen ---------------------------------------------------------------

bool noticeMatches(const NoticeEntry &entry, const QString &filter)
{
    if (filter.isEmpty())
        return true;
    if (filter == QLatin1String("errors"))
        return entry.error || entry.kind == NoticeKind::infraErrors;
    if (filter == QLatin1String("infra"))
        return entry.kind == NoticeKind::infraErrors || entry.kind == NoticeKind::infraEvents;
    return noticeKindName(entry.kind) == filter;
}

QString noticeTime(const QDateTime &at, const QDateTime &now)
{
    const QString clock = at.toString(QStringLiteral("HH:mm"));
    const qint64 days = at.date().daysTo(now.date());
    if (days == 0)
        return clock;
    if (days == 1)
        return QStringLiteral("вчера ") + clock;
    QString date = at.toString(QStringLiteral("dd.MM"));
    if (at.date().year() != now.date().year())
        date += QLatin1Char('.') + QString::number(at.date().year());
    return date + QLatin1Char(' ') + clock;
}
