#pragma once

#include "core/json.h"
#include "core/notifier.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

// One server video of a meeting: its address, its keeping period, a saved copy with progress.
class VideoRecordingState : public Notifier {
    Q_OBJECT
public:
    explicit VideoRecordingState(Json record, QObject *parent = nullptr);

    const Json &record() const { return _record; }
    bool available() const { return json::boolean(_record, "available"); }
    qint64 keepDays() const;
    QString deleteAt() const { return _deleteAt; }
    bool extending() const { return _extending; }
    // None while no download runs, else 0 to 1 (0 while the size is unknown).
    std::optional<double> progress() const { return _progress; }

    // The video's address on this server; invalid (with the reason in `refusal`) for any other.
    QUrl url(QString *refusal = nullptr) const;
    // The title made a file name, with ".mp4".
    QString suggestedName() const;
    // "05.03.2026" in local time; empty when it does not parse.
    static QString dateText(const QString &iso);

    QCoro::Task<void> save();
    QCoro::Task<void> reset();

Q_SIGNALS:
    void snack(const QString &text);

private:
    Json _record;
    QString _deleteAt;
    bool _extending = false;
    std::optional<double> _progress;
};
