#pragma once

#include "core/json.h"
#include "core/notifier.h"
#include "models.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

class QTimer;

// The section "Журнал": the platform's record of what people and the system did in the project,
// narrowed by kinds, person, period and text, read page by page towards older entries.
class JournalScreenState : public Notifier {
    Q_OBJECT
public:
    struct Limits {
        std::chrono::milliseconds debounce{400};
        int page = 100;
    };
    static Limits &limits();
    // The present moment; a test puts a fixed one in.
    using Clock = std::function<QDateTime()>;

    explicit JournalScreenState(Project project, Clock clock = {}, QObject *parent = nullptr);
    ~JournalScreenState() override;

    const Project &project() const { return _project; }
    const std::optional<QList<Json>> &entries() const { return _entries; }
    bool hasMore() const { return _hasMore; }
    bool loadingMore() const { return _loadingMore; }
    const QString &error() const { return _error; }
    const QStringList &groups() const { return _groups; }
    const QString &user() const { return _user; }
    const std::optional<std::pair<QDate, QDate>> &period() const { return _period; }
    const QString &search() const { return _search; }
    const QList<Json> &members() const { return _members; }
    // The person list shows this: the chosen id while a member has it, else everybody.
    QString shownUser() const;

    // The newest page with the filters; never fails to its caller.
    QCoro::Task<void> load();
    // The next older page, appended.
    QCoro::Task<void> _more();
    QCoro::Task<QList<Json>> _fetch(std::optional<qint64> before);

    void toggleGroup(const QString &key, bool selected);
    void setUser(const QString &id);
    void setPeriod(std::optional<std::pair<QDate, QDate>> period);
    // The text as typed; the load follows 400 ms after the last change.
    void setSearch(const QString &text);

    bool _filtered() const;
    static QString _roleLabel(const QString &role);
    QString _dayLabel(const QDateTime &time) const;
    // "dd.MM — dd.MM", or "Период".
    QString periodLabel() const;

    // The thirteen groups and their labels, in the chips' order.
    static const QList<std::pair<QString, QString>> &groupTable();

    void dispose();

private:
    QDateTime _now() const { return _clock ? _clock() : QDateTime::currentDateTime(); }

    Project _project;
    Clock _clock;
    std::optional<QList<Json>> _entries;
    bool _hasMore = false;
    bool _loadingMore = false;
    QString _error;
    QStringList _groups;
    QString _user;
    std::optional<std::pair<QDate, QDate>> _period;
    QString _search;
    QTimer *_debounce;
    QList<Json> _members;
    quint64 _seq = 0;
    bool _disposed = false;
};
