#pragma once
// Small helpers the benchmark programs share: clocks, medians, the process's
// memory figures and the line that describes the machine.
#include <vector>

namespace BenchUtil {

// Milliseconds on CLOCK_MONOTONIC; comparable across processes.
double MonotonicMs();

// Milliseconds of CPU time the calling thread has used.
double ThreadCpuMs();

// The median of v, 0 for an empty v.
double Median(std::vector<double> v);

// A "kB" figure of /proc/self/status (VmRSS, VmHWM, ...), -1 if absent.
long ProcStatusKB(const char *key);

// Prints "machine: N cpus, <cpu model>; Qt x, SQLite y", with
// "; platform <QPA platform>" appended when withPlatform is set.
void PrintMachine(bool withPlatform = false);

// Prints "load average: a b c" from /proc/loadavg, after a label.
void PrintLoad(const char *label);

} // namespace BenchUtil
