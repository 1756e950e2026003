#pragma once

#include "core/json.h"
#include "core/notifier.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The customer links of one file while their dialog is open: create, copy, revoke, restore and date them.
class ArtifactLinksState : public Notifier {
    Q_OBJECT
public:
    static constexpr qint64 longestSeconds = 63072000; // 730 days
    static constexpr qint64 initialSeconds = 604800;   // 7 days

    // What the dialog reaches outside the platform; tests install doubles.
    struct Platform {
        std::function<void(QString text)> copy;
        // A day between the first and the last, opened at the initial one; nothing when cancelled.
        std::function<QCoro::Task<std::optional<QDate>>(QDate first, QDate last, QDate initial)> pickDay;
    };

    ArtifactLinksState(QString projectId, Json artifact, std::function<QCoro::Task<void>()> onChanged, Platform platform,
                       QObject *parent = nullptr);

    const Json &artifact() const { return _artifact; }
    const QList<Json> &links() const { return _links; }
    const std::optional<QDateTime> &until() const { return _until; }
    const QString &error() const { return _error; }
    bool busy() const { return _busy; }

    QCoro::Task<void> create();
    QCoro::Task<void> revoke(Json link);
    QCoro::Task<void> restore(Json link);
    QCoro::Task<void> extend(Json link);
    QCoro::Task<void> removeExpiry(Json link);
    QCoro::Task<void> chooseUntil();
    void clearUntil();
    void copy(const QString &url);

    // An expiry day: today to 730 days on, opened at `initial` or 7 days on; the chosen day at 23:59.
    QCoro::Task<std::optional<QDateTime>> pickDate(std::optional<QDateTime> initial);

private:
    QCoro::Task<void> _run(std::function<QCoro::Task<void>()> operation);
    QCoro::Task<void> _refresh();

    QString _projectId;
    Json _artifact;
    std::function<QCoro::Task<void>()> _onChanged;
    Platform _platform;
    QList<Json> _links;
    std::optional<QDateTime> _until;
    QString _error;
    bool _busy = false;
};
