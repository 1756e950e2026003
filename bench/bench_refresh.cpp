// Every row of the refresh table (tests/ui/refresh/refresh_rows.h) at its data once and a hundred times
// over, fed by the fake platform: the cost of a refresh with unchanged data (the state's changed() and
// the view's refresh it starts) and of a reload with one item changed (the reply read, the state
// updated, the view's refresh). Prints each at 1x and 100x and their ratio; the goal is 2x at most.
// Not a timed test: it fails nothing, it prints.
#include "core/app_settings.h"
#include "layout_check.h"
#include "ui/common/app_style.h"
#include "ui/refresh/refresh_rows.h"

#include <QApplication>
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

} // namespace

int main(int argc, char **argv)
{
    testenv::prepareTestProgram();
    QApplication app(argc, argv);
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
    return 0;
}
