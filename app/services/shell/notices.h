#pragma once

#include "services/shell/notices_place.h"
#include "core/hook.h"
#include "core/json.h"
#include "core/notifier.h"
#include "services/shell/notice_kind.h"
#include "services/shell/notices_store.h"
#include "services/shell/notices_toasts.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class Messenger;

// One entry of the notice history.
struct NoticeEntry {
    QString key;
    QString project;
    QString name;
    NoticeKind kind = NoticeKind::chat;
    QString title;
    QString text;
    bool error = false;
    QDateTime at;
    bool read = false;
    QString link;

    Json toJson() const;
    // Nothing for an unknown kind or an "at" that is not a date and time.
    static std::optional<NoticeEntry> fromJson(const Json &map);
};

struct NoticeOptions {
    QString text;
    QString link;
    bool error = false;
};

// The program's notification centre: history with read marks, unread counters per project and kind,
// toasts, the taskbar badge over "trelk/badge", and routing of a click to where the notice leads.
class Notices : public Notifier {
    Q_OBJECT
public:
    // The channel to the runner for the program's instance; set before the first instance().
    static void useChannel(Messenger *messenger);
    // The module's end of the link to the runner; none before the module's entry set it (tests).
    static Messenger *programMessenger();
    static Notices &instance();

    // Restores history and counters from the settings and sets the badge; `channel` may be null.
    explicit Notices(Messenger *channel, QObject *parent = nullptr);
    ~Notices() override;

    void post(const QString &projectId, const QString &projectName, NoticeKind kind, const QString &title,
              const NoticeOptions &options = {});
    void postAgent(const QString &agentKey, const QString &title, const QString &text);
    // Project id or slug to the open project's id and name.
    using ProjectLookup = std::function<std::optional<std::pair<QString, QString>>(const QString &idOrSlug)>;
    void mergeServer(const QList<Json> &items, const ProjectLookup &projectOf);
    static QString codingChatLink(const QString &lane, const QString &chatId);

    int unread(const QString &projectId, std::optional<NoticeKind> kind = std::nullopt) const;
    int unreadOnTab(const QString &projectId, ProjectTab tab) const;
    int unreadOnSection(const QString &projectId, ChatsSection section) const;
    int total() const;
    int unreadHistory() const;
    const QList<NoticeEntry> &history() const { return _history; }

    NoticesToasts &toasts() { return _toasts; }
    const NoticesToasts &toasts() const { return _toasts; }
    NoticesPlace &place() { return _place; }
    const NoticesPlace &place() const { return _place; }

    void open(const Notice &notice);
    void openEntry(const NoticeEntry &entry);
    void readAll();
    void resetAll();
    // All notifications were switched off: counters and toasts go, the history stays.
    void clearForSwitchOff();
    void clearKind(const QString &projectId, NoticeKind kind);

    // The parts that know where a notice leads install these; until then opening goes nowhere.
    struct Hooks {
        Hook<void(const QString &projectId, NoticeKind kind)> onOpen;
        Hook<void(const QString &projectId, const QString &lane, const QString &chatId)> onOpenCodingChat;
        Hook<void(const QString &link)> onOpenStandupLink;
        Hook<void(const QString &agentKey)> onOpenAgent;
    };
    Hooks &hooks() { return _hooks; }
    // Marks every server notification read on the platform; "read all" calls it (the platform's
    // notices hand it over, tests count it).
    void setMarkRead(std::function<QCoro::Task<void>()> markRead) { _markRead = std::move(markRead); }

    // The time a focused toast stays and the clock (the system's when empty); tests set them.
    struct Limits {
        std::chrono::milliseconds toast{toastMs};
        std::function<QDateTime()> clock;
    };
    Limits &limits() { return _limits; }
    // The clock's time.
    QDateTime now() const;

    static constexpr int historyLimit = 300;
    static constexpr int toastMs = 6000;
    static constexpr int serverToastAgeSecs = 600;

private:
    friend class NoticesPlace;
    friend class NoticesStore;
    friend class NoticesToasts;

    static inline const QString badgeChannel = QStringLiteral("trelk/badge");

    bool record(const NoticeEntry &entry);
    void changed_();
    void setBadge(int count) const;
    bool openAgent(const QString &link) const;
    bool openCodingChat(const QString &projectId, const QString &link) const;
    void handleOpenCall(const QVariant &argument) const;

    Messenger *_channel;
    QList<NoticeEntry> _history;
    QSet<QString> _keys;   // the keys of `_history`
    bool _sorted = false;  // a restored history comes as it was stored
    QMap<QString, QMap<NoticeKind, int>> _counters;
    qint64 _sequence = 0;
    Hooks _hooks;
    std::function<QCoro::Task<void>()> _markRead;
    Limits _limits;
    NoticesToasts _toasts{*this};
    NoticesPlace _place{*this};
    NoticesStore _store{*this};
};

// Whether a history entry passes a filter key of the notices screen ("" for all).
bool noticeMatches(const NoticeEntry &entry, const QString &filter);
// The time label of a history entry: "14:05", "вчера 23:50", "02.01 10:00", "02.01.2024 10:00".
QString noticeTime(const QDateTime &at, const QDateTime &now);
