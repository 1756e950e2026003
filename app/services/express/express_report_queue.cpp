/*
 * Keeps unsent reports on disk as numbered JSON files, in one folder per attempt, and sends them
 * in order of number. enqueue() writes the next file and then the receipt, inside an
 * expressFileTurn; flush() takes the list from pending(), sends file by file and removes what was
 * sent. The receipt ties them together: its "attempt_id" picks the folder and its "seq" keeps
 * numbers rising after the files are gone.
 */
#include "services/express/express_delivery.h"

#include "core/detached.h"
#include "core/files.h"
#include "core/json.h"
#include "core/worker.h"
#include "services/express/express_file_turn.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// Zero padding makes the sort by name a sort by number: 9 and 10 become "0000000000000009" and
// "0000000000000010", while a bare "10" would sort before "9".
constexpr int reportNameDigits = 16;

// Objects with a missing or null attempt share the "legacy" queue.
QString queueAttemptOf(const Json &object)
{
    const Json *attempt = json::field(object, "attempt_id");
    return attempt && !attempt->is_null() ? json::textForm(*attempt) : QStringLiteral("legacy");
}

// The report's number: its file name up to the first ".".
qint64 reportNumberOf(const QString &file)
{
    const QString name = QFileInfo(file).fileName();
    // "0000000000000012.json" gives 12; a name that does not start with a plain number gives 0.
    return name.left(name.indexOf(QLatin1Char('.'))).toLongLong();
}

QStringList reportFilesIn(const QString &folder)
{
    QStringList found;
    for (const QString &name : files::list(folder)) {
        const QString path = folder + QDir::separator() + name;
        // The suffix test also keeps out the ".broken" files that flush() sets aside.
        if (name.endsWith(QLatin1String(".json")) && files::kindOf(path) == files::Kind::File)
            found << path;
    }
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

QString ExpressDelivery::_queueRoot() const { return root() + QDir::separator() + QStringLiteral("queue"); }

QString ExpressDelivery::_ownerQueue(const Json &object) const
{
    // Hashing gives a folder name of 64 hexadecimal digits for any attempt text, so its length and
    // characters do not matter to the path.
    const QByteArray attempt = queueAttemptOf(object).toUtf8();
    return _queueRoot() + QDir::separator()
           + QString::fromLatin1(QCryptographicHash::hash(attempt, QCryptographicHash::Sha256).toHex());
}

QString ExpressDelivery::queue() const
{
    Json receipt = Json::object();
    try {
        // If this throws JsonTypeError the receipt stays an empty object, and the "legacy" queue
        // is used.
        receipt = state();
    } catch (const JsonTypeError &) {
        logSwallowed("express receipt of the report queue");
    }
    return _ownerQueue(receipt);
}

QStringList ExpressDelivery::pending() const
{
    const QString rootFolder = _queueRoot();
    if (files::kindOf(rootFolder) != files::Kind::Dir)
        return {};
    // Reports lying directly in the queue root are first moved to the folder of the attempt their
    // "status" names, or to "legacy" if they cannot be read. If that folder cannot be made, the
    // file stays and is tried again on the next call.
    for (const QString &flat : reportFilesIn(rootFolder)) {
        const std::optional<Json> parsed = [&flat]() -> std::optional<Json> {
            try {
                return json::parse(files::read(flat, files::Cap::journal));
            } catch (const FileError &) {
                return std::nullopt;
            }
        }();
        const Json status = parsed && parsed->is_object() ? json::object(*parsed, "status") : Json::object();
        const QString owner = _ownerQueue(status);
        if (files::makeFolder(owner))
            files::rename(flat, owner + QDir::separator() + QFileInfo(flat).fileName());
    }
    return reportFilesIn(queue());
}

QCoro::Task<void> ExpressDelivery::enqueue(Json status, QString report) const
{
    const ExpressDelivery self = *this;
    const Json given = status;
    const QString text = report;
    auto turn = expressFileTurn(_folder, [self, given, text] {
        Json receipt = self.state();
        const QStringList files = self.pending();
        const qint64 last = files.isEmpty() ? 0 : reportNumberOf(files.last());
        // With a last file 7 and a receipt "seq" of 9 the new number is 10. Taking the larger of
        // the two keeps numbers rising both when the queue is empty and when the receipt lags
        // behind.
        const qint64 number = std::max(last, json::intField(receipt, "seq", 0)) + 1;
        Json copy = given;
        const Json *attempt = json::field(receipt, "attempt_id");
        // Under an attempt, the receipt's identity replaces whatever the status carried, with null
        // for a missing device or revision. Without one the status is stored as given.
        if (attempt && !attempt->is_null()) {
            copy["attempt_id"] = *attempt;
            const Json *device = json::field(receipt, "device_id");
            copy["device_id"] = device ? *device : Json();
            const Json *revision = json::field(receipt, "revision");
            copy["revision"] = revision ? *revision : Json();
            copy["seq"] = number;
        }
        Json file = Json::object();
        file["status"] = copy;
        file["report"] = json::str(text);
        const QString name = QString::number(number).rightJustified(reportNameDigits, QLatin1Char('0')) + QStringLiteral(".json");
        // The report goes to disk before the receipt. If the work ends between the two writes, the
        // next call still sees the number in the file name and goes past it.
        write(self._ownerQueue(receipt) + QDir::separator() + name, file);
        receipt["seq"] = number;
        const Json *commit = json::field(given, "commit_sha");
        receipt["last_commit"] = commit ? *commit : Json();
        write(self.receipt(), receipt);
    });
    co_await std::move(turn);
}

QCoro::Task<void> ExpressDelivery::flush(Send send) const
{
    const Send sending = send;
    const ExpressDelivery self = *this;
    auto fileWork = onWorker([self] { return queueAttemptOf(self.state()); });
    const QString attempt = co_await std::move(fileWork);
    auto fileWork2 = onWorker([self] { return self.pending(); });
    const QStringList pendingFiles = co_await std::move(fileWork2);
    for (const QString &file : pendingFiles) {
        struct Next {
            QString attempt;
            qint64 seq = 0;
            std::optional<Json> content; // none: unreadable, set aside
        };
        auto fileWork3 = onWorker([self, file] {
            Next out;
            // The receipt is read again for each file, because sending suspends and another
            // attempt may have begun meanwhile.
            const Json receipt = self.state();
            out.attempt = queueAttemptOf(receipt);
            out.seq = json::intField(receipt, "seq", 0);
            try {
                out.content = read(file);
            } catch (const JsonTypeError &) {
                // A report that cannot be read can never be sent; it is set aside, kept, so it holds up none behind it.
                files::rename(file, file + QStringLiteral(".broken"));
            }
            return out;
        });
        const Next next = co_await std::move(fileWork3);
        // The remaining files belong to the earlier attempt and stay in its folder.
        if (next.attempt != attempt)
            co_return;
        if (!next.content)
            continue;
        const Json content = *next.content;
        const qint64 number = reportNumberOf(file);
        // The receipt catches up before the send: with "seq" 9 and file 12 it is raised to 12, so
        // the number is not given out again once the file is removed.
        if (next.seq < number) {
            Json raising = Json::object();
            raising["seq"] = number;
            auto updating = update(raising);
            co_await std::move(updating);
        }
        // The file is removed after the send completes. If sending throws, the exception leaves
        // flush(), this report stays queued and the later ones are not sent ahead of it.
        auto delivering = sending(json::object(content, "status"), json::string(content, "report"));
        co_await std::move(delivering);
        auto fileWork4 = onWorker([file] { files::remove(file); });
        co_await std::move(fileWork4);
    }
}
