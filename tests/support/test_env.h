#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

namespace testenv {

// Source folder of the tests (for golden files) and the build's bin/ folder.
QString testDataDir();
QString binDir();

// Home, XDG and Windows user folders, the settings scope and the application-support folder of the
// test program go to one fresh temporary folder, which child processes inherit. Idempotent.
void isolateUserFolders();

// Keeps the test program on this machine: the update site and the platform's default site and bench
// lead to a closed loopback port unless a test sets its own, and a Qt network connection (HTTP, TCP,
// WebSocket) to any other host outside 127.0.0.0/8, ::1 and "localhost" stops the program with a
// fatal message naming the host, before any packet or name lookup leaves; on Linux a name lookup of
// any other name does too ("localhost.example.com" included).
void confineNetwork();

// Everything above, once, before the application object is made; TRELK_TEST_MAIN calls it.
void prepareTestProgram();

namespace detail {
// Shared with the awaited coroutine, which may still finish (and write here) after await gave up.
template<typename T>
struct AwaitState {
    std::optional<T> result;
    std::exception_ptr failure;
    bool done = false;
};
} // namespace detail

// Runs the event loop until the task is done, at most `timeoutMs`; warns on time-out and gives nothing.
template<typename T>
std::optional<T> await(QCoro::Task<T> task, int timeoutMs = 10000)
{
    auto state = std::make_shared<detail::AwaitState<T>>();
    auto runner = [](QCoro::Task<T> inner, std::shared_ptr<detail::AwaitState<T>> shared) -> QCoro::Task<void> {
        try {
            shared->result.emplace(co_await std::move(inner));
        } catch (...) {
            shared->failure = std::current_exception();
        }
        shared->done = true;
    };
    runner(std::move(task), state);
    (void)QTest::qWaitFor([&] { return state->done; }, timeoutMs);
    if (!state->done) {
        qWarning("task did not finish in time");
        return std::nullopt;
    }
    if (state->failure)
        std::rethrow_exception(state->failure);
    return std::move(state->result);
}

// The same for a task without a value; returns whether it finished.
bool awaitVoid(QCoro::Task<void> task, int timeoutMs = 10000);

} // namespace testenv

// The main of every test program: a widget application, offscreen unless a platform is chosen (so
// the program also runs outside CTest), user folders in a fresh temporary folder, network confined.
#define TRELK_TEST_MAIN(TestObject)                                                                  \
    int main(int argc, char *argv[])                                                                 \
    {                                                                                                \
        testenv::prepareTestProgram();                                                               \
        QApplication app(argc, argv);                                                                \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                     \
        TestObject test;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                   \
        return QTest::qExec(&test, argc, argv);                                                      \
    }
