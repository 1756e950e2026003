#include "platform/cmd_line.h"

#include <algorithm>
#include <cwctype>
#include <initializer_list>

namespace cmdline {

namespace {

// The name as Windows opens it: trailing dots and blanks are not part of it.
std::wstring_view openedName(std::wstring_view path)
{
    while (!path.empty() && (path.back() == L'.' || path.back() == L' '))
        path.remove_suffix(1);
    return path;
}

bool endsWithAny(std::wstring_view path, std::initializer_list<std::wstring_view> extensions)
{
    const std::wstring_view name = openedName(path);
    return std::any_of(extensions.begin(), extensions.end(), [name](std::wstring_view extension) {
        if (name.size() < extension.size())
            return false;
        return std::equal(extension.begin(), extension.end(), name.end() - std::ptrdiff_t(extension.size()),
                          [](wchar_t a, wchar_t b) { return std::towlower(a) == std::towlower(b); });
    });
}

bool isPlain(const std::wstring &word)
{
    static constexpr std::wstring_view safe = L"_-.:\\/@#$*?";
    if (word.empty() || word.back() == L'\\')
        return false;
    return std::all_of(word.begin(), word.end(), [](wchar_t c) {
        return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9')
            || safe.find(c) != std::wstring_view::npos;
    });
}

// One word of the line. Inside quotes cmd.exe runs no operator; each quote of the word is doubled (the
// pair keeps cmd.exe's quote state, CommandLineToArgvW reads it as one quote) and the backslashes before
// a quote, or before the closing quote, are doubled for CommandLineToArgvW. A "%" is followed by
// "%cd:~,%", which expands to nothing, so no "%name%" of the word is ever a variable reference.
std::wstring cmdWord(const std::wstring &word)
{
    if (word.find_first_of(std::wstring_view(L"\r\n\0", 3)) != std::wstring::npos)
        throw UnsafeArgument("line break in an argument of a batch file");
    if (isPlain(word))
        return word;
    std::wstring quoted(1, L'"');
    std::size_t backslashes = 0;
    for (const wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
        } else {
            if (c == L'"')
                quoted.append(backslashes, L'\\').push_back(L'"');
            else if (c == L'%')
                quoted += L"%%cd:~,";
            backslashes = 0;
        }
        quoted.push_back(c);
    }
    return quoted.append(backslashes, L'\\') + L'"';
}

bool isBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

} // namespace

bool isBatchFile(std::wstring_view path) { return endsWithAny(path, {L".bat", L".cmd"}); }

bool hasRunnableExtension(std::wstring_view path) { return endsWithAny(path, {L".exe", L".cmd", L".bat", L".com"}); }

std::wstring batchArguments(const std::wstring &batchFile, const std::vector<std::wstring> &arguments)
{
    std::wstring words = cmdWord(batchFile);
    for (const std::wstring &argument : arguments)
        words += L' ' + cmdWord(argument);
    // After "/c" cmd.exe strips the first and the last quote of the line, so the words keep their own.
    // Delayed expansion is off whatever the registry says, so "!name!" stays text.
    return L"/d /v:off /c \"" + words + L'"';
}

std::vector<std::wstring> splitCommandLine(std::wstring_view line)
{
    std::vector<std::wstring> arguments;
    std::size_t i = 0;
    const std::size_t n = line.size();
    // The program name ends at the next quote when it starts with one, else at the first blank; no escapes.
    std::wstring program;
    if (i < n && line[i] == L'"') {
        ++i;
        while (i < n && line[i] != L'"')
            program.push_back(line[i++]);
        if (i < n)
            ++i;
    } else {
        while (i < n && !isBlank(line[i]))
            program.push_back(line[i++]);
    }
    arguments.push_back(std::move(program));
    while (i < n && isBlank(line[i]))
        ++i;
    if (i >= n)
        return arguments;
    // `quotes` counts the unescaped quotes of a run, modulo 3: inside a quoted part (1), a doubled quote
    // is one quote and ends the part; three in a row are one quote and the part goes on.
    std::wstring argument;
    int quotes = 0;
    std::size_t backslashes = 0;
    while (i < n) {
        const wchar_t c = line[i];
        if (isBlank(c) && quotes == 0) {
            arguments.push_back(std::move(argument));
            argument.clear();
            while (i < n && isBlank(line[i]))
                ++i;
            backslashes = 0;
            if (i >= n)
                return arguments;
            continue;
        }
        if (c == L'\\') {
            argument.push_back(c);
            ++backslashes;
            ++i;
            continue;
        }
        if (c != L'"') {
            argument.push_back(c);
            backslashes = 0;
            ++i;
            continue;
        }
        // Backslashes before a quote are halved; an odd one left over makes the quote text.
        if (backslashes % 2 == 0) {
            argument.resize(argument.size() - backslashes / 2);
            ++quotes;
        } else {
            argument.resize(argument.size() - backslashes / 2 - 1);
            argument.push_back(L'"');
        }
        backslashes = 0;
        ++i;
        while (i < n && line[i] == L'"') {
            if (++quotes == 3) {
                argument.push_back(L'"');
                quotes = 0;
            }
            ++i;
        }
        if (quotes == 2)
            quotes = 0;
    }
    arguments.push_back(std::move(argument));
    return arguments;
}

} // namespace cmdline
