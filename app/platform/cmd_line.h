#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Windows command lines by Windows' own rules, in plain C++ so that the same code is checked on every
// system and run under Windows itself: the line cmd.exe gets for a batch file, the batch-file test of
// the launch rules and the way a program splits its line into arguments (CommandLineToArgvW).
namespace cmdline {

// An argument cmd.exe cannot carry (a line break ends its command).
class UnsafeArgument : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Whether Windows runs the file as a batch file: ".bat" or ".cmd" at its end, in any case, once the
// trailing dots and blanks that Windows drops from a file name are dropped.
bool isBatchFile(std::wstring_view path);
// Whether the path ends in ".exe", ".cmd", ".bat" or ".com" the way Windows reads the name.
bool hasRunnableExtension(std::wstring_view path);

// What follows "cmd.exe" on its command line to run the batch file with the arguments: "/d /v:off /c"
// and the words in one pair of quotes. Each word comes out of the batch file's "%*" as exactly one
// argument for CommandLineToArgvW, with no variable expanded and no operator run. Throws
// UnsafeArgument for a line break or a NUL.
std::wstring batchArguments(const std::wstring &batchFile, const std::vector<std::wstring> &arguments);

// The arguments of a command line as CommandLineToArgvW splits it, the program first.
std::vector<std::wstring> splitCommandLine(std::wstring_view line);

} // namespace cmdline
