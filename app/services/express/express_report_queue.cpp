#include "services/express/express_delivery.h"

#include "core/detached.h"
#include "core/json_text.h"
#include "services/projects/folder_queues.h"
#include "services/projects/project_layout.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

constexpr int reportNameDigits = 16;

QString queueAttemptOf(const Json &object)
{
    const Json *attempt = json::field(object, "attempt_id");
    return attempt && !attempt->is_null() ? json::textForm(*attempt) : QStringLiteral("legacy");
}

// The report's number: its file name up to the first ".".
qint64 reportNumberOf(const QString &file)
{
    const QString name = QFileInfo(file).fileName();
    return name.left(name.indexOf(QLatin1Char('.'))).toLongLong();
}

QStringList reportFilesIn(const QString &folder)
{
    QStringList files;
    const QFileInfoList entries = QDir(folder).entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QFileInfo &entry : entries)
        files << entry.filePath();
    std::sort(files.begin(), files.end());
    return files;
}

QCoro::Task<void> inQueueTurn(QString folder, std::function<void()> work)
{
    QCoro::Task<void> turn = FolderQueues::runAllNow({ProjectLayout::trelkIn(folder)}, std::move(work));
    co_await std::move(turn);
}

} // namespace

QString ExpressDelivery::_queueRoot() const { return root() + QDir::separator() + QStringLiteral("queue"); }

QString ExpressDelivery::_ownerQueue(const Json &object) const
{
    const QByteArray attempt = queueAttemptOf(object).toUtf8();
    return _queueRoot() + QDir::separator()
           + QString::fromLatin1(QCryptographicHash::hash(attempt, QCryptographicHash::Sha256).toHex());
}

QString ExpressDelivery::queue() const
{
    Json receipt = Json::object();
    try {
        receipt = state();
    } catch (const JsonTypeError &) {
        logSwallowed("express receipt of the report queue");
    }
    return _ownerQueue(receipt);
}

QStringList ExpressDelivery::pending() const
{
    const QString rootFolder = _queueRoot();
    if (!QFileInfo(rootFolder).isDir())
        return {};
    for (const QString &flat : reportFilesIn(rootFolder)) {
        const std::optional<Json> parsed = [&flat]() -> std::optional<Json> {
            QFile file(flat);
            return file.open(QIODevice::ReadOnly) ? json::parse(file.readAll()) : std::nullopt;
        }();
        const Json status = parsed && parsed->is_object() ? json::object(*parsed, "status") : Json::object();
        const QString owner = _ownerQueue(status);
        if (QDir().mkpath(owner))
            QFile::rename(flat, owner + QDir::separator() + QFileInfo(flat).fileName());
    }
    return reportFilesIn(queue());
}

QCoro::Task<void> ExpressDelivery::enqueue(Json status, QString report) const
{
    const ExpressDelivery self = *this;
    const Json given = status;
    const QString text = report;
    auto turn = inQueueTurn(_folder, [self, given, text] {
        Json receipt = self.state();
        const QStringList files = self.pending();
        const qint64 last = files.isEmpty() ? 0 : reportNumberOf(files.last());
        const qint64 number = std::max(last, json::intField(receipt, "seq", 0)) + 1;
        Json copy = given;
        const Json *attempt = json::field(receipt, "attempt_id");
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
    const QString attempt = queueAttemptOf(state());
    const QStringList files = pending();
    for (const QString &file : files) {
        if (queueAttemptOf(state()) != attempt)
            co_return;
        Json content = Json::object();
        try {
            content = read(file);
        } catch (const JsonTypeError &) {
            // A report that cannot be read can never be sent; it is set aside, kept, so it holds up none behind it.
            QFile::rename(file, file + QStringLiteral(".broken"));
            continue;
        }
        const qint64 number = reportNumberOf(file);
        if (json::intField(state(), "seq", 0) < number) {
            Json raising = Json::object();
            raising["seq"] = number;
            auto updating = update(raising);
            co_await std::move(updating);
        }
        auto delivering = sending(json::object(content, "status"), json::string(content, "report"));
        co_await std::move(delivering);
        QFile::remove(file);
    }
}
