// Markdown rendering: first screen and full layout of a large document, against QTextDocument::setMarkdown,
// a document with diagrams and formulae, formula conversion and scrolling.
#include "core/markdown_html.h"
#include "services/shell/formula_renderer.h"
#include "ui/common/markdown_text.h"
#include "ui/common/markdown_view.h"

#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QThreadPool>
#include <QTimer>

#include <ctime>
#include <functional>

namespace {

constexpr int viewWidth = 900;

QString largeDocument(qsizetype bytes)
{
    QString text;
    qsizetype size = 0;
    for (int i = 1; size < bytes; ++i) {
        QString part = QStringLiteral("## Раздел %1\n\nЭто **абзац** номер %1 с `кодом` и *курсивом*, а также "
                                      "[ссылка](https://example.com/%1). ")
                           .arg(i);
        for (int k = 0; k < 4; ++k)
            part += QStringLiteral("Текст продолжается и продолжается, описывая детали. ");
        part += QStringLiteral("\n\n| Колонка A | Колонка B | Колонка C |\n|---|---|---|\n");
        for (int r = 0; r < 8; ++r)
            part += QStringLiteral("| ячейка %1-%2 | значение %3 | ещё текст %2 |\n").arg(i).arg(r).arg(r * 7);
        part += QStringLiteral("\n- пункт один\n- пункт два\n- [x] задача\n\n```cpp\nint main() { return 0; }\n```\n\n");
        text += part;
        size += part.toUtf8().size();
    }
    return text;
}

QString diagramDocument()
{
    QString text;
    int formulas = 0;
    for (int i = 0; i < 20; ++i) {
        text += QStringLiteral("## Схема %1\n\n").arg(i);
        for (int k = 0; k < 2; ++k, ++formulas)
            text += QStringLiteral("Оценка $x_{%1} = \\frac{a_{%1}}{b + %2}$ и далее текст абзаца. ").arg(formulas).arg(k);
        text += QStringLiteral("\n\n$$\\sum_{k=0}^{%1} k^2 = \\frac{n(n+1)(2n+1)}{6}$$\n\n").arg(i);
        ++formulas;
        text += i % 2 ? QStringLiteral("```mermaid\nsequenceDiagram\nA->>B: запрос %1\nB-->>A: ответ\nNote over A, B: шаг\n```\n\n").arg(i)
                      : QStringLiteral("```mermaid\ngraph TD\nA%1[Старт] --> B{Условие}\nB -- да --> C([Готово])\nB --> D((Ошибка))\n```\n\n").arg(i);
    }
    for (; formulas < 50; ++formulas)
        text += QStringLiteral("Дополнительно $y_{%1}^2 + \\sqrt{z_{%1}}$.\n\n").arg(formulas);
    const QString filler = largeDocument(4000);
    while (text.toUtf8().size() < 200 * 1024)
        text += filler;
    return text;
}

// Runs the event loop until the condition holds, looking again after every event; it sleeps while
// nothing happens, so the UI thread does not take a core from the workers. A slow timer bounds each sleep.
// (QTest::qWaitFor sleeps 10 ms between looks, which would show in the figures.)
void waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    QTimer wake;
    wake.start(50);
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Laid out, and the holder has taken the final height (so the scroll bar is right).
bool settledHeight(const MarkdownText *text)
{
    return text->isLaidOut() && text->height() == text->heightForWidth(text->width());
}

bool settled(QWidget *root, bool withFormulae)
{
    for (const MarkdownText *text : root->findChildren<MarkdownText *>())
        if (!settledHeight(text) || (withFormulae && text->formulasPending() > 0))
            return false;
    return true;
}

struct Shown {
    std::unique_ptr<QScrollArea> area;
    MarkdownView *view = nullptr;
};

Shown show(const QString &markdown)
{
    Shown shown{std::make_unique<QScrollArea>()};
    shown.area->setWidgetResizable(true);
    // Without a frame the text is exactly viewWidth wide once the scroll bar shows.
    shown.area->setFrameShape(QFrame::NoFrame);
    shown.view = new MarkdownView(markdown);
    shown.area->setWidget(shown.view);
    shown.area->resize(viewWidth + shown.area->verticalScrollBar()->sizeHint().width(), 800);
    shown.area->show();
    return shown;
}

void BM_SetMarkdown1MB(benchmark::State &state)
{
    const QString markdown = largeDocument(1000 * 1000);
    for (auto _ : state) {
        QTextDocument doc;
        doc.setMarkdown(markdown);
        doc.setTextWidth(viewWidth);
        benchmark::DoNotOptimize(doc.documentLayout()->documentSize());
    }
}

void BM_MarkdownView1MB(benchmark::State &state)
{
    const QString markdown = largeDocument(1000 * 1000);
    double firstTotal = 0;
    double fullTotal = 0;
    double cpuTotal = 0;
    for (auto _ : state) {
        const std::clock_t cpuStart = std::clock();
        QElapsedTimer timer;
        timer.start();
        Shown shown = show(markdown);
        auto *text = shown.view->findChild<MarkdownText *>();
        waitFor([&] { return text->hasFirstScreen(); }, 10000);
        const double first = double(timer.nsecsElapsed()) / 1e6;
        waitFor([&] { return settledHeight(text); }, 20000);
        const double full = double(timer.nsecsElapsed()) / 1e6;
        firstTotal += first;
        fullTotal += full;
        cpuTotal += double(std::clock() - cpuStart) * 1000.0 / CLOCKS_PER_SEC;
        state.PauseTiming();
        shown = {};
        // The documents of this round go before the next one is timed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
        state.SetIterationTime(full / 1000);
    }
    state.counters["first_screen_ms"] = firstTotal / double(state.iterations());
    state.counters["full_layout_ms"] = fullTotal / double(state.iterations());
    // CPU of all threads: on a busy machine the wall times above say more about the neighbours.
    state.counters["cpu_ms"] = cpuTotal / double(state.iterations());
}

void BM_Diagrams200KB(benchmark::State &state)
{
    const QString markdown = diagramDocument();
    double total = 0;
    // The first round converts the formulae; later rounds find them in the renderer's cache, as a
    // document opened again does.
    double firstLaidOut = -1;
    double firstFormulae = -1;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        Shown shown = show(markdown);
        waitFor([&] { return settled(shown.view, false); }, 20000);
        const double laidOut = double(timer.nsecsElapsed()) / 1e6;
        total += laidOut;
        state.SetIterationTime(laidOut / 1000);
        // Formulae are filled in afterwards; wait for them so that the next round starts clean.
        waitFor([&] { return settled(shown.view, true); }, 60000);
        if (firstLaidOut < 0) {
            firstLaidOut = laidOut;
            firstFormulae = double(timer.nsecsElapsed()) / 1e6;
        }
    }
    state.counters["laid_out_ms"] = total / double(state.iterations());
    state.counters["first_laid_out_ms"] = firstLaidOut;
    state.counters["first_formulae_drawn_ms"] = firstFormulae;
    state.counters["bytes"] = double(markdown.toUtf8().size());
}

void BM_FormulaConversion(benchmark::State &state)
{
    FormulaRenderer &renderer = FormulaRenderer::instance();
    // Warm the engine once; the bundle load is not part of a conversion.
    {
        QSignalSpy ready(&renderer, &FormulaRenderer::ready);
        renderer.request(QStringLiteral("x"), false);
        waitFor([&] { return ready.size() == 1; }, 20000);
    }
    int round = 0;
    constexpr int perRound = 20;
    for (auto _ : state) {
        QSignalSpy ready(&renderer, &FormulaRenderer::ready);
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < perRound; ++i)
            renderer.request(QStringLiteral("\\int_0^{%1} \\frac{x^{%2}}{\\sqrt{1+x^2}}\\,dx").arg(round).arg(i), i % 2);
        waitFor([&] { return ready.size() == perRound; }, 60000);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9 / perRound);
        ++round;
    }
}

void BM_Scroll1MB(benchmark::State &state)
{
    Shown shown = show(largeDocument(1000 * 1000));
    auto *text = shown.view->findChild<MarkdownText *>();
    waitFor([&] { return settledHeight(text); }, 20000);
    QScrollBar *bar = shown.area->verticalScrollBar();
    QPixmap frame(shown.area->viewport()->size());
    int step = 0;
    for (auto _ : state) {
        bar->setValue((step++ * 997) % std::max(bar->maximum(), 1));
        shown.area->viewport()->render(&frame);
    }
    state.counters["height_px"] = text->height();
    state.counters["width_px"] = text->width();
}

void BM_Html1MB(benchmark::State &state)
{
    const QString markdown = largeDocument(1000 * 1000);
    for (auto _ : state)
        benchmark::DoNotOptimize(markdownToHtml(markdown));
}

void BM_Prepare1MB(benchmark::State &state)
{
    const QString markdown = largeDocument(1000 * 1000);
    for (auto _ : state)
        benchmark::DoNotOptimize(MarkdownView::split(MarkdownView::prepare(markdown)));
}

} // namespace

BENCHMARK(BM_Prepare1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Html1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetMarkdown1MB)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MarkdownView1MB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_Diagrams200KB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_FormulaConversion)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_Scroll1MB)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // TRELK_BENCH_THREADS limits the pool, to see how the layout scales with cores.
    if (const int threads = qEnvironmentVariableIntValue("TRELK_BENCH_THREADS"); threads > 0)
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
