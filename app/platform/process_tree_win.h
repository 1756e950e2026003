#pragma once

#include <string>
#include <vector>

// Process trees on Windows in plain Win32. A tree is the job object made for its root process: what
// runs in the job, whether its parent is still there or not, ends with it, and everything left in it
// ends when the job's last handle closes. `taskkill /T /F` is the fallback for a process without a job.
namespace win {

using JobHandle = void *;

// Puts a process that was created suspended into a new job that kills its processes when it closes,
// then lets the process run. Null when the system gives no job; the process runs all the same.
JobHandle adoptIntoJob(unsigned long pid);
// Another handle to the same job, for a thread that may outlive the first one; null for null.
JobHandle shareJob(JobHandle job);
void closeJob(JobHandle job);

// Ends the tree and returns once its processes are gone, or after `limitMs`: every process of the job
// when there is one, else (or when the job cannot be ended) what `taskkill /PID <pid> /T /F` reaches
// and every descendant by the parent ids.
void endTree(JobHandle job, unsigned long pid, unsigned long limitMs);

// Whether a process of the job still runs.
bool jobRuns(JobHandle job);

// The command line of a live process as it was started; "" when it cannot be read.
std::wstring commandLineOf(unsigned long pid);
// When a live process started, in milliseconds since 1970-01-01 UTC; -1 when it is gone or unknown.
long long startTimeOf(unsigned long pid);

// The ids of the processes in a snapshot of the system's list; empty when none can be taken.
std::vector<unsigned long> processIds();

} // namespace win
