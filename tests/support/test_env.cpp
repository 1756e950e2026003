#include "test_env.h"

#include <QCoreApplication>

namespace testenv {

QString testDataDir() { return qEnvironmentVariable("TRELK_TEST_DATA"); }
QString binDir() { return qEnvironmentVariable("TRELK_BIN"); }

void isolateUserFolders()
{
    QStandardPaths::setTestModeEnabled(true);
    static QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
}

bool awaitVoid(QCoro::Task<void> task, int timeoutMs)
{
    std::exception_ptr failure;
    bool done = false;
    auto runner = [](QCoro::Task<void> inner, std::exception_ptr &error, bool &finished) -> QCoro::Task<void> {
        try {
            co_await std::move(inner);
        } catch (...) {
            error = std::current_exception();
        }
        finished = true;
    };
    runner(std::move(task), failure, done);
    (void)QTest::qWaitFor([&] { return done; }, timeoutMs);
    if (failure)
        std::rethrow_exception(failure);
    return done;
}

} // namespace testenv
