// Folding an agent's events into a coding chat runs on the UI thread for every output line: over a
// recorded stream of 100,000 events it must cost at most twice what reading the same lines costs, and
// no step of a streaming turn (one read of output, its lines read and folded) may hold the thread
// longer than a frame (16 ms).
#include "core/app_settings.h"
#include "core/json.h"
#include "services/agent_sessions/terminal_agent_session.h"
#include "services/coding_chats/coding_service.h"
#include "services/coding_chats/coding_sessions.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

constexpr int eventCount = 100'000;
constexpr int deltasPerTurn = 400;
// One read of the agent's output: what the pipe gives the program at a time.
constexpr qsizetype readSize = 64 * 1024;

// A session whose events the benchmark hands in as if they came from the agent's output.
class ReplaySession : public TerminalAgentSession {
public:
    explicit ReplaySession(QString folder) : TerminalAgentSession(QStringLiteral("replay"), std::move(folder)) {}
    QCoro::Task<void> start() override
    {
        _alive = true;
        co_return;
    }
    QCoro::Task<void> send(QString) override { co_return; }
    QCoro::Task<void> interrupt() override { co_return; }
    QCoro::Task<void> stop() override
    {
        _alive = false;
        co_return;
    }
    std::optional<qint64> pid() const override { return std::nullopt; }
    bool alive() const override { return _alive; }
    void push(AgentEvent event) { emit(std::move(event)); }

private:
    bool _alive = false;
};

ReplaySession *replaying = nullptr;

// Claude Code's stream: per turn the session id, text pieces, the finished text with a tool call, the result.
std::vector<QByteArray> recordedStream()
{
    std::vector<QByteArray> lines;
    int events = 0;
    for (int turn = 0; events < eventCount; ++turn) {
        lines.push_back(QByteArrayLiteral(R"({"type":"system","subtype":"init","session_id":"5f0c2b1e-4d6a-4c1b-9f3e-2a7d8e9b0c1d","model":"claude-opus"})"));
        ++events;
        for (int i = 0; i < deltasPerTurn && events < eventCount; ++i, ++events)
            lines.push_back(QByteArrayLiteral(R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Проверяю модуль оплаты, )")
                            + QByteArray::number(i) + QByteArrayLiteral(R"( "}}})"));
        lines.push_back(QByteArrayLiteral(R"({"type":"assistant","message":{"content":[{"type":"text","text":"Готово: модуль оплаты проверен, тесты проходят."},{"type":"tool_use","name":"Bash","input":{"command":"npm test -- --runInBand"}}]}})"));
        events += 2;
        lines.push_back(QByteArrayLiteral(R"({"type":"result","subtype":"success","is_error":false})"));
        ++events;
    }
    return lines;
}

// Reading one line: its JSON and the events it stands for.
void readLine(const QByteArray &line, std::vector<AgentEvent> &out)
{
    const std::optional<Json> value = json::parse(line);
    if (!value)
        return;
    const QString type = json::string(*value, "type");
    if (type == QLatin1String("stream_event")) {
        out.emplace_back(AgentTextDelta{json::string(json::object(json::object(*value, "event"), "delta"), "text")});
    } else if (type == QLatin1String("system")) {
        out.emplace_back(AgentSessionId{json::string(*value, "session_id")});
    } else if (type == QLatin1String("assistant")) {
        for (const Json &block : json::array(json::object(*value, "message"), "content")) {
            if (json::string(block, "type") == QLatin1String("text"))
                out.emplace_back(AgentText{json::string(block, "text")});
            else
                out.emplace_back(AgentToolUse{json::string(block, "name"), json::object(block, "input")});
        }
    } else if (type == QLatin1String("result")) {
        out.emplace_back(AgentTurnDone{});
    }
}

template<typename Task>
void finish(Task task)
{
    bool done = false;
    auto runner = [](Task inner, bool *flag) -> QCoro::Task<void> {
        co_await std::move(inner);
        *flag = true;
    };
    runner(std::move(task), &done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A lane service whose session is the replay; the chat has the first message and the session listens.
CodingService &startedService(const QString &lane, const QString &folder)
{
    Project project;
    project.id = QStringLiteral("bench");
    project.name = QStringLiteral("Доставка продуктов");
    CodingService &service = CodingRegistry::forLane(project, lane);
    finish(service.setLane(QStringLiteral("Помощник"), folder));
    finish(service.chatSession().send(QStringLiteral("Проверь модуль оплаты")));
    return service;
}

double secondsToRead(const std::vector<QByteArray> &lines)
{
    QElapsedTimer timer;
    timer.start();
    std::vector<AgentEvent> events;
    events.reserve(eventCount + 16);
    for (const QByteArray &line : lines)
        readLine(line, events);
    benchmark::DoNotOptimize(events.size());
    return timer.nsecsElapsed() / 1e9;
}

// Folds ready events, one read's worth at a time, through the session's stream into the chat.
double secondsToFold(const std::vector<QByteArray> &lines, const QString &lane, const QString &folder)
{
    std::vector<std::vector<AgentEvent>> reads(1);
    qsizetype bytes = 0;
    for (const QByteArray &line : lines) {
        if (bytes + line.size() > readSize) {
            reads.emplace_back();
            bytes = 0;
        }
        readLine(line, reads.back());
        bytes += line.size() + 1;
    }
    CodingService &service = startedService(lane, folder);
    QElapsedTimer timer;
    timer.start();
    for (std::vector<AgentEvent> &read : reads) {
        for (AgentEvent &event : read)
            replaying->push(std::move(event));
        QCoreApplication::processEvents();
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    benchmark::DoNotOptimize(service.store().chats().size());
    return seconds;
}

// The longest single step while a turn streams: one read of output, its lines read and folded, and
// whatever else the event loop runs then (refreshes, saves).
double longestStepMs(const std::vector<QByteArray> &lines, const QString &lane, const QString &folder)
{
    startedService(lane, folder);
    double longest = 0;
    std::size_t next = 0;
    std::vector<AgentEvent> events;
    while (next < lines.size()) {
        QElapsedTimer step;
        step.start();
        qsizetype bytes = 0;
        events.clear();
        while (next < lines.size() && bytes + lines[next].size() <= readSize) {
            readLine(lines[next], events);
            bytes += lines[next].size() + 1;
            ++next;
        }
        for (AgentEvent &event : events)
            replaying->push(std::move(event));
        QCoreApplication::processEvents();
        longest = std::max(longest, step.nsecsElapsed() / 1e6);
    }
    return longest;
}

void BM_FoldRecordedStream(benchmark::State &state)
{
    static QTemporaryDir work;
    const QString folder = work.filePath(QStringLiteral("project"));
    QDir().mkpath(folder + QStringLiteral("/.claude/skills/mockup-to-ui"));
    QFile skill(folder + QStringLiteral("/.claude/skills/mockup-to-ui/SKILL.md"));
    skill.open(QIODevice::WriteOnly);
    skill.close();
    CodingSessions::install(SessionKind::claude, [](const SessionRequest &request) {
        CodingSession made;
        auto session = std::make_unique<ReplaySession>(request.folder);
        replaying = session.get();
        made.session = std::move(session);
        return made;
    });
    const std::vector<QByteArray> lines = recordedStream();
    double read = 1e9;
    double fold = 1e9;
    double step = 0;
    int round = 0;
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i, ++round) {
            read = std::min(read, secondsToRead(lines));
            fold = std::min(fold, secondsToFold(lines, QStringLiteral("fold-%1").arg(round), folder));
        }
        step = longestStepMs(lines, QStringLiteral("steps"), folder);
    }
    const double ratio = fold / read;
    state.counters["read_ms"] = read * 1e3;
    state.counters["fold_ms"] = fold * 1e3;
    state.counters["fold_to_read"] = ratio;
    state.counters["longest_step_ms"] = step;
    std::printf("lines: %zu; reading them: %.1f ms; folding their events into the chat: %.1f ms\n", lines.size(), read * 1e3,
                fold * 1e3);
    std::printf("fold / read ratio: %.2f (at most 2.00) %s\n", ratio, ratio <= 2.0 ? "ok" : "TOO SLOW");
    std::printf("longest UI step while the turn streams: %.2f ms (at most 16 ms) %s\n", step, step <= 16.0 ? "ok" : "TOO SLOW");
}

} // namespace

BENCHMARK(BM_FoldRecordedStream)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Settings and chat files of the benchmark stay in a folder of its own.
    static QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    QCoreApplication app(argc, argv);
    AppSettings *settings = nullptr;
    finish([](AppSettings **out) -> QCoro::Task<void> { *out = co_await AppSettings::init(); }(&settings));
    // The app event of the first start goes to a closed port here, never to the platform.
    finish(settings->setServerUrl(QStringLiteral("http://127.0.0.1:9")));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
