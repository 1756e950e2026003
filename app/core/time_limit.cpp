#include "core/time_limit.h"

#include <QDebug>
#include <QObject>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <exception>
#include <memory>

namespace {

// Shared between the waiting side and the task that may outlive it.
class Race : public QObject {
    Q_OBJECT
public:
    bool done = false;
    bool abandoned = false;
    std::exception_ptr failure;

Q_SIGNALS:
    void finished();
};

QCoro::Task<void> track(QCoro::Task<void> task, std::shared_ptr<Race> race)
{
    try {
        co_await std::move(task);
    } catch (...) {
        race->failure = std::current_exception();
    }
    race->done = true;
    if (race->abandoned && race->failure) {
        try {
            std::rethrow_exception(race->failure);
        } catch (const std::exception &error) {
            qWarning().noquote() << "work finished late with a failure:" << error.what();
        } catch (...) {
            qWarning().noquote() << "work finished late with a failure";
        }
    }
    Q_EMIT race->finished();
}

} // namespace

QCoro::Task<bool> withinTimeLimit(QCoro::Task<void> task, std::chrono::milliseconds limit)
{
    auto race = std::make_shared<Race>();
    track(std::move(task), race);
    if (!race->done) {
        Race *raw = race.get();
        QTimer::singleShot(std::max(limit, std::chrono::milliseconds(0)), raw, [raw] { Q_EMIT raw->finished(); });
        co_await qCoro(raw, &Race::finished);
    }
    if (!race->done) {
        race->abandoned = true;
        co_return false;
    }
    if (race->failure)
        std::rethrow_exception(race->failure);
    co_return true;
}

#include "time_limit.moc"
