// The Windows pieces of the platform layer and the runner, run under Windows' own rules (Wine here):
// credential sealing, the registry PATH, process trees in job objects, reading a process's command
// line, the cmd.exe lines of the launch rules, the exclusive port probe, and the taskbar calls. Prints one line a check; the exit
// code is the number of failed checks.
#include "platform/cmd_line.h"
#include "platform/credential_protection_win.h"
#include "platform/listen_probe.h"
#include "platform/process_tree_win.h"
#include "platform/registry_path.h"

#include "batch_line_cases.h"
#include "native_shell.h"

#include <winsock2.h>
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <memory>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

// Raised by check() alone and returned by main() as the exit code.
int failures = 0;

// Converts in two passes, the first to learn the size. The length is passed explicitly, so no
// terminating null is counted in. Empty text returns early because WideCharToMultiByte treats a
// length of 0 as an error.
std::string utf8(const std::wstring &text)
{
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(std::size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), bytes.data(), size, nullptr, nullptr);
    return bytes;
}

// Counts a failure and goes on, so a caller that can't continue must return by itself. The flush
// keeps the lines printed so far if a later check hangs or crashes.
void check(bool ok, const std::string &what, const std::string &detail = {})
{
    std::printf("%s %s%s%s\n", ok ? "ok  " : "FAIL", what.c_str(), detail.empty() ? "" : ": ", detail.c_str());
    std::fflush(stdout);
    if (!ok)
        ++failures;
}

// Angle brackets make empty arguments and outer blanks visible: "a " and "" read as [<a >, <>],
// and no arguments at all as [].
std::string shown(const std::vector<std::wstring> &arguments)
{
    std::string text = "[";
    for (const std::wstring &argument : arguments)
        text += (text.size() > 1 ? ", <" : "<") + utf8(argument) + ">";
    return text + "]";
}

std::wstring folderOfThisProgram()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.find_last_of(L'\\'));
}

// A full path is needed because start() passes it to CreateProcessW as the application name, which
// isn't searched for in PATH.
std::wstring systemProgram(const wchar_t *name)
{
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    return std::wstring(system) + L"\\" + name;
}

// The buffer fits the longest value Windows allows, 32767 characters and the null. An unset
// variable has length 0 and gives an empty string.
std::wstring environmentValue(const wchar_t *name)
{
    wchar_t value[32768] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, 32768);
    return std::wstring(value, length);
}

std::wstring freshFolder(const std::wstring &name)
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    // Unique to this run: marks left by an earlier run must not count.
    const std::wstring folder = std::wstring(temp) + L"trelk-" + name + L"-" + std::to_wstring(GetCurrentProcessId())
        + L"-" + std::to_wstring(GetTickCount64());
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

// Ids from the "<pid>.ready" files that the waiting echo programs wrote.
std::vector<DWORD> readyIds(const std::wstring &folder)
{
    std::vector<DWORD> ids;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((folder + L"\\*.ready").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return ids;
    // The number stops at the dot, so "1234.ready" gives 1234.
    do
        ids.push_back(DWORD(std::wcstoul(found.cFileName, nullptr, 10)));
    while (FindNextFileW(search, &found));
    FindClose(search);
    return ids;
}

// Polls for up to 20 seconds and then returns what is there, perhaps fewer ids than asked for.
// Callers compare the size where it matters.
std::vector<DWORD> waitForReady(const std::wstring &folder, std::size_t count)
{
    const ULONGLONG until = GetTickCount64() + 20000;
    std::vector<DWORD> ids = readyIds(folder);
    while (ids.size() < count && GetTickCount64() < until) {
        Sleep(20);
        ids = readyIds(folder);
    }
    return ids;
}

// A process handle is signalled once its process has ended, so a zero wait that times out means it
// still runs. An id that can't be opened counts as ended.
bool isRunning(DWORD pid)
{
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process)
        return false;
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

// Looks at least once, even with 0 ms, and stops early when none is left. The result is the count
// of the last look. An empty list gives 0, so callers also check how many ids they collected.
int survivors(const std::vector<DWORD> &ids, DWORD withinMs)
{
    const ULONGLONG until = GetTickCount64() + withinMs;
    int alive = 0;
    do {
        alive = 0;
        for (const DWORD id : ids)
            alive += isRunning(id) ? 1 : 0;
        if (alive == 0)
            break;
        Sleep(20);
    } while (GetTickCount64() < until);
    return alive;
}

// Both fields stay zero when the start failed. The caller closes the process handle; while it is
// open, Windows doesn't give the id to another process, so later questions about the pid still
// mean this one.
struct Started {
    DWORD pid = 0;
    HANDLE process = nullptr;
};

// The line is taken by value because CreateProcessW may write into its buffer. Handles are
// inherited just when an output is given, and that handle must itself be inheritable. The thread
// handle is closed here, so a caller passing CREATE_SUSPENDED has to have the process resumed
// through its id.
Started start(const std::wstring &program, std::wstring line, DWORD flags, HANDLE output = nullptr)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    if (output) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = output;
        startup.hStdError = output;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    }
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, output ? TRUE : FALSE, flags | CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &info))
        return {};
    CloseHandle(info.hThread);
    return {info.dwProcessId, info.hProcess};
}

std::vector<DWORD> jobMembers(win::JobHandle job)
{
    // The list type has room for one id; the 63 behind it make 64. A failed query gives an empty
    // list.
    struct {
        JOBOBJECT_BASIC_PROCESS_ID_LIST list;
        ULONG_PTR more[63];
    } ids{};
    if (!QueryInformationJobObject(job, JobObjectBasicProcessIdList, &ids, sizeof(ids), nullptr))
        return {};
    std::vector<DWORD> members;
    for (DWORD i = 0; i < ids.list.NumberOfProcessIdsInList; ++i)
        members.push_back(DWORD(ids.list.ProcessIdList[i]));
    return members;
}

void sealing()
{
    const std::string plain = "token \xd1\x82\xd0\xbe\xd0\xba\xd0\xb5\xd0\xbd \x00 end";
    const std::optional<std::string> sealed = win::protectForUser(plain);
    check(sealed && !sealed->empty() && sealed->find("token") == std::string::npos, "sealing hides the credential");
    if (!sealed)
        return;
    check(win::unprotectForUser(*sealed) == plain, "a sealed credential opens again");
    std::string tampered = *sealed;
    // One flipped bit in the middle keeps the length, so the refusal has to come from the content
    // and not from the size.
    tampered[tampered.size() / 2] = char(tampered[tampered.size() / 2] ^ 0x20);
    check(!win::unprotectForUser(tampered), "a tampered blob is refused");
    check(!win::unprotectForUser("not sealed at all"), "bytes never sealed are refused");
}

// The registry value as stored, to be put back after the check.
struct SavedValue {
    HKEY root;
    const wchar_t *key;
    // Empty when the value didn't exist; restore() then deletes it instead of writing an empty
    // one.
    std::optional<std::vector<BYTE>> bytes;
    DWORD type = REG_EXPAND_SZ;
};

// Asks first for type and size, then for the bytes. RRF_NOEXPAND keeps names such as %SystemRoot%
// as written; otherwise restore() would put back the expanded text and the variable would be lost.
SavedValue save(HKEY root, const wchar_t *key)
{
    SavedValue saved{root, key, std::nullopt};
    DWORD size = 0;
    if (RegGetValueW(root, key, L"Path", RRF_RT_ANY | RRF_NOEXPAND, &saved.type, nullptr, &size) == ERROR_SUCCESS) {
        std::vector<BYTE> bytes(size);
        if (RegGetValueW(root, key, L"Path", RRF_RT_ANY | RRF_NOEXPAND, &saved.type, bytes.data(), &size) == ERROR_SUCCESS)
            saved.bytes = bytes;
    }
    return saved;
}

void writePath(HKEY root, const wchar_t *key, const std::wstring &value, DWORD type)
{
    // The size is in bytes and includes the terminating null: the 22 characters of
    // "D:\plain;%USERPROFILE%" give (22 + 1) * 2 = 46.
    RegSetKeyValueW(root, key, L"Path", type, value.c_str(), DWORD((value.size() + 1) * sizeof(wchar_t)));
}

void restore(const SavedValue &saved)
{
    if (saved.bytes)
        RegSetKeyValueW(saved.root, saved.key, L"Path", saved.type, saved.bytes->data(), DWORD(saved.bytes->size()));
    else
        RegDeleteKeyValueW(saved.root, saved.key, L"Path");
}

// Writes to the real machine and user keys, so it must be allowed to change HKEY_LOCAL_MACHINE.
// Both values are saved before the first write and restored at the end; don't return in between,
// or the test PATH stays behind.
void registry()
{
    const wchar_t *machineKey = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
    const wchar_t *userKey = L"Environment";
    const SavedValue machine = save(HKEY_LOCAL_MACHINE, machineKey);
    const SavedValue user = save(HKEY_CURRENT_USER, userKey);

    writePath(HKEY_LOCAL_MACHINE, machineKey, L"C:\\windows\\system32;%SystemRoot%\\System32\\Wbem", REG_EXPAND_SZ);
    writePath(HKEY_CURRENT_USER, userKey, L"%USERPROFILE%\\bin;%TRELK_NOT_DEFINED%\\tools", REG_EXPAND_SZ);
    // The machine part comes first, then the user's, joined by a semicolon. A variable that isn't
    // defined stays in the text with its percent signs.
    const std::wstring expected = L"C:\\windows\\system32;" + environmentValue(L"SystemRoot") + L"\\System32\\Wbem;"
        + environmentValue(L"USERPROFILE") + L"\\bin;%TRELK_NOT_DEFINED%\\tools";
    const std::optional<std::u16string> read = registryPath();
    const std::wstring got = read ? std::wstring(read->begin(), read->end()) : L"(nothing)";
    check(got == expected && !environmentValue(L"USERPROFILE").empty(), "the registry PATH is read merged and expanded",
          utf8(got));

    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, machineKey, L"Path");
    // Stored as REG_SZ this time, yet %USERPROFILE% is still expected to be expanded.
    writePath(HKEY_CURRENT_USER, userKey, L"D:\\plain;%USERPROFILE%", REG_SZ);
    const std::optional<std::u16string> userOnly = registryPath();
    const std::wstring plain = userOnly ? std::wstring(userOnly->begin(), userOnly->end()) : L"(nothing)";
    check(plain == L"D:\\plain;" + environmentValue(L"USERPROFILE"), "a missing machine PATH leaves the user's",
          utf8(plain));
    restore(machine);
    restore(user);
}

void processTrees(const std::wstring &echo)
{
    const std::wstring cmd = systemProgram(L"cmd.exe");

    // cmd.exe runs a program that starts a waiting child and ends at once, then a waiting program of its own.
    const std::wstring folder = freshFolder(L"tree");
    // cmd.exe takes off the outermost pair of quotes after /c, which leaves the inner pairs around
    // the paths; /d skips AutoRun commands. "&" runs the second program after the first has ended,
    // so two waiting programs report: the orphan and cmd.exe's own child.
    const std::wstring line = L"\"" + cmd + L"\" /d /c \"\"" + echo + L"\" --spawn \"" + folder + L"\" & \"" + echo
        + L"\" --wait \"" + folder + L"\"\"";
    // Suspended so that it can be put in the job before it runs: children join the job of their
    // parent at birth, and one started earlier would be outside. Nothing here resumes it, so the
    // checks count on adoptIntoJob() for that.
    const Started top = start(cmd, line, CREATE_SUSPENDED);
    check(top.pid != 0, "a suspended cmd.exe starts");
    if (!top.pid)
        return;
    win::JobHandle job = win::adoptIntoJob(top.pid);
    check(job != nullptr, "the process is put in a job of its own");
    const std::vector<DWORD> waiting = waitForReady(folder, 2);
    check(waiting.size() == 2, "the tree grows in its job once resumed");
    // The members are read before the end of the tree, while they can still be listed. Ids from
    // the job, the ready files and the top process overlap, so the total in the message counts
    // some processes more than once.
    std::vector<DWORD> tree = job ? jobMembers(job) : std::vector<DWORD>{};
    tree.insert(tree.end(), waiting.begin(), waiting.end());
    tree.push_back(top.pid);
    win::endTree(win::shareJob(job), top.pid, 5000);
    // No time is granted here: endTree() has to return after the processes are gone, not merely
    // after asking them to end.
    check(survivors(tree, 0) == 0, "the stopped tree leaves no survivor, the orphan included",
          std::to_string(survivors(tree, 0)) + " of " + std::to_string(tree.size()) + " still run");
    win::closeJob(job);
    CloseHandle(top.process);

    // The job's last handle closing takes what is left in it.
    const std::wstring closing = freshFolder(L"close");
    const Started held = start(cmd, L"\"" + cmd + L"\" /d /c \"\"" + echo + L"\" --spawn \"" + closing + L"\" & \"" + echo
                                        + L"\" --wait \"" + closing + L"\"\"", CREATE_SUSPENDED);
    win::JobHandle closed = win::adoptIntoJob(held.pid);
    std::vector<DWORD> left = waitForReady(closing, 2);
    left.push_back(held.pid);
    win::closeJob(closed);
    // Closing returns without waiting for the processes, hence the 5 seconds. The size of 3,
    // cmd.exe and two waiting programs, keeps the check from passing on a tree that never grew.
    check(left.size() == 3 && survivors(left, 5000) == 0, "closing the job ends every process in it");
    CloseHandle(held.process);

    // Without a job, taskkill ends the tree.
    const std::wstring plain = freshFolder(L"taskkill");
    // Not suspended, as no job has to come first. cmd.exe and its one waiting child make the two
    // members, and endTree() gets nothing but the root's id to find them.
    const Started root = start(cmd, L"\"" + cmd + L"\" /d /c \"\"" + echo + L"\" --wait \"" + plain + L"\"\"", 0);
    std::vector<DWORD> members = waitForReady(plain, 1);
    members.push_back(root.pid);
    win::endTree(nullptr, root.pid, 5000);
    const int remaining = survivors(members, 5000);
    check(members.size() == 2 && remaining == 0, "without a job, the tree is ended all the same",
          std::to_string(remaining) + " of " + std::to_string(members.size()) + " still run");
    std::printf("note taskkill: Wine's taskkill knows no /T, so under Wine the walk over the parent ids ends this "
                "tree\n");
    CloseHandle(root.process);
}

void commandLines(const std::wstring &echo)
{
    const std::wstring folder = freshFolder(L"line");
    // The echo program uses just the folder; the arguments after it are there for the comparison.
    // A blank inside quotes, an escaped quote and a non-ASCII letter must come back unchanged,
    // quotes and backslash included.
    const std::wstring line = L"\"" + echo + L"\" --wait \"" + folder + L"\" \"a b\" c\\\"d \u00e9";
    const Started started = start(echo, line, 0);
    waitForReady(folder, 1);
    check(win::commandLineOf(started.pid) == line, "a running process's command line reads back as started",
          utf8(win::commandLineOf(started.pid)));
    TerminateProcess(started.process, 0);
    // Termination isn't finished when TerminateProcess returns. The handle is closed after the
    // last check, so the id still belongs to the ended process.
    WaitForSingleObject(started.process, 5000);
    check(win::commandLineOf(started.pid).empty(), "an ended process has no command line");
    CloseHandle(started.process);
}

// The array and its strings are one block, freed by a single LocalFree, which accepts null too. A
// failed split gives an empty list.
std::vector<std::wstring> commandLineToArgv(const std::wstring &line)
{
    int count = 0;
    wchar_t **argv = CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::wstring> arguments;
    for (int i = 0; argv && i < count; ++i)
        arguments.emplace_back(argv[i]);
    LocalFree(argv);
    return arguments;
}

// What the echo program printed: one argument a line as hex UTF-16 units, then "end".
std::optional<std::vector<std::wstring>> echoed(const std::string &output)
{
    std::vector<std::wstring> arguments;
    std::size_t at = 0;
    while (at < output.size()) {
        const std::size_t end = output.find('\n', at);
        std::string hex = output.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!hex.empty() && hex.back() == '\r')
            hex.pop_back();
        // Can't be mistaken for an argument, whose line holds four hex digits a unit. An empty
        // line is an empty argument and is kept. Output that stops before "end" is incomplete and
        // gives nullopt, even if some lines were read.
        if (hex == "end")
            return arguments;
        std::wstring argument;
        for (std::size_t i = 0; i + 4 <= hex.size(); i += 4)
            argument.push_back(wchar_t(std::stoul(hex.substr(i, 4), nullptr, 16)));
        arguments.push_back(argument);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return std::nullopt;
}

std::string runForOutput(const std::wstring &program, const std::wstring &line)
{
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, &inherit, 0))
        return {};
    // The child needs the write end alone, so the read end is taken out of inheritance.
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    const Started started = start(program, line, 0, write);
    // This copy must go before reading starts: while a write end is open here, ReadFile would wait
    // for ever after the child has ended.
    CloseHandle(write);
    std::string output;
    char buffer[4096];
    DWORD got = 0;
    // Reading comes before waiting for the end, as a child that fills the pipe would block and
    // never finish. Nothing is read if the start failed.
    while (started.pid && ReadFile(read, buffer, sizeof(buffer), &got, nullptr) && got > 0)
        output.append(buffer, got);
    CloseHandle(read);
    if (started.process) {
        WaitForSingleObject(started.process, 10000);
        CloseHandle(started.process);
    }
    return output;
}

// Every golden line of the launch tests, checked, then started with the echo program in the batch file's
// place: what the program receives, split by CommandLineToArgvW (by the C runtime's rules for a quote
// inside an argument, see batch_line_cases.h), is the arguments as given.
void batchLines(const std::wstring &echo)
{
    const std::wstring cmd = systemProgram(L"cmd.exe");
    for (const BatchLineCase &golden : batchLineCases()) {
        const std::string name = std::string("cmd.exe line, ") + golden.name;
        check(cmdline::batchArguments(golden.batchFile, golden.arguments) == golden.line, name + ": the golden line");
        const std::wstring line = L"\"" + cmd + L"\" " + cmdline::batchArguments(echo, golden.arguments);
        const std::optional<std::vector<std::wstring>> printed = echoed(runForOutput(cmd, line));
        if (!printed || printed->empty()) {
            check(false, name + ": the program runs", "no output");
            continue;
        }
        // The first printed line is the raw command line, the rest are the arguments without the
        // program's name.
        const std::wstring received = printed->front();
        const std::vector<std::wstring> split(printed->begin() + 1, printed->end());
        const std::vector<std::wstring> windows = commandLineToArgv(received);
        // Three splits are compared: ours against CommandLineToArgvW here, and that one, without
        // the program's name, against what the echo program saw. The min() keeps the range valid
        // for an empty split.
        check(cmdline::splitCommandLine(received) == windows
                  && std::vector<std::wstring>(windows.begin() + std::min<std::ptrdiff_t>(1, std::ptrdiff_t(windows.size())), windows.end()) == split,
              name + ": the launch rules split as CommandLineToArgvW does", utf8(received));
        // runtimeSplit() includes the program's name, which the erase removes; the echoed
        // arguments have none.
        std::vector<std::wstring> arguments = holdsQuote(golden) ? runtimeSplit(received) : split;
        if (holdsQuote(golden))
            arguments.erase(arguments.begin());
        const bool same = arguments == golden.arguments;
        // A case with a text in wineDiffers turns a mismatch into a note that doesn't count as a
        // failure. With an empty text the mismatch goes on to check().
        if (!same && *golden.wineDiffers) {
            std::printf("note %s: Wine's cmd.exe differs from Windows' here (%s); got %s\n", name.c_str(),
                        golden.wineDiffers, shown(arguments).c_str());
            continue;
        }
        check(same, name + ": the program gets the arguments", shown(arguments));
    }
}

void batchNames()
{
    const std::wstring folder = freshFolder(L"names");
    const std::wstring batch = folder + L"\\agent.bat";
    HANDLE file = CreateFileW(batch.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    // Windows drops trailing dots and blanks from a file name and ignores case, so these four
    // spellings all open agent.bat. The attributes call confirms that first; isBatchFile() must
    // then agree, or a batch file would be started under the rules for plain programs.
    for (const wchar_t *name : {L"\\agent.bat.", L"\\agent.bat ", L"\\agent.bat. .", L"\\AGENT.BAT"}) {
        const std::wstring path = folder + name;
        const bool opensTheBatchFile = GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
        check(opensTheBatchFile && cmdline::isBatchFile(path), "\"" + utf8(path.substr(folder.size() + 1)) + "\" is the batch file");
    }
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM w, LPARAM l)
{
    return DefWindowProcW(window, message, w, l);
}

// The window is never shown. What is checked is that it exists and outlives the calls, not how the
// overlay looks. The second setOverlay() tries null pixels with an empty text. The window is
// destroyed before endThread() closes what initThread() opened.
void taskbar()
{
    nativeshell::initThread();
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"TrelkChecks";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, L"TrelkChecks", L"Trelk Helper", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                  windowClass.hInstance, nullptr);
    check(window != nullptr, "a window for the taskbar calls");
    std::vector<std::uint32_t> pixels(32 * 32, 0xffd03030u);
    const auto id = reinterpret_cast<nativeshell::WindowId>(window);
    nativeshell::decorateWindow(id);
    nativeshell::setOverlay(id, pixels.data(), 32, u"3");
    nativeshell::setOverlay(id, nullptr, 32, u"");
    nativeshell::clearOverlay(id);
    nativeshell::flash(id);
    check(IsWindow(window) != FALSE, "the overlay and flash calls return cleanly");
    DestroyWindow(window);
    nativeshell::endThread();
}

// A held port refuses a second listener, also one that asks to reuse the address, and is free again
// once its probe goes.
void portProbe()
{
    std::uint16_t port = 0;
    auto first = std::make_unique<ListenProbe>(std::uint16_t(0));
    // Tries 61000 to 61099 and stops at the first port it can hold: if 61000 is taken and 61001 is
    // free, port becomes 61001 and "first" keeps holding it. Port 0 afterwards means that none was
    // free.
    for (std::uint16_t candidate = 61000; candidate < 61100 && port == 0; ++candidate) {
        first = std::make_unique<ListenProbe>(candidate);
        if (first->listening())
            port = candidate;
    }
    check(port != 0, "a free port is held");
    const ListenProbe second(port);
    check(!second.listening() && (second.error() == WSAEADDRINUSE || second.error() == WSAEACCES), "a held port refuses a second probe",
          std::to_string(second.error()));
    const SOCKET reuser = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    const BOOL on = TRUE;
    // On Windows this option lets a socket bind to a port already in use unless the holder asked
    // for exclusive use, so a plain listener wouldn't pass the next check.
    setsockopt(reuser, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char *>(&on), sizeof(on));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool stolen = bind(reuser, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
    closesocket(reuser);
    check(!stolen, "address reuse cannot take a held port");
    first.reset();
    check(ListenProbe(port).listening(), "the port is free once its probe is gone");
}

} // namespace

// Expects echo_args.exe in the same folder as this program. The groups run one after another, and
// a failure in one doesn't stop the next.
int main()
{
    const std::wstring echo = folderOfThisProgram() + L"\\echo_args.exe";
    sealing();
    registry();
    processTrees(echo);
    commandLines(echo);
    batchLines(echo);
    batchNames();
    portProbe();
    taskbar();
    std::printf("%d failed\n", failures);
    return failures;
}
