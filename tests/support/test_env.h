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
#include <functional>
#include <memory>
#include <optional>

class AppSettings;

namespace testenv {

// Source folder of the tests (for golden files) and the build's bin/ folder.
QString testDataDir();
QString binDir();
// The stand-in agent program and the folder of the real agent command lines. The test's environment
// names them, so no compile carries the build folder's path (and a clone hits the compiler cache).
QString fakeAgent();
QString agentClisDir();
// The coding engine is Claude Code, played by the fake agent; false when a setting was not stored.
bool fakeAgentAsClaude(AppSettings &settings);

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

// Runs the event loop until `done` holds, at most `timeoutMs`; gives the last answer. Like
// QTest::qWaitFor, but it sleeps only until the next event (or 10 ms at most, for a condition outside
// the program), where qWaitFor sleeps 10 ms after each pass: a chain of queued steps (a git run after
// a git run, a poll after a poll) goes at the program's own speed.
bool waitFor(const std::function<bool()> &done, int timeoutMs);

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
    (void)waitFor([&] { return state->done; }, timeoutMs);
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

// PATH holds only the system's folders, and the shell environment is read again from it: agents and
// tools of the developer's own stay out of the test. False when the environment could not be read.
bool systemPathOnly();

// A JSON line written with single quotes in the test's source, as a program prints it.
inline QString jsonLine(const char *text) { return QString::fromUtf8(text).replace(QLatin1Char('\''), QLatin1Char('"')); }

// Whether the process runs: a zombie, killed but not yet collected by its parent, does not.
bool processRunning(qint64 pid);

// A task that ends after `ms` of the event loop (a step that lets others run in between).
QCoro::Task<void> pause(int ms);

// Test programs are linked in batches: each registers its test object under its CTest name, and the
// shared main runs the one named by TRELK_TEST_PROGRAM (set by CTest, inherited by child copies) or
// by the first argument.
using TestRun = int (*)(int argc, char **argv);
int registerTestProgram(const char *name, TestRun run);

} // namespace testenv

#define TRELK_TEST_JOIN_(a, b) a##b
#define TRELK_TEST_JOIN(a, b) TRELK_TEST_JOIN_(a, b)

// Registers the test object; the program's main is the shared one (a widget application, offscreen
// unless a platform is chosen, user folders in a fresh temporary folder, network confined).
#define TRELK_TEST_MAIN(TestObject)                                                                  \
    static const int TRELK_TEST_JOIN(trelkTestProgram, __COUNTER__) =                               \
        testenv::registerTestProgram(TRELK_TEST_NAME, [](int argc, char *argv[]) {                   \
            TestObject test;                                                                         \
            QTEST_SET_MAIN_SOURCE_PATH                                                               \
            return QTest::qExec(&test, argc, argv);                                                  \
        });
