// A stand-in for an agent command line that follows a scenario file, one step a line:
//   out TEXT      writes TEXT and a line break to standard output
//   err TEXT      the same on standard error
//   file PATH     writes the lines of a file (captured real output) to standard output
//   expect TEXT   reads one line of standard input; unless it contains TEXT, exits with 3
//   exit CODE     ends with that code
//   task          records the text of the task file that the prompt names (".trelk-task…md" in the working
//                 folder; "task: none" without one)
//   write PATH TEXT  writes TEXT into the file PATH (relative to the working folder), replacing it; its
//                 folders are made first
//   sleep SECONDS does nothing for that long, fractions too (a program that lingers)
//   wait PATH     goes on once the file PATH exists (the test releases it); exits with 5 after a minute
//   in NAME STEP  runs STEP only when the working folder's own name is NAME (agents run side by side)
// Every line read and the arguments go to the file named by FAKE_AGENT_RECEIVED. The scenario is the
// file named by FAKE_AGENT_SCENARIO; at its end the program waits for its input to close. Called with
// "--help" alone (or "exec --help") it prints FAKE_AGENT_HELP and ends.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

int main(int argc, char *argv[])
{
    if ((argc == 2 || (argc == 3 && std::string(argv[1]) == "exec")) && std::string(argv[argc - 1]) == "--help") {
        const char *help = std::getenv("FAKE_AGENT_HELP");
        std::cout << (help ? help : "") << '\n';
        return 0;
    }
    const char *scenarioPath = std::getenv("FAKE_AGENT_SCENARIO");
    const char *receivedPath = std::getenv("FAKE_AGENT_RECEIVED");
    if (!scenarioPath || !receivedPath)
        return 2;
    std::ofstream received(receivedPath, std::ios::app);
    received << "args:";
    for (int i = 1; i < argc; ++i)
        received << ' ' << argv[i];
    received << '\n' << std::flush;
    std::ifstream scenario(scenarioPath);
    std::string step;
    while (std::getline(scenario, step)) {
        if (step.rfind("in ", 0) == 0) {
            const std::string::size_type gap = step.find(' ', 3);
            if (gap == std::string::npos || std::filesystem::current_path().filename().string() != step.substr(3, gap - 3))
                continue;
            step = step.substr(gap + 1);
        }
        const std::string::size_type space = step.find(' ');
        const std::string verb = step.substr(0, space);
        const std::string rest = space == std::string::npos ? std::string() : step.substr(space + 1);
        if (verb == "out") {
            std::cout << rest << '\n' << std::flush;
        } else if (verb == "err") {
            std::cerr << rest << '\n' << std::flush;
        } else if (verb == "file") {
            std::ifstream file(rest);
            std::string line;
            while (std::getline(file, line))
                std::cout << line << '\n';
            std::cout << std::flush;
        } else if (verb == "expect") {
            std::string line;
            if (!std::getline(std::cin, line))
                return 4;
            received << line << '\n' << std::flush;
            if (line.find(rest) == std::string::npos)
                return 3;
        } else if (verb == "task") {
            std::string name = ".trelk-task.md";
            for (int i = 1; i < argc; ++i) {
                const std::string argument = argv[i];
                const std::string::size_type at = argument.find(".trelk-task");
                if (at != std::string::npos) {
                    name = argument.substr(at, argument.find(' ', at) - at);
                    break;
                }
            }
            std::ifstream file(name);
            std::stringstream text;
            text << file.rdbuf();
            received << "task: " << (file ? text.str() : std::string("none")) << '\n' << std::flush;
        } else if (verb == "write") {
            const std::string::size_type gap = rest.find(' ');
            const std::filesystem::path target(rest.substr(0, gap));
            std::error_code ignored;
            if (target.has_parent_path())
                std::filesystem::create_directories(target.parent_path(), ignored);
            std::ofstream file(target, std::ios::trunc);
            file << (gap == std::string::npos ? std::string() : rest.substr(gap + 1));
        } else if (verb == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::llround(std::atof(rest.c_str()) * 1000)));
        } else if (verb == "wait") {
            const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (!std::filesystem::exists(rest)) {
                if (std::chrono::steady_clock::now() > until)
                    return 5;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        } else if (verb == "exit") {
            return std::atoi(rest.c_str());
        }
    }
    std::string line;
    while (std::getline(std::cin, line))
        received << line << '\n' << std::flush;
    return 0;
}
