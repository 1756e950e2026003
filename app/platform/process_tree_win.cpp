#include "platform/process_tree_win.h"

#include <windows.h>

#include <tlhelp32.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace {

constexpr DWORD kPollMs = 10;

void resumeThreadsOf(DWORD pid)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != pid)
            continue;
        if (HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID)) {
            ResumeThread(thread);
            CloseHandle(thread);
        }
    }
    CloseHandle(snapshot);
}

DWORD activeProcesses(HANDLE job)
{
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting, sizeof(accounting), nullptr))
        return 0;
    return accounting.ActiveProcesses;
}

bool endJob(HANDLE job, DWORD limitMs)
{
    if (!job || !TerminateJobObject(job, 1))
        return false;
    const ULONGLONG until = GetTickCount64() + limitMs;
    while (activeProcesses(job) > 0 && GetTickCount64() < until)
        Sleep(kPollMs);
    return true;
}

// taskkill from the system folder, never one found in the current folder; its result says nothing
// that is acted on (a process that already ended is no error).
void taskkillTree(DWORD pid, DWORD limitMs)
{
    wchar_t system[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return;
    const std::wstring program = std::wstring(system) + L"\\taskkill.exe";
    std::wstring line = L"\"" + program + L"\" /PID " + std::to_wstring(pid) + L" /T /F";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &info))
        return;
    WaitForSingleObject(info.hProcess, limitMs);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
}

ULONGLONG createdAt(HANDLE process)
{
    FILETIME created{};
    FILETIME ended{};
    FILETIME kernel{};
    FILETIME user{};
    if (!GetProcessTimes(process, &created, &ended, &kernel, &user))
        return 0;
    return (ULONGLONG(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

struct Member {
    DWORD pid;
    HANDLE process;
};

// The process and its descendants by their parent ids, each held open so that its id cannot pass to
// another process meanwhile. A parent id is only trusted for a child created after that parent, since
// an id is reused once its process has ended.
std::vector<Member> descendants(DWORD pid)
{
    std::vector<Member> tree;
    HANDLE root = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid);
    if (!root)
        return tree;
    tree.push_back({pid, root});
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return tree;
    std::vector<PROCESSENTRY32W> all;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        all.push_back(entry);
    CloseHandle(snapshot);
    for (std::size_t next = 0; next < tree.size(); ++next) {
        const ULONGLONG parentCreated = createdAt(tree[next].process);
        for (const PROCESSENTRY32W &candidate : all) {
            if (candidate.th32ParentProcessID != tree[next].pid || candidate.th32ProcessID == tree[next].pid
                || candidate.th32ProcessID == GetCurrentProcessId())
                continue;
            bool known = false;
            for (const Member &member : tree)
                known = known || member.pid == candidate.th32ProcessID;
            if (known)
                continue;
            HANDLE child = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE,
                                       candidate.th32ProcessID);
            if (!child)
                continue;
            if (createdAt(child) < parentCreated) {
                CloseHandle(child);
                continue;
            }
            tree.push_back({candidate.th32ProcessID, child});
        }
    }
    return tree;
}

// The layout of the few system structures read here (64-bit).
struct UnicodeText {
    USHORT length;
    USHORT maximumLength;
    PWSTR buffer;
};
struct BasicInformation {
    LONG_PTR exitStatus;
    PVOID pebBaseAddress;
    ULONG_PTR affinityMask;
    LONG_PTR basePriority;
    ULONG_PTR uniqueProcessId;
    ULONG_PTR inheritedFromUniqueProcessId;
};
constexpr ULONG kProcessBasicInformation = 0;
constexpr ULONG kProcessCommandLineInformation = 60;
constexpr std::size_t kPebProcessParameters = 0x20;
constexpr std::size_t kParametersCommandLine = 0x70;
using QueryProcess = LONG(WINAPI *)(HANDLE, ULONG, PVOID, ULONG, PULONG);

QueryProcess queryProcess()
{
    static const QueryProcess query = [] {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll ? reinterpret_cast<QueryProcess>(reinterpret_cast<void *>(GetProcAddress(ntdll, "NtQueryInformationProcess")))
                     : nullptr;
    }();
    return query;
}

// Windows 8.1 and later hand the line out directly.
bool askedLine(HANDLE process, std::wstring &line)
{
    ULONG size = 0;
    queryProcess()(process, kProcessCommandLineInformation, nullptr, 0, &size);
    if (size < sizeof(UnicodeText))
        return false;
    std::vector<std::byte> buffer(size);
    if (queryProcess()(process, kProcessCommandLineInformation, buffer.data(), size, &size) < 0)
        return false;
    UnicodeText text;
    std::memcpy(&text, buffer.data(), sizeof(text));
    if (!text.buffer)
        return false;
    line.assign(text.buffer, text.length / sizeof(wchar_t));
    return true;
}

template<typename T> bool readAt(HANDLE process, const void *address, T &value)
{
    SIZE_T read = 0;
    return ReadProcessMemory(process, address, &value, sizeof(value), &read) && read == sizeof(value);
}

// Elsewhere the line is read from the process's own parameters.
bool readLine(HANDLE process, std::wstring &line)
{
    BasicInformation basic{};
    if (queryProcess()(process, kProcessBasicInformation, &basic, sizeof(basic), nullptr) < 0 || !basic.pebBaseAddress)
        return false;
    const auto *peb = static_cast<const std::byte *>(basic.pebBaseAddress);
    const std::byte *parameters = nullptr;
    UnicodeText text{};
    if (!readAt(process, peb + kPebProcessParameters, parameters) || !parameters
        || !readAt(process, parameters + kParametersCommandLine, text) || !text.buffer)
        return false;
    std::wstring bytes(text.length / sizeof(wchar_t), L'\0');
    SIZE_T read = 0;
    if (!ReadProcessMemory(process, text.buffer, bytes.data(), text.length, &read) || read != text.length)
        return false;
    line = std::move(bytes);
    return true;
}

} // namespace

namespace win {

JobHandle adoptIntoJob(unsigned long pid)
{
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        HANDLE process = OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, pid);
        const bool adopted = process
            && SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits))
            && AssignProcessToJobObject(job, process);
        if (process)
            CloseHandle(process);
        if (!adopted) {
            CloseHandle(job);
            job = nullptr;
        }
    }
    resumeThreadsOf(pid);
    return job;
}

JobHandle shareJob(JobHandle job)
{
    HANDLE copy = nullptr;
    if (!job || !DuplicateHandle(GetCurrentProcess(), job, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

void closeJob(JobHandle job)
{
    if (job)
        CloseHandle(job);
}

void endTree(JobHandle job, unsigned long pid, unsigned long limitMs)
{
    if (endJob(static_cast<HANDLE>(job), limitMs))
        return;
    // taskkill reaches the descendants whose parents still run; what it leaves (or all, where it knows
    // no /T) is ended by the walk over the parent ids taken before.
    const std::vector<Member> tree = descendants(pid);
    if (tree.empty())
        return;
    taskkillTree(pid, limitMs);
    for (const Member &member : tree)
        if (WaitForSingleObject(member.process, 0) == WAIT_TIMEOUT)
            TerminateProcess(member.process, 1);
    const ULONGLONG until = GetTickCount64() + limitMs;
    for (const Member &member : tree) {
        const ULONGLONG now = GetTickCount64();
        WaitForSingleObject(member.process, now < until ? DWORD(until - now) : 0);
        CloseHandle(member.process);
    }
}

std::vector<unsigned long> processIds()
{
    std::vector<unsigned long> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return ids;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        ids.push_back(entry.th32ProcessID);
    CloseHandle(snapshot);
    return ids;
}

std::wstring commandLineOf(unsigned long pid)
{
    if (!queryProcess())
        return {};
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!process)
        return {};
    std::wstring line;
    if (!askedLine(process, line) && !readLine(process, line))
        line.clear();
    // An ended process that a handle still keeps has no line to give.
    DWORD exitCode = 0;
    if (GetExitCodeProcess(process, &exitCode) && exitCode != STILL_ACTIVE)
        line.clear();
    CloseHandle(process);
    return line;
}

bool jobRuns(JobHandle job)
{
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    return job && QueryInformationJobObject(static_cast<HANDLE>(job), JobObjectBasicAccountingInformation, &accounting,
                                            sizeof(accounting), nullptr)
           && accounting.ActiveProcesses > 0;
}

long long startTimeOf(unsigned long pid)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return -1;
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    DWORD exitCode = 0;
    const bool live = GetProcessTimes(process, &created, &exited, &kernel, &user) && GetExitCodeProcess(process, &exitCode)
                      && exitCode == STILL_ACTIVE;
    CloseHandle(process);
    if (!live)
        return -1;
    ULARGE_INTEGER ticks{};
    ticks.LowPart = created.dwLowDateTime;
    ticks.HighPart = created.dwHighDateTime;
    // 100 ns steps since 1601-01-01.
    constexpr long long unixEpochMs = 11644473600000LL;
    return static_cast<long long>(ticks.QuadPart / 10000ULL) - unixEpochMs;
}

} // namespace win
