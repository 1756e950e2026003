#pragma once

#include <string>
#include <vector>

// The exact cmd.exe lines Windows gets for a batch file and its arguments. The launch tests check them
// here and by cmd.exe's and CommandLineToArgvW's rules; the Win32 checks start each one under Windows
// (Wine) through cmd.exe on a program that prints what it received. Plain C++ for both.
//
// A quote inside an argument cannot reach every reader intact: cmd.exe reads the line again inside the
// batch file, so each quote is doubled to keep its quoting even, and a doubled quote inside quotes is
// one quote to the C runtime of today (and so to Node.js, which npm's shims start) while
// CommandLineToArgvW takes it for a quote that also ends the quoted part. Cases with such a quote are
// therefore read back with the C runtime's rules (`runtimeSplit`).
struct BatchLineCase {
    const char *name;
    std::wstring batchFile;
    std::vector<std::wstring> arguments;
    std::wstring line;
    // Where Wine's cmd.exe is known to read the line otherwise than Windows' does: why; else empty.
    const char *wineDiffers = "";
};

inline bool holdsQuote(const BatchLineCase &golden)
{
    for (const std::wstring &argument : golden.arguments)
        if (argument.find(L'"') != std::wstring::npos)
            return true;
    return false;
}

// The arguments of a line by the rules of the C runtime since Visual C++ 2008: as CommandLineToArgvW,
// except that a doubled quote inside quotes is one quote and the quoted part goes on.
inline std::vector<std::wstring> runtimeSplit(const std::wstring &line)
{
    std::vector<std::wstring> arguments;
    std::size_t i = 0;
    const std::size_t n = line.size();
    const auto blank = [&line](std::size_t at) { return line[at] == L' ' || line[at] == L'\t'; };
    std::wstring program;
    if (i < n && line[i] == L'"') {
        while (++i < n && line[i] != L'"')
            program.push_back(line[i]);
        ++i;
    } else {
        while (i < n && !blank(i))
            program.push_back(line[i++]);
    }
    arguments.push_back(program);
    while (true) {
        while (i < n && blank(i))
            ++i;
        if (i >= n)
            return arguments;
        std::wstring argument;
        bool quoted = false;
        while (i < n && (quoted || !blank(i))) {
            std::size_t run = 0;
            while (i < n && line[i] == L'\\') {
                ++run;
                ++i;
            }
            if (i < n && line[i] == L'"') {
                argument.append(run / 2, L'\\');
                if (run % 2 == 1) {
                    argument.push_back(L'"');
                } else if (quoted && i + 1 < n && line[i + 1] == L'"') {
                    argument.push_back(L'"');
                    ++i;
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                argument.append(run, L'\\');
                if (i < n && (quoted || !blank(i)))
                    argument.push_back(line[i++]);
            }
        }
        arguments.push_back(argument);
    }
}

inline const std::vector<BatchLineCase> &batchLineCases()
{
    static const std::vector<BatchLineCase> cases{
        {"plain", L"C:\\x\\run.cmd", {L"--help", L"-m", L"o4"}, L"/d /v:off /c \"C:\\x\\run.cmd --help -m o4\""},
        {"blanks and an empty argument", L"C:\\Program Files\\x.cmd", {L"a b", L""},
         L"/d /v:off /c \"\"C:\\Program Files\\x.cmd\" \"a b\" \"\"\""},
        {"operators stay text", L"C:\\x.cmd", {L"a&calc", L"b|c>d", L"^(x)", L"<in"},
         L"/d /v:off /c \"C:\\x.cmd \"a&calc\" \"b|c>d\" \"^(x)\" \"<in\"\""},
        {"quotes doubled", L"C:\\x.cmd", {L"say \"hi\" & run", L"a\\\"b", L"\""},
         L"/d /v:off /c \"C:\\x.cmd \"say \"\"hi\"\" & run\" \"a\\\\\"\"b\" \"\"\"\"\""},
        {"no variable expanded", L"C:\\x.cmd", {L"%PATH%", L"100%"},
         L"/d /v:off /c \"C:\\x.cmd \"%%cd:~,%PATH%%cd:~,%\" \"100%%cd:~,%\"\""},
        {"no delayed expansion", L"C:\\x.cmd", {L"!PATH!", L"wow!"}, L"/d /v:off /c \"C:\\x.cmd \"!PATH!\" \"wow!\"\""},
        {"trailing backslash with a blank", L"C:\\x.cmd", {L"C:\\a b\\"}, L"/d /v:off /c \"C:\\x.cmd \"C:\\a b\\\\\"\""},
        {"trailing backslashes alone", L"C:\\x.cmd", {L"C:\\dir\\", L"D:\\\\", L"x"},
         L"/d /v:off /c \"C:\\x.cmd \"C:\\dir\\\\\" \"D:\\\\\\\\\" x\""},
        {"inner backslashes kept", L"C:\\x.cmd", {L"C:\\a\\b", L"\\\\server\\share"},
         L"/d /v:off /c \"C:\\x.cmd C:\\a\\b \\\\server\\share\""},
        {"batch file named with a trailing dot", L"C:\\x\\agent.bat.", {L"a b"},
         L"/d /v:off /c \"C:\\x\\agent.bat. \"a b\"\""},
        {"text beyond ASCII", L"C:\\x.cmd", {L"\u043f\u0440\u0438\u0432\u0435\u0442 \u043c\u0438\u0440", L"\u00e9t\u00e9"},
         L"/d /v:off /c \"C:\\x.cmd \"\u043f\u0440\u0438\u0432\u0435\u0442 \u043c\u0438\u0440\" \"\u00e9t\u00e9\"\""},
    };
    return cases;
}
