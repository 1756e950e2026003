// The one main of the test programs: runs the registered test program that CTest names.
#include "test_env.h"

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace testenv {

namespace {
std::map<std::string, TestRun> &testPrograms()
{
    static std::map<std::string, TestRun> programs;
    return programs;
}
} // namespace

int registerTestProgram(const char *name, TestRun run)
{
    testPrograms()[name] = run;
    return 0;
}

} // namespace testenv

int main(int argc, char *argv[])
{
    const auto &programs = testenv::testPrograms();
    // A program of one test needs no name; a child copy finds its name in the inherited environment.
    std::string name = qEnvironmentVariable("TRELK_TEST_PROGRAM").toStdString();
    if (argc > 1 && programs.count(argv[1])) {
        name = argv[1];
        for (int i = 1; i + 1 < argc; ++i)
            argv[i] = argv[i + 1];
        argv[--argc] = nullptr;
    }
    if (name.empty() && programs.size() == 1)
        name = programs.begin()->first;
    const auto found = programs.find(name);
    if (found == programs.end()) {
        std::fprintf(stderr, "name the test program in TRELK_TEST_PROGRAM or the first argument; this one holds:\n");
        for (const auto &[known, run] : programs)
            std::fprintf(stderr, "  %s\n", known.c_str());
        return 2;
    }
    qputenv("TRELK_TEST_PROGRAM", QByteArray::fromStdString(name));
    testenv::prepareTestProgram();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    return found->second(argc, argv);
}
