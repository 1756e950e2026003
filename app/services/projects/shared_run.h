/*
 * Lets concurrent callers share one coroutine run per key: the first starts it and publishes a
 * future, later ones await that future and get the same outcome. The entry leaves the table when
 * the run ends, so no result is cached for later calls.
 */
#pragma once

#include <QFuture>
#include <QHash>
#include <QPromise>
#include <QString>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>

// At most one run per key: a call while one runs waits for that run's outcome instead of starting another.
template<typename T>
class SharedRun {
public:
    bool running(const QString &key) const { return _runs.contains(key); }

    QCoro::Task<T> run(QString key, std::function<QCoro::Task<T>()> start)
    {
        if (_runs.contains(key)) {
            QFuture<T> pending = _runs.value(key);
            T shared = co_await pending;
            co_return shared;
        }
        auto promise = std::make_shared<QPromise<T>>();
        promise->start();
        _runs.insert(key, promise->future());
        try {
            T result = co_await start();
            // Removed before finish(), so a waiter that it resumes finds the key free and can
            // start a new run.
            _runs.remove(key);
            promise->addResult(result);
            promise->finish();
            co_return result;
        } catch (...) {
            _runs.remove(key);
            promise->setException(std::current_exception());
            promise->finish();
            throw;
        }
    }

private:
    QHash<QString, QFuture<T>> _runs;
};
