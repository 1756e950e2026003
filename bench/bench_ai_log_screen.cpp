// The AI log panel with a full log: its memory over an empty log against the size of the log's text,
// and the time of one scroll step and of one refresh while agent output arrives, at 300 and at 3,000
// entries. Prints the ratios and exits with 1 when one is past its bound (3 x the text, 16 ms, 1.2 x).
#include "services/agents/ai_log.h"
#include "ui/agents/ai_log_list_view.h"
#include "ui/agents/ai_log_screen.h"
#include "ui/agents/ai_log_state.h"

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace std::chrono;

namespace {

constexpr qsizetype bodyChars = AiLog::maxTotalBodyChars / AiLog::maxEntries - 16;

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * 4096 : 0;
}

// An agent's output: lines of code and text, each body its own text.
QString body(int n, qsizetype chars)
{
    QString text;
    text.reserve(chars);
    int line = 0;
    while (text.size() < chars) {
        text += QStringLiteral("src/module_%1/file_%2.ts:%3: const value = compute(input, options); // строка вывода\n")
                    .arg(n % 17)
                    .arg(n)
                    .arg(line++);
    }
    text.truncate(chars);
    return text;
}

void add(AiLog &log, int n, qsizetype chars)
{
    static const AiLogKind kinds[] = {AiLogKind::request, AiLogKind::response, AiLogKind::tool, AiLogKind::toolResult,
                                      AiLogKind::info, AiLogKind::error};
    log.add(n % 3 ? QStringLiteral("Claude Code") : QStringLiteral("Codex"), kinds[n % 6], QStringLiteral("Результат инструмента"),
            body(n, chars), {.context = QStringLiteral("Доставка продуктов · Чат 1"), .meta = n % 4 ? QString() : QStringLiteral("ответ 321 ток.")});
}

// The machine is shared: the fastest of many runs is the cost itself, the rest is waiting for a core.
double fastest(const std::vector<double> &values)
{
    return *std::min_element(values.begin(), values.end());
}

// A screen at the panel's size over a log of `entries`, scrolled to its middle.
struct Panel {
    AiLog log;
    AiLogScreen screen{&log};
    int entries;
    int added = 0;

    explicit Panel(int count)
        : entries(count)
    {
        log.setEnabled(true);
        for (int i = 0; i < count; ++i)
            add(log, i, 2000);
        Q_EMIT log.changed();
        screen.resize(600, 800);
        screen.show();
        (void)QTest::qWaitForWindowExposed(&screen);
        QCoreApplication::processEvents();
        QScrollBar *bar = screen.list()->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        screen.list()->viewport()->repaint();
    }

    double scrollStep(int i)
    {
        QScrollBar *bar = screen.list()->verticalScrollBar();
        const auto start = steady_clock::now();
        bar->setValue(bar->value() + (i % 2 ? bar->singleStep() : -bar->singleStep()));
        screen.list()->viewport()->repaint();
        return duration<double, std::milli>(steady_clock::now() - start).count();
    }

    // One new entry (the oldest leaves once the log is full) reaching the screen at its end.
    double refresh()
    {
        add(log, entries + added++, 400);
        const auto start = steady_clock::now();
        Q_EMIT log.changed(); // what the log's throttled notification does
        QCoreApplication::processEvents(); // the repaint and the jump to the new end
        return duration<double, std::milli>(steady_clock::now() - start).count();
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bool ok = true;

    // Memory: the same screen over an empty and over a full log.
    {
        AiLog log;
        log.setEnabled(true);
        AiLogScreen screen(&log);
        screen.resize(600, 800);
        screen.show();
        (void)QTest::qWaitForWindowExposed(&screen);
        screen.list()->viewport()->repaint();
        const qint64 empty = residentBytes();
        for (int i = 0; i < AiLog::maxEntries; ++i)
            add(log, i, bodyChars);
        Q_EMIT log.changed();
        QCoreApplication::processEvents();
        screen.list()->viewport()->repaint();
        qint64 textBytes = 0;
        for (const AiLogEntry &entry : log.entries())
            textBytes += 2 * (entry.body.size() + entry.title.size() + entry.source.size() + entry.context.size() + entry.meta.size());
        const double ratio = double(residentBytes() - empty) / double(textBytes);
        const bool textWidgets = !screen.findChildren<QTextEdit *>().isEmpty() || !screen.findChildren<QPlainTextEdit *>().isEmpty();
        std::printf("full log: %lld entries, %lld body characters, text %.1f MB\n", qlonglong(log.entries().size()),
                    qlonglong(log.bodyChars()), double(textBytes) / 1e6);
        std::printf("memory over an empty log / text size: %.2f (bound 3)\n", ratio);
        std::printf("text widgets holding the log: %s\n", textWidgets ? "yes" : "none");
        ok = ok && ratio <= 3 && !textWidgets;
    }

    // Both sizes side by side, step by step, so that both meet the same load of the machine.
    Panel small(300);
    Panel full(AiLog::maxEntries);
    std::vector<double> smallScroll, fullScroll, smallRefresh, fullRefresh;
    for (int i = 0; i < 300; ++i) {
        smallScroll.push_back(small.scrollStep(i));
        fullScroll.push_back(full.scrollStep(i));
    }
    full.screen.list()->scrollToEnd();
    small.screen.list()->scrollToEnd();
    for (int i = 0; i < 300; ++i) {
        smallRefresh.push_back(small.refresh());
        fullRefresh.push_back(full.refresh());
    }
    const double scroll300 = fastest(smallScroll), scroll3000 = fastest(fullScroll);
    const double refresh300 = fastest(smallRefresh), refresh3000 = fastest(fullRefresh);
    std::printf("scroll step: %.3f ms at 300, %.3f ms at 3000, ratio %.2f (bounds 16 ms, 1.2)\n", scroll300, scroll3000,
                scroll3000 / scroll300);
    std::printf("refresh with a new entry: %.3f ms at 300, %.3f ms at 3000, ratio %.2f (bounds 16 ms, 1.2)\n", refresh300,
                refresh3000, refresh3000 / refresh300);
    ok = ok && scroll3000 < 16 && refresh3000 < 16 && scroll3000 / scroll300 <= 1.2 && refresh3000 / refresh300 <= 1.2;
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
