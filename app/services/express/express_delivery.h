#pragma once

#include "core/app_error.h"
#include "core/json.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

// A kit that may not be installed: incomplete, a wrong hash, an unsafe path, a link on the way or
// local documents that differ from the delivered ones. Nothing of the kit is written then.
class ExpressKitError : public AppError {
public:
    using AppError::AppError;
};

// The platform's kit of one version in the project folder and the version's receipt. Nothing is kept
// in memory: every query reads the disk, so objects are made on demand. The receipt and the pins file
// are replaced whole; every read-modify-write of them takes the folder's store turn.
class ExpressDelivery {
public:
    ExpressDelivery(QString folder, qint64 version);

    QString root() const;
    QString receipt() const;
    // The receipt, or an empty object when there is none; a broken one raises JsonTypeError. The program
    // keeps the receipt it last wrote or read while the file's size and time stay the same, so the UI
    // thread asks here without touching the file; a receipt changed from outside is read on a worker
    // (loadState) before it is asked for.
    Json state() const;
    // The same, read on a worker.
    QCoro::Task<Json> loadState() const;
    // Sets every key of `changes` on the receipt (null stays null).
    QCoro::Task<void> update(Json changes) const;
    bool installing() const;
    // Verifies the kit and writes it into the folder; with `docsOnly` only the input documents.
    QCoro::Task<void> install(Json task, bool docsOnly = false) const;

    // What the build takes from a build task once it is installed.
    struct Applied {
        bool newAttempt = false;
        qint64 agents = 1;
        QString lanePrompt;
        // More than one agent with a lane prompt: the lanes work beside the main agent.
        bool team() const { return agents > 1 && !lanePrompt.isEmpty(); }
    };
    // Installs the kit, lays out the task's files and records the task in the receipt; a new revision
    // or attempt clears what the receipt held of the attempt before.
    QCoro::Task<Applied> apply(Json task, QString deviceId) const;

    // The status reports of the version, one queue per attempt, each report a file named by its number.
    QString _queueRoot() const;
    // The queue of the attempt that the status or receipt names ("legacy" without one).
    QString _ownerQueue(const Json &object) const;
    QString queue() const;
    // Moves reports of the older flat layout into their attempt's queue, then lists the current
    // attempt's reports in number order.
    QStringList pending() const;
    // Writes the next numbered report and records its number and commit in the receipt, in one turn.
    QCoro::Task<void> enqueue(Json status, QString report) const;
    using Send = std::function<QCoro::Task<void>(Json status, QString report)>;
    // Sends the queued reports in order, each deleted once sent; stops quietly when the attempt changes
    // and ends with the first failure, which leaves that report queued.
    QCoro::Task<void> flush(Send send) const;

    static Json read(const QString &file);
    // Compact JSON, replaced whole.
    static void write(const QString &file, const Json &object);
    // The kit's files by path, every hash checked; raises ExpressKitError, or JsonTypeError for a
    // task of the wrong shape.
    static QMap<QString, QByteArray> verified(const Json &task);
    static bool safe(const QString &path);
    static QString pins(const QString &folder);
    static bool pinnedDoc(const QString &folder, const QString &path);
    static bool hasPinnedInputs(const QString &folder);
    // Unpins the version's input documents once it is fixed; a pins file of another version stays.
    static QCoro::Task<void> releaseInputs(QString folder, qint64 version);

private:
    void _installNow(const Json &task, bool docsOnly) const;
    QString _folder;
    qint64 _version;
};
