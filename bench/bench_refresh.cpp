// Every row of the refresh table (tests/ui/refresh/refresh_rows.h) at its data once and a hundred times
// over, fed by the fake platform: the cost of a refresh with unchanged data (the state's changed() and
// the view's refresh it starts) and of a reload with one item changed (the reply read, the state
// updated, the view's refresh). Prints each at 1x and 100x and their ratio; the goal is 2x at most.
// Not a timed test: it fails nothing, it prints. After the table, the figures of screen_figures.h: the
// stalls, paints and frames of a few screens at a small and a large size of data.
#include "core/app_settings.h"
#include "screen_figures.h"
#include "layout_check.h"
#include "ui/common/app_style.h"
#include "ui/refresh/refresh_rows.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace refreshrows;

namespace {

// The machine is shared: the fastest of several runs is the cost itself, the rest is waiting for a core.
double fastest(std::vector<double> values) { return *std::min_element(values.begin(), values.end()); }

struct Costs {
    double unchanged = 0;
    double changed = 0;
};

Costs measure(const RefreshRow &row, FakePlatform &platform, int scale)
{
    QStackedWidget window;
    window.resize(layoutcheck::windowSize);
    window.show();
    Navigator navigator(&window);
    QWidget *screen = openRow(row, platform, scale, &window, &navigator);
    if (!screen)
        return {-1, -1};
    std::vector<double> unchanged;
    std::vector<double> changed;
    for (int round = 0; round < 7; ++round) {
        QElapsedTimer clock;
        clock.start();
        Q_EMIT row.state(screen)->changed();
        testenv::queuedRun();
        unchanged.push_back(double(clock.nsecsElapsed()) / 1e6);
        row.data(platform, scale, round + 1);
        clock.restart();
        if (!row.reload(screen))
            return {-1, -1};
        changed.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    delete screen;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return {fastest(unchanged), fastest(changed)};
}

// One figure at its two sizes and their ratio. A stall is counted in whole milliseconds, so one under a
// millisecond divides as one; a paint is timed finer.
void printFigure(const char *what, double small, double large, double floor)
{
    if (small < 0 || large < 0) {
        std::printf("%-40s %14s %14s %6s\n", what, small < 0 ? "failed" : "", large < 0 ? "failed" : "", "");
        return;
    }
    const int decimals = floor >= 1 ? 0 : 3;
    std::printf("%-40s %14.*f %14.*f %6.1f\n", what, decimals, small, decimals, large, large / std::max(small, floor));
}

void printFigures(FakePlatform &platform, AppSettings &settings)
{
    using standups::CalView;
    std::printf("\n%-40s %14s %14s %6s\n", "longest stall, ms", "small", "large", "ratio");
    {
        QStackedWidget window;
        window.resize(layoutcheck::windowSize);
        window.show();
        Navigator navigator(&window);
        printFigure("document viewer opens 30 / 10,000 sections", figures::documentViewerOpen(platform, &navigator, 30),
                    figures::documentViewerOpen(platform, &navigator, 10000), 1);
    }
    {
        figures::ReviewPage review(platform, settings);
        if (review.prepare())
            printFigure("review page opens 30 / 3,000 questions", review.open(30), review.open(3000), 1);
        else
            printFigure("review page opens 30 / 3,000 questions", figures::failed, figures::failed, 1);
    }
    printFigure("docs sync of 1,000 / 16,000 unchanged", figures::unchangedSync(platform, 1000), figures::unchangedSync(platform, 16000), 1);
    std::printf("\n%-40s %14s %14s %6s\n", "calendar paint, ms", "20", "2,000", "ratio");
    for (const auto &[view, name] : {std::pair{CalView::month, "month"}, std::pair{CalView::week, "week"}, std::pair{CalView::list, "list"}})
        printFigure(name, figures::calendarPaint(platform, view, 20), figures::calendarPaint(platform, view, 2000), 1e-3);
    std::printf("\n%-40s %14s %14s %6s\n", "longest frame with one line, ms", "256 KB", "1 MB", "ratio");
    const auto console = [&platform](int length) { return figures::leastOf([&platform, length] { return figures::jobConsoleLine(platform, length); }); };
    printFigure("job console", console(256 * 1024), console(1024 * 1024), 1);
    const auto log = [&platform](int length) { return figures::leastOf([&platform, length] { return figures::componentLogLine(platform, length); }); };
    printFigure("component log", log(256 * 1024), log(1024 * 1024), 1);
}

} // namespace

int main(int argc, char **argv)
{
    testenv::prepareTestProgram();
    QApplication app(argc, argv);
    testenv::isolateUserFolders();
    if (!qEnvironmentVariableIsSet("TRELK_FAKE_AGENT"))
        qputenv("TRELK_FAKE_AGENT", QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral(FAKE_AGENT)).toUtf8());
    applyTrelkTheme(false);
    FakePlatform platform;
    AppSettings *settings = testenv::signedInTo(platform);
    QTemporaryDir folder;
    if (!settings || !testenv::awaitVoid(settings->setSyncDir(QStringLiteral("p1"), folder.path())))
        return 1;
    std::printf("%-40s %14s %14s %6s %14s %14s %6s\n", "screen", "same 1x ms", "same 100x ms", "ratio", "one item 1x", "one item 100x", "ratio");
    for (const RefreshRow &row : refreshRows()) {
        const Costs one = measure(row, platform, 1);
        const Costs hundred = measure(row, platform, 100);
        std::printf("%-40s %14.3f %14.3f %6.1f %14.3f %14.3f %6.1f\n", qPrintable(row.view), one.unchanged, hundred.unchanged,
                    hundred.unchanged / std::max(one.unchanged, 1e-3), one.changed, hundred.changed, hundred.changed / std::max(one.changed, 1e-3));
    }
    printFigures(platform, *settings);
    return 0;
}
