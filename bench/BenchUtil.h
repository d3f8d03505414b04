// Small helpers shared by the benchmarks: timing, resident memory, shell
// baselines and a note of the machine.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace bench {

inline double NowSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// "min / median / max" of a few runs' figures.
inline std::string MinMedMax(std::vector<double> v, const char* format = "%.1f")
{
    if (v.empty())
        return "-";
    std::sort(v.begin(), v.end());
    const std::string f = std::string(format) + " / " + format + " / " + format;
    char text[128];
    std::snprintf(text, sizeof text, f.c_str(), v.front(), v[v.size() / 2], v.back());
    return text;
}

// Wall times of a shell command run `runs` times, in seconds.
inline std::vector<double> TimeCommandRuns(const std::string& command, int runs)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double t0 = NowSeconds();
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "command failed: %s\n", command.c_str());
        times.push_back(NowSeconds() - t0);
    }
    return times;
}

inline double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())));
    return v[i];
}

// Resident set of this process in bytes.
inline long long ResidentBytes()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atoll(line.c_str() + 6) * 1024;
    }
    return -1;
}

// Wall time of a shell command, best of `runs`.
inline double TimeCommand(const std::string& command, int runs)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const double t0 = NowSeconds();
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "baseline command failed: %s\n", command.c_str());
        }
        best = std::min(best, NowSeconds() - t0);
    }
    return best;
}

// Lets the process open as many descriptors as the system allows.
inline void RaiseFileLimit()
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
}

// The one-minute load average: the machine's load beside every figure.
inline double LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    double one = 0;
    in >> one;
    return one;
}

inline void PrintMachine()
{
    std::ifstream in("/proc/cpuinfo");
    std::string line, model = "unknown";
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) == 0) {
            model = line.substr(line.find(':') + 2);
            break;
        }
    }
    std::printf("machine: %s, %u cores\n", model.c_str(), std::thread::hardware_concurrency());
}

}  // namespace bench
