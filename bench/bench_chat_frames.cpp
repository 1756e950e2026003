// The UI thread's work (its CPU time) per frame in the two chats, against the 16 ms of one frame: each scroll step
// (a new part drawn) through a coding chat whose reply holds a 2,000 × 50 table, at a wide and a
// narrow width, and the construction of the team chat view with its first paint. Prints the median,
// the 95th percentile and the slowest; exits with 1 when a 95th percentile reaches 16 ms.
#include "bench_support.h"

#include "ui/coding_chats/coding_message_view.h"
#include "ui/coding_chats/team_chat_view.h"
#include "ui/common/app_style.h"

#include <QApplication>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr double frameMs = 16;

double percentileOf(std::vector<double> values, double part)
{
    std::sort(values.begin(), values.end());
    return values[size_t(std::min<double>(double(values.size() - 1), part * double(values.size())))];
}

QString tableReply()
{
    QString table = QStringLiteral("|") + QStringLiteral(" к |").repeated(50) + QStringLiteral("\n|") + QStringLiteral("---|").repeated(50);
    for (int row = 0; row < 2000; ++row)
        table += QStringLiteral("\n|") + QStringLiteral(" %1 |").arg(row).repeated(50);
    return table;
}

// The UI thread's own CPU time: on a shared machine a wall clock also counts other programs' turns.
class CpuClock {
public:
    void start() { _start = threadCpuMicros(); }
    qint64 startedAt() const { return _start; }

private:
    qint64 _start = 0;
};

double msSince(const CpuClock &clock) { return double(threadCpuMicros() - clock.startedAt()) / 1e3; }

bool report(const char *what, const std::vector<double> &figures)
{
    const double p95 = percentileOf(figures, 0.95);
    std::printf("%s: median %.2f ms, 95th percentile %.2f ms, slowest %.2f ms (bound %.0f ms)\n", what, percentileOf(figures, 0.5), p95,
                *std::max_element(figures.begin(), figures.end()), frameMs);
    return p95 < frameMs;
}

// Eight such replies: paints the first screen in place, then scrolls from the top to the end a third
// of a page at a time, each step painted.
std::vector<double> tableSteps(int width)
{
    auto chat = std::make_shared<CodingChat>(QString(), QStringLiteral("1"), QString(), QStringLiteral("Отчёт"));
    const QDateTime at = QDateTime::currentDateTime();
    const QString reply = tableReply();
    for (int i = 0; i < 8; ++i)
        chat->messages << CodingMsg(QStringLiteral("user"), QStringLiteral("Покажи отчёт %1").arg(i), {}, {}, at)
                       << CodingMsg(QStringLiteral("assistant"), reply, {}, {}, at);
    CodingMessageView view;
    view.resize(width, 720);
    view.show();
    (void)QTest::qWaitForWindowExposed(&view);
    CodingMessageModel::Source source;
    source.chat = chat;
    view.refresh(source);
    (void)QTest::qWaitFor([&view] { return view.painter()->jobs() == 0 && view.painter()->nextEstimated() < 0; }, 120000);
    view.setFollow(false);
    QScrollBar *bar = view.verticalScrollBar();
    std::vector<double> steps;
    for (int round = 0; round < 20; ++round) {
        CpuClock clock;
        clock.start();
        view.viewport()->repaint();
        steps.push_back(msSince(clock));
    }
    for (int round = 0; round < 3; ++round) {
        bar->setValue(0);
        QCoreApplication::processEvents();
        while (bar->value() < bar->maximum()) {
            CpuClock clock;
            clock.start();
            bar->setValue(bar->value() + std::max(1, bar->pageStep() / 3));
            view.viewport()->repaint();
            steps.push_back(msSince(clock));
            QCoreApplication::processEvents();
        }
    }
    return steps;
}

Project teamProject()
{
    Project made;
    made.id = QStringLiteral("p1");
    made.name = QStringLiteral("Доставка");
    return made;
}

// From nothing to the view painted in a shown window.
std::vector<double> teamChatOpens()
{
    QStackedWidget window;
    window.resize(1280, 720);
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    std::vector<double> opens;
    std::vector<double> built;
    for (int round = 0; round < 15; ++round) {
        CpuClock clock;
        clock.start();
        auto *view = new TeamChatView(teamProject(), nullptr, &window);
        built.push_back(msSince(clock));
        window.addWidget(view);
        window.setCurrentWidget(view);
        window.repaint();
        opens.push_back(msSince(clock));
        QCoreApplication::processEvents();
        delete view;
        QCoreApplication::processEvents();
    }
    std::printf("team chat view, its constructor alone: first %.2f ms, median %.2f ms\n", built.front(), percentileOf(built, 0.5));
    return opens;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    applyTrelkTheme(false);
    // Its own messages (failed loads with no platform) would hide the figures.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    // "table" or "team" runs only that part (for a profiler).
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    bool ok = true;
    if (only.isEmpty() || only == QStringLiteral("table")) {
        ok = report("coding chat, 2,000 × 50 table, scroll step at 1280 px", tableSteps(1280)) && ok;
        ok = report("coding chat, 2,000 × 50 table, scroll step at 420 px", tableSteps(420)) && ok;
    }
    if (only.isEmpty() || only == QStringLiteral("team")) {
        const std::vector<double> opens = teamChatOpens();
        std::printf("team chat view, the first one built and painted: %.2f ms\n", opens.front());
        ok = report("team chat view, built and painted", opens) && ok && opens.front() < frameMs;
    }
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
