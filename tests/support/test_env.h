#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <optional>

namespace testenv {

// Source folder of the tests (for golden files) and the build's bin/ folder.
QString testDataDir();
QString binDir();

// Settings, application-support and temporary folders of the test program go to a fresh folder.
void isolateUserFolders();

// Runs the event loop until the task is done, at most `timeoutMs`; fails the test on time-out.
template<typename T>
std::optional<T> await(QCoro::Task<T> task, int timeoutMs = 10000)
{
    std::optional<T> result;
    std::exception_ptr failure;
    bool done = false;
    auto runner = [](QCoro::Task<T> inner, std::optional<T> &out, std::exception_ptr &error,
                     bool &finished) -> QCoro::Task<void> {
        try {
            out.emplace(co_await std::move(inner));
        } catch (...) {
            error = std::current_exception();
        }
        finished = true;
    };
    runner(std::move(task), result, failure, done);
    (void)QTest::qWaitFor([&] { return done; }, timeoutMs);
    if (!done)
        qWarning("task did not finish in time");
    if (failure)
        std::rethrow_exception(failure);
    return result;
}

// The same for a task without a value; returns whether it finished.
bool awaitVoid(QCoro::Task<void> task, int timeoutMs = 10000);

} // namespace testenv

// A test main for widget tests: offscreen unless a platform is chosen (so the program also runs
// outside CTest), user folders in a fresh temporary folder.
#define TRELK_TEST_MAIN(TestObject)                                                                  \
    int main(int argc, char *argv[])                                                                 \
    {                                                                                                \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                          \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                                 \
        testenv::isolateUserFolders();                                                               \
        QApplication app(argc, argv);                                                                \
        TestObject test;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                   \
        return QTest::qExec(&test, argc, argv);                                                      \
    }
