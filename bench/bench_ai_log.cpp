// AiLog::add is called for every output line of every agent: an entry, with its secrets hidden, its
// ordered insert and the trimming of a full log, must stay around a microsecond for a line and under
// a millisecond for a tool result of 400,000 characters that is clipped.
#include "services/agents/ai_log.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

namespace {

// A full log: every add also trims the oldest entry.
AiLog &fullLog()
{
    static AiLog *log = [] {
        auto *made = new AiLog;
        made->setEnabled(true);
        for (qsizetype i = 0; i < AiLog::maxEntries; ++i)
            made->add(QStringLiteral("Codex"), AiLogKind::info, QStringLiteral("Вывод"), QStringLiteral("строка"));
        return made;
    }();
    return *log;
}

void BM_AddLine(benchmark::State &state)
{
    AiLog &log = fullLog();
    const QString line = QStringLiteral(
        R"({"type":"item.completed","item":{"type":"command_execution","command":"npm test -- --runInBand",)"
        R"("aggregated_output":"PASS src/app.test.ts\n  ✓ renders the list (42 ms)\n  ✓ keeps the order","exit_code":0}})");
    for (auto _ : state)
        log.add(QStringLiteral("Codex"), AiLogKind::toolResult, QStringLiteral("Команда · код 0"), line,
                {.context = QStringLiteral("Доставка продуктов · Чат 1")});
    benchmark::DoNotOptimize(log.entries().size());
}

void BM_AddToolResult(benchmark::State &state)
{
    AiLog &log = fullLog();
    QString output;
    while (output.size() < 400000)
        output += QStringLiteral("src/module/file_%1.ts:12: const value = compute(input, options); // ok\n").arg(output.size());
    for (auto _ : state)
        log.add(QStringLiteral("Claude Code"), AiLogKind::toolResult, QStringLiteral("Результат инструмента"), output);
    benchmark::DoNotOptimize(log.bodyChars());
}

} // namespace

BENCHMARK(BM_AddLine);
BENCHMARK(BM_AddToolResult)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
